import { describe, expect, it } from 'vitest';
import { LINE_STEP_PX, scrollMoveOf, scrollTargetOf, type ScrollMove } from './keyboardScroll';

const key = (k: string, mods: Partial<Record<'shiftKey' | 'ctrlKey' | 'altKey' | 'metaKey', boolean>> = {}) => ({
  key: k,
  shiftKey: false,
  ctrlKey: false,
  altKey: false,
  metaKey: false,
  ...mods,
});

describe('reading keys', () => {
  it.each<[ReturnType<typeof key>, ScrollMove | null]>([
    [key('PageDown'), 'screen-down'],
    [key('PageUp'), 'screen-up'],
    [key(' '), 'screen-down'],
    [key(' ', { shiftKey: true }), 'screen-up'],
    [key('ArrowDown'), 'line-down'],
    [key('ArrowUp'), 'line-up'],
    [key('ArrowLeft'), 'left'],
    [key('Home'), 'first'],
    [key('End', { ctrlKey: true }), 'last'],
    [key('PageDown', { ctrlKey: true }), null], // any other Ctrl key is a shortcut
    [key('ArrowLeft', { altKey: true }), null], // Alt+← goes back
    [key('a'), null],
  ])('%j moves %s', (event, move) => {
    expect(scrollMoveOf(event)).toBe(move);
  });

  const geometry = { from: 1000, viewport: 600, max: 20_000, lastPageTop: 19_500 };

  it.each<[ScrollMove, number]>([
    ['screen-down', 1540],
    ['screen-up', 460],
    ['line-down', 1000 + LINE_STEP_PX],
    ['line-up', 1000 - LINE_STEP_PX],
    ['first', 0],
    ['last', 19_500],
  ])('%s from 1000 in a 600 px pane goes to %d', (move, target) => {
    expect(scrollTargetOf(move, geometry)).toBe(target);
  });

  it('held keys advance from the last aim, steadily, and stop at the ends', () => {
    let at = 0;
    const aims: number[] = [];
    for (let i = 0; i < 5; i += 1) {
      at = scrollTargetOf('screen-down', { from: at, viewport: 600, max: 2000, lastPageTop: 1800 });
      aims.push(at);
    }
    expect(aims).toEqual([540, 1080, 1620, 2000, 2000]);
    expect(scrollTargetOf('screen-up', { from: 100, viewport: 600, max: 2000, lastPageTop: 1800 })).toBe(0);
    // A document shorter than the pane does not move at all.
    expect(scrollTargetOf('last', { from: 0, viewport: 600, max: -50, lastPageTop: 300 })).toBe(0);
  });
});
