// The document view's page list: every page's laid-out size for the document,
// the zoom and the fit rule, measured against the pane.
//
// A new document is shown at once, as the PDF.js viewer does: page 1 and the
// pages around the reader's place are measured, the others take the sizes the
// engine read (see tellPageSizes), else those of the revision shown before (an
// edit rarely changes them), else page 1's size. Unless the engine's sizes
// proved right, every page is measured once the first page is drawn. The exact
// sizes stay known for the document's life: zooming or resizing lays out at once.
import { useLayoutEffect, useRef, useState, type RefObject } from 'react';
import { afterViewPainted, viewWillPaint } from './drawingPriority';
import { markTime } from '../model/timing';
import { usePaneResize } from './usePaneResize';
import {
  availableArea,
  fetchUnitSizes,
  firstUnitSizes,
  layoutPages,
  type LayoutDocument,
  type PageSize,
  type UnitSize,
} from './layout';

export interface Layout {
  readonly fitScale: number;
  /** The zoom the pages were laid out for; canvases are drawn at fitScale × zoom. */
  readonly zoom: number;
  readonly pages: readonly PageSize[];
}

const EMPTY_LAYOUT: Layout = { fitScale: 1, zoom: 1, pages: [] };

/** Every page's exact size at scale 1, per document, once measured. */
const measuredSizes = new WeakMap<object, readonly UnitSize[]>();

/** Every page's size as told by the engine, per document, before PDF.js has measured them. */
const toldSizes = new WeakMap<object, readonly UnitSize[]>();

/**
 * The engine's page sizes for a document (read from the same revision).
 * Once the pages measured for its first layout agree with them, they stand
 * for all pages, and PDF.js is not asked for every page of a long document
 * (on the 429-page corpus file that kept 12–19 MB more in the web process).
 */
export function tellPageSizes(doc: object, sizes: readonly UnitSize[]): void {
  toldSizes.set(doc, sizes);
}

/** Sizes alike to a hundredth of a unit. */
function sameSizes(a: readonly UnitSize[], b: readonly UnitSize[]): boolean {
  const near = (x: number, y: number) => Math.abs(x - y) < 0.01;
  return a.length === b.length && a.every((s, i) => near(s.width, b[i].width) && near(s.height, b[i].height));
}

function sameLayout(a: Layout, b: Layout): boolean {
  if (a.fitScale !== b.fitScale || a.zoom !== b.zoom || a.pages.length !== b.pages.length) return false;
  return a.pages.every((p, i) => p.width === b.pages[i].width && p.height === b.pages[i].height);
}

/**
 * Lays the pages out again on a new document, zoom or fit mode, and when the
 * pane changes size; an equal result keeps the old object. `nearPages` names
 * the pages the reader is at (measured before the first layout of a document).
 * Before any document is there, `sizesAhead` (the engine's sizes of the
 * revision to come) are laid out, so the page list stands before PDF.js has
 * read the file; they are the guess for its first layout too.
 */
export function useDocumentLayout(
  pdfDoc: object | null,
  zoom: number,
  fitMode: string,
  paneRef: RefObject<HTMLElement | null>,
  nearPages: () => readonly number[] = () => [],
  sizesAhead: readonly UnitSize[] | null = null,
): Layout {
  const [layout, setLayout] = useState<Layout>(EMPTY_LAYOUT);
  const { resized, measured } = usePaneResize(paneRef);
  // The sizes last laid out, whichever document they were of: the guess for the next revision.
  const lastSizes = useRef<readonly UnitSize[] | null>(null);
  const near = useRef(nearPages);
  useLayoutEffect(() => {
    near.current = nearPages;
  });
  // Without a document the page list empties in the same render (React
  // renders again at once), so no frame shows the closed document's pages
  // and the next document starts from an empty list.
  if (!pdfDoc && !sizesAhead && layout.pages.length !== 0) setLayout(EMPTY_LAYOUT);
  // Before the frame, not after it: a new revision's pages are asked for at
  // once instead of after a paint of the whole window.
  useLayoutEffect(() => {
    if (!pdfDoc && !sizesAhead) return;
    let abandoned = false;
    const isAbandoned = () => abandoned;
    const pane = paneRef.current;
    measured(pane);
    const area = availableArea(
      pane ? { clientWidth: pane.clientWidth, clientHeight: pane.clientHeight } : null,
      window,
    );
    const publish = (sizes: readonly UnitSize[]) => {
      lastSizes.current = sizes;
      const result = layoutPages(sizes, zoom, fitMode, area);
      const next: Layout = { fitScale: result.fitScale, zoom, pages: result.pages };
      setLayout((prev) => (sameLayout(prev, next) ? prev : next));
    };
    if (!pdfDoc) {
      if (sizesAhead) publish(sizesAhead);
      return;
    }
    const doc = pdfDoc as unknown as LayoutDocument;
    viewWillPaint(pdfDoc);
    const known = measuredSizes.get(pdfDoc);
    if (known) {
      publish(known);
    } else {
      void (async () => {
        const told = toldSizes.get(pdfDoc);
        const first = await firstUnitSizes(doc, told ?? lastSizes.current, near.current(), isAbandoned);
        if (!first || abandoned) return;
        publish(first);
        markTime('layout-ready');
        // The pages PDF.js measured agree with the engine's: its sizes are the exact ones.
        if (told && sameSizes(first, told)) {
          measuredSizes.set(pdfDoc, first);
          return;
        }
        await afterViewPainted(pdfDoc);
        if (abandoned) return;
        const exact = await fetchUnitSizes(doc, isAbandoned);
        if (!exact || abandoned) return;
        measuredSizes.set(pdfDoc, exact);
        publish(exact);
      })().catch(() => undefined); // a failed layout keeps the previous page list
    }
    return () => {
      abandoned = true;
    };
  }, [pdfDoc, sizesAhead, zoom, fitMode, paneRef, resized, measured]);
  return layout;
}
