import { describe, expect, it } from 'vitest';
import { PAGE_TOOLS } from '../tools/registry';
import {
  arrowHeadPoints,
  boxPreviewPercent,
  isSegmentLongEnough,
  pointerToFraction,
  textEntryChars,
  textEntryMaxWidthPercent,
} from './pageTools';
import {
  boxToHandOver,
  extendStroke,
  moveBox,
  pressOnPage,
  releaseBox,
  strokeToHandOver,
  typedLineOf,
} from './viewState';

const tool = (id: string) => PAGE_TOOLS.get(id);

describe('pointer to page fractions', () => {
  const rect = { left: 100, top: 50, width: 400, height: 600 };
  it.each([
    ['top-left corner', 100, 50, { x: 0, y: 0 }],
    ['bottom-right corner', 500, 650, { x: 1, y: 1 }],
    ['middle', 300, 350, { x: 0.5, y: 0.5 }],
    ['left of and above the page clamp to 0', 90, 10, { x: 0, y: 0 }],
    ['right of and below the page clamp to 1', 900, 900, { x: 1, y: 1 }],
  ])('%s', (_name, cx, cy, expected) => {
    expect(pointerToFraction(cx, cy, rect)).toEqual(expected);
  });

  it('gives the same fractions for the same page point at zoom 1 and zoom 2', () => {
    const atZoom1 = pointerToFraction(100 + 0.3 * 400, 50 + 0.7 * 600, rect);
    const zoomed = { left: -40, top: -500, width: 800, height: 1200 };
    const atZoom2 = pointerToFraction(-40 + 0.3 * 800, -500 + 0.7 * 1200, zoomed);
    expect(atZoom2.x).toBeCloseTo(atZoom1.x, 12);
    expect(atZoom2.y).toBeCloseTo(atZoom1.y, 12);
  });

  it('never reports NaN for a layer without size', () => {
    expect(pointerToFraction(10, 10, { left: 10, top: 10, width: 0, height: 0 })).toEqual({ x: 0, y: 0 });
  });
});

describe('a press on a page', () => {
  const p = (x: number, y: number) => ({ x, y });
  it('opens an empty text entry at the point with a tool that types', () => {
    expect(pressOnPage(tool('text'), 2, p(0.4, 0.6), { hasSavedSignature: false })).toEqual({
      kind: 'open-entry',
      entry: { page: 2, x: 0.4, y: 0.6, value: '' },
    });
  });

  it('commits what a placing tool places where the tool puts it', () => {
    expect(pressOnPage(tool('insert-image'), 3, p(0.1, 0.05), { hasSavedSignature: false })).toEqual({
      kind: 'commit',
      commit: { kind: 'place', page: 3, x: 0, y: 0 },
    });
  });

  it.each([
    ['sign without a saved signature', tool('sign')],
    ['pan', tool('pan')],
    ['edit-content', tool('edit-content')],
    ['an unknown tool', tool('lasso')],
  ])('%s does nothing', (_name, active) => {
    expect(pressOnPage(active, 1, p(0.5, 0.5), { hasSavedSignature: false })).toEqual({ kind: 'none' });
  });

  it.each(['highlight', 'rect', 'redact', 'signature-box', 'underline', 'square', 'line', 'arrow', 'freetext'])(
    '%s starts a box with both corners at the point',
    (id) => {
      expect(pressOnPage(tool(id), 1, p(0.2, 0.3), { hasSavedSignature: false })).toEqual({
        kind: 'start-box',
        box: { page: 1, x0: 0.2, y0: 0.3, x1: 0.2, y1: 0.3 },
      });
    },
  );

  it('the pencil starts a stroke at the point', () => {
    expect(pressOnPage(tool('ink'), 2, p(0.2, 0.3), { hasSavedSignature: false })).toEqual({
      kind: 'start-stroke',
      stroke: { page: 2, points: [{ x: 0.2, y: 0.3 }] },
    });
  });
});

