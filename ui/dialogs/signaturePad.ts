// The signature drawing pad: a fixed 520 × 180 pixel canvas, whatever size it
// is shown at, and the rule for which image a save keeps.
import type { SavedSignature } from '../model/types';

export const PAD_WIDTH = 520;
export const PAD_HEIGHT = 180;
export const PEN_COLORS = ['#111827', '#1d4ed8', '#0f766e'] as const;
export type PenColor = (typeof PEN_COLORS)[number];
export const PEN_WIDTH = 3;

export interface PadPoint {
  readonly x: number;
  readonly y: number;
}

/** A pointer position in pad pixels, from the pad's rectangle as shown right now. */
export function padPoint(
  clientX: number,
  clientY: number,
  rect: Pick<DOMRect, 'left' | 'top' | 'width' | 'height'>,
): PadPoint {
  // A pad not laid out yet has no size; keep the point at its corner rather than divide by zero.
  const w = rect.width || PAD_WIDTH;
  const h = rect.height || PAD_HEIGHT;
  return { x: ((clientX - rect.left) / w) * PAD_WIDTH, y: ((clientY - rect.top) / h) * PAD_HEIGHT };
}

export interface SignatureDraft {
  /** Data URL of a picked file, or null. */
  readonly uploaded: string | null;
  /** True from the first press on the pad until "Limpiar". */
  readonly drawn: boolean;
  readonly existing: SavedSignature | null;
}

/** The save button works when there is something to save. */
export function canSaveSignature(d: SignatureDraft): boolean {
  return d.uploaded !== null || d.drawn || Boolean(d.existing?.dataUrl);
}

/**
 * The image a save keeps: a picked file first, then the drawing, then the
 * saved signature. `padImage` is asked only when the drawing is the one.
 */
export function imageToSave(d: SignatureDraft, padImage: () => string | null): string | null {
  if (d.uploaded !== null) return d.uploaded;
  if (d.drawn) {
    const drawing = padImage();
    if (drawing) return drawing;
  }
  return d.existing?.dataUrl || null;
}

// ---- Canvas access, kept small so the editor can be tested without a canvas backend.

function context2d(canvas: HTMLCanvasElement): CanvasRenderingContext2D | null {
  try {
    return canvas.getContext('2d');
  } catch {
    return null;
  }
}

export function beginStroke(canvas: HTMLCanvasElement, color: string, p: PadPoint): void {
  const ctx = context2d(canvas);
  if (!ctx) return;
  ctx.strokeStyle = color;
  ctx.lineWidth = PEN_WIDTH;
  ctx.lineCap = 'round';
  ctx.lineJoin = 'round';
  ctx.beginPath();
  ctx.moveTo(p.x, p.y);
}

export function extendStroke(canvas: HTMLCanvasElement, p: PadPoint): void {
  const ctx = context2d(canvas);
  if (!ctx) return;
  ctx.lineTo(p.x, p.y);
  ctx.stroke();
}

export function clearPad(canvas: HTMLCanvasElement): void {
  context2d(canvas)?.clearRect(0, 0, canvas.width, canvas.height);
}

/** The whole pad as a PNG data URL, or null when the canvas cannot give one. */
export function padImage(canvas: HTMLCanvasElement | null): string | null {
  if (!canvas) return null;
  try {
    const url = canvas.toDataURL('image/png');
    return url.startsWith('data:image/png') ? url : null;
  } catch {
    return null;
  }
}
