// Keeps the reader's place when the pages are laid out again at another size
// (the window resized or maximised, the panel shown or hidden, a new zoom): the
// page at the pane's top edge and how far into it are noted as the reader
// scrolls, and put back at the top edge after each new layout.
import { useEffect, useLayoutEffect, useRef, type RefObject } from 'react';
import type { Layout } from './useDocumentLayout';

interface Anchor {
  readonly page: number;
  /** Share of the page's height above the pane's top edge, 0 when the page starts below it. */
  readonly fraction: number;
}

/**
 * The page at the top edge `edge` and how far into it, found by bisection over
 * boxes in page order (a long document has hundreds).
 */
export function anchorAt(
  edge: number,
  pages: readonly number[],
  extentOf: (page: number) => { top: number; height: number } | null,
): Anchor | null {
  let lo = 0;
  let hi = pages.length - 1;
  let found = -1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    const extent = extentOf(pages[mid]);
    if (!extent) return null;
    if (extent.top + extent.height > edge) {
      found = mid;
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  }
  if (found < 0) return null;
  const extent = extentOf(pages[found])!;
  const fraction = extent.height > 0 ? Math.min(1, Math.max(0, (edge - extent.top) / extent.height)) : 0;
  return { page: pages[found], fraction };
}

export function useKeepPosition(
  paneRef: RefObject<HTMLElement | null>,
  boxes: ReadonlyMap<number, HTMLElement>,
  layout: Layout,
): void {
  const anchor = useRef<Anchor | null>(null);
  const laidOut = useRef<Layout | null>(null);

  useEffect(() => {
    const pane = paneRef.current;
    if (!pane || layout.pages.length === 0) return;
    const pages = layout.pages.map((p) => p.pageNumber);
    let frame = 0;
    const note = () => {
      frame = 0;
      const paneTop = pane.getBoundingClientRect().top;
      anchor.current = anchorAt(paneTop, pages, (n) => {
        const r = boxes.get(n)?.getBoundingClientRect();
        return r ? { top: r.top, height: r.height } : null;
      });
    };
    const onScroll = () => {
      if (!frame) frame = requestAnimationFrame(note);
    };
    pane.addEventListener('scroll', onScroll, { passive: true });
    return () => {
      pane.removeEventListener('scroll', onScroll);
      if (frame) cancelAnimationFrame(frame);
    };
  }, [paneRef, boxes, layout]);

  // Before the browser paints the new sizes, so the reader never sees the jump.
  useLayoutEffect(() => {
    const previous = laidOut.current;
    laidOut.current = layout;
    const pane = paneRef.current;
    const place = anchor.current;
    if (!pane || !place || !previous || previous.pages.length === 0 || layout.pages.length === 0) return;
    // At the very top the reader stays at the very top, above the first page's margin.
    if (place.page === layout.pages[0].pageNumber && place.fraction === 0) {
      pane.scrollTop = 0;
      return;
    }
    const box = boxes.get(place.page);
    if (!box) return;
    const r = box.getBoundingClientRect();
    pane.scrollTop = Math.max(
      0,
      Math.round(r.top - pane.getBoundingClientRect().top + pane.scrollTop + place.fraction * r.height),
    );
  }, [paneRef, boxes, layout]);
}
