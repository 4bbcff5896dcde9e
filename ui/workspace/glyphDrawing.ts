// How PDF.js draws a document's text here. Glyphs of fonts that come with
// their outlines (embedded, or PDF.js's own standard fonts) are drawn as
// paths: WebKit loading every embedded font as a web font and drawing each
// glyph with fillText made page 1 of the 429-page corpus file take 250 ms to
// draw (25 ms for page 2), against 105–125 ms (10 ms) with paths. A font with
// no outlines at all (not embedded and with no standard twin, CJK for one)
// has nothing to draw a path from: its text is drawn as text in a system
// font, as it was before, rather than not at all.

/** What PDF.js hands the canvas for a font (its FontFaceObject), as far as drawing is concerned. */
interface DrawnFont {
  data?: unknown;
  missingFile?: boolean;
  isType3Font?: boolean;
  disableFontFace?: boolean;
}

/** PDF.js's store of objects shared by a document's pages (fonts among them). */
interface SharedObjects {
  resolve(id: string, data?: unknown): void;
}

/** Load option: draw glyphs from their outlines, never through web fonts. */
export const GLYPHS_AS_PATHS = { disableFontFace: true } as const;

function isFontWithoutOutlines(data: unknown): data is DrawnFont {
  if (!data || typeof data !== 'object') return false;
  const font = data as DrawnFont;
  return font.missingFile === true && !font.data && !font.isType3Font && 'disableFontFace' in font;
}

/**
 * Makes the document draw the text of fonts without outlines with system
 * fonts. Answers false when this PDF.js keeps its shared objects elsewhere
 * (the document then draws such text as nothing).
 */
export function drawFontsWithoutOutlinesAsText(doc: unknown): boolean {
  const shared = (doc as { _transport?: { commonObjs?: SharedObjects } } | null)?._transport?.commonObjs;
  if (!shared || typeof shared.resolve !== 'function') return false;
  const resolve = shared.resolve.bind(shared);
  shared.resolve = (id: string, data?: unknown) => {
    if (isFontWithoutOutlines(data)) data.disableFontFace = false;
    resolve(id, data);
  };
  return true;
}
