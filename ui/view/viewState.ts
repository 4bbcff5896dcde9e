// The document view's transient editing records and the pure rules that
// change them. None of these outlive a tool change or a reload. The page
// tools are read through their gestures (tools/types.ts), never by id.
import type { BlockStyle, ImageElement, TextElement, TextLook } from '../model/types';
import { orderedBox, type FractionBox } from '../protocol/annotations';
import type { PagePoint, PageTool, PressContext, ToolCommit } from '../tools/types';
import { blockDefaults, moveImageBox, moveTextBlock, resizeImageBox, withinDeadZone } from './contentGeometry';
import { isBoxLargeEnough, isSegmentLongEnough, MIN_BOX_FRACTION } from './pageTools';

/** The entry field for new text (a tool that types, or the text of a box just drawn). */
export interface TextEntry {
  readonly page: number;
  readonly x: number;
  readonly y: number;
  readonly value: string;
  /** The box the text goes into, its corners in order; absent for text at a point. */
  readonly box?: FractionBox;
}

/** The freehand stroke being drawn: the points the pointer passed on its page. */
export interface StrokeDrag {
  readonly page: number;
  readonly points: readonly PagePoint[];
}

/** The box being drawn by a box tool. */
export interface BoxDrag {
  readonly page: number;
  readonly x0: number;
  readonly y0: number;
  readonly x1: number;
  readonly y1: number;
}

/** What a press on a page's tool layer does. */
export type ToolPress =
  | { readonly kind: 'open-entry'; readonly entry: TextEntry }
  | { readonly kind: 'commit'; readonly commit: ToolCommit }
  | { readonly kind: 'start-box'; readonly box: BoxDrag }
  | { readonly kind: 'start-stroke'; readonly stroke: StrokeDrag }
  | { readonly kind: 'none' };

export function pressOnPage(tool: PageTool | undefined, page: number, p: PagePoint, press: PressContext): ToolPress {
  const gesture = tool?.gesture;
  switch (gesture?.kind) {
    case 'type':
      return { kind: 'open-entry', entry: { page, x: p.x, y: p.y, value: '' } };
    case 'place': {
      const at = gesture.place(p, press);
      return at ? { kind: 'commit', commit: { kind: 'place', page, x: at.x, y: at.y } } : { kind: 'none' };
    }
    case 'box':
    case 'segment':
    case 'typed-box':
      // A line is dragged like a box: from the press to where the pointer is.
      return { kind: 'start-box', box: { page, x0: p.x, y0: p.y, x1: p.x, y1: p.y } };
    case 'stroke':
      return { kind: 'start-stroke', stroke: { page, points: [p] } };
    default:
      return { kind: 'none' };
  }
}

/** A move over page `page` grows the open box only when the box is on that page. */
export function moveBox(box: BoxDrag | null, page: number, p: PagePoint): BoxDrag | null {
  if (!box || box.page !== page) return box;
  return { ...box, x1: p.x, y1: p.y };
}

/**
 * The box to hand over at a release, its corners as dragged; null for a
 * click, a thin stroke or a tool that no longer draws boxes.
 */
export function boxToHandOver(box: BoxDrag, tool: PageTool | undefined): ToolCommit | null {
  const { page, x0, y0, x1, y1 } = box;
  if (tool?.gesture.kind === 'segment')
    return isSegmentLongEnough(x0, y0, x1, y1) ? { kind: 'segment', page, x0, y0, x1, y1 } : null;
  if (!isBoxLargeEnough(x0, y0, x1, y1)) return null;
  if (tool?.gesture.kind !== 'box') return null;
  return { kind: 'box', page, x0, y0, x1, y1 };
}

/**
 * What letting go of a drawn box does: hand it over, or, for a tool that
 * types into its box, open the entry at the box's top-left corner.
 */
export function releaseBox(box: BoxDrag, tool: PageTool | undefined): ToolPress {
  if (tool?.gesture.kind === 'typed-box') {
    if (!isBoxLargeEnough(box.x0, box.y0, box.x1, box.y1)) return { kind: 'none' };
    const inside = orderedBox(box);
    return { kind: 'open-entry', entry: { page: box.page, x: inside.x0, y: inside.y0, value: '', box: inside } };
  }
  const commit = boxToHandOver(box, tool);
  return commit ? { kind: 'commit', commit } : { kind: 'none' };
}

/** The line to hand over when the entry is confirmed; null for a blank one. */
export function typedLineOf(entry: TextEntry): ToolCommit | null {
  const text = entry.value.trim();
  if (!text) return null;
  if (entry.box) return { kind: 'typed-box', page: entry.page, ...entry.box, text };
  return { kind: 'type', page: entry.page, x: entry.x, y: entry.y, text };
}

