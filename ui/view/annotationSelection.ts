// The annotation selected on the pages while reading, as one pure reducer:
// a click selects the annotation under it (links and form fields never),
// dragging its outline moves it, dragging a corner resizes it, Supr deletes
// it, a double click on a note or a text box retypes its text, and the bar
// over it changes its colour and opacity. Each step says which change, if
// any, goes to the engine; the list read after that change brings the
// selection in line with the document again.
import { canChange, hasOwnText } from '../model/annotations';
import type { AnnotationChange } from '../model/types';
import type { AnnotationInfo, AnnotationKind, FractionBox } from '../protocol/annotations';
import type { PagePoint } from '../tools/types';

export type Corner = 'nw' | 'ne' | 'sw' | 'se';
export type GrabMode = 'move' | Corner;

export const CORNERS: readonly Corner[] = ['nw', 'ne', 'sw', 'se'];

/** A press on the outline (move) or on one of its corners (resize), and where the box was then. */
export interface Grab {
  readonly mode: GrabMode;
  readonly from: PagePoint;
  readonly origin: FractionBox;
  /** The pointer went past the dead zone: letting go changes the annotation. */
  readonly moved: boolean;
}

export interface AnnotationSelection {
  readonly id: string;
  readonly page: number;
  readonly kind: AnnotationKind;
  /** The box as shown now: while grabbed, where the pointer takes it. */
  readonly box: FractionBox;
  readonly color: string;
  readonly opacity: number;
  readonly contents: string;
  readonly grab: Grab | null;
  /** The text being typed into it; null unless a note or a text box is being retyped. */
  readonly text: string | null;
}

export type SelectionState = AnnotationSelection | null;

export type SelectionEvent =
  | { readonly type: 'select'; readonly target: AnnotationInfo }
  | { readonly type: 'grab'; readonly mode: GrabMode; readonly at: PagePoint }
  | { readonly type: 'drag'; readonly at: PagePoint }
  | { readonly type: 'release' }
  | { readonly type: 'edit-text' }
  | { readonly type: 'type'; readonly value: string }
  | { readonly type: 'confirm-text' }
  | { readonly type: 'recolor'; readonly color: string }
  | { readonly type: 'set-opacity'; readonly opacity: number }
  | { readonly type: 'delete' }
  /** Escape: drops the text being typed, else the selection. */
  | { readonly type: 'cancel' }
  /** The engine answered a change with the annotation's id from now on. */
  | { readonly type: 'renamed'; readonly from: string; readonly to: string }
  /** The list of the revision shown (null while it is being read). */
  | { readonly type: 'sync'; readonly annotations: readonly AnnotationInfo[] | null };

/** What a step asks of the engine. */
export type SelectionEffect =
  | { readonly kind: 'change'; readonly id: string; readonly change: AnnotationChange }
  | { readonly kind: 'delete'; readonly id: string };

export interface SelectionStep {
  readonly state: SelectionState;
  readonly effect: SelectionEffect | null;
}

/** Below this move in page fractions a press on the outline is a click, not a drag. */
export const DEAD_ZONE = 0.003;
/** The smallest side a resize leaves, in page fractions. */
export const MIN_SIDE = 0.01;
/** How far outside its box a click still selects a thin annotation (a line), in page fractions. */
export const REACH = 0.004;

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** The box moved by (dx, dy), kept whole on the page. */
export function movedBox(box: FractionBox, dx: number, dy: number): FractionBox {
  const w = box.x1 - box.x0;
  const h = box.y1 - box.y0;
  const x0 = clamp(box.x0 + dx, 0, Math.max(0, 1 - w));
  const y0 = clamp(box.y0 + dy, 0, Math.max(0, 1 - h));
  return { x0, y0, x1: x0 + w, y1: y0 + h };
}

/** The box with one corner at the point and the opposite one where it was, never thinner than MIN_SIDE. */
export function resizedBox(box: FractionBox, corner: Corner, at: PagePoint): FractionBox {
  const x = clamp(at.x, 0, 1);
  const y = clamp(at.y, 0, 1);
  const west = corner === 'nw' || corner === 'sw';
  const north = corner === 'nw' || corner === 'ne';
  return {
    x0: west ? Math.min(x, box.x1 - MIN_SIDE) : box.x0,
    x1: west ? box.x1 : Math.max(x, box.x0 + MIN_SIDE),
    y0: north ? Math.min(y, box.y1 - MIN_SIDE) : box.y0,
    y1: north ? box.y1 : Math.max(y, box.y0 + MIN_SIDE),
  };
}

