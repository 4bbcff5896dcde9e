import { describe, expect, it } from 'vitest';
import { normalizedRotation, turnsOf, withPagesTurned } from './turnedPages';

/** A page as PDF.js makes it: its methods reach private fields. */
class FakePage {
  #rotate: number;
  readonly ref: { num: number };
  constructor(num: number, rotate: number) {
    this.#rotate = rotate;
    this.ref = { num };
  }
  get rotate() {
    return this.#rotate;
  }
  getViewport({ scale, rotation = this.#rotate }: { scale: number; rotation?: number }) {
    const turned = rotation % 180 !== 0;
    return { width: (turned ? 792 : 612) * scale, height: (turned ? 612 : 792) * scale, rotation };
  }
  getTextContent() {
    return Promise.resolve({ page: this.ref.num, rotate: this.#rotate });
  }
}

class FakeDocument {
  #pages: FakePage[];
  destroyed = false;
  constructor(rotations: number[]) {
    this.#pages = rotations.map((r, i) => new FakePage(i + 1, r));
  }
  get numPages() {
    return this.#pages.length;
  }
  getPage(n: number) {
    const page = this.#pages[n - 1];
    return page ? Promise.resolve(page) : Promise.reject(new Error('Invalid page request.'));
  }
  destroy() {
    this.destroyed = true;
    return Promise.resolve();
  }
}

describe('pages shown turned before their revision is read', () => {
  it.each([
    // [rotation in the file, turn, rotation shown]
    [0, 90, 90],
    [270, 90, 0],
    [90, -90, 0],
    [0, 180, 180],
    [180, 270, 90],
  ])('a page at %i° turned by %i° shows at %i°', async (rotate, turn, shown) => {
    const doc = withPagesTurned(new FakeDocument([rotate]), turnsOf([1], turn));
    const page = await doc.getPage(1);
    expect(page.rotate).toBe(shown);
    expect(page.getViewport({ scale: 2 })).toMatchObject({ rotation: shown });
    // An explicit rotation is the caller's own.
    expect(page.getViewport({ scale: 1, rotation: 0 })).toMatchObject({ rotation: 0, width: 612 });
  });

  it('turns only the named pages and keeps everything else of the document and its pages', async () => {
    const source = new FakeDocument([0, 0, 90]);
    const doc = withPagesTurned(source, turnsOf([1, 3, 1], 90));
    expect(doc.numPages).toBe(3);
    expect(await doc.getPage(2)).toBe(await source.getPage(2));
    const first = await doc.getPage(1);
    expect(first.getViewport({ scale: 1 })).toMatchObject({ width: 792, height: 612 });
    expect(await first.getTextContent()).toEqual({ page: 1, rotate: 0 });
    expect(first.ref).toBe((await source.getPage(1)).ref);
    // The same stand-in every time, as PDF.js gives the same page.
    expect(await doc.getPage(1)).toBe(first);
    expect(first.getViewport).toBe(first.getViewport);
    expect((await doc.getPage(3)).rotate).toBe(180);
    await expect(doc.getPage(9)).rejects.toThrow('Invalid page request.');
    await doc.destroy();
    expect(source.destroyed).toBe(true);
  });

  it('reads rotations as PDF.js does', () => {
    expect([450, -90, 45, Number.NaN].map(normalizedRotation)).toEqual([90, 270, 0, 0]);
    expect([...turnsOf([2, 0, -1, 1.5, 2], 90)]).toEqual([[2, 90]]);
  });
});
