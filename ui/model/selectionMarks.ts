// The marks a text selection makes: the rectangles its text covers on
// screen, each with the box of the page it lies on, become the lines of
// text of each page in fractions of that page (top-left origin), cut to the
// page and joined line by line as a dragged box's lines are (textLines.ts).
import type { Quad } from '../protocol/annotations';
import { linesInArea } from './textLines';

/** A rectangle on screen, in px (a DOMRect's part). */
export interface ScreenRect {
  readonly left: number;
  readonly top: number;
  readonly width: number;
  readonly height: number;
}

/** A rectangle of the selection's text and the page box it lies in. */
export interface SelectedPiece {
  readonly page: number;
  readonly pageBox: ScreenRect;
  readonly rect: ScreenRect;
}

/** The lines one page's part of the selection covers, top to bottom. */
export interface PageMarks {
  readonly page: number;
  readonly quads: readonly Quad[];
}

const WHOLE_PAGE = { x0: 0, y0: 0, x1: 1, y1: 1 };
const clamp = (v: number) => Math.min(Math.max(v, 0), 1);

/**
 * The lines per page, pages in order; a page whose pieces are all empty or
 * off the page gives none, so an empty selection marks nothing.
 */
export function selectionMarks(pieces: readonly SelectedPiece[]): PageMarks[] {
  const byPage = new Map<number, { x0: number; y0: number; x1: number; y1: number }[]>();
  for (const { page, pageBox: box, rect } of pieces) {
    if (!(box.width > 0 && box.height > 0)) continue;
    const x0 = clamp((rect.left - box.left) / box.width);
    const x1 = clamp((rect.left + rect.width - box.left) / box.width);
    const y0 = clamp((rect.top - box.top) / box.height);
    const y1 = clamp((rect.top + rect.height - box.top) / box.height);
    if (!(x1 > x0 && y1 > y0)) continue;
    byPage.set(page, [...(byPage.get(page) ?? []), { x0, y0, x1, y1 }]);
  }
  return [...byPage.entries()]
    .sort(([a], [b]) => a - b)
    .map(([page, boxes]) => ({ page, quads: linesInArea(boxes, WHOLE_PAGE) }))
    .filter((marks) => marks.quads.length > 0);
}
