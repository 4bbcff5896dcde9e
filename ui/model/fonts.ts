// The fonts offered for new text and for edited text blocks. The id is what the
// engine receives as `font_family`; the CSS family previews the text here.
import type { FontId } from './types';

export interface FontOption {
  readonly id: FontId;
  readonly label: string;
  readonly cssFamily: string;
}

/** In the order of the choosers. */
export const FONT_OPTIONS: readonly FontOption[] = [
  { id: 'sans', label: 'Arial', cssFamily: 'Arial, Helvetica, sans-serif' },
  { id: 'serif', label: 'Times New Roman', cssFamily: '"Times New Roman", serif' },
  { id: 'calibri', label: 'Calibri', cssFamily: 'Calibri, Arial, sans-serif' },
  { id: 'georgia', label: 'Georgia', cssFamily: 'Georgia, serif' },
  { id: 'segoe', label: 'Segoe UI', cssFamily: '"Segoe UI", Arial, sans-serif' },
  { id: 'verdana', label: 'Verdana', cssFamily: 'Verdana, sans-serif' },
  { id: 'tahoma', label: 'Tahoma', cssFamily: 'Tahoma, sans-serif' },
  { id: 'mono', label: 'Courier New', cssFamily: '"Courier New", Consolas, monospace' },
];

export const DEFAULT_FONT_ID: FontId = 'sans';

export function isFontId(id: unknown): id is FontId {
  return FONT_OPTIONS.some((font) => font.id === id);
}

/** The font entry for an id; unknown and missing ids fall back to "sans". */
export function fontOf(id: string | null | undefined): FontOption {
  return FONT_OPTIONS.find((font) => font.id === id) ?? FONT_OPTIONS[0];
}

/** CSS family to preview text of a font id; unknown ids preview as "sans". */
export function cssFamilyOf(id: string | null | undefined): string {
  return fontOf(id).cssFamily;
}
