// Pure rules of the view under every page tool: pointer to page fractions,
// the box threshold, the box preview's place and the text entry's size. What
// each tool does is its record's (tools/).
import type { PagePoint } from '../tools/types';

export interface ScreenRect {
  readonly left: number;
  readonly top: number;
  readonly width: number;
  readonly height: number;
}

function clamp01(value: number): number {
  if (!(value > 0)) return 0; // also catches NaN from a zero-sized rect
  return value > 1 ? 1 : value;
}

/** Turns a pointer position into page fractions of the layer's rectangle, clamped to 0…1. */
export function pointerToFraction(clientX: number, clientY: number, rect: ScreenRect): PagePoint {
  return { x: clamp01((clientX - rect.left) / rect.width), y: clamp01((clientY - rect.top) / rect.height) };
}

/** Below this fraction of the page in either direction a box adds nothing. */
export const MIN_BOX_FRACTION = 0.008;

export function isBoxLargeEnough(x0: number, y0: number, x1: number, y1: number): boolean {
  return !(Math.abs(x1 - x0) < MIN_BOX_FRACTION || Math.abs(y1 - y0) < MIN_BOX_FRACTION);
}

/** A line shorter than the box threshold adds nothing, whichever way it goes. */
export function isSegmentLongEnough(x0: number, y0: number, x1: number, y1: number): boolean {
  return Math.hypot(x1 - x0, y1 - y0) >= MIN_BOX_FRACTION;
}

/** The two ends of an arrow's head at (x1, y1), in the same units as the line, `size` long. */
export function arrowHeadPoints(x0: number, y0: number, x1: number, y1: number, size: number): [PagePoint, PagePoint] {
  const angle = Math.atan2(y1 - y0, x1 - x0);
  const spread = Math.PI / 7;
  const end = (turn: number) => ({
    x: x1 - size * Math.cos(angle + turn),
    y: y1 - size * Math.sin(angle + turn),
  });
  return [end(spread), end(-spread)];
}

/** The box preview in percent of the page, whichever way it was dragged. */
export function boxPreviewPercent(x0: number, y0: number, x1: number, y1: number) {
  return {
    left: Math.min(x0, x1) * 100,
    top: Math.min(y0, y1) * 100,
    width: Math.abs(x1 - x0) * 100,
    height: Math.abs(y1 - y0) * 100,
  };
}

/** A box on the page as the CSS of an element laid over it, whichever way it was dragged. */
export function boxPlacement(box: { x0: number; y0: number; x1: number; y1: number }) {
  const pos = boxPreviewPercent(box.x0, box.y0, box.x1, box.y1);
  return { left: `${pos.left}%`, top: `${pos.top}%`, width: `${pos.width}%`, height: `${pos.height}%` };
}

/** Maximum width of the text entry's holder, percent of the page width. */
export function textEntryMaxWidthPercent(x: number): number {
  return Math.max(18, 98 - 100 * x);
}

/** Visible width of the text field in characters (UTF-16 code units typed + 2, at least 12). */
export function textEntryChars(value: string): number {
  return Math.max(12, value.length + 2);
}

/** Lettering size of a preview on screen: points × display scale, at least `minimum` px. */
export function previewFontPx(points: number, displayScale: number, minimum: number): number {
  return Math.max(minimum, points * displayScale);
}
