// Drawing one page thumbnail: fitted in a box of 128 × 181 CSS px (128 px
// wide unless the page is taller than A4) at one canvas pixel per CSS pixel,
// the page's own rotation applied.
import type { RenderableDocument, RenderTaskLike } from './pageRenderer';

export const THUMBNAIL_WIDTH = 128;
/** Every card has room for this height, so the list's geometry is known before any page is read. */
export const THUMBNAIL_BOX_HEIGHT = 181;

/** Scale at which a page of w × h units at scale 1 fits the thumbnail box. */
export function thumbnailScale(w: number, h: number): number {
  return Math.min(THUMBNAIL_WIDTH / w, THUMBNAIL_BOX_HEIGHT / h);
}

/** Pixel size of a thumbnail for a page of w × h units at scale 1. */
export function thumbnailSize(w: number, h: number): { width: number; height: number } {
  const scale = thumbnailScale(w, h);
  return { width: wholePixels(w * scale), height: wholePixels(h * scale) };
}

/** The whole pixels of a side; the side that fills the box is not lost to rounding (842 × 128 / 842). */
function wholePixels(side: number): number {
  return Math.floor(side + 1e-6);
}

export interface ThumbnailRequest {
  /** False once the thumbnail was removed or its inputs changed. */
  isWanted(): boolean;
  /** Receives the render task so a superseded request can cancel it. */
  onTask(task: RenderTaskLike): void;
  context2d(canvas: HTMLCanvasElement): CanvasRenderingContext2D | null;
}

/**
 * Draws a page into a thumbnail canvas; true once the drawing is complete.
 * Failures and cancelled or unwanted requests leave the card as it was and
 * give false, so the caller knows to draw it again later.
 */
export async function drawThumbnail(
  doc: RenderableDocument,
  pageNumber: number,
  canvas: HTMLCanvasElement,
  request: ThumbnailRequest,
): Promise<boolean> {
  try {
    const page = await doc.getPage(pageNumber);
    if (!request.isWanted()) return false;
    const unit = page.getViewport({ scale: 1 });
    const viewport = page.getViewport({ scale: thumbnailScale(unit.width, unit.height) });
    const ctx = request.context2d(canvas);
    if (!ctx) return false;
    canvas.width = wholePixels(viewport.width);
    canvas.height = wholePixels(viewport.height);
    const task = page.render({ canvasContext: ctx, viewport });
    request.onTask(task);
    await task.promise;
    // The thumbnail is drawn once; its page's drawing instructions need not stay in memory.
    page.cleanup?.();
    return true;
  } catch {
    // A page that cannot be drawn leaves its card blank.
    return false;
  }
}

/** A thumbnail drawn elsewhere (by the engine): PNG bytes in Base64 and their pixel size. */
export interface ThumbnailPicture {
  width: number;
  height: number;
  png: string;
}

/**
 * An image of a PNG given in Base64, decoded. An image element decoding its
 * data address took 14–21 ms for a page of 816 × 1056, against 23–44 ms
 * through a Blob and an ImageBitmap.
 */
export async function decodedPng(png: string): Promise<HTMLImageElement> {
  const image = new Image();
  image.src = `data:image/png;base64,${png}`;
  await image.decode();
  return image;
}

/** Puts a ready picture on a thumbnail canvas; false when it cannot be decoded or is no longer wanted. */
export async function drawPicture(
  picture: ThumbnailPicture,
  canvas: HTMLCanvasElement,
  request: Pick<ThumbnailRequest, 'isWanted' | 'context2d'>,
): Promise<boolean> {
  let image: HTMLImageElement;
  try {
    image = await decodedPng(picture.png);
  } catch {
    return false;
  }
  const ctx = request.isWanted() ? request.context2d(canvas) : null;
  if (!ctx) return false;
  canvas.width = picture.width;
  canvas.height = picture.height;
  ctx.drawImage(image, 0, 0);
  return true;
}
