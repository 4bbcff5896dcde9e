// Pages drawn from a picture made elsewhere (the engine's), through the same
// render tasks the page renderer runs for PDF.js: a document the view draws
// before PDF.js has read it, and a PDF.js document whose first page keeps the
// picture it was first shown with (see workspace/openingPicture.ts).
import type { RenderablePage, RenderTaskLike } from './pageRenderer';
import { standIn } from './standIn';

/** What a canvas can draw, and give back when it is no longer needed. */
export type Picture = CanvasImageSource & { close?(): void };

/** A picture of page 1, for the canvas size it was made for. */
export interface PagePicture {
  /** The picture for a canvas of this size, asked for when it is a new size; null when there is none for it. */
  pictureFor(width: number, height: number): Promise<Picture | null> | null;
  /** The picture already asked for at this size, if any: nothing new is asked for. */
  existing(width: number, height: number): Promise<Picture | null> | null;
  /** The document PDF.js read has drawn it: a later drawing of the page is PDF.js's own. */
  release(): void;
}

class DrawingCancelled extends Error {
  readonly name = 'RenderingCancelledException';
}

/**
 * A render task that draws the picture onto the whole canvas, or runs
 * `otherwise` when there turns out to be none; `drawn` is told once the
 * picture is on the canvas.
 */
function pictureTask(
  ctx: CanvasRenderingContext2D,
  picture: Promise<Picture | null>,
  otherwise: () => RenderTaskLike,
  drawn: () => void = () => undefined,
): RenderTaskLike {
  let cancelled = false;
  let fallback: RenderTaskLike | null = null;
  const promise = picture.then((ready) => {
    if (cancelled) throw new DrawingCancelled('Dibujo cancelado.');
    if (!ready) {
      fallback = otherwise();
      return fallback.promise;
    }
    const canvas = ctx.canvas;
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.drawImage(ready, 0, 0, canvas.width, canvas.height);
    ctx.restore();
    drawn();
    return undefined;
  });
  return {
    promise,
    cancel() {
      cancelled = true;
      fallback?.cancel();
    },
  };
}

const unavailable = (): RenderTaskLike => ({
  promise: Promise.reject(new Error('Página aún no leída.')),
  cancel: () => undefined,
});

/** Pages of a pictureDocument: nothing but their look to read from them. */
const picturePages = new WeakSet<object>();

/** True for a page of pictureDocument (no text, links or fields to read from it). */
export function isPicturePage(page: unknown): boolean {
  return !!page && typeof page === 'object' && picturePages.has(page);
}

/**
 * The document as the view can draw it before PDF.js has read it: pages of
 * the given sizes (at scale 1, turned as shown), page 1 drawn from the
 * picture, any other page failing to draw (it stays blank until PDF.js has
 * the document).
 */
export function pictureDocument(
  sizes: readonly { width: number; height: number }[],
  picture: PagePicture,
): { numPages: number; getPage(pageNumber: number): Promise<RenderablePage> } {
  return {
    numPages: sizes.length,
    getPage(pageNumber) {
      const size = sizes[pageNumber - 1];
      if (!size) return Promise.reject(new Error(`No existe la página ${pageNumber}.`));
      const page: RenderablePage = {
        getViewport: ({ scale }) => ({ width: size.width * scale, height: size.height * scale }),
        render: ({ canvasContext: ctx }) => {
          const ready = pageNumber === 1 ? picture.pictureFor(ctx.canvas.width, ctx.canvas.height) : null;
          return ready ? pictureTask(ctx, ready, unavailable) : unavailable();
        },
      };
      picturePages.add(page);
      return Promise.resolve(page);
    },
  };
}

interface RenderParams {
  canvasContext: CanvasRenderingContext2D;
}

/**
 * The document PDF.js read, with page 1 drawn from the picture for as long as
 * there is one already asked for at the canvas's size; PDF.js draws it
 * otherwise (another zoom, the organizer's or the page list's own cards), and
 * when the picture could not be made. The picture is released once drawn
 * this way.
 */
export function withPagePicture<D extends { getPage(pageNumber: number): Promise<unknown> }>(
  doc: D,
  picture: PagePicture,
): D {
  let first: Promise<unknown> | null = null;
  const getPage = (pageNumber: number): Promise<unknown> => {
    if (pageNumber !== 1) return doc.getPage(pageNumber);
    first ??= doc.getPage(1).then((page) => {
      const drawnByPdfjs = page as { render(params: RenderParams): RenderTaskLike };
      return standIn(drawnByPdfjs, {
        render: (params: RenderParams) => {
          const ctx = params.canvasContext;
          const ready = picture.existing(ctx.canvas.width, ctx.canvas.height);
          if (!ready) return drawnByPdfjs.render(params);
          return pictureTask(
            ctx,
            ready,
            () => drawnByPdfjs.render(params),
            () => picture.release(),
          );
        },
      });
    });
    // A page that cannot be fetched is asked for again next time, as PDF.js does.
    first.catch(() => (first = null));
    return first;
  };
  return standIn(doc, { getPage });
}
