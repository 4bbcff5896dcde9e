// Drawing an organizer card's thumbnail: the page at 148 pixels wide, once,
// straight into the card's canvas.
import type { PDFDocumentProxy } from '../model/types';

export const ORGANIZER_THUMB_WIDTH = 148;

export interface ThumbnailJob {
  /** False once the card went away or its inputs changed. */
  isWanted(): boolean;
  /** Receives the running render so a card that goes away can stop it. */
  onTask(task: { cancel(): void }): void;
}

function context2d(canvas: HTMLCanvasElement): CanvasRenderingContext2D | null {
  try {
    return canvas.getContext('2d');
  } catch {
    return null;
  }
}

/** Renders the page into the canvas; any failure leaves the canvas blank, without a message. */
export async function drawOrganizerThumbnail(
  doc: PDFDocumentProxy,
  pageNumber: number,
  canvas: HTMLCanvasElement,
  job: ThumbnailJob,
): Promise<void> {
  try {
    const page = await doc.getPage(pageNumber);
    if (!job.isWanted()) return;
    const unit = page.getViewport({ scale: 1 });
    const viewport = page.getViewport({ scale: ORGANIZER_THUMB_WIDTH / unit.width });
    const ctx = context2d(canvas);
    if (!ctx) return;
    canvas.width = Math.floor(viewport.width);
    canvas.height = Math.floor(viewport.height);
    const task = page.render({ canvasContext: ctx, viewport });
    job.onTask(task);
    await task.promise;
  } catch {
    // A page that cannot be drawn leaves its card blank.
  }
}
