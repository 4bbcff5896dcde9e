import { describe, expect, it } from 'vitest';
import type { ImageElement, TextElement } from '../model/types';
import { contentDragStep, NO_DRAG, type ContentDrag, type ContentDragEvent } from './dragState';
import { openBlockEdit, selectImage } from './viewState';

const text: TextElement = { id: 't1', text: 'Hola', x0: 0.1, y0: 0.2, x1: 0.3, y1: 0.25, font_size: 12 };
const image: ImageElement = { id: 7, xref: 12, x0: 0.2, y0: 0.3, x1: 0.5, y1: 0.4 };
const page = { pageW: 1000, pageH: 1000 };

const grabText: ContentDragEvent = { type: 'grab-text', x: 100, y: 100, ...page, edit: openBlockEdit(1, text) };
const grabImage: ContentDragEvent = {
  type: 'grab-image',
  mode: 'move',
  x: 100,
  y: 100,
  ...page,
  selection: selectImage(1, image, null),
};
const moveTo = (x: number, y: number): ContentDragEvent => ({ type: 'move', x, y });
const release: ContentDragEvent = { type: 'release' };

function run(events: readonly ContentDragEvent[], from: ContentDrag = NO_DRAG): ContentDrag[] {
  const states: ContentDrag[] = [];
  let state = from;
  for (const event of events) {
    state = contentDragStep(state, event);
    states.push(state);
  }
  return states;
}

describe('content drags', () => {
  it.each<[string, ContentDragEvent[], ContentDrag['kind'][]]>([
    ['a text drag ends at the release', [grabText, moveTo(150, 100), release], ['text', 'text', 'idle']],
    ['an image let go unmoved ends at once', [grabImage, moveTo(102, 101), release], ['image', 'image', 'idle']],
    [
      'a moved image keeps its click from selecting it again until it settles',
      [grabImage, moveTo(200, 100), release, moveTo(300, 300), release, { type: 'settle' }],
      ['image', 'image', 'dropped', 'dropped', 'dropped', 'idle'],
    ],
    ['closing the block editor ends a text drag', [grabText, { type: 'end-text' }], ['text', 'idle']],
    ['closing the block editor leaves an image drag', [grabImage, { type: 'end-text' }], ['image', 'image']],
    [
      'a reset ends a drag but not a drop',
      [grabImage, { type: 'reset' }, grabImage, moveTo(200, 100), release, { type: 'reset' }],
      ['image', 'idle', 'image', 'image', 'dropped', 'dropped'],
    ],
    ['a new grab replaces the drag before it', [grabText, grabImage], ['text', 'image']],
  ])('%s', (_name, events, kinds) => {
    expect(run(events).map((s) => s.kind)).toEqual(kinds);
  });

  it('changes nothing, not even the object, for events that do not apply', () => {
    const idleEvents: ContentDragEvent[] = [
      moveTo(5, 5),
      release,
      { type: 'end-text' },
      { type: 'settle' },
      { type: 'reset' },
    ];
    for (const event of idleEvents) expect(contentDragStep(NO_DRAG, event)).toBe(NO_DRAG);
    // Within the 3 px dead zone an image does not move at all.
    const grabbed = contentDragStep(NO_DRAG, grabImage);
    expect(contentDragStep(grabbed, moveTo(102, 98))).toBe(grabbed);
  });

  it('measures every move from the press, so the last position wins', () => {
    const [, , last] = run([grabText, moveTo(400, 900), moveTo(200, 100)]);
    if (last.kind !== 'text') throw new Error(`expected a text drag, got ${last.kind}`);
    expect(last.drag.latest).toMatchObject({ moved: true, ny0: text.y0 });
    expect(last.drag.latest.nx0).toBeCloseTo(0.2, 10);
    expect(last.drag.orig.nx0).toBe(text.x0);
  });

  it('drops the image with the box it was moved to', () => {
    const [, , dropped] = run([grabImage, moveTo(200, 150), release]);
    if (dropped.kind !== 'dropped') throw new Error(`expected a drop, got ${dropped.kind}`);
    expect(dropped.selection.item).toBe(image);
    const { nx0, ny0, nx1, ny1 } = dropped.selection;
    [nx0, ny0, nx1, ny1].forEach((v, i) => expect(v).toBeCloseTo([0.3, 0.35, 0.6, 0.45][i], 10));
  });
});
