import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { PDFDocumentProxy } from '../model/types';
import { viewPainted, viewWillPaint } from './drawingPriority';
import { CARD_HEIGHT, CARD_PITCH, cardsInReach, PagesSidebar, REACH_PX } from './PagesSidebar';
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
    // Taller than the box: fitted by its height.
    ['US Legal portrait', 612, 1008, { width: 109, height: 181 }],
    // A side that fills the box is not rounded down to one pixel less.
    ['A4 landscape', 841.89, 595.28, { width: 128, height: 90 }],
    ['A4 portrait', 595.28, 841.89, { width: 127, height: 181 }],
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

describe('PagesSidebar with pictures drawn elsewhere', () => {
  const drawImage = vi.fn();
  beforeEach(() => {
    drawImage.mockClear();
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(
      () => ({ drawImage }) as unknown as CanvasRenderingContext2D,
    );
    // jsdom decodes no images: every picture decodes at once.
    Object.defineProperty(HTMLImageElement.prototype, 'decode', {
      configurable: true,
      value: () => Promise.resolve(),
    });
  });
  afterEach(() => {
    delete (HTMLImageElement.prototype as { decode?: unknown }).decode;
  });

  it("puts each page's picture on its card and draws a page without one with PDF.js", async () => {
    const { doc, renders } = fakePdf([LETTER, LETTER, LETTER]);
    const pictures = vi.fn(async (page: number) =>
      page === 2 ? null : { width: 128, height: 98 + page, png: 'iVBO' },
    );
    await renderSidebar(<PagesSidebar {...props(doc)} pictures={pictures} />);
    await waitFor(() => expect(pagesOf(renders)).toEqual([2]));
    await waitFor(() => expect(drawImage).toHaveBeenCalledTimes(2));
    const canvasOf = (n: number) => screen.getByTestId(`thumbnail-${n}`).querySelector('canvas')!;
    expect([canvasOf(1).width, canvasOf(1).height]).toEqual([128, 99]);
    expect([canvasOf(3).width, canvasOf(3).height]).toEqual([128, 101]);
    expect(pictures.mock.calls.map(([page]) => page)).toEqual([1, 2, 3]);
  });

  it('a new document of the same revision keeps the pictures; pictures of a new revision are drawn', async () => {
    const first = fakePdf([LETTER, LETTER]);
    const asked: number[] = [];
    const picturesOf = (height: number) => async (page: number) => {
      asked.push(page);
      return { width: 128, height, png: 'iVBO' };
    };
    const revision1 = picturesOf(165);
    const view = await renderSidebar(<PagesSidebar {...props(first.doc)} pictures={revision1} />);
    await waitFor(() => expect(drawImage).toHaveBeenCalledTimes(2));
    // The rotation shown at once, then the revision read: other documents, the same revision.
    view.rerender(<PagesSidebar {...props(fakePdf([LETTER, LETTER]).doc)} pictures={revision1} />);
    await act(async () => new Promise((resolve) => setTimeout(resolve, 0)));
    expect(asked).toEqual([1, 2]);
    view.rerender(<PagesSidebar {...props(fakePdf([LETTER, LETTER]).doc)} pictures={picturesOf(98)} />);
    await waitFor(() => expect(drawImage).toHaveBeenCalledTimes(4));
    expect(asked).toEqual([1, 2, 1, 2]);
    expect(screen.getByTestId('thumbnail-1').querySelector('canvas')!.height).toBe(98);
    expect(first.renders).toHaveLength(0);
  });

  it('a card that left reach before its picture came draws nothing', async () => {
    const { doc, renders } = fakePdf(Array.from({ length: 40 }, () => LETTER));
    const answers: ((picture: null) => void)[] = [];
    const asked: { page: number; wanted: () => boolean }[] = [];
    const pictures = (page: number, wanted: () => boolean) =>
      new Promise<null>((resolve) => {
        asked.push({ page, wanted });
        answers.push(resolve);
      });
    await renderSidebar(<PagesSidebar {...props(doc)} pictures={pictures} />);
    await waitFor(() => expect(asked.length).toBeGreaterThan(0));
    const first = asked.find((a) => a.page === 1)!;
    expect(first.wanted()).toBe(true);
    const list = screen.getByTestId('thumbnail-list');
    Object.defineProperty(list, 'clientHeight', { configurable: true, value: 600 });
    list.scrollTop = 10 + 29 * CARD_PITCH;
    act(() => {
      fireEvent.scroll(list);
    });
    expect(first.wanted()).toBe(false);
    await act(async () => answers.forEach((answer) => answer(null)));
    await act(async () => undefined);
    // Only the cards still in reach fall back to PDF.js; card 1 is gone.
    expect(pagesOf(renders)).not.toContain(1);
    expect(drawImage).not.toHaveBeenCalled();
  });
});

