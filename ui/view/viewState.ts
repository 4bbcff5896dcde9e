// The document view's transient editing records and the pure rules that
// change them. None of these outlive a tool change or a reload. The page
// tools are read through their gestures (tools/types.ts), never by id.
import type { BlockStyle, ImageElement, TextElement, TextLook } from '../model/types';
import type { PagePoint, PageTool, PressContext, ToolCommit } from '../tools/types';
import { blockDefaults, moveImageBox, moveTextBlock, resizeImageBox, withinDeadZone } from './contentGeometry';
import { isBoxLargeEnough } from './pageTools';

/** The entry field for new text (a tool that types). */
export interface TextEntry {
  readonly page: number;
  readonly x: number;
  readonly y: number;
  readonly value: string;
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
      return { kind: 'start-box', box: { page, x0: p.x, y0: p.y, x1: p.x, y1: p.y } };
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
  if (!isBoxLargeEnough(box.x0, box.y0, box.x1, box.y1)) return null;
  if (tool?.gesture.kind !== 'box') return null;
  return { kind: 'box', page: box.page, x0: box.x0, y0: box.y0, x1: box.x1, y1: box.y1 };
}

/** The line to hand over when the entry is confirmed; null for a blank one. */
export function typedLineOf(entry: TextEntry): ToolCommit | null {
  const text = entry.value.trim();
  return text ? { kind: 'type', page: entry.page, x: entry.x, y: entry.y, text } : null;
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