/** Points closer than this to the last one add nothing to a stroke but its length. */
const STROKE_STEP = 0.002;

/** A move over page `page` extends the stroke only when the stroke is on that page. */
export function extendStroke(stroke: StrokeDrag | null, page: number, p: PagePoint): StrokeDrag | null {
  if (!stroke || stroke.page !== page) return stroke;
  const last = stroke.points[stroke.points.length - 1];
  if (last && Math.hypot(p.x - last.x, p.y - last.y) < STROKE_STEP) return stroke;
  return { ...stroke, points: [...stroke.points, p] };
}

/** The stroke to hand over at a release; null for a click, a dot or a tool that no longer draws strokes. */
export function strokeToHandOver(stroke: StrokeDrag, tool: PageTool | undefined): ToolCommit | null {
  if (tool?.gesture.kind !== 'stroke' || stroke.points.length < 2) return null;
  const xs = stroke.points.map((p) => p.x);
  const ys = stroke.points.map((p) => p.y);
  const extent = Math.max(Math.max(...xs) - Math.min(...xs), Math.max(...ys) - Math.min(...ys));
  return extent >= MIN_BOX_FRACTION ? { kind: 'stroke', page: stroke.page, points: stroke.points } : null;
}

/** The open text-block editor. */
export interface BlockEdit extends TextLook {
  readonly page: number;
  readonly item: TextElement;
  readonly value: string;
  readonly nx0: number;
  readonly ny0: number;
  readonly moved: boolean;
}

export function openBlockEdit(page: number, item: TextElement): BlockEdit {
  return { page, item, ...blockDefaults(item), underline: false, nx0: item.x0, ny0: item.y0, moved: false };
}

/** The style handed over with the block; the corner only when the block was moved. */
export function blockStyleOf(edit: BlockEdit): BlockStyle {
  const style: BlockStyle = {
    fontFamily: edit.fontFamily,
    fontSize: edit.fontSize,
    color: edit.color,
    bold: edit.bold,
    italic: edit.italic,
    underline: edit.underline,
  };
  return edit.moved ? { ...style, nx0: edit.nx0, ny0: edit.ny0 } : style;
}

/** A press-and-drag on the block editor's move handle. */
export interface TextDrag {
  readonly startX: number;
  readonly startY: number;
  readonly pageW: number;
  readonly pageH: number;
  readonly orig: BlockEdit;
  readonly latest: BlockEdit;
}

/** The block editor after the pointer moved to (x, y); every move counts. */
export function dragTextBlock(drag: TextDrag, x: number, y: number): BlockEdit {
  const { nx0, ny0 } = moveTextBlock(drag.orig.item, drag.orig.nx0, drag.orig.ny0, {
    dxPx: x - drag.startX,
    dyPx: y - drag.startY,
    pageW: drag.pageW,
    pageH: drag.pageH,
  });
  return { ...drag.orig, nx0, ny0, moved: true };
}

/** The selected image: at most one in the whole view. */
export interface ImageSelection {
  readonly page: number;
  readonly item: ImageElement;
  readonly nx0: number;
  readonly ny0: number;
  readonly nx1: number;
  readonly ny1: number;
  readonly moved: boolean;
  readonly previewUrl: string | null;
}

export function selectImage(page: number, item: ImageElement, previewUrl: string | null): ImageSelection {
  return { page, item, nx0: item.x0, ny0: item.y0, nx1: item.x1, ny1: item.y1, moved: false, previewUrl };
}

export function isSelectedImage(sel: ImageSelection | null, page: number, item: ImageElement): boolean {
  return sel !== null && sel.page === page && sel.item.id === item.id;
}

/** A press-and-drag on an image (move) or on the selected image's corner handle (resize). */
export interface ImageDrag {
  readonly kind: 'move' | 'resize';
  readonly startX: number;
  readonly startY: number;
  readonly pageW: number;
  readonly pageH: number;
  readonly orig: ImageSelection;
  readonly latest: ImageSelection;
}

/** The selection after the pointer moved to (x, y), or null while still inside the 3 px dead zone. */
export function dragImage(drag: ImageDrag, x: number, y: number): ImageSelection | null {
  const dxPx = x - drag.startX;
  const dyPx = y - drag.startY;
  if (withinDeadZone(dxPx, dyPx)) return null;
  const orig = { x0: drag.orig.nx0, y0: drag.orig.ny0, x1: drag.orig.nx1, y1: drag.orig.ny1 };
  const delta = { dxPx, dyPx, pageW: drag.pageW, pageH: drag.pageH };
  const box = drag.kind === 'move' ? moveImageBox(orig, delta) : resizeImageBox(orig, delta);
  return { ...drag.orig, nx0: box.x0, ny0: box.y0, nx1: box.x1, ny1: box.y1, moved: true };
}
