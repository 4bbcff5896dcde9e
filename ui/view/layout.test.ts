import { describe, expect, it } from 'vitest';
import {
  availableArea,
  canvasPixelRatio,
  computeLayout,
  firstUnitSizes,
  fitScale,
  pageAtReadingLine,
  type LayoutDocument,
} from './layout';

/** A document whose pages have the given sizes at scale 1; records each fetch. */
function fakeDoc(sizes: [number, number][], fetched: number[] = []): LayoutDocument {
  return {
    numPages: sizes.length,
    async getPage(n: number) {
      fetched.push(n);
      const [w, h] = sizes[n - 1];
      return { getViewport: ({ scale }: { scale: number }) => ({ width: w * scale, height: h * scale }) };
    },
  };
}

const WIDE = { width: 2000, height: 1200 };

describe('fit scale', () => {
  it.each([
    ['letter portrait, reading width', 'width', 612, 792, WIDE, 816 / 612],
    ['exactly 1.1 × height is not landscape', 'width', 880, 800, WIDE, 816 / 880],
    ['just past 1.1 × height is landscape', 'width', 881, 800, WIDE, 1080 / 881],
    ['narrow pane caps the reading width', 'width', 612, 792, { width: 500, height: 900 }, 500 / 612],
    ['page mode fits the height', 'page', 612, 792, { width: 2000, height: 600 }, 600 / 792],
    ['page mode fits the width', 'page', 612, 792, { width: 400, height: 2000 }, 400 / 612],
  ])('%s', (_name, mode, w, h, area, expected) => {
    expect(fitScale(mode, w, h, area)).toBeCloseTo(expected, 12);
  });
});

describe('available area', () => {
  it.each([
    ['wide pane', { clientWidth: 1264, clientHeight: 848 }, { width: 1200, height: 800 }],
    ['width below 384 stays 320', { clientWidth: 383, clientHeight: 848 }, { width: 320, height: 800 }],
    ['height below 408 stays 360', { clientWidth: 1264, clientHeight: 407 }, { width: 1200, height: 360 }],
    ['unmounted pane uses the window', null, { width: 1536, height: 792 }],
  ])('%s', (_name, pane, expected) => {
    expect(availableArea(pane, { innerWidth: 1600, innerHeight: 1000 })).toEqual(expected);
  });
});

describe('computeLayout', () => {
  it('sizes a letter page 816 px wide at zoom 1 and 938 px at zoom 1.15', async () => {
    const doc = fakeDoc([[612, 792]]);
    const at1 = await computeLayout(doc, 1, 'width', WIDE, () => false);
    const at115 = await computeLayout(doc, 1.15, 'width', WIDE, () => false);
    expect(at1?.pages).toEqual([{ pageNumber: 1, width: 816, height: 1056 }]);
    expect(at115?.pages[0].width).toBe(938);
    expect(at115?.fitScale).toBeCloseTo(816 / 612, 12);
  });

  it('lays every page out at the scale fitted to page 1, rounding down', async () => {
    const doc = fakeDoc([
      [300, 400],
      [600, 800],
      [800, 600],
    ]);
    const result = await computeLayout(doc, 1, 'page', { width: 1000, height: 400 }, () => false);
    // scale = min(1000/300, 400/400) = 1: the later, larger pages come out larger than the pane
    expect(result?.pages.map((p) => [p.width, p.height])).toEqual([
      [300, 400],
      [600, 800],
      [800, 600],
    ]);
  });

  it('stops after the fetch under way once abandoned and yields nothing', async () => {
    const fetched: number[] = [];
    let abandoned = false;
    const doc = fakeDoc(
      [
        [612, 792],
        [612, 792],
        [612, 792],
        [612, 792],
      ],
      fetched,
    );
    const original = doc.getPage.bind(doc);
    doc.getPage = async (n) => {
      const page = await original(n);
      if (n === 2) abandoned = true;
      return page;
    };
    expect(await computeLayout(doc, 1, 'width', WIDE, () => abandoned, 1)).toBeNull();
    expect(fetched).toEqual([1, 2]);
  });

  it('fetches pages in batches and stops after the batch in which it was abandoned', async () => {
    const fetched: number[] = [];
    let abandoned = false;
    const doc = fakeDoc(
      Array.from({ length: 7 }, () => [612, 792] as [number, number]),
      fetched,
    );
    const original = doc.getPage.bind(doc);
    doc.getPage = async (n) => {
      const page = await original(n);
      if (n === 3) abandoned = true;
      return page;
    };
    expect(await computeLayout(doc, 1, 'width', WIDE, () => abandoned, 2)).toBeNull();
    expect(fetched).toEqual([1, 2, 3]);
    abandoned = false;
    fetched.length = 0;
    const done = await computeLayout(
      fakeDoc(
        Array.from({ length: 7 }, (_, i) => [612, 700 + i] as [number, number]),
        fetched,
      ),
      1,
      'width',
      WIDE,
      () => false,
      3,
    );
    expect(done?.pages.map((p) => p.pageNumber)).toEqual([1, 2, 3, 4, 5, 6, 7]);
    expect(fetched).toEqual([1, 2, 3, 4, 5, 6, 7]);
    const heights = done!.pages.map((p) => p.height);
    expect(heights).toEqual([...heights].sort((a, b) => a - b));
    expect(new Set(heights).size).toBe(7);
  });

  it('rejects when a page cannot be fetched', async () => {
    const doc = fakeDoc([
      [612, 792],
      [612, 792],
    ]);
    doc.getPage = async (n) => {
      if (n === 2) throw new Error('broken page');
      return fakeDoc([[612, 792]]).getPage(1);
    };
    await expect(computeLayout(doc, 1, 'width', WIDE, () => false)).rejects.toThrow('broken page');
  });
});

