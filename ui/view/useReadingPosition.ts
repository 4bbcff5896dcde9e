// Where the reader is: the current page follows scrolling (the page under the
// reading line at 35 % of the pane, looked at once per frame), and jump signals
// scroll their page (or a position on it) to the top of the pane.
import { useEffect, useLayoutEffect, useRef, type RefObject } from 'react';
import type { JumpSignal } from '../model/types';
import { scrollTopFor } from './destination';
import { pageAtReadingLine, type BoxExtent } from './layout';
import { PageReporter } from './pageReporter';
import type { Layout } from './useDocumentLayout';

export function useReadingPosition(
  paneRef: RefObject<HTMLElement | null>,
  boxes: ReadonlyMap<number, HTMLElement>,
  layout: Layout,
  jumpToPageSignal: JumpSignal | null,
  onCurrentPageChange: (page: number) => void,
): void {
  const report = useRef(onCurrentPageChange);
  useLayoutEffect(() => {
    report.current = onCurrentPageChange;
  });

  useEffect(() => {
    const pane = paneRef.current;
    if (!pane || layout.pages.length === 0) return;
    let frame = 0;
    const reporter = new PageReporter((page) => report.current(page));
    const evaluate = () => {
      frame = 0;
      const rect = pane.getBoundingClientRect();
      const extents: BoxExtent[] = [];
      for (const page of layout.pages) {
        const box = boxes.get(page.pageNumber);
        if (!box) continue;
        const r = box.getBoundingClientRect();
        extents.push({ pageNumber: page.pageNumber, top: r.top, bottom: r.bottom });
      }
      reporter.seen(pageAtReadingLine(rect.top, rect.height, extents));
    };
    const onScroll = () => {
      if (!frame) frame = requestAnimationFrame(evaluate);
    };
    pane.addEventListener('scroll', onScroll, { passive: true });
    return () => {
      pane.removeEventListener('scroll', onScroll);
      if (frame) cancelAnimationFrame(frame);
      reporter.stop();
    };
  }, [layout, paneRef, boxes]);

  // The signal present when the view is created is an old one and is not replayed.
  // A jump that arrives before its page is laid out waits for the layout.
  const lastJump = useRef(jumpToPageSignal);
  const pendingJump = useRef<JumpSignal | null>(null);
  useEffect(() => {
    if (jumpToPageSignal && jumpToPageSignal !== lastJump.current) {
      lastJump.current = jumpToPageSignal;
      pendingJump.current = jumpToPageSignal;
    }
    const jump = pendingJump.current;
    const box = jump ? boxes.get(jump.page) : undefined;
    const pane = paneRef.current;
    if (!jump || !box || !pane) return;
    pendingJump.current = null;
    if (jump.top === undefined || jump.top === null) {
      box.scrollIntoView({ behavior: 'smooth', block: 'start', inline: 'nearest' });
    } else {
      pane.scrollTop = scrollTopFor(pane, box, jump.top * layout.fitScale * layout.zoom);
    }
  }, [jumpToPageSignal, boxes, layout, paneRef]);
}
