import { describe, expect, it } from 'vitest';
import {
  boxPreviewLook,
  boxPreviewPercent,
  pointerToFraction,
  textEntryChars,
  textEntryMaxWidthPercent,
  toolCursor,
} from './pageTools';
import { boxToHandOver, moveBox, pressOnPage, signatureBoxToHandOver } from './viewState';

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
  it('opens an empty text entry at the point with the text tool', () => {
    expect(pressOnPage('text', 2, p(0.4, 0.6), false)).toEqual({
      kind: 'open-entry',
      entry: { page: 2, x: 0.4, y: 0.6, value: '' },
    });
  });

  it.each([
    ['sign near the corner is bounded at 0', 'sign', p(0.05, 0.02), true, 0, 0],
    ['sign in the middle', 'sign', p(0.5, 0.5), true, 0.39, 0.46],
    ['insert-image in the middle', 'insert-image', p(0.5, 0.5), false, 0.38, 0.42],
    ['insert-image near the corner', 'insert-image', p(0.1, 0.05), false, 0, 0],
  ])('%s', (_name, tool, point, hasSignature, x, y) => {
    const press = pressOnPage(tool, 3, point, hasSignature);
    expect(press.kind).toBe(tool);
    if (press.kind !== 'sign' && press.kind !== 'insert-image') throw new Error('unexpected press');
    expect(press.page).toBe(3);
    expect(press.x).toBeCloseTo(x, 12);
    expect(press.y).toBeCloseTo(y, 12);
  });

  it.each([
    ['sign without a saved signature', 'sign'],
    ['pan', 'pan'],
    ['an unknown tool', 'lasso'],
  ])('%s does nothing', (_name, tool) => {
    expect(pressOnPage(tool, 1, p(0.5, 0.5), false)).toEqual({ kind: 'none' });
  });

  it.each(['highlight', 'rect', 'redact', 'signature-box'])(
    '%s starts a box with both corners at the point',
    (tool) => {
      expect(pressOnPage(tool, 1, p(0.2, 0.3), false)).toEqual({
        kind: 'start-box',
        box: { page: 1, x0: 0.2, y0: 0.3, x1: 0.2, y1: 0.3 },
      });
    },
  );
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
    expect(boxToHandOver(box, 'redact')).toEqual({ page: 2, mode: 'redact', x0: 0.8, y0: 0.9, x1: 0.3, y1: 0.4 });
  });

  it.each([
    ['half the width but 0.005 of the height', 0.5, 0.005, false],
    ['0.0079 wide', 0.0079, 0.5, false],
    ['exactly 0.008 both ways', 0.008, 0.008, true],
    ['a plain click', 0, 0, false],
  ])('%s → handed over: %s', (_name, dx, dy, handed) => {
    const box = { page: 1, x0: 0.1, y0: 0.1, x1: 0.1 + dx, y1: 0.1 + dy };
    expect(boxToHandOver(box, 'highlight') !== null).toBe(handed);
  });

  it('hands nothing over when the tool changed to a non-box tool meanwhile', () => {
    expect(boxToHandOver({ page: 1, x0: 0.1, y0: 0.1, x1: 0.5, y1: 0.5 }, 'text')).toBeNull();
  });

  it('hands a signature box over with its corners in order, and never as an annotation', () => {
    const box = moveBox(start, 2, { x: 0.3, y: 0.4 })!;
    expect(signatureBoxToHandOver(box, 'signature-box')).toEqual({ page: 2, x0: 0.3, y0: 0.4, x1: 0.8, y1: 0.9 });
    expect(boxToHandOver(box, 'signature-box')).toBeNull();
    expect(signatureBoxToHandOver(box, 'rect')).toBeNull();
    expect(signatureBoxToHandOver({ ...start, x1: 0.805 }, 'signature-box')).toBeNull();
  });

  it('previews the box in percent whichever way it was dragged', () => {
    const pos = boxPreviewPercent(0.8, 0.9, 0.3, 0.4);
    expect(pos.left).toBeCloseTo(30, 10);
    expect(pos.top).toBeCloseTo(40, 10);
    expect(pos.width).toBeCloseTo(50, 10);
    expect(pos.height).toBeCloseTo(50, 10);
  });

  it.each([
    ['redact', { background: 'rgba(0,0,0,0.85)', border: '1px solid #ef4444' }],
    ['highlight', { background: '#facc1566', border: '1px dashed #facc15' }],
    ['rect', { background: 'transparent', border: '2px solid #facc15' }],
  ] as const)('%s preview look', (tool, look) => {
    expect(boxPreviewLook(tool, '#facc15')).toEqual(look);
  });
});

describe('tool look', () => {
  it.each([
    ['text', 'text'],
    ['insert-image', 'copy'],
    ['sign', 'copy'],
    ['highlight', 'crosshair'],
    ['rect', 'crosshair'],
    ['redact', 'crosshair'],
    ['signature-box', 'crosshair'],
    ['pan', 'default'],
  ])('%s uses the %s cursor', (tool, cursor) => {
    expect(toolCursor(tool)).toBe(cursor);
  });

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
