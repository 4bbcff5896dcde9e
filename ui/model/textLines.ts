// The lines of a page's text inside a dragged box, for the marks that follow
// text (underline, strikeout, squiggly): each text item's box on the page,
// then the pieces the box covers joined line by line. Pure geometry in
// fractions of the displayed page, top-left origin.
import type { FractionBox, Quad } from '../protocol/annotations';

/** The part of a PDF.js text item its place on the page is read from. */
export interface PlacedTextItem {
  readonly str?: string;
  readonly transform?: readonly number[];
  readonly width?: number;
  readonly height?: number;
}

/** Maps a point of the page's own space to the displayed page, in px (a PDF.js viewport at scale 1). */
export interface PageMapping {
  readonly width: number;
  readonly height: number;
  convertToViewportPoint(x: number, y: number): number[];
}

/** How far the letters reach below and above the baseline, as parts of the item's height. */
const DESCENT = 0.2;
const ASCENT = 0.8;

/**
 * The displayed box of a text item: its advance along the text's direction,
 * from the descent to the ascent across it, mapped corner by corner (so a
 * turned page or turned text still gives the box it covers). Null for an
 * item with no visible text or no size.
 */
export function itemBox(item: PlacedTextItem, page: PageMapping): FractionBox | null {
  const t = item.transform;
  const width = item.width ?? 0;
  const height = item.height ?? 0;
  if (!item.str?.trim() || !t || t.length < 6 || !(width > 0) || !(height > 0)) return null;
  const [a, b, c, d, e, f] = t;
  const along = Math.hypot(a, b);
  const across = Math.hypot(c, d);
  if (!(along > 0) || !(across > 0) || !(page.width > 0) || !(page.height > 0)) return null;
  const dir = [a / along, b / along];
  const up = [c / across, d / across];
  const xs: number[] = [];
  const ys: number[] = [];
  for (const w of [0, width]) {
    for (const h of [-DESCENT * height, ASCENT * height]) {
      const [vx, vy] = page.convertToViewportPoint(e + dir[0] * w + up[0] * h, f + dir[1] * w + up[1] * h);
      xs.push(vx / page.width);
      ys.push(vy / page.height);
    }
  }
  return { x0: Math.min(...xs), y0: Math.min(...ys), x1: Math.max(...xs), y1: Math.max(...ys) };
}

const overlap = (a0: number, a1: number, b0: number, b1: number) => Math.min(a1, b1) - Math.max(a0, b0);

/** A piece lies on a line when they share at least half the height of the smaller. */
const LINE_SHARE = 0.5;
/** Pieces of one line further apart than this many line heights are two runs (two columns). */
const GAP_HEIGHTS = 1.5;

/**
 * The lines of text the area covers, top to bottom: the items it meets over
 * a good part of their height (or of its own, when it is the thinner), cut to
 * the area's sides and joined where they follow each other on one line.
 * Their height stays the text's, so a mark sits on the letters whatever
 * height the box was dragged.
 */
export function linesInArea(items: readonly FractionBox[], area: FractionBox): Quad[] {
  const pieces: FractionBox[] = [];
  for (const item of items) {
    const across = overlap(item.x0, item.x1, area.x0, area.x1);
    const down = overlap(item.y0, item.y1, area.y0, area.y1);
    const reach = 0.4 * Math.min(item.y1 - item.y0, area.y1 - area.y0);
    if (!(across > 0) || !(down > 0) || down < reach) continue;
    pieces.push({ x0: Math.max(item.x0, area.x0), y0: item.y0, x1: Math.min(item.x1, area.x1), y1: item.y1 });
  }
  pieces.sort((p, q) => p.y0 + p.y1 - (q.y0 + q.y1) || p.x0 - q.x0);
  const lines: FractionBox[] = [];
  for (const piece of pieces) {
    const h = piece.y1 - piece.y0;
    const index = lines.findIndex((line) => {
      const lh = line.y1 - line.y0;
      const shared = overlap(line.y0, line.y1, piece.y0, piece.y1) >= LINE_SHARE * Math.min(h, lh);
      const gap = Math.max(piece.x0 - line.x1, line.x0 - piece.x1);
      return shared && gap <= GAP_HEIGHTS * Math.max(h, lh);
    });
    if (index < 0) {
      lines.push(piece);
      continue;
    }
    const line = lines[index];
    lines[index] = {
      x0: Math.min(line.x0, piece.x0),
      y0: Math.min(line.y0, piece.y0),
      x1: Math.max(line.x1, piece.x1),
      y1: Math.max(line.y1, piece.y1),
    };
  }
  lines.sort((p, q) => p.y0 - q.y0 || p.x0 - q.x0);
  return lines.map((l) => [l.x0, l.y0, l.x1, l.y1] as const);
}
