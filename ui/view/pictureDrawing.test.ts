import { describe, expect, it, vi } from 'vitest';
import { isPicturePage, pictureDocument, withPagePicture, type PagePicture, type Picture } from './pictureDrawing';

/** A 2-D context that records what is drawn onto its canvas. */
function fakeContext(width: number, height: number) {
  const drawn: unknown[][] = [];
  const ctx = {
    canvas: { width, height },
    save: () => undefined,
    restore: () => undefined,
    setTransform: () => undefined,
    drawImage: (...args: unknown[]) => drawn.push(args),
  };
  return { ctx: ctx as unknown as CanvasRenderingContext2D, drawn };
}

const PICTURE = { id: 'engine picture' } as unknown as Picture;

/** A picture of 816 × 1056 that arrives when `arrive` is called. */
function pendingPicture(size = { width: 816, height: 1056 }) {
  let arrive: (picture: Picture | null) => void = () => undefined;
  const ready = new Promise<Picture | null>((resolve) => (arrive = resolve));
  const atSize = (w: number, h: number) => (w === size.width && h === size.height ? ready : null);
  const source: PagePicture & { release: ReturnType<typeof vi.fn>; pictureFor: ReturnType<typeof vi.fn> } = {
    pictureFor: vi.fn(atSize),
    existing: atSize,
    release: vi.fn(),
  };
  return { source, arrive: (p: Picture | null) => arrive(p) };
}

/** A page as PDF.js makes it: its methods reach private fields. */
class FakePdfjsPage {
  #renders: number;
  constructor() {
    this.#renders = 0;
  }
  get renders() {
    return this.#renders;
  }
  render(_params?: unknown) {
    this.#renders += 1;
    return { promise: Promise.resolve('drawn by PDF.js'), cancel: () => undefined };
  }
  getTextContent() {
    return Promise.resolve({ items: [] });
  }
}

class FakePdfjsDocument {
  readonly pages = [new FakePdfjsPage(), new FakePdfjsPage()];
  #id = 'doc';
  get numPages() {
    return this.pages.length;
  }
  getPage(n: number) {
    return Promise.resolve(this.pages[n - 1]);
  }
  fingerprint() {
    return this.#id;
  }
}

describe('a document drawn before PDF.js has read it', () => {
  it('has the pages of the given sizes, page 1 drawn from the picture over the whole canvas, the others not drawn', async () => {
    const { source, arrive } = pendingPicture();
    const doc = pictureDocument(
      [
        { width: 612, height: 792 },
        { width: 792, height: 612 },
      ],
      source,
    );
    expect(doc.numPages).toBe(2);
    const first = await doc.getPage(1);
    expect(isPicturePage(first)).toBe(true);
    expect(first.getViewport({ scale: 2 })).toEqual({ width: 1224, height: 1584 });
    const { ctx, drawn } = fakeContext(816, 1056);
    const task = first.render({ canvasContext: ctx, viewport: null });
    arrive(PICTURE);
    await task.promise;
    expect(drawn).toEqual([[PICTURE, 0, 0, 816, 1056]]);
    // Drawn this way, the picture stays held: PDF.js's document draws with it again.
    expect(source.release).not.toHaveBeenCalled();

    const second = await doc.getPage(2);
    await expect(second.render({ canvasContext: fakeContext(816, 630).ctx, viewport: null }).promise).rejects.toThrow();
    await expect(doc.getPage(3)).rejects.toThrow();
  });

  it('draws nothing at another size, or when the engine gave no picture', async () => {
    const { source, arrive } = pendingPicture();
    const first = await pictureDocument([{ width: 612, height: 792 }], source).getPage(1);
    const other = fakeContext(400, 518);
    await expect(first.render({ canvasContext: other.ctx, viewport: null }).promise).rejects.toThrow();
    const same = fakeContext(816, 1056);
    const task = first.render({ canvasContext: same.ctx, viewport: null });
    arrive(null);
    await expect(task.promise).rejects.toThrow();
    expect([...other.drawn, ...same.drawn]).toEqual([]);
  });
});

describe("PDF.js's document with page 1 drawn from the picture", () => {
  it('draws page 1 from the picture at its size, then lets it go; PDF.js draws every other page', async () => {
    const { source, arrive } = pendingPicture();
    const read = new FakePdfjsDocument();
    const doc = withPagePicture(read, source);
    const first = (await doc.getPage(1)) as FakePdfjsPage;
    // Still PDF.js's page for everything else (its text), its private fields reachable.
    await expect(first.getTextContent()).resolves.toEqual({ items: [] });
    expect(doc.fingerprint()).toBe('doc');
    expect(await doc.getPage(1)).toBe(first);

    const { ctx, drawn } = fakeContext(816, 1056);
    const task = first.render({ canvasContext: ctx } as never);
    arrive(PICTURE);
    await task.promise;
    expect(drawn).toEqual([[PICTURE, 0, 0, 816, 1056]]);
    expect(read.pages[0].renders).toBe(0);
    expect(source.release).toHaveBeenCalledTimes(1);

    // Another size (a zoom) is PDF.js's, as is every other page.
    await expect(first.render({ canvasContext: fakeContext(1224, 1584).ctx } as never).promise).resolves.toBe(
      'drawn by PDF.js',
    );
    expect(await doc.getPage(2)).toBe(read.pages[1]);
    // PDF.js's document never asks for a picture: the organizer's or the page list's own cards draw page 1 too.
    expect(source.pictureFor).not.toHaveBeenCalled();
  });

  it('falls back to PDF.js when the engine gave no picture, and draws nothing once cancelled', async () => {
    const none = pendingPicture();
    const read = new FakePdfjsDocument();
    const first = (await withPagePicture(read, none.source).getPage(1)) as FakePdfjsPage;
    const task = first.render({ canvasContext: fakeContext(816, 1056).ctx } as never);
    none.arrive(null);
    await expect(task.promise).resolves.toBe('drawn by PDF.js');
    expect(none.source.release).not.toHaveBeenCalled();

    const late = pendingPicture();
    const again = (await withPagePicture(new FakePdfjsDocument(), late.source).getPage(1)) as FakePdfjsPage;
    const { ctx, drawn } = fakeContext(816, 1056);
    const cancelled = again.render({ canvasContext: ctx } as never);
    cancelled.cancel();
    late.arrive(PICTURE);
    await expect(cancelled.promise).rejects.toThrow();
    expect(drawn).toEqual([]);
    expect(late.source.release).not.toHaveBeenCalled();
  });
});
