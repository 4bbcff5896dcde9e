import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { PDFDocumentProxy } from '../model/types';
import { viewPainted, viewWillPaint } from './drawingPriority';
import { PagesSidebar } from './PagesSidebar';
import { drawThumbnail, thumbnailSize } from './thumbnail';

beforeEach(() => {
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(
    () => ({}) as unknown as CanvasRenderingContext2D,
  );
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

interface PendingRender {
  page: number;
  finish: () => void;
  cancelled: boolean;
}

/** Pages of the given sizes whose renders finish when the test says so. */
function fakePdf(sizes: [number, number][]) {
  const renders: PendingRender[] = [];
  const doc = {
    numPages: sizes.length,
    getPage: async (n: number) => ({
      getViewport: ({ scale }: { scale: number }) => ({
        width: sizes[n - 1][0] * scale,
        height: sizes[n - 1][1] * scale,
      }),
      render: () => {
        let finish!: () => void;
        let fail!: (e: Error) => void;
        const promise = new Promise<void>((res, rej) => {
          finish = res;
          fail = rej;
        });
        let done = false;
        const entry: PendingRender = {
          page: n,
          finish: () => {
            done = true;
            finish();
          },
          cancelled: false,
        };
        renders.push(entry);
        return {
          promise,
          // Like PDF.js, cancelling a finished render changes nothing.
          cancel: () => {
            if (done) return;
            entry.cancelled = true;
            fail(new Error('Rendering cancelled'));
          },
        };
      },
    }),
  };
  return { doc: doc as unknown as PDFDocumentProxy, renders };
}

const LETTER: [number, number] = [612, 792];

function props(doc: PDFDocumentProxy | null, currentPage = 1) {
  return { pdfDoc: doc, currentPage, onSelectPage: vi.fn(), onRotatePage: vi.fn(), onDeletePage: vi.fn() };
}

describe('thumbnail size', () => {
  it.each([
    ['US Letter portrait', 612, 792, { width: 128, height: 165 }],
    ['US Letter landscape', 792, 612, { width: 128, height: 98 }],
  ])('%s', (_name, w, h, size) => {
    expect(thumbnailSize(w, h)).toEqual(size);
  });
});

describe('drawing a thumbnail', () => {
  function page(cleanup: () => boolean) {
    return {
      getViewport: ({ scale }: { scale: number }) => ({ width: 612 * scale, height: 792 * scale }),
      render: vi.fn(() => ({ promise: Promise.resolve(), cancel: () => undefined })),
      cleanup,
    };
  }
  const request = (wanted: boolean) => ({
    isWanted: () => wanted,
    onTask: () => undefined,
    context2d: () => ({}) as CanvasRenderingContext2D,
  });

  it('releases the page once drawn, and draws nothing for a request no longer wanted', async () => {
    const drawn = page(vi.fn(() => true));
    const canvasFor = document.createElement('canvas');
    await expect(drawThumbnail({ numPages: 1, getPage: async () => drawn }, 1, canvasFor, request(true))).resolves.toBe(
      true,
    );
    expect(drawn.cleanup).toHaveBeenCalledTimes(1);

    const unwanted = page(vi.fn(() => true));
    const canvas = document.createElement('canvas');
    await expect(
      drawThumbnail({ numPages: 1, getPage: async () => unwanted }, 1, canvas, request(false)),
    ).resolves.toBe(false);
    expect(unwanted.render).not.toHaveBeenCalled();
    expect([canvas.width, canvas.height]).toEqual([300, 150]);
  });

  it('leaves the card blank when the page cannot be fetched', async () => {
    const canvas = document.createElement('canvas');
    const broken = { numPages: 1, getPage: () => Promise.reject(new Error('Invalid page')) };
    await expect(drawThumbnail(broken, 1, canvas, request(true))).resolves.toBe(false);
    expect(canvas.width).toBe(300);
  });
});

/** Renders the sidebar and lets its cards come (they wait a task for the view's first page). */
async function renderSidebar(ui: React.ReactElement) {
  const view = render(ui);
  await act(async () => {
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
  return view;
}

describe('PagesSidebar', () => {
  it('shows nothing without a document', () => {
    const { container } = render(<PagesSidebar {...props(null)} />);
    expect(container.innerHTML).toBe('');
  });

  it('lists every page of the loaded document, marks the current one and draws each at 128 px', async () => {
    const { doc, renders } = fakePdf([LETTER, [792, 612], LETTER]);
    await renderSidebar(<PagesSidebar {...props(doc, 2)} />);
    expect(screen.getByTestId('page-count').textContent).toBe('3 páginas');
    expect(screen.getByTestId('thumbnail-2').dataset.active).toBe('true');
    expect(screen.getByTestId('thumbnail-1').dataset.active).toBe('false');
    await waitFor(() => expect(renders).toHaveLength(3));
    const canvas = screen.getByTestId('thumbnail-2').querySelector('canvas')!;
    expect([canvas.width, canvas.height]).toEqual([128, 98]);
  });

  it.each([
    [1, 0],
    [2, 1],
  ])('a %i-page document shows %i delete buttons on the card under the pointer', async (pages, deletes) => {
    const { doc } = fakePdf(Array.from({ length: pages }, () => LETTER));
    await renderSidebar(<PagesSidebar {...props(doc)} />);
    expect(screen.queryAllByTitle('Rotar 90°')).toHaveLength(0);
    const card = screen.getByTestId(`thumbnail-${pages}`);
    fireEvent.mouseEnter(card);
    expect(screen.queryAllByTitle('Eliminar página')).toHaveLength(deletes);
    expect(within(card).getAllByTitle('Rotar 90°')).toHaveLength(1);
    fireEvent.mouseLeave(card);
    expect(screen.queryAllByTitle('Rotar 90°')).toHaveLength(0);
  });

  it('a click selects the page; the buttons act without selecting it', async () => {
    const { doc } = fakePdf([LETTER, LETTER, LETTER]);
    const p = props(doc, 1);
    await renderSidebar(<PagesSidebar {...p} />);
    const third = screen.getByTestId('thumbnail-3');
    fireEvent.mouseEnter(third);
    fireEvent.click(within(third).getByTitle('Rotar 90°'));
    fireEvent.click(within(third).getByTitle('Eliminar página'));
    expect(p.onRotatePage).toHaveBeenCalledWith(3);
    expect(p.onDeletePage).toHaveBeenCalledWith(3);
    expect(p.onSelectPage).not.toHaveBeenCalled();
    fireEvent.click(screen.getByTestId('thumbnail-1'));
    fireEvent.click(screen.getByTestId('thumbnail-1'));
    expect(p.onSelectPage).toHaveBeenCalledTimes(2);
    expect(p.onSelectPage).toHaveBeenCalledWith(1);
  });

  it('the newest callbacks are used after the workspace replaces them', async () => {
    const { doc } = fakePdf([LETTER, LETTER]);
    const first = props(doc);
    const view = await renderSidebar(<PagesSidebar {...first} />);
    const second = props(doc);
    view.rerender(<PagesSidebar {...second} />);
    fireEvent.mouseEnter(screen.getByTestId('thumbnail-2'));
    fireEvent.click(within(screen.getByTestId('thumbnail-2')).getByTitle('Rotar 90°'));
    expect(second.onRotatePage).toHaveBeenCalledWith(2);
    expect(first.onRotatePage).not.toHaveBeenCalled();
  });

  it('redraws every thumbnail from a reloaded document, stopping renders still running', async () => {
    const old = fakePdf([LETTER, LETTER]);
    const view = await renderSidebar(<PagesSidebar {...props(old.doc)} />);
    await waitFor(() => expect(old.renders).toHaveLength(2));
    old.renders[0].finish(); // page 1 done, page 2 still drawing

    const reloaded = fakePdf([[792, 612], LETTER]);
    view.rerender(<PagesSidebar {...props(reloaded.doc)} />);
    await waitFor(() => expect(reloaded.renders).toHaveLength(2));
    expect(old.renders.map((r) => r.cancelled)).toEqual([false, true]);
    const canvas = screen.getByTestId('thumbnail-1').querySelector('canvas')!;
    expect(canvas.height).toBe(98); // the rotated page shows turned
  });

  it('brings its cards once the view has drawn its first page, and keeps them for later revisions', async () => {
    const { doc } = fakePdf([LETTER, LETTER]);
    viewWillPaint(doc);
    const view = await renderSidebar(<PagesSidebar {...props(doc)} />);
    expect(screen.getByTestId('page-count').textContent).toBe('2 páginas');
    expect(screen.queryByTestId('thumbnail-1')).toBeNull();
    await act(async () => viewPainted(doc));
    await waitFor(() => expect(screen.getByTestId('thumbnail-2')).toBeTruthy());
    const next = fakePdf([LETTER, LETTER]).doc;
    viewWillPaint(next);
    view.rerender(<PagesSidebar {...props(next)} />);
    expect(screen.getByTestId('thumbnail-2')).toBeTruthy();
  });

  it('adds and removes thumbnails at the end when the page count changes', async () => {
    const view = await renderSidebar(<PagesSidebar {...props(fakePdf([LETTER, LETTER, LETTER]).doc)} />);
    view.rerender(<PagesSidebar {...props(fakePdf([LETTER, LETTER]).doc)} />);
    expect(screen.queryByTestId('thumbnail-3')).toBeNull();
    expect(screen.getByTestId('thumbnail-2')).toBeTruthy();
  });
});

/** Stands in for the browser's observer; the test reports which cards are in reach. */
class FakeObserver {
  static latest: FakeObserver | null = null;
  readonly targets = new Set<Element>();
  constructor(
    readonly callback: IntersectionObserverCallback,
    readonly options: IntersectionObserverInit,
  ) {
    FakeObserver.latest = this;
  }
  observe(target: Element) {
    this.targets.add(target);
  }
  unobserve(target: Element) {
    this.targets.delete(target);
  }
  disconnect() {
    this.targets.clear();
  }
  takeRecords() {
    return [];
  }
}

/** Reports the observed cards of the given pages as come into reach or gone out of it. */
function report(inReach: number[], outOfReach: number[] = []) {
  const observer = FakeObserver.latest!;
  const entries = [...observer.targets]
    .map((target) => ({ target, page: Number((target as HTMLElement).dataset.thumbnailPage) }))
    .filter(({ page }) => inReach.includes(page) || outOfReach.includes(page))
    .map(({ target, page }) => ({ target, isIntersecting: inReach.includes(page) }));
  expect(entries).toHaveLength(inReach.length + outOfReach.length);
  act(() =>
    observer.callback(entries as unknown as IntersectionObserverEntry[], observer as unknown as IntersectionObserver),
  );
}

const pagesOf = (renders: PendingRender[]) => renders.map((r) => r.page);

describe('PagesSidebar on a long document', () => {
  beforeEach(() => {
    FakeObserver.latest = null;
    vi.stubGlobal('IntersectionObserver', FakeObserver);
  });
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it('draws only the cards in reach of the scroll area, the others once scrolled near, each once', async () => {
    const { doc, renders } = fakePdf(Array.from({ length: 40 }, () => LETTER));
    await renderSidebar(<PagesSidebar {...props(doc)} />);
    expect(renders).toHaveLength(0);
    const options = FakeObserver.latest!.options;
    expect((options.root as HTMLElement).contains(screen.getByTestId('thumbnail-40'))).toBe(true);
    expect(options.rootMargin).toMatch(/^[1-9]\d{2}px/);

    report([1, 2]);
    await waitFor(() => expect(pagesOf(renders)).toEqual([1, 2]));
    renders.forEach((r) => r.finish());
    report([30], [1, 2]);
    await waitFor(() => expect(pagesOf(renders)).toEqual([1, 2, 30]));
    renders[2].finish();
    report([1, 2]); // already drawn from this document
    await act(async () => undefined);
    expect(pagesOf(renders)).toEqual([1, 2, 30]);
  });

  it('draws three at a time and drops the waiting cards that leave reach', async () => {
    const { doc, renders } = fakePdf(Array.from({ length: 40 }, () => LETTER));
    await renderSidebar(<PagesSidebar {...props(doc)} />);
    report([1, 2, 3, 4, 5, 6]);
    await waitFor(() => expect(pagesOf(renders)).toEqual([1, 2, 3]));
    await act(async () => undefined);
    expect(renders).toHaveLength(3);
    report([], [5, 6]);
    renders[0].finish();
    await waitFor(() => expect(pagesOf(renders)).toEqual([1, 2, 3, 4]));
    renders.slice(1).forEach((r) => r.finish());
    await act(async () => undefined);
    expect(pagesOf(renders)).toEqual([1, 2, 3, 4]);
    report([5]);
    await waitFor(() => expect(pagesOf(renders)).toEqual([1, 2, 3, 4, 5]));
  });

  it('a reload redraws the cards in reach at once and the others when they come near', async () => {
    const old = fakePdf(Array.from({ length: 40 }, () => LETTER));
    const view = await renderSidebar(<PagesSidebar {...props(old.doc)} />);
    report([1, 2, 20]);
    await waitFor(() => expect(old.renders).toHaveLength(3));
    old.renders.forEach((r) => r.finish());
    report([], [20]);

    const reloaded = fakePdf(Array.from({ length: 40 }, () => [792, 612] as [number, number]));
    view.rerender(<PagesSidebar {...props(reloaded.doc)} />);
    await waitFor(() => expect(pagesOf(reloaded.renders)).toEqual([1, 2]));
    await act(async () => undefined);
    expect(reloaded.renders).toHaveLength(2);
    report([20]);
    await waitFor(() => expect(pagesOf(reloaded.renders)).toEqual([1, 2, 20]));
    reloaded.renders[2].finish();
    await waitFor(() => expect(screen.getByTestId('thumbnail-20').querySelector('canvas')!.height).toBe(98));
  });
});
