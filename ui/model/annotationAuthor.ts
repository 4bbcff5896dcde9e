// The preference "Autor": the name written as the author of every annotation
// made here. The web view cannot read the login user's name, and the host
// does not tell it; the name given under a saved handwritten signature is the
// user's own, so it stands in until the user writes one, and "Usuario" when
// there is neither. Kept in the web view's local storage, beside the other
// preferences.
import { defaultStorage, type StorageLike } from './localStore';
import type { SavedSignature } from './types';

export const ANNOTATION_AUTHOR_KEY = 'zavro_pdf_author_v1';

export const DEFAULT_AUTHOR = 'Usuario';

/** The name to start with: the one stored, else the saved signature's, else the default. */
export function loadAnnotationAuthor(
  savedSignature: SavedSignature | null,
  storage: StorageLike | null = defaultStorage(),
): string {
  let stored: string | null = null;
  try {
    stored = storage?.getItem(ANNOTATION_AUTHOR_KEY) ?? null;
  } catch {
    stored = null;
  }
  return stored?.trim() || savedSignature?.label.trim() || DEFAULT_AUTHOR;
}

/** The author an annotation is written with: the preference as typed, or the default while it is blank. */
export function authorName(preference: string): string {
  return preference.trim() || DEFAULT_AUTHOR;
}

/** Stores the preference; a storage that refuses it loses nothing but the memory. */
export function storeAnnotationAuthor(name: string, storage: StorageLike | null = defaultStorage()): void {
  try {
    storage?.setItem(ANNOTATION_AUTHOR_KEY, name);
  } catch {
    // Full or disabled storage: the name is used for this run only.
  }
}
