// Draws the document view's pages: a render pass for every new document or
// layout, pages 1 and 2 at once, the others as they come within 500 px of
// the visible area, nearest first (drawSchedule.ts). A page's canvas may come
// after its box (the view mounts a box's contents once it comes within
// range): it is drawn as it comes, if its page is still within range.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type RefObject } from 'react';
import { context2d, offscreenDrawing } from './canvas';
import { DrawSchedule } from './drawSchedule';
import { canvasPixelRatio } from './layout';
import { PageRenderer, type PageRendererHost, type RenderableDocument } from './pageRenderer';
import type { Layout } from './useDocumentLayout';

export interface PageDrawing {
  registerCanvas(pageNumber: number, el: HTMLCanvasElement | null): void;
  canvasOf(pageNumber: number): HTMLCanvasElement | undefined;
}

/** Told when a page's pixels are complete or given back (the reading layers follow them). */
export type PageDrawingListener = Pick<PageRendererHost, 'pageDrawn' | 'pageReleased'>;

export function usePageDrawing(
  pdfDoc: object | null,
  layout: Layout,
  paneRef: RefObject<HTMLElement | null>,
  boxes: ReadonlyMap<number, HTMLElement>,
  listener?: PageDrawingListener,
  /** A page's box came within range of the visible area (told before it is drawn). */
  onInRange?: (pageNumber: number) => void,
): PageDrawing {
  // One map for the hook's life, filled and emptied as the page canvases mount.
  const [canvases] = useState(() => new Map<number, HTMLCanvasElement>());
  const renderer = useMemo(
    () =>
      new PageRenderer({
        canvasOf: (n) => canvases.get(n),
        pixelRatio: () => canvasPixelRatio(window.devicePixelRatio),
        context2d,
        offscreen: offscreenDrawing,
        pageDrawn: listener?.pageDrawn,
        pageReleased: listener?.pageReleased,
      }),
    [canvases, listener],
  );
  useEffect(() => () => renderer.stop(), [renderer]);
  // The schedule of the current pass, for canvases mounted after it began.
  const scheduleRef = useRef<DrawSchedule | null>(null);
  const inRangeRef = useRef(onInRange);
  useLayoutEffect(() => {
    inRangeRef.current = onInRange;
  });

  // Drawing starts before the frame that shows the new layout, not after it.
  useLayoutEffect(() => {
    const pane = paneRef.current;
    if (!pdfDoc || layout.pages.length === 0 || !pane) return;
    const doc = pdfDoc as unknown as RenderableDocument;
    renderer.startPass(doc, layout.fitScale * layout.zoom);
    const schedule = new DrawSchedule({
      draw: (n) => renderer.draw(n),
      distance: (n) => distanceFromView(pane, boxes.get(n)),
    });
    scheduleRef.current = schedule;
    const onScroll = () => schedule.scrolled(pane.scrollTop, pane.clientHeight);
    pane.addEventListener('scroll', onScroll, { passive: true });
    let observer: IntersectionObserver | null = null;
    if (typeof IntersectionObserver !== 'undefined') {
      observer = new IntersectionObserver(
        (entries) => {
          for (const entry of entries) {
            const n = Number((entry.target as HTMLElement).dataset.page);
            if (!(n > 0)) continue;
            renderer.setInRange(n, entry.isIntersecting);
            if (entry.isIntersecting) {
              inRangeRef.current?.(n);
              schedule.want(n);
            } else schedule.drop(n);
          }
        },
        { root: pane, rootMargin: '500px 0px' },
      );
      for (const page of layout.pages) {
        const box = boxes.get(page.pageNumber);
        if (box) observer.observe(box);
      }
    } else {
      // Nothing tells which pages come within range: every page counts as within it.
      for (const page of layout.pages) inRangeRef.current?.(page.pageNumber);
    }
    schedule.want(1);
    if (doc.numPages > 1) schedule.want(2);
    return () => {
      observer?.disconnect();
      pane.removeEventListener('scroll', onScroll);
      schedule.stop();
      if (scheduleRef.current === schedule) scheduleRef.current = null;
    };
  }, [pdfDoc, layout, renderer, paneRef, boxes]);

  const registerCanvas = useCallback(
    (n: number, el: HTMLCanvasElement | null) => {
      if (el) {
        canvases.set(n, el);
        if (renderer.isInRange(n)) scheduleRef.current?.want(n);
      } else {
        canvases.delete(n);
        renderer.forget(n);
      }
    },
    [canvases, renderer],
  );
  const canvasOf = useCallback((n: number) => canvases.get(n), [canvases]);
  return useMemo(() => ({ registerCanvas, canvasOf }), [registerCanvas, canvasOf]);
}

/** Pixels between a page's box and the pane's visible area along the scroll (0 when they overlap). */
function distanceFromView(pane: HTMLElement, box: HTMLElement | undefined): number {
  if (!box) return Infinity;
  const view = pane.getBoundingClientRect();
  const page = box.getBoundingClientRect();
  if (page.bottom < view.top) return view.top - page.bottom;
  if (page.top > view.bottom) return page.top - view.bottom;
  return 0;
}
