import { describe, expect, it } from 'vitest';
import type { AnnotationInfo, FractionBox } from '../protocol/annotations';
import { annotationOf } from '../workspace/testing/annotations';
import {
  annotationAt,
  MIN_SIDE,
  movedBox,
  resizedBox,
  selectionStep,
  type SelectionEvent,
  type SelectionState,
} from './annotationSelection';

const square = annotationOf({ id: 's', kind: 'square', x0: 0.2, y0: 0.2, x1: 0.4, y1: 0.5, contents: '' });
const note = annotationOf({ id: 'n', kind: 'note', contents: 'Hola' });

/** Runs the events from nothing selected; the state after each and every effect asked for. */
function run(...events: SelectionEvent[]) {
  let state: SelectionState = null;
  const effects: unknown[] = [];
  for (const event of events) {
    const step = selectionStep(state, event);
    state = step.state;
    if (step.effect) effects.push(step.effect);
  }
  return { state, effects };
}

const select = (target: AnnotationInfo): SelectionEvent => ({ type: 'select', target });
const p = (x: number, y: number) => ({ x, y });

const expectBox = (b: FractionBox | undefined, box: readonly number[]) => {
  expect(b).toBeDefined();
  [b!.x0, b!.y0, b!.x1, b!.y1].forEach((v, i) => expect(v).toBeCloseTo(box[i], 9));
};

describe('selecting', () => {
  it.each([
    ['a rectangle', square, 's'],
    ['a note', note, 'n'],
    ['a link', annotationOf({ kind: 'link' }), null],
    ['a form field', annotationOf({ kind: 'widget' }), null],
    ['an annotation the engine cannot change', annotationOf({ editable: false }), null],
  ])('%s: selected %s', (_name, target, id) => {
    expect(run(select(target)).state?.id ?? null).toBe(id);
  });

  it('finds the smallest annotation under the point on its page, never a link, and reaches a thin line', () => {
    const list = [
      annotationOf({ id: 'big', kind: 'square', x0: 0, y0: 0, x1: 0.9, y1: 0.9 }),
      annotationOf({ id: 'small', kind: 'note', x0: 0.3, y0: 0.3, x1: 0.35, y1: 0.35 }),
      annotationOf({ id: 'link', kind: 'link', x0: 0.31, y0: 0.31, x1: 0.32, y1: 0.32 }),
      annotationOf({ id: 'line', kind: 'line', x0: 0.5, y0: 0.6, x1: 0.8, y1: 0.6 }),
      annotationOf({ id: 'other-page', page: 2, kind: 'note', x0: 0.3, y0: 0.3, x1: 0.31, y1: 0.31 }),
    ];
    expect(annotationAt(list, 1, p(0.315, 0.315))?.id).toBe('small');
    expect(annotationAt(list, 1, p(0.1, 0.1))?.id).toBe('big');
    expect(annotationAt(list, 1, p(0.6, 0.603))?.id).toBe('line');
    expect(annotationAt(list, 1, p(0.95, 0.95))).toBeNull();
    expect(annotationAt(list, 2, p(0.1, 0.1))).toBeNull();
  });
});

describe('moving and resizing', () => {
  it('moves by the drag, and asks for the new box once let go', () => {
    const { state, effects } = run(
      select(square),
      { type: 'grab', mode: 'move', at: p(0.3, 0.3) },
      { type: 'drag', at: p(0.35, 0.4) },
      { type: 'drag', at: p(0.4, 0.45) },
      { type: 'release' },
    );
    expectBox(state?.box, [0.3, 0.35, 0.5, 0.65]);
    expect(state?.grab).toBeNull();
    expect(effects).toEqual([{ kind: 'change', id: 's', change: { box: state!.box } }]);
  });

  it('a press that stays within the dead zone is a click: nothing changes', () => {
    const { state, effects } = run(
      select(square),
      { type: 'grab', mode: 'move', at: p(0.3, 0.3) },
      { type: 'drag', at: p(0.302, 0.301) },
      { type: 'release' },
    );
    expectBox(state?.box, [0.2, 0.2, 0.4, 0.5]);
    expect(effects).toEqual([]);
  });

  it.each([
    ['past the right edge', 0.9, 0, [0.8, 0.2, 1, 0.5]],
    ['past the top-left corner', -0.5, -0.5, [0, 0, 0.2, 0.3]],
  ] as const)('keeps the box on the page when moved %s', (_name, dx, dy, box) => {
    expectBox(movedBox(square, dx, dy), box);
  });

  it.each([
    ['se', p(0.6, 0.7), [0.2, 0.2, 0.6, 0.7]],
    ['nw', p(0.1, 0.05), [0.1, 0.05, 0.4, 0.5]],
    ['ne', p(0.5, 0.1), [0.2, 0.1, 0.5, 0.5]],
    ['sw', p(0.25, 0.6), [0.25, 0.2, 0.4, 0.6]],
    // Dragged past the opposite corner, the box stops at its smallest.
    ['se', p(0.1, 0.1), [0.2, 0.2, 0.2 + MIN_SIDE, 0.2 + MIN_SIDE]],
    ['nw', p(0.9, 0.9), [0.4 - MIN_SIDE, 0.5 - MIN_SIDE, 0.4, 0.5]],
    // Past the page's edge, the corner stays on it.
    ['se', p(1.4, 1.2), [0.2, 0.2, 1, 1]],
  ] as const)('the %s corner dragged to %j gives %j', (corner, at, box) => {
    expectBox(resizedBox(square, corner, at), box);
    const { effects } = run(
      select(square),
      { type: 'grab', mode: corner, at: p(0.3, 0.3) },
      { type: 'drag', at },
      {
        type: 'release',
      },
    );
    expect(effects).toHaveLength(1);
  });
});

