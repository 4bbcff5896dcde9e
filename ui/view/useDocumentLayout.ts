// The document view's page list: every page's laid-out size for the document,
// the zoom and the fit rule, measured against the pane.
import { useEffect, useState, type RefObject } from 'react';
import { viewWillPaint } from './drawingPriority';
import { usePaneResize } from './usePaneResize';
import { availableArea, computeLayout, type LayoutDocument, type PageSize } from './layout';

export interface Layout {
  readonly fitScale: number;
  /** The zoom the pages were laid out for; canvases are drawn at fitScale × zoom. */
  readonly zoom: number;
  readonly pages: readonly PageSize[];
}

const EMPTY_LAYOUT: Layout = { fitScale: 1, zoom: 1, pages: [] };

function sameLayout(a: Layout, b: Layout): boolean {
  if (a.fitScale !== b.fitScale || a.zoom !== b.zoom || a.pages.length !== b.pages.length) return false;
  return a.pages.every((p, i) => p.width === b.pages[i].width && p.height === b.pages[i].height);
}

/**
 * Lays the pages out again on a new document, zoom or fit mode, and when the
 * pane changes size; an equal result keeps the old object.
 */
export function useDocumentLayout(
  pdfDoc: object | null,
  zoom: number,
  fitMode: string,
  paneRef: RefObject<HTMLElement | null>,
): Layout {
  const [layout, setLayout] = useState<Layout>(EMPTY_LAYOUT);
  const { resized, measured } = usePaneResize(paneRef);
  // Without a document the page list empties in the same render (React
  // renders again at once), so no frame shows the closed document's pages
  // and the next document starts from an empty list.
  if (!pdfDoc && layout.pages.length !== 0) setLayout(EMPTY_LAYOUT);
  useEffect(() => {
    if (!pdfDoc) return;
    let abandoned = false;
    viewWillPaint(pdfDoc);
    const pane = paneRef.current;
    measured(pane);
    const area = availableArea(
      pane ? { clientWidth: pane.clientWidth, clientHeight: pane.clientHeight } : null,
      window,
    );
    computeLayout(pdfDoc as unknown as LayoutDocument, zoom, fitMode, area, () => abandoned).then(
      (result) => {
        if (!result || abandoned) return;
        const next: Layout = { fitScale: result.fitScale, zoom, pages: result.pages };
        setLayout((prev) => (sameLayout(prev, next) ? prev : next));
      },
      () => undefined, // a failed layout keeps the previous page list
    );
    return () => {
      abandoned = true;
    };
  }, [pdfDoc, zoom, fitMode, paneRef, resized, measured]);
  return layout;
}
