import { describe, expect, it } from 'vitest';
import { fileNameOf, formatSize } from '../model/format';
import { cssFamilyOf, FONT_OPTIONS } from '../model/fonts';
import { confirmPassword, enterConfirms, typePassword } from './passwordPrompt';
import { addTabIn, goToPageIn, initialWorkspaceState, newTabId, removeTabIn, updateTabIn } from './tabs';
import type { DocumentTab, WorkspaceState } from '../model/types';

function tab(id: string, fields: Partial<DocumentTab> = {}): DocumentTab {
  return {
    id,
    name: `${id}.pdf`,
    originalPath: `/docs/${id}.pdf`,
    workPath: `/tmp/zavro-pdf-work/doc_${id}.pdf`,
    sizeBytes: 10,
    pageCount: 5,
    currentPage: 1,
    zoom: 1,
    fitMode: 'width',
    dirty: false,
    revision: 1,
    undoStack: [],
    redoStack: [],
    ...fields,
  };
}

function withTabs(ids: string[], active: string | null): WorkspaceState {
  return { ...initialWorkspaceState(), tabs: ids.map((id) => tab(id)), activeTabId: active };
}

describe('formatting', () => {
  it.each([
    [undefined, '0 B'],
    [0, '0 B'],
    [-5, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1280, '1.3 KB'],
    [1536, '1.5 KB'],
    [46285, '45.2 KB'],
    [1048576, '1.00 MB'],
    [1073741824, '1.00 GB'],
  ])('formatSize(%s) is %s', (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });

  it.each([
    ['C:\\docs\\a.pdf', 'a.pdf'],
    ['/tmp/b.pdf', 'b.pdf'],
    ['/tmp/carpeta/', 'documento.pdf'],
    ['', 'documento.pdf'],
    ['c.pdf', 'c.pdf'],
  ])('fileNameOf(%j) is %s', (path, name) => {
    expect(fileNameOf(path)).toBe(name);
  });

  it('previews unknown and missing font ids with the sans family', () => {
    expect(FONT_OPTIONS.map((f) => f.id)).toEqual([
      'sans',
      'serif',
      'calibri',
      'georgia',
      'segoe',
      'verdana',
      'tahoma',
      'mono',
    ]);
    expect(cssFamilyOf('mono')).toBe('"Courier New", Consolas, monospace');
    expect(cssFamilyOf('wingdings')).toBe('Arial, Helvetica, sans-serif');
    expect(cssFamilyOf(undefined)).toBe('Arial, Helvetica, sans-serif');
  });
});

describe('tab records', () => {
  it('ids are "tab_", the time, "_" and five base-36 characters', () => {
    expect(newTabId(1700000000000, () => 0.999)).toBe('tab_1700000000000_zzzzz');
    expect(newTabId()).toMatch(/^tab_\d+_[0-9a-z]{5}$/);
  });

  it('updateTab replaces one record by fields or by function and ignores unknown ids', () => {
    const state = withTabs(['a', 'b'], 'a');
    const byFields = updateTabIn(state, 'a', { zoom: 2 });
    expect(byFields.tabs[0].zoom).toBe(2);
    expect(byFields.tabs[1]).toBe(state.tabs[1]);
    expect(state.tabs[0].zoom).toBe(1);
    const byFunction = updateTabIn(byFields, 'a', (t) => ({ ...t, revision: t.revision + 1 }));
    expect(byFunction.tabs[0]).toMatchObject({ zoom: 2, revision: 2 });
    expect(updateTabIn(state, 'zzz', { zoom: 3 })).toBe(state);
  });

  it.each([
    ['closing the active middle tab activates the rightmost', ['a', 'b', 'c'], 'b', 'b', 'c'],
    ['closing the active last tab activates the new rightmost', ['a', 'b', 'c'], 'c', 'c', 'b'],
    ['closing an inactive tab keeps the active one', ['a', 'b', 'c'], 'a', 'c', 'a'],
    ['closing the last tab leaves none', ['a'], 'a', 'a', null],
  ])('%s', (_title, ids, active, closed, expected) => {
    const after = removeTabIn(withTabs(ids, active), closed);
    expect(after.activeTabId).toBe(expected);
    expect(after.tabs.map((t) => t.id)).toEqual(ids.filter((id) => id !== closed));
  });

  it('a new tab is appended, becomes active and brings back the pan tool', () => {
    const state = { ...withTabs(['a'], 'a'), activeTool: 'redact' as const };
    const after = addTabIn(state, tab('b'));
    expect(after.tabs.map((t) => t.id)).toEqual(['a', 'b']);
    expect(after.activeTabId).toBe('b');
    expect(after.activeTool).toBe('pan');
  });

  it.each([
    [0, 5, 1],
    [3, 5, 3],
    [99, 5, 5],
    [4, 0, 1],
  ])('goToPage(%i) with %i pages goes to %i and always signals', (page, pageCount, expected) => {
    const state = { ...withTabs(['a'], 'a'), tabs: [tab('a', { pageCount })] };
    const after = goToPageIn(state, page, 7);
    expect(after.tabs[0].currentPage).toBe(expected);
    expect(after.jumpToPageSignal).toEqual({ page: expected, seq: 7 });
  });

  it('goToPage without an active document changes nothing', () => {
    const state = withTabs(['a'], null);
    expect(goToPageIn(state, 2, 1)).toBe(state);
  });
});

describe('password prompt rules', () => {
  const prompted = (password: string | undefined, typed: string): WorkspaceState => ({
    ...withTabs([], null),
    tabs: [tab('a', password === undefined ? {} : { password })],
    activeTabId: 'a',
    passwordPrompt: { tabId: 'a', password: typed, error: '' },
  });

  it('confirming stores the typed text as the password and closes the prompt', () => {
    const { state, again } = confirmPassword(prompted(undefined, 'secreto'));
    expect(state.passwordPrompt).toBeNull();
    expect(state.tabs[0].password).toBe('secreto');
    expect(again).toBe(false);
  });

  it('confirming the password that just failed asks for a reload', () => {
    expect(confirmPassword(prompted('malo', 'malo')).again).toBe(true);
    expect(confirmPassword(prompted('malo', 'otro')).again).toBe(false);
    // An empty field on a tab without a password sets "", which is a change.
    const empty = confirmPassword(prompted(undefined, ''));
    expect(empty.state.tabs[0].password).toBe('');
    expect(empty.again).toBe(false);
  });

  it('Enter confirms only with something typed; typing edits only the prompt', () => {
    expect(enterConfirms(prompted(undefined, ''))).toBe(false);
    expect(enterConfirms(prompted(undefined, 'x'))).toBe(true);
    const typed = typePassword(prompted(undefined, ''), 'ab');
    expect(typed.passwordPrompt?.password).toBe('ab');
    expect(typed.tabs[0].password).toBeUndefined();
  });
});
