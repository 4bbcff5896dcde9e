// Pure geometry of the content editing overlay: where text and image targets
// sit, and how dragging moves a text block or moves and resizes an image.
// Positions are page fractions; drag deltas arrive in CSS pixels.
import { isFontId } from '../model/fonts';
import type { TextElement } from '../model/types';

export interface FractionBox {
  readonly x0: number;
  readonly y0: number;
  readonly x1: number;
  readonly y1: number;
}

/** A CSS placement: each side is a percent of the page plus a pixel offset. */
export interface Placement {
  readonly left: string;
  readonly top: string;
  readonly width: string;
  readonly height: string;
}

function calc(percent: number, px: number): string {
  if (px === 0) return `${percent}%`;
  return `calc(${percent}% ${px < 0 ? '-' : '+'} ${Math.abs(px)}px)`;
}

/** A text target: at its corner, at least 1.2 % of the page wide and 1 % high. */
export function textTargetPlacement(el: FractionBox): Placement {
  return {
    left: `${el.x0 * 100}%`,
    top: `${el.y0 * 100}%`,
    width: `${Math.max(1.2, 100 * (el.x1 - el.x0))}%`,
    height: `${Math.max(1, 100 * (el.y1 - el.y0))}%`,
  };
}

/** The white cover over a moved text block's old place: its box grown 2 px sideways, 3 px up and down. */
export function textCoverPlacement(el: FractionBox): Placement {
  return {
    left: calc(100 * el.x0, -2),
    top: calc(100 * el.y0, -3),
    width: calc(100 * (el.x1 - el.x0), 4),
    height: calc(100 * (el.y1 - el.y0), 6),
  };
}

/** The block editor's holder at the (possibly moved) corner, sized from the element's own box. */
export function blockHolderPlacement(el: FractionBox, nx0: number, ny0: number): Placement {
  const widthPercent = Math.min(98 - 100 * nx0, Math.max(100 * (el.x1 - el.x0) + 8, 22));
  const heightPercent = Math.max(1.5, 100 * (el.y1 - el.y0));
  return {
    left: calc(100 * nx0, -3),
    top: calc(100 * ny0, -4),
    width: calc(widthPercent, 6),
    height: calc(heightPercent, 8),
  };
}

/** A box placed in percent of the page. */
export function boxPlacement(box: FractionBox): Placement {
  return {
    left: `${box.x0 * 100}%`,
    top: `${box.y0 * 100}%`,
    width: `${(box.x1 - box.x0) * 100}%`,
    height: `${(box.y1 - box.y0) * 100}%`,
  };
}

/** A pointer movement since the press, with the page's laid-out size. */
export interface DragDelta {
  readonly dxPx: number;
  readonly dyPx: number;
  readonly pageW: number;
  readonly pageH: number;
}

/** New top-left corner of a dragged text block: kept 0.01 inside the top and left edges and inside the page. */
export function moveTextBlock(
  el: FractionBox,
  origX0: number,
  origY0: number,
  d: DragDelta,
): { nx0: number; ny0: number } {
  const w = Math.max(0.05, el.x1 - el.x0);
  const h = Math.max(0.015, el.y1 - el.y0);
  const dx = d.dxPx / d.pageW;
  const dy = d.dyPx / d.pageH;
  return {
    nx0: Math.max(0.01, Math.min(1 - w, origX0 + dx)),
    ny0: Math.max(0.01, Math.min(1 - h, origY0 + dy)),
  };
}

/** An image drag does nothing until the pointer leaves a 3 px square around the press. */
export const IMAGE_DRAG_DEAD_ZONE = 3;

export function withinDeadZone(dxPx: number, dyPx: number): boolean {
  return Math.abs(dxPx) < IMAGE_DRAG_DEAD_ZONE && Math.abs(dyPx) < IMAGE_DRAG_DEAD_ZONE;
}

/** Moves an image box by the drag, keeping its size and keeping it on the page. */
export function moveImageBox(orig: FractionBox, d: DragDelta): FractionBox {
  const w = orig.x1 - orig.x0;
  const h = orig.y1 - orig.y0;
  const x0 = Math.max(0, Math.min(1 - w, orig.x0 + d.dxPx / d.pageW));
  const y0 = Math.max(0, Math.min(1 - h, orig.y0 + d.dyPx / d.pageH));
  return { x0, y0, x1: x0 + w, y1: y0 + h };
}

/**
 * Resizes an image box from its bottom-right corner keeping the on-screen
 * shape; only the horizontal movement sets the size, the top-left corner
 * stays, and the height is cut at the page's bottom edge (the width follows).
 */
export function resizeImageBox(orig: FractionBox, d: DragDelta): FractionBox {
  const w = Math.max(0.02, orig.x1 - orig.x0);
  const h = Math.max(0.02, orig.y1 - orig.y0);
  const aspect = (w * d.pageW) / (h * d.pageH);
  let width = Math.max(0.04, Math.min(1 - orig.x0, w + d.dxPx / d.pageW));
  let height = (width * d.pageW) / aspect / d.pageH;
  if (orig.y0 + height > 1) {
    height = 1 - orig.y0;
    width = (height * d.pageH * aspect) / d.pageW;
  }
  return { x0: orig.x0, y0: orig.y0, x1: orig.x0 + width, y1: orig.y0 + height };
}

/** The canvas region (device pixels) that holds an image's picture, at least 2 × 2. */
export function previewRegion(box: FractionBox, canvasW: number, canvasH: number) {
  return {
    sx: Math.max(0, Math.floor(box.x0 * canvasW)),
    sy: Math.max(0, Math.floor(box.y0 * canvasH)),
    sw: Math.max(2, Math.floor((box.x1 - box.x0) * canvasW)),
    sh: Math.max(2, Math.floor((box.y1 - box.y0) * canvasH)),
  };
}

/** The block editor's starting values read from an element, with the editor's defaults. */
export function blockDefaults(el: TextElement) {
  return {
    value: typeof el.text === 'string' ? el.text : '',
    fontFamily: isFontId(el.font_family) ? el.font_family : 'sans',
    fontSize: typeof el.font_size === 'number' && el.font_size ? el.font_size : 11,
    color: typeof el.color === 'string' && el.color ? el.color : '#111827',
    bold: Boolean(el.bold),
    italic: Boolean(el.italic),
  };
}

/** The size field's value: empty or 0 gives 11; anything else is taken as typed. */
export function parseBlockFontSize(raw: string): number {
  const value = Number(raw);
  if (raw.trim() === '' || !Number.isFinite(value) || value === 0) return 11;
  return value;
}
