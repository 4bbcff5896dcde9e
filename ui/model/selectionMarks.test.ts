import { describe, expect, it } from 'vitest';
import { selectionMarks, type SelectedPiece } from './selectionMarks';

// Page 1 at (100, 50), 200 × 400 px; page 2 below it.
const PAGE_1 = { left: 100, top: 50, width: 200, height: 400 };
const PAGE_2 = { left: 100, top: 470, width: 200, height: 400 };

const on = (page: number, left: number, top: number, width: number, height: number): SelectedPiece => ({
  page,
  pageBox: page === 1 ? PAGE_1 : PAGE_2,
  rect: { left, top, width, height },
});

/** What a selection on page 1 alone marks. */
const onPage1 = (...quads: number[][]) => [{ page: 1, quads }];

const rounded = (marks: ReturnType<typeof selectionMarks>) =>
  marks.map(({ page, quads }) => ({ page, quads: quads.map((q) => q.map((v) => Math.round(v * 1000) / 1000)) }));

describe('the marks of a text selection', () => {
  it.each<[string, SelectedPiece[], { page: number; quads: number[][] }[]]>([
    ['nothing selected', [], []],
    ['a piece of no size', [on(1, 120, 90, 0, 10)], []],
    [
      'a page box of no size',
      [{ page: 1, pageBox: { ...PAGE_1, width: 0 }, rect: { left: 120, top: 90, width: 20, height: 10 } }],
      [],
    ],
    ['a piece wholly off its page', [on(1, 320, 90, 40, 10)], []],
    ['one word', [on(1, 120, 90, 40, 10)], onPage1([0.1, 0.1, 0.3, 0.125])],
    [
      // The words of one line (and the space between them) are one quad.
      'the pieces of one line, in any order',
      [on(1, 165, 90, 35, 10), on(1, 120, 91, 40, 8)],
      onPage1([0.1, 0.1, 0.5, 0.125]),
    ],
    [
      'two lines, the lower given first',
      [on(1, 110, 110, 60, 10), on(1, 150, 90, 100, 10)],
      onPage1([0.25, 0.1, 0.75, 0.125], [0.05, 0.15, 0.35, 0.175]),
    ],
    [
      // Two columns at one height are two lines, not one across the gutter.
      'two columns far apart',
      [on(1, 110, 90, 40, 10), on(1, 230, 90, 40, 10)],
      onPage1([0.05, 0.1, 0.25, 0.125], [0.65, 0.1, 0.85, 0.125]),
    ],
    ['a piece over the page edge is cut to it', [on(1, 280, 40, 60, 20)], onPage1([0.9, 0, 1, 0.025])],
    [
      'a selection over two pages, one quad list each, pages in order',
      [on(2, 120, 490, 40, 10), on(1, 120, 430, 40, 10)],
      [
        { page: 1, quads: [[0.1, 0.95, 0.3, 0.975]] },
        { page: 2, quads: [[0.1, 0.05, 0.3, 0.075]] },
      ],
    ],
  ])('%s', (_name, pieces, expected) => {
    expect(rounded(selectionMarks(pieces))).toEqual(expected);
  });
});
