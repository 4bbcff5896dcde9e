// Page organizer rules: the order being built, the selection by original page
// numbers, the button states and the press/drag/release machine. Pure values
// only, so every rule is tested without a DOM.

/** Pointer travel, in CSS pixels, that turns a press into a drag. */
export const DRAG_THRESHOLD_PX = 8;
/** How long card clicks stay ignored after a drag ends, in milliseconds. */
export const CLICK_SUPPRESSION_MS = 60;

/** 1, 2, …, n: the order as the document has it. */
export function initialOrder(pageCount: number): number[] {
  const n = Math.max(0, Math.floor(pageCount));
  return Array.from({ length: n }, (_, i) => i + 1);
}

/**
 * Takes the page at index `from` out and inserts it at index `to`; the pages
 * in between shift one place towards `from`. Out-of-range or equal indexes
 * give the same order back.
 */
export function movePage(order: readonly number[], from: number, to: number): readonly number[] {
  if (from === to || from < 0 || to < 0 || from >= order.length || to >= order.length) return order;
  const next = order.slice();
  const [page] = next.splice(from, 1);
  next.splice(to, 0, page);
  return next;
}

/** True when some display index i holds a page other than i + 1. */
export function orderChanged(order: readonly number[]): boolean {
  return order.some((page, i) => page !== i + 1);
}

export function toggleSelected(selection: ReadonlySet<number>, page: number): ReadonlySet<number> {
  const next = new Set(selection);
  if (next.has(page)) next.delete(page);
  else next.add(page);
  return next;
}

/** The selection as a list, ascending. */
export function selectedPages(selection: ReadonlySet<number>): number[] {
  return [...selection].sort((a, b) => a - b);
}

export function allSelected(selection: ReadonlySet<number>, pageCount: number): boolean {
  return pageCount > 0 && selection.size >= pageCount;
}

/** "Seleccionar todas" fills the selection; once everything is selected the same button empties it. */
export function toggleSelectAll(selection: ReadonlySet<number>, pageCount: number): ReadonlySet<number> {
  return allSelected(selection, pageCount) ? new Set() : new Set(initialOrder(pageCount));
}

export interface OrganizerButtons {
  readonly selectAllLabel: 'Seleccionar todas' | 'Deseleccionar todas';
  readonly rotateLabel: string;
  readonly rotate: boolean;
  readonly extract: boolean;
  readonly remove: boolean;
  readonly showSaveOrder: boolean;
  readonly saveOrder: boolean;
}

/** What the toolbar shows and which of its buttons can be pressed. */
export function organizerButtons(
  order: readonly number[],
  selection: ReadonlySet<number>,
  busy: boolean,
): OrganizerButtons {
  const n = order.length;
  const count = selection.size;
  const canAct = !busy && count > 0;
  return {
    selectAllLabel: allSelected(selection, n) ? 'Deseleccionar todas' : 'Seleccionar todas',
    rotateLabel: `Rotar 90° (${count})`,
    rotate: canAct,
    extract: canAct,
    // Deleting every page would leave an empty document.
    remove: canAct && count < n,
    showSaveOrder: orderChanged(order),
    saveOrder: !busy,
  };
}

// ---- Dragging ---------------------------------------------------------------

export interface Press {
  readonly idx: number;
  readonly x: number;
  readonly y: number;
  readonly active: boolean;
}

export interface DragState {
  readonly press: Press | null;
  readonly draggedIndex: number | null;
  readonly dropIndex: number | null;
  readonly suppressClicks: boolean;
}

export const IDLE_DRAG: DragState = { press: null, draggedIndex: null, dropIndex: null, suppressClicks: false };

export interface CardRect {
  readonly left: number;
  readonly top: number;
  readonly right: number;
  readonly bottom: number;
}

/** Display index of the card whose rectangle, edges included, holds the point; null over no card. */
export function cardAtPoint(cards: Iterable<readonly [number, CardRect]>, x: number, y: number): number | null {
  for (const [idx, r] of cards) {
    if (x >= r.left && x <= r.right && y >= r.top && y <= r.bottom) return idx;
  }
  return null;
}

/** A press on a card: only the primary button starts anything. */
export function pressCard(state: DragState, idx: number, x: number, y: number, button: number): DragState {
  if (button !== 0) return state;
  return { ...state, press: { idx, x, y, active: false } };
}

/**
 * A pointer move anywhere in the window. `hitTest` finds the card under the
 * pointer; it is asked only once the press has become a drag.
 */
export function movePointer(
  state: DragState,
  x: number,
  y: number,
  hitTest: (x: number, y: number) => number | null,
): DragState {
  const { press } = state;
  if (!press) return state;
  let next = state;
  if (!press.active) {
    if (Math.hypot(x - press.x, y - press.y) < DRAG_THRESHOLD_PX) return state;
    next = { ...state, press: { ...press, active: true }, suppressClicks: true, draggedIndex: press.idx };
  }
  const dropIndex = hitTest(x, y);
  return dropIndex === next.dropIndex ? next : { ...next, dropIndex };
}

export interface ReleaseOutcome {
  readonly state: DragState;
  /** The move to apply, when a drag ended over another card. */
  readonly move: { readonly from: number; readonly to: number } | null;
  /** True when a drag ended: click suppression is to be lifted after CLICK_SUPPRESSION_MS. */
  readonly endSuppressionLater: boolean;
}

/** The pointer was released anywhere in the window. */
export function releasePointer(state: DragState): ReleaseOutcome {
  const { press } = state;
  if (!press || !press.active) {
    return { state: press ? { ...state, press: null } : state, move: null, endSuppressionLater: false };
  }
  const { draggedIndex: from, dropIndex: to } = state;
  const move = from !== null && to !== null && from !== to ? { from, to } : null;
  return {
    state: { ...state, press: null, draggedIndex: null, dropIndex: null },
    move,
    endSuppressionLater: true,
  };
}

/** Lifts click suppression once the short wait after a drag is over. */
export function endClickSuppression(state: DragState): DragState {
  return state.suppressClicks ? { ...state, suppressClicks: false } : state;
}

/** A card is a drop target while a drag is active, the pointer is over it and it is not the dragged card. */
export function isDropTarget(state: DragState, idx: number): boolean {
  return state.draggedIndex !== null && state.dropIndex === idx && idx !== state.draggedIndex;
}
