import { describe, expect, it } from 'vitest';
import type { FractionBox } from '../protocol/annotations';
import { itemBox, linesInArea, type PageMapping, type PlacedTextItem } from './textLines';

/** A 600 × 800 page shown upright: PDF y grows upwards, the view's downwards. */
const upright: PageMapping = {
  width: 600,
  height: 800,
  convertToViewportPoint: (x, y) => [x, 800 - y],
};
/** The same page turned a quarter clockwise: shown 800 wide and 600 high. */
const turned: PageMapping = {
  width: 800,
  height: 600,
  convertToViewportPoint: (x, y) => [y, x],
};

const close = (box: FractionBox | null, expected: FractionBox) => {
  expect(box).not.toBeNull();
  for (const key of ['x0', 'y0', 'x1', 'y1'] as const) expect(box![key]).toBeCloseTo(expected[key], 9);
};

describe("a text item's box on the displayed page", () => {
  // 10 pt letters at (60, 700), 120 pt of advance: from the descent (2 pt below) to the ascent (8 pt above).
  const item = { str: 'Hola mundo', transform: [10, 0, 0, 10, 60, 700], width: 120, height: 10 };

  it('covers the advance and the letters on an upright page', () => {
    close(itemBox(item, upright), { x0: 0.1, y0: 92 / 800, x1: 0.3, y1: 102 / 800 });
  });

  it('follows the page when it is turned', () => {
    close(itemBox(item, turned), { x0: 698 / 800, y0: 0.1, x1: 708 / 800, y1: 0.3 });
  });

  it('follows text written upwards', () => {
    const up = { ...item, transform: [0, 10, -10, 0, 60, 700] };
    close(itemBox(up, upright), { x0: 52 / 600, y0: (800 - 820) / 800, x1: 62 / 600, y1: 100 / 800 });
  });

  it.each([
    ['blank text', { ...item, str: '  ' }],
    ['no advance', { ...item, width: 0 }],
    ['no height', { ...item, height: 0 }],
    ['a marked-content item', { type: 'beginMarkedContent' } as PlacedTextItem],
  ])('is none for %s', (_name, odd) => {
    expect(itemBox(odd, upright)).toBeNull();
  });
});

describe('the lines of text inside a dragged box', () => {
  const word = (x0: number, y0: number, x1: number, y1: number): FractionBox => ({ x0, y0, x1, y1 });
  // Two lines of two words each, a gap between the words, and a column far to the right.
  const line1 = [word(0.1, 0.1, 0.3, 0.12), word(0.31, 0.1, 0.5, 0.12)];
  const line2 = [word(0.1, 0.13, 0.45, 0.15), word(0.46, 0.13, 0.5, 0.15)];
  const column = [word(0.8, 0.1, 0.95, 0.12)];
  const items = [...line2, ...column, ...line1];

  it.each<[string, FractionBox, unknown]>([
    ['one line, whole', word(0.05, 0.095, 0.6, 0.125), [[0.1, 0.1, 0.5, 0.12]]],
    ['one line, cut to the sides dragged', word(0.2, 0.105, 0.4, 0.115), [[0.2, 0.1, 0.4, 0.12]]],
    [
      'two lines, top to bottom',
      word(0.05, 0.09, 0.6, 0.16),
      [
        [0.1, 0.1, 0.5, 0.12],
        [0.1, 0.13, 0.5, 0.15],
      ],
    ],
    [
      'a line and the column beside it, apart',
      word(0.05, 0.095, 0.99, 0.125),
      [
        [0.1, 0.1, 0.5, 0.12],
        [0.8, 0.1, 0.95, 0.12],
      ],
    ],
    ['the top edge of a line only grazed', word(0.05, 0.119, 0.6, 0.14), [[0.1, 0.13, 0.5, 0.15]]],
    ['blank paper', word(0.1, 0.5, 0.5, 0.6), []],
  ])('%s', (_name, area, quads) => {
    const found = linesInArea(items, area);
    expect(found).toHaveLength((quads as unknown[]).length);
    found.forEach((quad, i) => quad.forEach((v, k) => expect(v).toBeCloseTo((quads as number[][])[i][k], 9)));
  });
});