describe('retyping, colour, opacity and deleting', () => {
  it('retypes a note: the new text is asked for once confirmed, an unchanged one is not', () => {
    const typed = run(
      select(note),
      { type: 'edit-text' },
      { type: 'type', value: 'Hola de nuevo' },
      { type: 'confirm-text' },
    );
    expect(typed.effects).toEqual([{ kind: 'change', id: 'n', change: { contents: 'Hola de nuevo' } }]);
    expect(typed.state).toMatchObject({ text: null, contents: 'Hola de nuevo' });
    expect(run(select(note), { type: 'edit-text' }, { type: 'confirm-text' }).effects).toEqual([]);
  });

  it('has no text to retype in a rectangle', () => {
    expect(run(select(square), { type: 'edit-text' }).state?.text).toBeNull();
  });

  it.each<[string, SelectionEvent, unknown[]]>([
    [
      'a new colour',
      { type: 'recolor', color: '#00ff00' },
      [{ kind: 'change', id: 's', change: { color: '#00ff00' } }],
    ],
    ['the same colour', { type: 'recolor', color: '#facc15' }, []],
    ['a new opacity', { type: 'set-opacity', opacity: 0.5 }, [{ kind: 'change', id: 's', change: { opacity: 0.5 } }]],
    ['the same opacity', { type: 'set-opacity', opacity: 1 }, []],
    ['Supr', { type: 'delete' }, [{ kind: 'delete', id: 's' }]],
  ])('%s asks for %j', (_name, event, effects) => {
    expect(run(select(square), event).effects).toEqual(effects);
  });

  it('deletes and then has nothing selected; Supr while typing deletes letters, not the note', () => {
    expect(run(select(square), { type: 'delete' }).state).toBeNull();
    const typing = run(select(note), { type: 'edit-text' }, { type: 'delete' });
    expect(typing.effects).toEqual([]);
    expect(typing.state?.text).toBe('Hola');
  });

  it('Escape drops the text being typed first, then the selection', () => {
    const once = run(select(note), { type: 'edit-text' }, { type: 'cancel' });
    expect(once.state).toMatchObject({ id: 'n', text: null });
    expect(run(select(note), { type: 'edit-text' }, { type: 'cancel' }, { type: 'cancel' }).state).toBeNull();
  });

  it('with nothing selected, no event asks for anything', () => {
    const events: SelectionEvent[] = [
      { type: 'grab', mode: 'move', at: p(0.1, 0.1) },
      { type: 'drag', at: p(0.5, 0.5) },
      { type: 'release' },
      { type: 'delete' },
      { type: 'recolor', color: '#000000' },
    ];
    expect(run(...events)).toEqual({ state: null, effects: [] });
  });
});

describe('following the document', () => {
  it('takes the id the engine gave, then the box of the list read after the change', () => {
    const moved = { ...square, id: 's2', x0: 0.3, x1: 0.5 };
    const { state } = run(
      select(square),
      { type: 'renamed', from: 's', to: 's2' },
      { type: 'sync', annotations: null },
      { type: 'sync', annotations: [note, moved] },
    );
    expect(state).toMatchObject({ id: 's2', box: { x0: 0.3, y0: 0.2, x1: 0.5, y1: 0.5 } });
  });

  it('lets go of an annotation the list no longer has, or that can no longer be changed', () => {
    expect(run(select(square), { type: 'sync', annotations: [note] }).state).toBeNull();
    expect(run(select(square), { type: 'sync', annotations: [{ ...square, editable: false }] }).state).toBeNull();
  });

  it('keeps a drag under way and a text being typed when the list comes', () => {
    const dragging = run(
      select(square),
      { type: 'grab', mode: 'move', at: p(0.3, 0.3) },
      { type: 'drag', at: p(0.5, 0.3) },
      {
        type: 'sync',
        annotations: [square],
      },
    );
    expectBox(dragging.state?.box, [0.4, 0.2, 0.6, 0.5]);
    const typing = run(
      select(note),
      { type: 'edit-text' },
      { type: 'type', value: 'Ho' },
      { type: 'sync', annotations: [note] },
    );
    expect(typing.state?.text).toBe('Ho');
  });
});