describe('first sizes of a new revision', () => {
  const sizes: [number, number][] = [
    [612, 792],
    [792, 612],
    [612, 792],
    [500, 500],
  ];
  const guess = [
    { width: 1, height: 1 },
    { width: 2, height: 2 },
    { width: 3, height: 3 },
    { width: 4, height: 4 },
  ];
  const P1 = { width: 612, height: 792 };
  it.each([
    [
      'the earlier revision guesses the unmeasured pages',
      guess,
      [2],
      [1, 2],
      [P1, { width: 792, height: 612 }, guess[2], guess[3]],
    ],
    ['a guess of another page count is not used', guess.slice(0, 3), [], [1], [P1, P1, P1, P1]],
    [
      'pages out of the document are not asked for',
      null,
      [0, 4, 5, 4],
      [1, 4],
      [P1, P1, P1, { width: 500, height: 500 }],
    ],
  ])('%s', async (_name, previous, near, expectFetched, expected) => {
    const fetched: number[] = [];
    const result = await firstUnitSizes(fakeDoc(sizes, fetched), previous, near, () => false);
    expect(result).toEqual(expected);
    expect(fetched.sort()).toEqual(expectFetched);
  });

  it('yields nothing once abandoned', async () => {
    expect(await firstUnitSizes(fakeDoc(sizes), null, [3], () => true)).toBeNull();
  });
});

describe('canvas pixel ratio', () => {
  it.each([
    [3, 2],
    [2, 2],
    [1.5, 1.5],
    [1, 1],
    [0, 1],
    [undefined, 1],
  ])('screen ratio %s gives %s', (screen, expected) => {
    expect(canvasPixelRatio(screen)).toBe(expected);
  });
});

describe('page at the reading line', () => {
  // Pane from y=100, 600 high: the line sits at 100 + 210 = 310.
  const boxes = (tops: number[], height = 300) =>
    tops.map((top, i) => ({ pageNumber: i + 1, top, bottom: top + height }));
  it.each([
    ['top of the document', boxes([116, 432, 748]), 1],
    ['page 2 crossed the line', boxes([-200, 300, 616]), 2],
    ['page 2 top exactly on the line', boxes([-206, 310, 626]), 2],
    ['page 2 top just below the line', boxes([-205, 311, 627]), 1],
    ['no page passes (all below the line)', boxes([400, 716]), 1],
    ['pages scrolled wholly above the pane do not count', boxes([-900, -584, 400]), 1],
    ['the last page that passes wins', boxes([50, 150, 250], 90), 3],
  ])('%s', (_name, list, expected) => {
    expect(pageAtReadingLine(100, 600, list)).toBe(expected);
  });
});
