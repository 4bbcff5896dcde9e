// The recently opened files and where the reader was in each: the welcome
// screen lists them, and a file opened again returns to its page and zoom.
// Kept in the web view's local storage, which the persistent profile keeps.
//
// Whatever is stored is read defensively: a broken value gives an empty list,
// a broken entry is skipped, and an overgrown list is cut to its newest
// entries, so nothing stored can stop the application from starting.
import type { FitMode } from './types';
import { defaultStorage, type StorageLike } from './localStore';

export const RECENT_FILES_KEY = 'zavro_pdf_recent_v1';
/** Entries the welcome screen lists. */
export const RECENT_SHOWN = 10;
/** Entries kept, so a file a little older still reopens where it was left. */
export const RECENT_KEPT = 50;
/** A stored value longer than this is not parsed at all. */
const MAX_STORED_CHARS = 200_000;

export interface RecentFile {
  /** The file's absolute path; the key of the entry. */
  readonly path: string;
  /** Milliseconds since the epoch of the last opening. */
  readonly openedAt: number;
  readonly page: number;
  readonly zoom: number;
  readonly fitMode: FitMode;
}

function entryOf(raw: unknown): RecentFile | null {
  if (!raw || typeof raw !== 'object') return null;
  const r = raw as Record<string, unknown>;
  if (typeof r.path !== 'string' || !r.path.startsWith('/') || r.path.length > 4096) return null;
  const openedAt = Number(r.openedAt);
  if (!Number.isFinite(openedAt) || openedAt <= 0) return null;
  const page = Number(r.page);
  const zoom = Number(r.zoom);
  return {
    path: r.path,
    openedAt,
    page: Number.isInteger(page) && page >= 1 ? page : 1,
    zoom: Number.isFinite(zoom) && zoom >= 0.25 && zoom <= 4 ? zoom : 1,
    fitMode: r.fitMode === 'page' ? 'page' : 'width',
  };
}

/** Newest first, one entry per path, at most RECENT_KEPT. */
function normalized(entries: readonly RecentFile[]): RecentFile[] {
  const seen = new Set<string>();
  const out: RecentFile[] = [];
  for (const entry of [...entries].sort((a, b) => b.openedAt - a.openedAt)) {
    if (seen.has(entry.path)) continue;
    seen.add(entry.path);
    out.push(entry);
    if (out.length === RECENT_KEPT) break;
  }
  return out;
}

/** The stored list; anything unreadable in it is left out. */
export function loadRecentFiles(storage: StorageLike | null = defaultStorage()): RecentFile[] {
  try {
    const text = storage?.getItem(RECENT_FILES_KEY) ?? null;
    if (!text || text.length > MAX_STORED_CHARS) return [];
    const raw: unknown = JSON.parse(text);
    if (!Array.isArray(raw)) return [];
    const entries: RecentFile[] = [];
    // Only the first entries are looked at: a thousand-entry list costs no more than a short one.
    for (const item of raw.slice(0, RECENT_KEPT * 4)) {
      const entry = entryOf(item);
      if (entry) entries.push(entry);
    }
    return normalized(entries);
  } catch {
    return [];
  }
}

function store(entries: readonly RecentFile[], storage: StorageLike | null): void {
  try {
    storage?.setItem(RECENT_FILES_KEY, JSON.stringify(entries));
  } catch {
    // Full or disabled storage: the list is simply not remembered.
  }
  notify();
}

/** Records an opening: the file moves to the top, keeping the position it had. */
export function recordOpened(path: string, now: number = Date.now(), storage = defaultStorage()): RecentFile {
  const list = loadRecentFiles(storage);
  const known = list.find((entry) => entry.path === path);
  const entry: RecentFile = known
    ? { ...known, openedAt: now }
    : { path, openedAt: now, page: 1, zoom: 1, fitMode: 'width' };
  store(normalized([entry, ...list.filter((e) => e.path !== path)]), storage);
  return entry;
}

/** Where the reader is in a listed file; a file not in the list is not added. */
export function recordPosition(
  path: string,
  position: { page: number; zoom: number; fitMode: FitMode },
  storage = defaultStorage(),
): void {
  const list = loadRecentFiles(storage);
  const index = list.findIndex((entry) => entry.path === path);
  if (index < 0) return;
  const old = list[index];
  if (old.page === position.page && old.zoom === position.zoom && old.fitMode === position.fitMode) return;
  const next = list.slice();
  next[index] = { ...old, ...position };
  store(next, storage);
}

export function removeRecent(path: string, storage = defaultStorage()): void {
  store(
    loadRecentFiles(storage).filter((entry) => entry.path !== path),
    storage,
  );
}

/** The file's name and its folder, for the list. */
export function splitPath(path: string): { name: string; folder: string } {
  const cut = path.lastIndexOf('/');
  return cut < 0 ? { name: path, folder: '' } : { name: path.slice(cut + 1), folder: path.slice(0, cut) || '/' };
}

// Views of the list re-read it after every change made through this module.
const listeners = new Set<() => void>();
let version = 0;

function notify(): void {
  version += 1;
  for (const listener of listeners) listener();
}

export function subscribeRecentFiles(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Grows after every change; a snapshot key for useSyncExternalStore. */
export function recentFilesVersion(): number {
  return version;
}