describe('cards in reach', () => {
  // 10 px of list padding, then one card every CARD_PITCH px.
  const cardTop = (page: number) => 10 + (page - 1) * CARD_PITCH;
  it.each([
    ['the top of a long list', 0, 600, 400, { first: 1, last: Math.ceil((600 + REACH_PX - 10) / CARD_PITCH) }],
    ['a list shorter than its view', 0, 600, 3, { first: 1, last: 3 }],
    ['no cards', 0, 600, 0, { first: 1, last: 0 }],
    // The last card whose bottom lies within the reach above the view, and the last whose top lies below it.
    ['the middle', cardTop(100), 500, 400, { first: 98, last: 103 }],
    ['the end', 399 * CARD_PITCH + CARD_HEIGHT + 20 - 700, 700, 400, { first: 396, last: 400 }],
  ])('%s', (_name, scrollTop, viewHeight, count, range) => {
    expect(cardsInReach(scrollTop, viewHeight, count)).toEqual(range);
  });

  it('every card it leaves out lies wholly outside the reach', () => {
    for (const scrollTop of [0, 137, 5000, 20_000]) {
      const { first, last } = cardsInReach(scrollTop, 640, 200);
      const top = scrollTop - REACH_PX;
      const bottom = scrollTop + 640 + REACH_PX;
      const overlaps = (page: number) => cardTop(page) < bottom && cardTop(page) + CARD_HEIGHT > top;
      expect(overlaps(first) && overlaps(last)).toBe(true);
      expect(first === 1 || !overlaps(first - 1)).toBe(true);
      expect(last === 200 || !overlaps(last + 1)).toBe(true);
    }
  });

  it('assumes a tall view before the list is laid out', () => {
    expect(cardsInReach(0, 0, 40).last).toBeGreaterThanOrEqual(5);
  });
});

describe('PagesSidebar on a long document', () => {
  /** Gives the list a visible height and scrolls it to `top`, as the browser would. */
  function scrollList(top: number, height = 600) {
    const list = screen.getByTestId('thumbnail-list');
    Object.defineProperty(list, 'clientHeight', { configurable: true, value: height });
    list.scrollTop = top;
    fireEvent.scroll(list);
  }
  const mounted = () =>
    [...document.querySelectorAll<HTMLElement>('[data-thumbnail-page]')].map((card) =>
      Number(card.dataset.thumbnailPage),
    );
  const pageTop = (page: number) => 10 + (page - 1) * CARD_PITCH;

  it('is as tall as all its cards but holds only those in reach', async () => {
    const { doc } = fakePdf(Array.from({ length: 40 }, () => LETTER));
    await renderSidebar(<PagesSidebar {...props(doc)} />);
    act(() => scrollList(0));
    const list = screen.getByTestId('thumbnail-list').firstElementChild as HTMLElement;
    expect(list.style.height).toBe(`${20 + 40 * CARD_PITCH - 8}px`);
    expect(mounted()).toEqual([1, 2, 3, 4, 5]);
    act(() => scrollList(pageTop(30)));
    expect(mounted()).toEqual([28, 29, 30, 31, 32, 33, 34]);
    expect(screen.getByTestId('thumbnail-30').style.top).toBe(`${pageTop(30)}px`);
  });

  it('draws each card in reach once, three at a time, and never one scrolled away before its turn', async () => {
    const { doc, renders } = fakePdf(Array.from({ length: 40 }, () => LETTER));
    await renderSidebar(<PagesSidebar {...props(doc)} />);
    act(() => scrollList(0));
    await waitFor(() => expect(pagesOf(renders)).toEqual([1, 2, 3]));
    act(() => scrollList(pageTop(30))); // 4 and 5 were waiting
    expect(renders.map((r) => r.cancelled)).toEqual([true, true, true]);
    await waitFor(() => expect(pagesOf(renders)).toEqual([1, 2, 3, 28, 29, 30]));
    renders.slice(3).forEach((r) => r.finish());
    await waitFor(() => expect(pagesOf(renders).slice(6)).toEqual([31, 32, 33]));
    renders.slice(6).forEach((r) => r.finish());
    await waitFor(() => expect(pagesOf(renders).slice(9)).toEqual([34]));
    renders[9].finish();
    act(() => scrollList(pageTop(30) + 20)); // the same cards: nothing to draw again
    await act(async () => undefined);
    expect(renders).toHaveLength(10);
  });

  it('a reload redraws the cards in reach; a card scrolled back to is drawn from the newest document', async () => {
    const old = fakePdf(Array.from({ length: 40 }, () => LETTER));
    const view = await renderSidebar(<PagesSidebar {...props(old.doc)} />);
    act(() => scrollList(pageTop(20)));
    await waitFor(() => expect(old.renders).toHaveLength(3));
    old.renders.forEach((r) => r.finish());
    await waitFor(() => expect(old.renders).toHaveLength(6));
    old.renders.forEach((r) => r.finish());

    const reloaded = fakePdf(Array.from({ length: 40 }, () => [792, 612] as [number, number]));
    view.rerender(<PagesSidebar {...props(reloaded.doc)} />);
    await waitFor(() => expect(pagesOf(reloaded.renders)).toEqual(pagesOf(old.renders).slice(0, 3)));
    reloaded.renders.forEach((r) => r.finish());
    await waitFor(() => expect(reloaded.renders).toHaveLength(6));
    reloaded.renders.forEach((r) => r.finish());
    act(() => scrollList(0));
    await waitFor(() => expect(pagesOf(reloaded.renders).slice(6)).toEqual([1, 2, 3]));
    expect(old.renders.map((r) => r.page)).not.toContain(1);
    reloaded.renders[6].finish();
    await waitFor(() => expect(screen.getByTestId('thumbnail-1').querySelector('canvas')!.height).toBe(98));
  });
});

const pagesOf = (renders: PendingRender[]) => renders.map((r) => r.page);
