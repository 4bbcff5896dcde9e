// The few places that touch a canvas's pixels, kept small so the views can be
// tested where no canvas backend exists.
import { previewRegion, type FractionBox } from './contentGeometry';

/** The canvas's 2-D context, or null when the platform gives none. */
export function context2d(canvas: HTMLCanvasElement): CanvasRenderingContext2D | null {
  try {
    return canvas.getContext('2d');
  } catch {
    return null;
  }
}

/**
 * Puts a drawing onto a page's canvas, sized as the drawing, with no frame in
 * between showing it blank. False when the canvas gives no context.
 */
export function copyCanvas(from: HTMLCanvasElement, to: HTMLCanvasElement): boolean {
  const ctx = context2d(to);
  if (!ctx) return false;
  to.width = from.width;
  to.height = from.height;
  ctx.drawImage(from, 0, 0);
  return true;
}

/** Draws off screen and copies: a page being redrawn keeps its drawing until the new one is complete. */
export const offscreenDrawing = {
  create: () => document.createElement('canvas'),
  copy: copyCanvas,
};

/**
 * A PNG data URL of the part of a page canvas under an image's box, or null
 * when there is no drawing to copy from or the copy fails.
 */
export function cropCanvasToDataUrl(
  canvas: HTMLCanvasElement | undefined,
  box: FractionBox,
  makeCanvas: () => HTMLCanvasElement = () => document.createElement('canvas'),
): string | null {
  if (!canvas || canvas.width === 0 || canvas.height === 0) return null;
  const { sx, sy, sw, sh } = previewRegion(box, canvas.width, canvas.height);
  try {
    const out = makeCanvas();
    out.width = sw;
    out.height = sh;
    const ctx = context2d(out);
    if (!ctx) return null;
    ctx.drawImage(canvas, sx, sy, sw, sh, 0, 0, sw, sh);
    return out.toDataURL('image/png');
  } catch {
    return null;
  }
}
