// What the window remembers of the interface between runs: whether the pages
// sidebar is shown. The host keeps the window's size; this lives in the web
// view's local storage, which the persistent profile keeps.
import { defaultStorage, type StorageLike } from './localStore';

export const VIEW_PREFERENCES_KEY = 'zavro_pdf_view_v1';

export interface ViewPreferences {
  readonly showThumbnails: boolean;
}

export const DEFAULT_VIEW_PREFERENCES: ViewPreferences = { showThumbnails: true };

/** The stored preferences; a missing, broken or mistyped value gives the defaults. */
export function loadViewPreferences(storage: StorageLike | null = defaultStorage()): ViewPreferences {
  try {
    const raw: unknown = JSON.parse(storage?.getItem(VIEW_PREFERENCES_KEY) ?? 'null');
    const shown = raw && typeof raw === 'object' ? (raw as Record<string, unknown>).showThumbnails : undefined;
    return typeof shown === 'boolean' ? { showThumbnails: shown } : DEFAULT_VIEW_PREFERENCES;
  } catch {
    return DEFAULT_VIEW_PREFERENCES;
  }
}

/** Stores the preferences; a storage that refuses them loses nothing but the memory. */
export function saveViewPreferences(
  preferences: ViewPreferences,
  storage: StorageLike | null = defaultStorage(),
): void {
  try {
    storage?.setItem(VIEW_PREFERENCES_KEY, JSON.stringify(preferences));
  } catch {
    // Full or disabled storage: the sidebar simply starts shown next time.
  }
}
