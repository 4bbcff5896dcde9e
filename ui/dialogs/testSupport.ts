// Helpers for the dialogs' component tests: what jsdom lacks (pointer
// events, a canvas context) and a stand-in PDF.js document.
import { vi } from 'vitest';
import type { PDFDocumentProxy } from '../model/types';

/** jsdom has no PointerEvent; a MouseEvent with a pointer id is enough for the dialogs. */
export function installPointerEvents(): void {
  if (typeof window.PointerEvent === 'function') return;
  class TestPointerEvent extends MouseEvent {
    readonly pointerId: number;
    constructor(type: string, init: PointerEventInit = {}) {
      super(type, init);
      this.pointerId = init.pointerId ?? 1;
    }
  }
  window.PointerEvent = TestPointerEvent as unknown as typeof PointerEvent;
}

export interface FakePage {
  readonly getViewport: (o: { scale: number }) => { width: number; height: number };
  readonly render: ReturnType<typeof vi.fn>;
}

/** A document of `numPages` pages of 600 × 800 units; `failing` pages cannot be obtained. */
export function fakePdfDoc(numPages: number, failing: readonly number[] = []) {
  const pages = new Map<number, FakePage>();
  const getPage = vi.fn(async (n: number) => {
    if (failing.includes(n)) throw new Error('bad page');
    let page = pages.get(n);
    if (!page) {
      page = {
        getViewport: ({ scale }) => ({ width: 600 * scale, height: 800 * scale }),
        render: vi.fn(() => ({ promise: Promise.resolve(), cancel: vi.fn() })),
      };
      pages.set(n, page);
    }
    return page;
  });
  const doc = { numPages, getPage } as unknown as PDFDocumentProxy;
  return { doc, getPage, pages };
}
