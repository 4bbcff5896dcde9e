import { describe, expect, it, vi } from 'vitest';
import { PageRenderer, type PageRendererHost, type RenderableDocument, type RenderablePage } from './pageRenderer';

interface Deferred {
  promise: Promise<void>;
  resolve: () => void;
  reject: (e: Error) => void;
}
function deferred(): Deferred {
  let resolve!: () => void;
  let reject!: (e: Error) => void;
  const promise = new Promise<void>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

interface RenderCall {
  page: number;
  transform?: number[];
  done: Deferred;
  cancel: ReturnType<typeof vi.fn>;
}

/**
 * A document of letter pages whose renders finish only when the test says so
 * (or at once with `autoFinish`). A cancelled render rejects, as PDF.js does.
 */
function fakeDocument(numPages: number, autoFinish = true) {
  const renders: RenderCall[] = [];
  const cleanups: number[] = [];
  const pageGate = new Map<number, Deferred>();
  const page = (n: number): RenderablePage => ({
    getViewport: ({ scale }) => ({ width: 612 * scale, height: 792 * scale }),
    render: ({ transform }) => {
      const done = deferred();
      const cancel = vi.fn(() => done.reject(new Error('Rendering cancelled')));
      renders.push({ page: n, transform, done, cancel });
      if (autoFinish) done.resolve();
      return { promise: done.promise, cancel };
    },
    cleanup: () => cleanups.push(n),
  });
  const doc: RenderableDocument = {
    numPages,
    getPage: async (n) => {
      if (n < 1 || n > numPages) throw new Error('Invalid page request');
      await pageGate.get(n)?.promise;
      return page(n);
    },
  };
  return { doc, renders, cleanups, pageGate };
}

/** Detached canvases standing in for drawings off screen; `copies` lists what reached a page canvas. */
function offscreenRecorder() {
  const copies: string[] = [];
  return {
    copies,
    offscreen: {
      create: () => document.createElement('canvas'),
      copy: (from: HTMLCanvasElement, to: HTMLCanvasElement) => {
        to.width = from.width;
        to.height = from.height;
        copies.push(`${to.width}x${to.height}`);
        return true;
      },
    },
  };
}

function setup(
  opts: { ratio?: number; buffer?: number; withContext?: boolean; offscreen?: PageRendererHost['offscreen'] } = {},
) {
  const canvases = new Map<number, HTMLCanvasElement>();
  const mount = (...pages: number[]) => pages.forEach((n) => canvases.set(n, document.createElement('canvas')));
  /** What the reading layers are told: "drawn n@scale" once a page's pixels are complete, "released n". */
  const told: string[] = [];
  const renderer = new PageRenderer(
    {
      canvasOf: (n) => canvases.get(n),
      pixelRatio: () => opts.ratio ?? 1,
      context2d: () => (opts.withContext === false ? null : ({} as CanvasRenderingContext2D)),
      pageDrawn: (n, _page, scale) => told.push(`drawn ${n}@${scale}`),
      pageReleased: (n) => told.push(`released ${n}`),
      offscreen: opts.offscreen,
    },
    opts.buffer,
  );
  return { renderer, canvases, mount, told };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe('redrawing a shown page', () => {
  it('keeps the shown pixels until the new drawing is complete, then swaps them in', async () => {
    const { doc, renders } = fakeDocument(1, false);
    const { copies, offscreen } = offscreenRecorder();
    const { renderer, canvases, mount } = setup({ offscreen });
    mount(1);
    renderer.startPass(doc, 1);
    const first = renderer.draw(1);
    await flush();
    renders[0].done.resolve();
    await first;
    // The first drawing of a blank canvas goes straight onto it.
    expect(copies).toEqual([]);
    const canvas = canvases.get(1)!;
    renderer.startPass(doc, 2);
    const second = renderer.draw(1);
    await flush();
    expect([canvas.width, canvas.height]).toEqual([612, 792]);
    expect(canvas.style.width).toBe('1224px');
    renders[1].done.resolve();
    await second;
    expect(copies).toEqual(['1224x1584']);
    expect([canvas.width, canvas.height]).toEqual([1224, 1584]);
  });

  it('leaves the shown drawing as it was when the redraw is overtaken', async () => {
    const { doc, renders } = fakeDocument(1, false);
    const { copies, offscreen } = offscreenRecorder();
    const { renderer, canvases, mount } = setup({ offscreen });
    mount(1);
    renderer.startPass(doc, 1);
    const first = renderer.draw(1);
    await flush();
    renders[0].done.resolve();
    await first;
    renderer.startPass(doc, 2);
    const overtaken = renderer.draw(1);
    await flush();
    renderer.startPass(doc, 3);
    await overtaken;
    expect(renders[1].cancel).toHaveBeenCalled();
    expect(copies).toEqual([]);
    expect([canvases.get(1)!.width, canvases.get(1)!.height]).toEqual([612, 792]);
  });
});

describe('drawing a page', () => {
  it.each([
    ['ratio 1: no transform', 1, 612, 792, undefined],
    ['ratio 2: twice the pixels and a transform', 2, 1224, 1584, [2, 0, 0, 2, 0, 0]],
  ])('%s', async (_name, ratio, pxW, pxH, transform) => {
    const { doc, renders } = fakeDocument(1);
    const { renderer, canvases, mount } = setup({ ratio });
    mount(1);
    renderer.startPass(doc, 1);
    await renderer.draw(1);
    const canvas = canvases.get(1)!;
    expect([canvas.width, canvas.height]).toEqual([pxW, pxH]);
    expect([canvas.style.width, canvas.style.height]).toEqual(['612px', '792px']);
    expect(renders.map((r) => r.transform)).toEqual([transform]);
  });

  it('starts each page once per pass and again in the next pass', async () => {
    const { doc, renders } = fakeDocument(2);
    const { renderer, mount } = setup();
    mount(1, 2);
    renderer.startPass(doc, 1);
    await Promise.all([renderer.draw(1), renderer.draw(1), renderer.draw(2)]);
    await renderer.draw(1);
    renderer.startPass(doc, 1.5);
    await renderer.draw(1);
    expect(renders.map((r) => r.page)).toEqual([1, 2, 1]);
  });

  it('does not mark a page without a canvas, so it can be drawn once mounted', async () => {
    const { doc, renders } = fakeDocument(3);
    const { renderer, mount } = setup();
    renderer.startPass(doc, 1);
    await renderer.draw(3);
    mount(3);
    await renderer.draw(3);
    expect(renders.map((r) => r.page)).toEqual([3]);
  });

  it('swallows a failing page, keeps it started until the next pass', async () => {
    const { doc, renders } = fakeDocument(1);
    const { renderer, mount } = setup();
    mount(1, 5);
    renderer.startPass(doc, 1);
    await expect(renderer.draw(5)).resolves.toBeUndefined();
    await renderer.draw(5);
    expect(renders).toHaveLength(0);
  });

  it('leaves a canvas without a 2-D context undrawn', async () => {
    const { doc, renders } = fakeDocument(1);
    const { renderer, canvases, mount } = setup({ withContext: false });
    mount(1);
    renderer.startPass(doc, 1);
    await renderer.draw(1);
    expect(renders).toHaveLength(0);
    expect(canvases.get(1)!.width).toBe(300); // the canvas's untouched default
  });
});

describe('superseded passes', () => {
  it('a pass overtaken while fetching its page draws nothing', async () => {
    const { doc, renders, pageGate } = fakeDocument(1);
    const { renderer, mount } = setup();
    mount(1);
    const gate = deferred();
    pageGate.set(1, gate);
    renderer.startPass(doc, 1);
    const stale = renderer.draw(1);
    renderer.startPass(doc, 2);
    gate.resolve();
    await stale;
    expect(renders).toHaveLength(0);
  });

  it('stops a running render of the earlier pass before resizing and drawing the canvas again', async () => {
    const { doc, renders } = fakeDocument(1, false);
    const { renderer, canvases, mount } = setup();
    mount(1);
    renderer.startPass(doc, 1);
    const first = renderer.draw(1);
    await flush();
    expect(renders).toHaveLength(1);
    const sizeDuringFirst = canvases.get(1)!.width;

    renderer.startPass(doc, 2);
    expect(renders[0].cancel).toHaveBeenCalled();
    const second = renderer.draw(1);
    await flush();
    expect(renders).toHaveLength(2);
    expect(sizeDuringFirst).toBe(612);
    expect(canvases.get(1)!.width).toBe(1224);
    renders[1].done.resolve();
    await Promise.all([first, second]);
    expect(renderer.drawnPages()).toEqual([1]);
  });

  it('after stop() nothing more is drawn', async () => {
    const { doc, renders } = fakeDocument(1);
    const { renderer, mount } = setup();
    mount(1);
    renderer.startPass(doc, 1);
    renderer.stop();
    await renderer.draw(1);
    expect(renders).toHaveLength(0);
  });
});

describe('pages scrolled past', () => {
  it.each([
    ['while its page is fetched', true],
    ['while it is drawn', false],
  ])('gives up a drawing %s and draws the page again when it comes back', async (_name, leaveBeforeFetch) => {
    const { doc, renders, pageGate } = fakeDocument(3, false);
    const { renderer, canvases, mount } = setup();
    mount(3);
    renderer.startPass(doc, 1);
    renderer.setInRange(3, true);
    const gate = deferred();
    if (leaveBeforeFetch) pageGate.set(3, gate);
    const passed = renderer.draw(3);
    await flush();
    renderer.setInRange(3, false);
    gate.resolve();
    await passed;
    if (leaveBeforeFetch) expect(renders).toHaveLength(0);
    else expect(renders[0].cancel).toHaveBeenCalled();
    // Untouched (a fresh canvas is 300 wide), or its partial drawing given back.
    expect(canvases.get(3)!.width).toBe(leaveBeforeFetch ? 300 : 0);
    expect(renderer.drawnPages()).toEqual([]);

    renderer.setInRange(3, true);
    const back = renderer.draw(3);
    await flush();
    renders.at(-1)!.done.resolve();
    await back;
    expect(renderer.drawnPages()).toEqual([3]);
    expect(canvases.get(3)!.width).toBe(612);
  });
});

describe('bounded page buffer', () => {
  it('releases the least recently drawn pages out of range and redraws them when they come back', async () => {
    const { doc, renders, cleanups } = fakeDocument(8);
    const { renderer, canvases, mount } = setup({ buffer: 3 });
    mount(1, 2, 3, 4, 5, 6, 7, 8);
    renderer.startPass(doc, 1);
    // Scroll down: pages come into range and leave it one after the other.
    for (let n = 1; n <= 6; n += 1) {
      renderer.setInRange(n, true);
      if (n > 2) renderer.setInRange(n - 2, false);
      await renderer.draw(n);
    }
    await flush();
    expect(renderer.drawnPages()).toEqual([4, 5, 6]);
    for (const n of [1, 2, 3]) expect(canvases.get(n)!.width).toBe(0);
    expect(canvases.get(6)!.width).toBe(612);
    expect(cleanups.sort()).toEqual([1, 2, 3]);

    // Scrolling back brings page 2 into range: it is drawn again.
    renderer.setInRange(2, true);
    await renderer.draw(2);
    expect(renders.filter((r) => r.page === 2)).toHaveLength(2);
    expect(canvases.get(2)!.width).toBe(612);
  });

  it('tells when a page is drawn (only a render that completed) and when its drawing is given back', async () => {
    const { doc, renders } = fakeDocument(4, false);
    const { renderer, mount, told } = setup({ buffer: 1 });
    mount(1, 2, 3, 4);
    renderer.startPass(doc, 1.5);
    const first = renderer.draw(1);
    await flush();
    renderer.startPass(doc, 2); // overtakes page 1's render: its pixels were never complete
    await first;
    for (const n of [1, 2]) {
      const drawing = renderer.draw(n);
      await flush();
      renders.at(-1)!.done.resolve();
      await drawing;
    }
    expect(told).toEqual(['drawn 1@2', 'drawn 2@2', 'released 1']);
  });

  it('never releases a page within range, however many are drawn', async () => {
    const { doc } = fakeDocument(6);
    const { renderer, canvases, mount } = setup({ buffer: 2 });
    mount(1, 2, 3, 4, 5, 6);
    renderer.startPass(doc, 1);
    for (let n = 1; n <= 6; n += 1) {
      renderer.setInRange(n, true);
      await renderer.draw(n);
    }
    expect(renderer.drawnPages()).toHaveLength(6);
    for (let n = 1; n <= 6; n += 1) expect(canvases.get(n)!.width).toBe(612);
  });
});

describe('what a canvas holds across passes', () => {
  it('a drawing overtaken while fetching leaves the earlier drawing counted, so it can still be released', async () => {
    const { doc, pageGate } = fakeDocument(2);
    const { renderer, canvases, mount } = setup({ buffer: 1 });
    mount(1, 2);
    renderer.startPass(doc, 1);
    await renderer.draw(1);
    renderer.startPass(doc, 1.5);
    const gate = deferred();
    pageGate.set(1, gate);
    const overtaken = renderer.draw(1);
    renderer.startPass(doc, 2);
    gate.resolve();
    await overtaken;
    expect(renderer.drawnPages()).toEqual([1]);

    pageGate.delete(1);
    await renderer.draw(2); // over the buffer: page 1 is out of range and goes
    expect(renderer.drawnPages()).toEqual([2]);
    expect(canvases.get(1)!.width).toBe(0);
  });

  it('a render stopped by a newer pass leaves a partly drawn canvas that is released like a drawn one', async () => {
    const { doc, renders } = fakeDocument(2, false);
    const { renderer, canvases, mount } = setup({ buffer: 1 });
    mount(1, 2);
    renderer.startPass(doc, 1);
    const first = renderer.draw(1);
    await flush();
    renderer.startPass(doc, 1);
    await first;
    expect(renders[0].cancel).toHaveBeenCalled();
    expect(renderer.drawnPages()).toEqual([1]);

    const second = renderer.draw(2);
    await flush();
    renders[1].done.resolve();
    await second;
    expect(renderer.drawnPages()).toEqual([2]);
    expect(canvases.get(1)!.width).toBe(0);
  });
});

describe('idle cleanup', () => {
  it('releases the document caches once drawing has been quiet, not while pages are drawn', async () => {
    vi.useFakeTimers();
    try {
      const { doc } = fakeDocument(3);
      const cleanup = vi.fn(async () => undefined);
      const withCleanup = { ...doc, cleanup };
      const { renderer, mount } = setup();
      mount(1, 2, 3);
      renderer.startPass(withCleanup, 1);
      await renderer.draw(1);
      await vi.advanceTimersByTimeAsync(9_000);
      await renderer.draw(2); // drawing again postpones the cleanup
      await vi.advanceTimersByTimeAsync(9_000);
      expect(cleanup).not.toHaveBeenCalled();
      await vi.advanceTimersByTimeAsync(1_000);
      expect(cleanup).toHaveBeenCalledTimes(1);

      await renderer.draw(3);
      renderer.stop(); // the view went away: nothing more for this document
      await vi.advanceTimersByTimeAsync(20_000);
      expect(cleanup).toHaveBeenCalledTimes(1);
    } finally {
      vi.useRealTimers();
    }
  });
});