const boxOf = (a: FractionBox): FractionBox => ({ x0: a.x0, y0: a.y0, x1: a.x1, y1: a.y1 });

function selectionOf(target: AnnotationInfo): AnnotationSelection {
  return {
    id: target.id,
    page: target.page,
    kind: target.kind,
    box: boxOf(target),
    color: target.color,
    opacity: target.opacity,
    contents: target.contents,
    grab: null,
    text: null,
  };
}

/**
 * The annotation a click at `p` on page `page` selects: of those that can be
 * changed whose box (a little widened, for thin lines) holds the point, the
 * smallest, so a note on a large rectangle can still be reached.
 */
export function annotationAt(
  annotations: readonly AnnotationInfo[],
  page: number,
  p: PagePoint,
): AnnotationInfo | null {
  let best: AnnotationInfo | null = null;
  let bestArea = Infinity;
  for (const a of annotations) {
    if (a.page !== page || !canChange(a)) continue;
    const inside =
      p.x >= Math.min(a.x0, a.x1) - REACH &&
      p.x <= Math.max(a.x0, a.x1) + REACH &&
      p.y >= Math.min(a.y0, a.y1) - REACH &&
      p.y <= Math.max(a.y0, a.y1) + REACH;
    const area = Math.abs((a.x1 - a.x0) * (a.y1 - a.y0));
    if (inside && area < bestArea) {
      best = a;
      bestArea = area;
    }
  }
  return best;
}

const none = (state: SelectionState): SelectionStep => ({ state, effect: null });

export function selectionStep(state: SelectionState, event: SelectionEvent): SelectionStep {
  if (event.type === 'select') return none(canChange(event.target) ? selectionOf(event.target) : null);
  if (event.type === 'sync') return none(synced(state, event.annotations));
  if (!state) return none(state);
  switch (event.type) {
    case 'grab':
      return none({
        ...state,
        text: null,
        grab: { mode: event.mode, from: event.at, origin: state.box, moved: false },
      });
    case 'drag': {
      const grab = state.grab;
      if (!grab) return none(state);
      const dx = event.at.x - grab.from.x;
      const dy = event.at.y - grab.from.y;
      const moved = grab.moved || Math.abs(dx) > DEAD_ZONE || Math.abs(dy) > DEAD_ZONE;
      if (!moved) return none(state);
      const box = grab.mode === 'move' ? movedBox(grab.origin, dx, dy) : resizedBox(grab.origin, grab.mode, event.at);
      return none({ ...state, box, grab: { ...grab, moved } });
    }
    case 'release': {
      const grab = state.grab;
      if (!grab) return none(state);
      const next = { ...state, grab: null };
      return grab.moved
        ? { state: next, effect: { kind: 'change', id: state.id, change: { box: state.box } } }
        : none(next);
    }
    case 'edit-text':
      return none(hasOwnText(state) && state.grab === null ? { ...state, text: state.contents } : state);
    case 'type':
      return none(state.text === null ? state : { ...state, text: event.value });
    case 'confirm-text': {
      const text = state.text;
      if (text === null) return none(state);
      const next = { ...state, text: null, contents: text };
      return text === state.contents
        ? none(next)
        : { state: next, effect: { kind: 'change', id: state.id, change: { contents: text } } };
    }
    case 'recolor':
      if (event.color === state.color) return none(state);
      return {
        state: { ...state, color: event.color },
        effect: { kind: 'change', id: state.id, change: { color: event.color } },
      };
    case 'set-opacity':
      if (event.opacity === state.opacity) return none(state);
      return {
        state: { ...state, opacity: event.opacity },
        effect: { kind: 'change', id: state.id, change: { opacity: event.opacity } },
      };
    case 'delete':
      // Not while its text is being typed: Supr there deletes letters.
      if (state.text !== null) return none(state);
      return { state: null, effect: { kind: 'delete', id: state.id } };
    case 'cancel':
      return none(state.text !== null ? { ...state, text: null } : null);
    case 'renamed':
      return none(state.id === event.from ? { ...state, id: event.to } : state);
  }
}

/**
 * The selection after the list of the revision shown: the annotation as the
 * document now has it, or nothing once it is gone. A grab or a text being
 * typed keeps what the user is doing; a list still being read changes nothing.
 */
function synced(state: SelectionState, annotations: readonly AnnotationInfo[] | null): SelectionState {
  if (!state || !annotations) return state;
  const found = annotations.find((a) => a.id === state.id);
  if (!found || !canChange(found)) return null;
  if (state.grab) return state;
  return { ...selectionOf(found), text: state.text };
}