describe('a typed line', () => {
  it.each([
    ['  hola mundo  ', { kind: 'type', page: 2, x: 0.25, y: 0.5, text: 'hola mundo' }],
    ['   ', null],
    ['', null],
  ])('%j is handed over as %j', (value, commit) => {
    expect(typedLineOf({ page: 2, x: 0.25, y: 0.5, value })).toEqual(commit);
  });

  it('a line typed into a box is handed over with the box', () => {
    const box = { x0: 0.1, y0: 0.2, x1: 0.5, y1: 0.3 };
    expect(typedLineOf({ page: 1, x: 0.1, y: 0.2, value: ' Aprobado ', box })).toEqual({
      kind: 'typed-box',
      page: 1,
      ...box,
      text: 'Aprobado',
    });
  });
});

describe('a line, a text box and a stroke', () => {
  it.each([
    ['a horizontal line', { x1: 0.5, y1: 0.1 }, true],
    ['a vertical line', { x1: 0.1, y1: 0.5 }, true],
    ['a line just long enough', { x1: 0.1 + 0.008, y1: 0.1 }, true],
    ['a click', { x1: 0.1, y1: 0.1 }, false],
  ])('%s is handed over: %s', (_name, end, handed) => {
    const drag = { page: 1, x0: 0.1, y0: 0.1, ...end };
    expect(isSegmentLongEnough(drag.x0, drag.y0, drag.x1, drag.y1)).toBe(handed);
    expect(boxToHandOver(drag, tool('arrow'))).toEqual(handed ? { kind: 'segment', ...drag } : null);
  });

  it('letting go of a text box opens the entry at its top-left corner, corners in order', () => {
    const drag = { page: 3, x0: 0.6, y0: 0.5, x1: 0.2, y1: 0.3 };
    expect(releaseBox(drag, tool('freetext'))).toEqual({
      kind: 'open-entry',
      entry: { page: 3, x: 0.2, y: 0.3, value: '', box: { x0: 0.2, y0: 0.3, x1: 0.6, y1: 0.5 } },
    });
    expect(releaseBox({ ...drag, x1: 0.6, y1: 0.5 }, tool('freetext'))).toEqual({ kind: 'none' });
  });

  it.each([
    ['a box tool', 'square', { kind: 'commit', commit: { kind: 'box', page: 1, x0: 0.1, y0: 0.1, x1: 0.4, y1: 0.4 } }],
    [
      'a line tool',
      'line',
      { kind: 'commit', commit: { kind: 'segment', page: 1, x0: 0.1, y0: 0.1, x1: 0.4, y1: 0.4 } },
    ],
    ['reading', 'pan', { kind: 'none' }],
  ])('letting go with %s', (_name, id, release) => {
    expect(releaseBox({ page: 1, x0: 0.1, y0: 0.1, x1: 0.4, y1: 0.4 }, tool(id))).toEqual(release);
  });

  it('a stroke grows on its own page only, by points further apart than a step', () => {
    const start = { page: 2, points: [{ x: 0.1, y: 0.1 }] };
    expect(extendStroke(start, 1, { x: 0.5, y: 0.5 })).toBe(start);
    expect(extendStroke(start, 2, { x: 0.1005, y: 0.1 })).toBe(start);
    expect(extendStroke(null, 2, { x: 0.5, y: 0.5 })).toBeNull();
    const longer = extendStroke(extendStroke(start, 2, { x: 0.2, y: 0.1 }), 2, { x: 0.3, y: 0.2 })!;
    expect(longer.points).toEqual([
      { x: 0.1, y: 0.1 },
      { x: 0.2, y: 0.1 },
      { x: 0.3, y: 0.2 },
    ]);
    expect(strokeToHandOver(longer, tool('ink'))).toEqual({ kind: 'stroke', page: 2, points: longer.points });
  });

  it.each([
    ['a single point', [{ x: 0.1, y: 0.1 }], 'ink'],
    [
      'a dot',
      [
        { x: 0.1, y: 0.1 },
        { x: 0.103, y: 0.104 },
      ],
      'ink',
    ],
    [
      'a tool that no longer draws strokes',
      [
        { x: 0.1, y: 0.1 },
        { x: 0.3, y: 0.3 },
      ],
      'line',
    ],
  ])('hands over no stroke for %s', (_name, points, id) => {
    expect(strokeToHandOver({ page: 1, points }, tool(id))).toBeNull();
  });

  it("points an arrow's head back along the line, on both sides of it", () => {
    const [left, right] = arrowHeadPoints(0, 0, 100, 0, 10);
    expect(left.x).toBeCloseTo(100 - 10 * Math.cos(Math.PI / 7), 9);
    expect(right.x).toBeCloseTo(left.x, 9);
    expect(left.y).toBeCloseTo(-right.y, 9);
    expect(Math.abs(left.y)).toBeCloseTo(10 * Math.sin(Math.PI / 7), 9);
  });
});

