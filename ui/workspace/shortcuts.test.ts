import { act, renderHook } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { createShortcutHandler, shortcutOf, useShortcuts, type ShortcutHandlers } from './shortcuts';

function key(
  keyName: string,
  mods: { ctrl?: boolean; meta?: boolean; shift?: boolean; alt?: boolean; code?: string } = {},
) {
  return {
    key: keyName,
    code: mods.code,
    ctrlKey: !!mods.ctrl,
    metaKey: !!mods.meta,
    shiftKey: !!mods.shift,
    altKey: !!mods.alt,
    preventDefault: vi.fn(),
  };
}

function handlers(overrides: Partial<ShortcutHandlers> = {}): ShortcutHandlers {
  return {
    openFiles: vi.fn(),
    saveDocument: vi.fn(),
    undoEdit: vi.fn(),
    redoEdit: vi.fn(),
    printDocument: vi.fn(),
    openSearch: vi.fn(),
    escape: vi.fn(),
    ...overrides,
  };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe('shortcutOf', () => {
  it.each([
    [key('o', { ctrl: true }), 'open'],
    [key('O', { ctrl: true, shift: true }), 'open'],
    [key('s', { meta: true }), 'save'],
    [key('z', { ctrl: true }), 'undo'],
    [key('Z', { ctrl: true, shift: true }), 'undo'],
    [key('y', { ctrl: true }), 'redo'],
    [key('f', { ctrl: true }), 'find'],
    [key('d', { ctrl: true }), 'properties'],
    [key('d'), null],
    [key('я', { ctrl: true, code: 'KeyZ' }), 'undo'],
    [key('Escape'), 'escape'],
    [key('Escape', { ctrl: true, shift: true }), 'escape'],
    [key('z'), null],
    [key('p', { ctrl: true }), 'print'],
    [key('P', { meta: true }), 'print'],
    [key('p'), null],
    [key('Enter', { ctrl: true }), null],
    [key('F3'), 'find-next'],
    [key('F3', { shift: true }), 'find-previous'],
    [key('F3', { ctrl: true }), null],
    [key('ArrowLeft', { alt: true }), 'back'],
    [key('ArrowLeft'), null],
    [key('ArrowLeft', { alt: true, shift: true }), null],
  ])('%o → %s', (event, action) => {
    expect(shortcutOf(event)).toBe(action);
  });
});

describe('createShortcutHandler', () => {
  it.each([
    ['o', 'openFiles'],
    ['s', 'saveDocument'],
    ['z', 'undoEdit'],
    ['y', 'redoEdit'],
    ['p', 'printDocument'],
    ['f', 'openSearch'],
  ] as const)('Ctrl+%s runs %s and suppresses the default', async (letter, handler) => {
    const h = handlers();
    const event = key(letter, { ctrl: true });
    createShortcutHandler(
      () => h,
      () => false,
    )(event);
    await flush();
    expect(h[handler]).toHaveBeenCalledTimes(1);
    expect(event.preventDefault).toHaveBeenCalledTimes(1);
  });

  it('F3, Shift+F3 and Alt+← reach the reading handlers and never the web view (Alt+← would leave the page)', () => {
    const h = handlers({ findNext: vi.fn(), findPrevious: vi.fn(), goBack: vi.fn() });
    const onKey = createShortcutHandler(
      () => h,
      () => true, // reading is no operation: it works while busy too
    );
    const events = [key('F3'), key('F3', { shift: true }), key('ArrowLeft', { alt: true })];
    events.forEach(onKey);
    expect(
      [h.findNext, h.findPrevious, h.goBack].map((f) => (f as ReturnType<typeof vi.fn>).mock.calls.length),
    ).toEqual([1, 1, 1]);
    for (const e of events) expect(e.preventDefault).toHaveBeenCalled();
  });

  it('lets Escape keep its default and plain typing pass untouched', () => {
    const h = handlers();
    const onKey = createShortcutHandler(
      () => h,
      () => false,
    );
    const escape = key('Escape');
    const typing = key('z');
    onKey(escape);
    onKey(typing);
    expect(h.escape).toHaveBeenCalledTimes(1);
    expect(escape.preventDefault).not.toHaveBeenCalled();
    expect(typing.preventDefault).not.toHaveBeenCalled();
    expect(h.undoEdit).not.toHaveBeenCalled();
  });

  it('ignores operation shortcuts while busy but still suppresses their defaults; find and Escape act', async () => {
    const h = handlers();
    const onKey = createShortcutHandler(
      () => h,
      () => true,
    );
    const events = ['o', 's', 'z', 'y', 'p', 'f'].map((l) => key(l, { ctrl: true }));
    events.forEach(onKey);
    onKey(key('Escape'));
    await flush();
    for (const name of ['openFiles', 'saveDocument', 'undoEdit', 'redoEdit', 'printDocument'] as const)
      expect(h[name]).not.toHaveBeenCalled();
    expect(h.openSearch).toHaveBeenCalledTimes(1);
    expect(h.escape).toHaveBeenCalledTimes(1);
    for (const e of events) expect(e.preventDefault).toHaveBeenCalled();
  });

  it('starts no second operation until the one it started has ended, even a failing one', async () => {
    let finishUndo!: (ok: boolean) => void;
    const undoEdit = vi.fn(
      () => new Promise<void>((resolve, reject) => (finishUndo = (ok) => (ok ? resolve() : reject(new Error('x'))))),
    );
    const h = handlers({ undoEdit });
    const onKey = createShortcutHandler(
      () => h,
      () => false,
    );

    onKey(key('z', { ctrl: true }));
    onKey(key('z', { ctrl: true })); // key repeat before the busy flag is up
    onKey(key('s', { ctrl: true }));
    await flush();
    expect(undoEdit).toHaveBeenCalledTimes(1);
    expect(h.saveDocument).not.toHaveBeenCalled();

    finishUndo(false);
    await flush();
    onKey(key('y', { ctrl: true }));
    await flush();
    expect(h.redoEdit).toHaveBeenCalledTimes(1);
  });
});

describe('useShortcuts', () => {
  it('listens on the window with the latest handlers and stops when unmounted', async () => {
    const first = handlers();
    const second = handlers();
    const { rerender, unmount } = renderHook(({ h }) => useShortcuts(h, () => false), { initialProps: { h: first } });
    rerender({ h: second });

    const press = () => {
      const event = new KeyboardEvent('keydown', { key: 'f', ctrlKey: true, cancelable: true });
      act(() => {
        window.dispatchEvent(event);
      });
      return event;
    };

    const event = press();
    expect(event.defaultPrevented).toBe(true);
    expect(second.openSearch).toHaveBeenCalledTimes(1);
    expect(first.openSearch).not.toHaveBeenCalled();

    unmount();
    expect(press().defaultPrevented).toBe(false);
    expect(second.openSearch).toHaveBeenCalledTimes(1);
  });
});
