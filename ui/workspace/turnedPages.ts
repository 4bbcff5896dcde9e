// A rotation the engine has just written, shown at once from the document
// already loaded. Turning pages changes nothing but their /Rotate, so the
// revision on screen drawn with the new angles looks exactly as the written
// one will; PDF.js reading that one takes a while more (0.1–0.2 s on the
// 429-page corpus file), and until it is shown this stands in for it. Every
// reader of the document (the view, the thumbnails, the reading layers) sees
// the turned pages through the same two properties a page's look comes from:
// `rotate` and the default rotation of `getViewport`.
import { standIn } from '../view/standIn';

/** Quarter turns added per page number (degrees, multiples of 90). */
export type PageTurns = ReadonlyMap<number, number>;

/** PDF.js's reading of a rotation: a multiple of 90 in [0, 360), anything else none. */
export function normalizedRotation(degrees: number): number {
  if (!Number.isFinite(degrees) || degrees % 90 !== 0) return 0;
  return ((degrees % 360) + 360) % 360;
}

/** The turns a `rotate_pages` of these pages by `angle` makes (a page named twice turns once). */
export function turnsOf(pages: readonly number[], angle: number): PageTurns {
  return new Map(pages.filter((n) => Number.isInteger(n) && n > 0).map((n) => [n, angle]));
}

interface TurnablePage {
  readonly rotate: number;
  getViewport(params: { scale: number; rotation?: number }): unknown;
}

interface TurnableDocument {
  getPage(pageNumber: number): Promise<unknown>;
}

function turnedPage<P extends TurnablePage>(page: P, turn: number): P {
  const rotate = normalizedRotation(page.rotate + turn);
  return standIn(page, {
    rotate,
    getViewport: (params: { scale: number; rotation?: number }) =>
      page.getViewport({ ...params, rotation: params.rotation ?? rotate }),
  });
}

/**
 * The document as it looks once `turns` are applied. Destroying it destroys
 * the document it stands for, which it then owns.
 */
export function withPagesTurned<D extends TurnableDocument>(doc: D, turns: PageTurns): D {
  const pages = new Map<number, Promise<unknown>>();
  const getPage = (pageNumber: number): Promise<unknown> => {
    const turn = normalizedRotation(turns.get(pageNumber) ?? 0);
    if (turn === 0) return doc.getPage(pageNumber);
    let page = pages.get(pageNumber);
    if (!page) {
      page = doc.getPage(pageNumber).then((p) => turnedPage(p as TurnablePage, turn));
      // A page that cannot be fetched is asked for again next time, as PDF.js does.
      page.catch(() => pages.delete(pageNumber));
      pages.set(pageNumber, page);
    }
    return page;
  };
  return standIn(doc, { getPage });
}
