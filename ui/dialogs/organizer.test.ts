import { describe, expect, it } from 'vitest';
import {
  IDLE_DRAG,
  cardAtPoint,
  endClickSuppression,
  initialOrder,
  isDropTarget,
  movePage,
  movePointer,
  organizerButtons,
  orderChanged,
  pressCard,
  releasePointer,
  selectedPages,
  toggleSelectAll,
  toggleSelected,
  type DragState,
} from './organizer';

describe('movePage', () => {
  it.each([
    { order: [1, 2, 3, 4, 5], from: 0, to: 3, expected: [2, 3, 4, 1, 5] },
    { order: [1, 2, 3, 4, 5], from: 3, to: 0, expected: [4, 1, 2, 3, 5] },
    { order: [1, 2, 3, 4, 5], from: 4, to: 3, expected: [1, 2, 3, 5, 4] },
    { order: [3, 1, 2], from: 2, to: 0, expected: [2, 3, 1] },
    // Ignored moves keep the order.
    { order: [1, 2, 3], from: 1, to: 1, expected: [1, 2, 3] },
    { order: [1, 2, 3], from: -1, to: 1, expected: [1, 2, 3] },
    { order: [1, 2, 3], from: 0, to: 3, expected: [1, 2, 3] },
    { order: [1, 2, 3], from: 3, to: 0, expected: [1, 2, 3] },
  ])('$order: $from → $to gives $expected', ({ order, from, to, expected }) => {
    const before = order.slice();
    expect(movePage(order, from, to)).toEqual(expected);
    expect(order).toEqual(before);
  });

  it('a step forward and back again restores the original order', () => {
    const once = movePage(initialOrder(4), 1, 2);
    expect(orderChanged(once)).toBe(true);
    expect(orderChanged(movePage(once, 2, 1))).toBe(false);
  });
});

describe('selection', () => {
  it('lists pages ascending whatever the order of selecting', () => {
    let sel: ReadonlySet<number> = new Set();
    for (const p of [5, 2, 9]) sel = toggleSelected(sel, p);
    expect(selectedPages(sel)).toEqual([2, 5, 9]);
    expect(selectedPages(toggleSelected(sel, 5))).toEqual([2, 9]);
  });

  it('select all fills the selection, and empties it once everything is selected', () => {
    const all = toggleSelectAll(new Set([2]), 3);
    expect(selectedPages(all)).toEqual([1, 2, 3]);
    expect(toggleSelectAll(all, 3).size).toBe(0);
  });
});

describe('organizerButtons', () => {
  it.each([
    // pages, selected, busy → rotate/extract, delete, label
    { n: 5, sel: [], busy: false, act: false, del: false, label: 'Seleccionar todas' },
    { n: 5, sel: [2, 4], busy: false, act: true, del: true, label: 'Seleccionar todas' },
    { n: 5, sel: [1, 2, 3, 4, 5], busy: false, act: true, del: false, label: 'Deseleccionar todas' },
    { n: 5, sel: [2], busy: true, act: false, del: false, label: 'Seleccionar todas' },
    { n: 1, sel: [1], busy: false, act: true, del: false, label: 'Deseleccionar todas' },
  ])('$n pages, selected $sel, busy $busy', ({ n, sel, busy, act, del, label }) => {
    const b = organizerButtons(initialOrder(n), new Set(sel), busy);
    expect(b).toMatchObject({ rotate: act, extract: act, remove: del, selectAllLabel: label });
    expect(b.rotateLabel).toBe(`Rotar 90° (${sel.length})`);
  });

  it('shows "Guardar nuevo orden" only while the order differs, enabled unless busy', () => {
    expect(organizerButtons([1, 2, 3], new Set(), false).showSaveOrder).toBe(false);
    expect(organizerButtons([2, 1, 3], new Set(), false)).toMatchObject({ showSaveOrder: true, saveOrder: true });
    expect(organizerButtons([2, 1, 3], new Set(), true)).toMatchObject({ showSaveOrder: true, saveOrder: false });
  });
});

describe('cardAtPoint', () => {
  const cards: Array<[number, { left: number; top: number; right: number; bottom: number }]> = [
    [0, { left: 0, top: 0, right: 100, bottom: 150 }],
    [1, { left: 114, top: 0, right: 214, bottom: 150 }],
  ];
  it.each([
    { x: 50, y: 75, hit: 0 },
    { x: 100, y: 150, hit: 0 }, // edges count
    { x: 114, y: 0, hit: 1 },
    { x: 107, y: 75, hit: null }, // the gap between cards
    { x: 50, y: 151, hit: null },
  ])('($x, $y) → $hit', ({ x, y, hit }) => {
    expect(cardAtPoint(cards, x, y)).toBe(hit);
  });
});

describe('press, move and release', () => {
  // Cards 100 px wide on a row, with 14 px gaps.
  const hit = (x: number) => (x % 114 <= 100 ? Math.floor(x / 114) : null);
  const hitTest = (x: number) => hit(x);

  function drag(path: Array<[number, number]>, pressIdx = 0, button = 0) {
    const [[x0, y0], ...rest] = path;
    let s: DragState = pressCard(IDLE_DRAG, pressIdx, x0, y0, button);
    for (const [x, y] of rest) s = movePointer(s, x, y, hitTest);
    const during = s;
    return { during, ...releasePointer(s) };
  }

  // prettier-ignore
  it.each([
    { name: '7 px stays a click', path: [[50, 50], [57, 50]], active: false, move: null },
    { name: '8 px starts a drag', path: [[50, 50], [58, 50]], active: true, move: null },
    { name: 'diagonal distance counts (8.6 px)', path: [[50, 50], [55, 57]], active: true, move: null },
    { name: 'drop on card 3', path: [[50, 50], [60, 50], [400, 50]], active: true, move: { from: 0, to: 3 } },
    { name: 'drop in a gap', path: [[50, 50], [400, 50], [335, 50]], active: true, move: null },
    { name: 'back over the dragged card', path: [[50, 50], [400, 50], [20, 50]], active: true, move: null },
  ] as const)('$name', ({ path, active, move }) => {
    const { during, move: got, endSuppressionLater, state } = drag(path.map((p) => [...p] as [number, number]));
    expect(during.press?.active ?? false).toBe(active);
    expect(during.suppressClicks).toBe(active);
    expect(got).toEqual(move);
    expect(endSuppressionLater).toBe(active);
    expect(state).toMatchObject({ press: null, draggedIndex: null, dropIndex: null });
  });

  it('ignores presses with other buttons', () => {
    expect(pressCard(IDLE_DRAG, 0, 1, 1, 2)).toBe(IDLE_DRAG);
    expect(movePointer(IDLE_DRAG, 300, 300, hitTest)).toBe(IDLE_DRAG);
  });

  it('marks the card under the pointer as drop target, never the dragged one', () => {
    const s = movePointer(pressCard(IDLE_DRAG, 1, 150, 50, 0), 400, 50, hitTest);
    expect(s.draggedIndex).toBe(1);
    expect([0, 1, 2, 3].filter((i) => isDropTarget(s, i))).toEqual([3]);
    const overSelf = movePointer(s, 150, 50, hitTest);
    expect([0, 1, 2, 3].filter((i) => isDropTarget(overSelf, i))).toEqual([]);
  });

  it('keeps clicks suppressed after the release until lifted', () => {
    // prettier-ignore
    const { state } = drag([[50, 50], [400, 50]]);
    expect(state.suppressClicks).toBe(true);
    expect(endClickSuppression(state).suppressClicks).toBe(false);
  });
});
