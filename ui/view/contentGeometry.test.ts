import { describe, expect, it } from 'vitest';
import type { ImageElement, TextElement } from '../model/types';
import {
  blockHolderPlacement,
  moveImageBox,
  parseBlockFontSize,
  previewRegion,
  resizeImageBox,
  textCoverPlacement,
  textTargetPlacement,
} from './contentGeometry';
import { blockStyleOf, dragImage, dragTextBlock, openBlockEdit, selectImage, type ImageDrag } from './viewState';

const pct = (s: string) => Number.parseFloat(s);

/** Reads "calc(P% ± Npx)" or "P%" as its percent and pixel parts. */
function calcParts(s: string): [number, number] {
  const m = /^(?:calc\()?(-?[\d.e-]+)%(?: ([+-]) ([\d.]+)px\))?$/.exec(s);
  if (!m) throw new Error(`not a placement: ${s}`);
  const px = m[3] ? Number(m[3]) * (m[2] === '-' ? -1 : 1) : 0;
  return [Number(m[1]), px];
}

function expectCalc(s: string, percent: number, px: number) {
  const [p, x] = calcParts(s);
  expect(p).toBeCloseTo(percent, 10);
  expect(x).toBe(px);
}

function expectBox(actual: { x0: number; y0: number; x1: number; y1: number }, expected: number[]) {
  [actual.x0, actual.y0, actual.x1, actual.y1].forEach((v, i) => expect(v).toBeCloseTo(expected[i], 10));
}

describe('text targets and the block editor', () => {
  it('gives a tiny block a target of at least 1.2 % by 1 % of the page', () => {
    const place = textTargetPlacement({ x0: 0.3, y0: 0.4, x1: 0.305, y1: 0.404 });
    expect([pct(place.left), pct(place.top), pct(place.width), pct(place.height)]).toEqual([30, 40, 1.2, 1]);
  });

  it('covers a moved block grown 2 px sideways and 3 px up and down', () => {
    const cover = textCoverPlacement({ x0: 0.1, y0: 0.2, x1: 0.5, y1: 0.25 });
    expectCalc(cover.left, 10, -2);
    expectCalc(cover.top, 20, -3);
    expectCalc(cover.width, 40, 4);
    expectCalc(cover.height, 5, 6);
  });

  it.each([
    ['a wide block near the right edge is capped at 98 %', { x0: 0.6, y0: 0.1, x1: 0.95, y1: 0.12 }, 0.6, 38, 2],
    ['a short block is at least 22 % wide', { x0: 0.1, y0: 0.1, x1: 0.15, y1: 0.11 }, 0.1, 22, 1.5],
    ['otherwise its width plus 8 %', { x0: 0.1, y0: 0.1, x1: 0.5, y1: 0.15 }, 0.1, 48, 5],
  ])('holder: %s', (_name, el, nx0, widthPct, heightPct) => {
    const holder = blockHolderPlacement(el, nx0, el.y0);
    expectCalc(holder.left, 100 * nx0, -3);
    expectCalc(holder.top, 100 * el.y0, -4);
    expectCalc(holder.width, widthPct, 6);
    expectCalc(holder.height, heightPct, 8);
  });
});

describe('moving a text block', () => {
  const item: TextElement = { id: 1, text: 'Hola', x0: 0.3, y0: 0.4, x1: 0.5, y1: 0.42 };
  const drag = (dx: number, dy: number) =>
    dragTextBlock(
      {
        startX: 500,
        startY: 500,
        pageW: 800,
        pageH: 1000,
        orig: openBlockEdit(2, item),
        latest: openBlockEdit(2, item),
      },
      500 + dx,
      500 + dy,
    );

  it.each([
    ['far up and left stops at (0.01, 0.01)', -5000, -5000, 0.01, 0.01],
    ['far down and right keeps the block inside', 5000, 5000, 0.8, 0.98],
    ['a small move follows the pointer', 80, -100, 0.4, 0.3],
    ['every move counts, even one pixel', 1, 0, 0.30125, 0.4],
  ])('%s', (_name, dx, dy, nx0, ny0) => {
    const moved = drag(dx, dy);
    expect(moved.nx0).toBeCloseTo(nx0, 10);
    expect(moved.ny0).toBeCloseTo(ny0, 10);
    expect(moved.moved).toBe(true);
  });

  it('uses the 0.05 × 0.015 minimum size of a tiny block to keep it inside', () => {
    const tiny = { ...item, x0: 0.5, x1: 0.51, y0: 0.5, y1: 0.505 };
    const moved = dragTextBlock(
      { startX: 0, startY: 0, pageW: 100, pageH: 100, orig: openBlockEdit(1, tiny), latest: openBlockEdit(1, tiny) },
      1000,
      1000,
    );
    expect(moved.nx0).toBeCloseTo(0.95, 10);
    expect(moved.ny0).toBeCloseTo(0.985, 10);
  });
});

