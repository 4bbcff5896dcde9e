// The document view's pages draw before the sidebar's thumbnails. Both ask the
// one PDF.js worker, which answers in the order asked: thumbnails started with
// a new document would make the page the reader waits for queue behind them
// (a scanned page keeps the worker busy for a second or more).
import { markTime } from '../model/timing';

/** Longest a thumbnail waits for the view, in case the view never draws. */
export const THUMBNAIL_WAIT_MS = 3000;

interface Claim {
  painted: boolean;
  readonly waiting: Array<() => void>;
}

const claims = new WeakMap<object, Claim>();

/** The document view is about to lay out and draw this document. */
export function viewWillPaint(doc: object): void {
  if (!claims.has(doc)) claims.set(doc, { painted: false, waiting: [] });
}

/** The document view has drawn its first page of this document. */
export function viewPainted(doc: object): void {
  const claim = claims.get(doc);
  if (!claim) {
    claims.set(doc, { painted: true, waiting: [] });
    return;
  }
  if (claim.painted) return;
  claim.painted = true;
  markTime('first-page-drawn');
  const waiting = claim.waiting.splice(0);
  if (waiting.length === 0) return;
  // Thumbnails start once the drawn page is on screen: their drawing keeps the
  // script thread busy for a while, which would hold back the frame showing it.
  afterNextFrame(() => waiting.forEach((wake) => wake()));
}

function afterNextFrame(run: () => void): void {
  if (typeof requestAnimationFrame === 'undefined') {
    setTimeout(run, 0);
    return;
  }
  requestAnimationFrame(() => setTimeout(run, 0));
}

/**
 * Resolves once the view has drawn its first page of the document, at once when
 * no view is drawing it, and at the latest after `maxWaitMs`. Looks one task
 * later, so a view mounted in the same update has claimed the document.
 */
export function afterViewPainted(doc: object, maxWaitMs = THUMBNAIL_WAIT_MS): Promise<void> {
  return new Promise((resolve) => {
    setTimeout(() => {
      const claim = claims.get(doc);
      if (!claim || claim.painted) {
        resolve();
        return;
      }
      const timer = setTimeout(resolve, maxWaitMs);
      claim.waiting.push(() => {
        clearTimeout(timer);
        resolve();
      });
    }, 0);
  });
}
