import { act, renderHook } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { commandTable } from '../commands/table';
import { commandContext } from '../commands/testing/commandContext';
import type { CommandContext, CommandFlows, FlowId } from '../commands/types';
import { PAGE_TOOLS } from '../tools/registry';
import { createShortcutHandler, shortcutOf, useShortcuts } from './shortcuts';

const TABLE = commandTable(PAGE_TOOLS);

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

type FlowMocks = { [K in FlowId]: ReturnType<typeof vi.fn> };

function flows(overrides: CommandFlows = {}): FlowMocks {
  const names: FlowId[] = ['open', 'save', 'undo', 'redo', 'print', 'escape', 'find-next', 'find-previous', 'back'];
  return { ...Object.fromEntries(names.map((name) => [name, vi.fn()])), ...overrides } as FlowMocks;
}

function handler(context: CommandContext, busy = false) {
  return createShortcutHandler(
    () => TABLE,
    () => context,
    () => busy,
  );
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
    [{ ...key('z', { ctrl: true }), isComposing: true }, null],
  ])('%o → %s', (event, command) => {
    expect(shortcutOf(event, TABLE)?.id ?? null).toBe(command);
  });
});

describe('createShortcutHandler', () => {
  it.each([
    ['o', 'open'],
    ['s', 'save'],
    ['z', 'undo'],
    ['y', 'redo'],
    ['p', 'print'],
  ] as const)('Ctrl+%s runs %s and suppresses the default', async (letter, flow) => {
    const f = flows();
    const event = key(letter, { ctrl: true });
    handler(commandContext({}, f))(event);
    await flush();
    expect(f[flow]).toHaveBeenCalledTimes(1);
    expect(event.preventDefault).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['f', { searchOpen: true }],
    ['d', { propertiesOpen: true }],
  ] as const)('Ctrl+%s sets %j and suppresses the default', (letter, change) => {
    const context = commandContext({}, flows());
    const event = key(letter, { ctrl: true });
    handler(context)(event);
    expect(context.patch).toHaveBeenCalledWith(change);
    expect(event.preventDefault).toHaveBeenCalledTimes(1);
  });

  it('answers the keys of a document only with one, still keeping them from the web view', async () => {
    const f = flows();
    const context = commandContext({ hasDocument: false, pageCount: 0 }, f);
    const events = ['p', 'f', 'd', 's', 'o'].map((l) => key(l, { ctrl: true }));
    events.forEach(handler(context));
    await flush();
    expect([f.print, f.save, f.open].map((m) => m.mock.calls.length)).toEqual([0, 0, 1]);
    expect(context.patch).not.toHaveBeenCalled();
    for (const e of events) expect(e.preventDefault).toHaveBeenCalled();
  });

  it('F3, Shift+F3 and Alt+← reach the reading flows and never the web view (Alt+← would leave the page)', () => {
    const f = flows();
    // Reading is no operation: it works while busy too.
    const onKey = handler(commandContext({}, f), true);
    const events = [key('F3'), key('F3', { shift: true }), key('ArrowLeft', { alt: true })];
    events.forEach(onKey);
    expect([f['find-next'], f['find-previous'], f.back].map((m) => m.mock.calls.length)).toEqual([1, 1, 1]);
    for (const e of events) expect(e.preventDefault).toHaveBeenCalled();
  });

  it('lets Escape keep its default and plain typing pass untouched', () => {
    const f = flows();
    const onKey = handler(commandContext({}, f));
    const escape = key('Escape');
    const typing = key('z');
    onKey(escape);
    onKey(typing);
    expect(f.escape).toHaveBeenCalledTimes(1);
    expect(escape.preventDefault).not.toHaveBeenCalled();
    expect(typing.preventDefault).not.toHaveBeenCalled();
    expect(f.undo).not.toHaveBeenCalled();
  });

  it('ignores operation shortcuts while busy but still suppresses their defaults; find and Escape act', async () => {
    const f = flows();
    const context = commandContext({}, f);
    const onKey = handler(context, true);
    const events = ['o', 's', 'z', 'y', 'p', 'f'].map((l) => key(l, { ctrl: true }));
    events.forEach(onKey);
    onKey(key('Escape'));
    await flush();
    for (const name of ['open', 'save', 'undo', 'redo', 'print'] as const) expect(f[name]).not.toHaveBeenCalled();
    expect(context.patch).toHaveBeenCalledWith({ searchOpen: true });
    expect(f.escape).toHaveBeenCalledTimes(1);
    for (const e of events) expect(e.preventDefault).toHaveBeenCalled();
  });

  it('starts no second operation until the one it started has ended, even a failing one', async () => {
    let finishUndo!: (ok: boolean) => void;
    const undo = vi.fn(
      () => new Promise<void>((resolve, reject) => (finishUndo = (ok) => (ok ? resolve() : reject(new Error('x'))))),
    );
    const f = flows({ undo });
    const onKey = handler(commandContext({}, f));

    onKey(key('z', { ctrl: true }));
    onKey(key('z', { ctrl: true })); // key repeat before the busy flag is up
    onKey(key('s', { ctrl: true }));
    await flush();
    expect(undo).toHaveBeenCalledTimes(1);
    expect(f.save).not.toHaveBeenCalled();

    finishUndo(false);
    await flush();
    onKey(key('y', { ctrl: true }));
    await flush();
    expect(f.redo).toHaveBeenCalledTimes(1);
  });
});

describe('useShortcuts', () => {
  it('listens on the window with the latest context and stops when unmounted', async () => {
    const first = commandContext({}, flows());
    const second = commandContext({}, flows());
    const { rerender, unmount } = renderHook(({ c }) => useShortcuts(TABLE, c, () => false), {
      initialProps: { c: first },
    });
    rerender({ c: second });

    const press = () => {
      const event = new KeyboardEvent('keydown', { key: 'f', ctrlKey: true, cancelable: true });
      act(() => {
        window.dispatchEvent(event);
      });
      return event;
    };

    const event = press();
    expect(event.defaultPrevented).toBe(true);
    expect(second.patch).toHaveBeenCalledTimes(1);
    expect(first.patch).not.toHaveBeenCalled();

    unmount();
    expect(press().defaultPrevented).toBe(false);
    expect(second.patch).toHaveBeenCalledTimes(1);
  });
});
