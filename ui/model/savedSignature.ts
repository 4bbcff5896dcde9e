// The one saved signature: reading it from and writing it to the web view's
// local storage, and the caption printed under a stamp.
import { defaultStorage, type StorageLike } from './localStore';
import type { SavedSignature } from './types';

export const SAVED_SIGNATURE_KEY = 'zavro_pdf_saved_signature_v1';

/** Shown when the storage refuses the record (for example an image over its quota). */
export const SIGNATURE_NOT_KEPT_MESSAGE =
  'La firma se usará mientras el programa esté abierto, pero no se pudo guardar para la próxima vez.';

/**
 * Turns a parsed value into a record the stamp can use, or null. A record
 * without an image cannot stamp anything, so it counts as no signature. A
 * missing date choice reads as ticked, as the editor shows it.
 */
export function toSavedSignature(value: unknown): SavedSignature | null {
  if (!value || typeof value !== 'object') return null;
  const raw = value as Record<string, unknown>;
  if (typeof raw.dataUrl !== 'string' || raw.dataUrl === '') return null;
  return {
    dataUrl: raw.dataUrl,
    label: typeof raw.label === 'string' ? raw.label : '',
    includeDate: typeof raw.includeDate === 'boolean' ? raw.includeDate : true,
  };
}

/** The stored signature, or null when there is none or it cannot be read. */
export function loadSavedSignature(storage: StorageLike | null = defaultStorage()): SavedSignature | null {
  try {
    const text = storage?.getItem(SAVED_SIGNATURE_KEY);
    if (!text) return null;
    return toSavedSignature(JSON.parse(text));
  } catch {
    return null;
  }
}

/** The record as stored: its three keys in this order. */
export function serializeSignature(sig: SavedSignature): string {
  return JSON.stringify({ dataUrl: sig.dataUrl, label: sig.label, includeDate: sig.includeDate });
}

/**
 * Writes the record, replacing any earlier one. Returns false when the
 * storage refused it; the caller keeps using the record for this run.
 */
export function storeSavedSignature(sig: SavedSignature, storage: StorageLike | null = defaultStorage()): boolean {
  try {
    if (!storage) return false;
    storage.setItem(SAVED_SIGNATURE_KEY, serializeSignature(sig));
    return true;
  } catch {
    return false;
  }
}

/** Today's date as "es-CO" writes it by default: day/month/year without leading zeros. */
export function signatureDate(now: Date): string {
  return now.toLocaleDateString('es-CO');
}

/** The caption under a stamp: the label and, when asked for, the date, joined by " · ". */
export function signatureCaption(sig: Pick<SavedSignature, 'label' | 'includeDate'>, now: Date = new Date()): string {
  const parts = [sig.label.trim(), sig.includeDate ? signatureDate(now) : ''];
  return parts.filter((p) => p !== '').join(' · ');
}