describe('the block editor hands over', () => {
  const underlinedOnPage: TextElement = {
    id: 'b3',
    text: 'Total',
    x0: 0.1,
    y0: 0.2,
    x1: 0.3,
    y1: 0.22,
    font_family: 'serif',
    font_size: 12,
    color: '#ff0000',
    bold: true,
    baseline_y: 170.5,
    font_name: 'ABCDEE+TimesNewRoman',
  };

  it('an unchanged block with its own style, underline false and no corner', () => {
    const edit = openBlockEdit(1, underlinedOnPage);
    expect(edit.value).toBe('Total');
    expect(edit.item).toBe(underlinedOnPage);
    expect(blockStyleOf(edit)).toEqual({
      fontFamily: 'serif',
      fontSize: 12,
      color: '#ff0000',
      bold: true,
      italic: false,
      underline: false,
    });
  });

  it('the new corner of a moved block', () => {
    const edit = { ...openBlockEdit(1, underlinedOnPage), nx0: 0.4, ny0: 0.5, moved: true };
    expect(blockStyleOf(edit)).toMatchObject({ nx0: 0.4, ny0: 0.5 });
  });

  it.each([
    ['missing values', { id: 1, text: 'x', x0: 0, y0: 0, x1: 0.1, y1: 0.1 }],
    [
      'empty and zero values',
      { id: 1, text: 'x', x0: 0, y0: 0, x1: 0.1, y1: 0.1, font_family: '', font_size: 0, color: '' },
    ],
  ])('the defaults for %s', (_name, el) => {
    expect(blockStyleOf(openBlockEdit(1, el as TextElement))).toEqual({
      fontFamily: 'sans',
      fontSize: 11,
      color: '#111827',
      bold: false,
      italic: false,
      underline: false,
    });
  });

  it.each([
    ['', 11],
    ['0', 11],
    ['100', 100],
    ['3', 3],
    ['12.5', 12.5],
  ])('size field %j gives %s', (raw, size) => {
    expect(parseBlockFontSize(raw)).toBe(size);
  });
});

describe('moving and resizing an image', () => {
  const delta = (dxPx: number, dyPx: number, pageW = 1000, pageH = 1000) => ({ dxPx, dyPx, pageW, pageH });

  it('dragging far right stops with the right edge on the page edge and the size unchanged', () => {
    expectBox(moveImageBox({ x0: 0.2, y0: 0.3, x1: 0.5, y1: 0.4 }, delta(5000, 0)), [0.7, 0.3, 1, 0.4]);
  });

  it('dragging far up-left stops at the corner', () => {
    expectBox(moveImageBox({ x0: 0.2, y0: 0.3, x1: 0.5, y1: 0.4 }, delta(-5000, -5000)), [0, 0, 0.3, 0.1]);
  });

  it('resizing at the bottom edge on a square page cuts the height and the width follows', () => {
    // 0.2 × 0.1 at (0.1, 0.85), pointer 0.3 of the page width to the right
    expectBox(resizeImageBox({ x0: 0.1, y0: 0.85, x1: 0.3, y1: 0.95 }, delta(300, 0)), [0.1, 0.85, 0.4, 1.0]);
  });

  it('resizing far left leaves 0.04 of the page wide with the same on-screen shape', () => {
    const box = resizeImageBox({ x0: 0.2, y0: 0.2, x1: 0.4, y1: 0.3 }, delta(-5000, 0, 800, 1200));
    expect(box.x1 - box.x0).toBeCloseTo(0.04, 10);
    const shapeBefore = (0.2 * 800) / (0.1 * 1200);
    expect(((box.x1 - box.x0) * 800) / ((box.y1 - box.y0) * 1200)).toBeCloseTo(shapeBefore, 10);
  });

  it('moving the resize pointer only downward keeps the size', () => {
    expectBox(resizeImageBox({ x0: 0.2, y0: 0.2, x1: 0.4, y1: 0.3 }, delta(0, 400)), [0.2, 0.2, 0.4, 0.3]);
  });

  it('width never passes the right edge', () => {
    const box = resizeImageBox({ x0: 0.5, y0: 0.1, x1: 0.6, y1: 0.2 }, delta(2000, 0));
    expect(box.x1).toBeCloseTo(1, 10);
    expect(box.y1).toBeCloseTo(0.6, 10);
  });

  describe('a drag with the 3 px dead zone', () => {
    const item: ImageElement = { id: 7, xref: 12, x0: 0.2, y0: 0.3, x1: 0.5, y1: 0.4 };
    const start = (kind: 'move' | 'resize'): ImageDrag => {
      const sel = selectImage(1, item, null);
      return { kind, startX: 100, startY: 100, pageW: 1000, pageH: 1000, orig: sel, latest: sel };
    };

    it.each([
      [2, 2, false],
      [-2, 2, false],
      [3, 0, true],
      [0, -3, true],
    ])('a movement of (%i, %i) px counts: %s', (dx, dy, counts) => {
      expect(dragImage(start('move'), 100 + dx, 100 + dy) !== null).toBe(counts);
    });

    it('keeps the element as received and marks the box moved', () => {
      const next = dragImage(start('move'), 200, 100)!;
      expect(next.item).toBe(item);
      expect(next.moved).toBe(true);
      expectBox({ x0: next.nx0, y0: next.ny0, x1: next.nx1, y1: next.ny1 }, [0.3, 0.3, 0.6, 0.4]);
    });
  });

  // prettier-ignore
  it.each([
    ['a box inside the canvas', { x0: 0.25, y0: 0.5, x1: 0.75, y1: 0.625 }, 200, 320, { sx: 50, sy: 160, sw: 100, sh: 40 }],
    ['a sliver keeps 2 × 2 pixels', { x0: 0.1, y0: 0.1, x1: 0.1001, y1: 0.1001 }, 200, 300, { sx: 20, sy: 30, sw: 2, sh: 2 }],
    ['a box reported off the left edge starts at 0', { x0: -0.1, y0: 0, x1: 0.2, y1: 0.5 }, 100, 100, { sx: 0, sy: 0, sw: 30, sh: 50 }],
  ])('preview region: %s', (_name, box, w, h, region) => {
    expect(previewRegion(box, w, h)).toEqual(region);
  });
});