describe('drawing a box', () => {
  const start = { page: 2, x0: 0.8, y0: 0.9, x1: 0.8, y1: 0.9 };

  it('grows only over its own page', () => {
    expect(moveBox(start, 3, { x: 0.1, y: 0.1 })).toBe(start);
    expect(moveBox(start, 2, { x: 0.1, y: 0.2 })).toEqual({ ...start, x1: 0.1, y1: 0.2 });
    expect(moveBox(null, 2, { x: 0.1, y: 0.2 })).toBeNull();
  });

  it('hands over unsorted corners when dragged from bottom-right to top-left', () => {
    const box = moveBox(start, 2, { x: 0.3, y: 0.4 })!;
    expect(boxToHandOver(box, tool('redact'))).toEqual({ kind: 'box', page: 2, x0: 0.8, y0: 0.9, x1: 0.3, y1: 0.4 });
  });

  it.each([
    ['half the width but 0.005 of the height', 0.5, 0.005, false],
    ['0.0079 wide', 0.0079, 0.5, false],
    ['exactly 0.008 both ways', 0.008, 0.008, true],
    ['a plain click', 0, 0, false],
  ])('%s → handed over: %s', (_name, dx, dy, handed) => {
    const box = { page: 1, x0: 0.1, y0: 0.1, x1: 0.1 + dx, y1: 0.1 + dy };
    expect(boxToHandOver(box, tool('highlight')) !== null).toBe(handed);
  });

  it.each([
    ['a tool that types', 'text'],
    ['reading', 'pan'],
    ['no tool', 'lasso'],
  ])('hands nothing over when the tool changed to %s meanwhile', (_name, id) => {
    expect(boxToHandOver({ page: 1, x0: 0.1, y0: 0.1, x1: 0.5, y1: 0.5 }, tool(id))).toBeNull();
  });

  it("hands a signature's box over as dragged, and a thin one not at all", () => {
    const box = moveBox(start, 2, { x: 0.3, y: 0.4 })!;
    expect(boxToHandOver(box, tool('signature-box'))).toEqual({
      kind: 'box',
      page: 2,
      x0: 0.8,
      y0: 0.9,
      x1: 0.3,
      y1: 0.4,
    });
    expect(boxToHandOver({ ...start, x1: 0.805 }, tool('signature-box'))).toBeNull();
  });

  it('previews the box in percent whichever way it was dragged', () => {
    const pos = boxPreviewPercent(0.8, 0.9, 0.3, 0.4);
    expect(pos.left).toBeCloseTo(30, 10);
    expect(pos.top).toBeCloseTo(40, 10);
    expect(pos.width).toBeCloseTo(50, 10);
    expect(pos.height).toBeCloseTo(50, 10);
  });
});

describe('text entry size', () => {
  it.each([
    ['', 12],
    ['diez chars', 12],
    ['exactly eleven', 16],
    ['😀😀😀😀😀😀', 14], // UTF-16 code units, not characters
  ])('text field for %j is %i characters wide', (value, chars) => {
    expect(textEntryChars(value)).toBe(chars);
  });

  it.each([
    [0, 98],
    [0.5, 48],
    [0.9, 18],
    [1, 18],
  ])('entry at x=%s may grow to %s %% of the page', (x, percent) => {
    expect(textEntryMaxWidthPercent(x)).toBeCloseTo(percent, 10);
  });
});
