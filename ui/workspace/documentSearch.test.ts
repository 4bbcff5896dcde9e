import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { PDFDocumentProxy } from '../model/types';
import { createDocumentSearch } from './documentSearch';
import { initialWorkspaceState } from './tabs';
import { createWorkspaceStore } from './workspaceStore';

// Pages of text items, as PDF.js gives them.
function fakeDoc(pages: string[]): PDFDocumentProxy {
  return {
    numPages: pages.length,
    getPage: async (n: number) => ({ getTextContent: async () => ({ items: [{ str: pages[n - 1] }] }) }),
  } as unknown as PDFDocumentProxy;
}

function setUp(pages: string[]) {
  const core = createWorkspaceStore({
    ...initialWorkspaceState(),
    searchOpen: true,
    pdfDoc: fakeDoc(pages),
    tabs: [{ id: 't' } as never],
    activeTabId: 't',
  });
  const search = createDocumentSearch(core, 100);
  const shown = () => {
    const s = core.getState();
    return { n: s.searchResults.length, index: s.searchIndex, page: s.searchResults[s.searchIndex]?.page };
  };
  return { core, search, shown };
}

const settle = async () => {
  for (let i = 0; i < 20; i += 1) await Promise.resolve();
};

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('the search flow', () => {
  it('searches after typing stops and then steps with Enter, F3 and back, cyclically', async () => {
    const { search, shown, core } = setUp(['Señor uno', 'nada', 'el senor y el SEÑOR']);
    search.type('se');
    search.type('señor');
    expect(core.getState().searchResults).toEqual([]);
    await vi.advanceTimersByTimeAsync(100);
    await settle();
    expect(shown()).toEqual({ n: 3, index: 0, page: 1 });
    await search.enter();
    expect(shown()).toEqual({ n: 3, index: 1, page: 3 });
    search.next();
    search.next();
    expect(shown().index).toBe(0);
    search.previous();
    expect(shown()).toEqual({ n: 3, index: 2, page: 3 });
  });

  it('searches a new query on Enter at once, and a typed miss is told only on Enter', async () => {
    const { search, core } = setUp(['alfa']);
    search.type('zeta');
    await vi.advanceTimersByTimeAsync(100);
    await settle();
    expect(core.getState().toast).toBeNull();
    await search.enter();
    expect(core.getState().toast?.text).toBe('No se encontró "zeta" en el documento.');
  });

  it('closing clears the matches and stops the search under way', async () => {
    const { search, core } = setUp(['alfa alfa']);
    search.type('alfa');
    search.close();
    await vi.advanceTimersByTimeAsync(200);
    await settle();
    const state = core.getState();
    expect([state.searchOpen, state.searchResults.length, state.searchRunning]).toEqual([false, 0, false]);
  });

  it('searches the new revision of the document again while the box is open', async () => {
    const { search, core, shown } = setUp(['uno']);
    search.type('dos');
    await search.enter();
    await settle();
    expect(shown().n).toBe(0);
    core.setState((s) => ({ ...s, pdfDoc: fakeDoc(['dos', 'dos dos']), toast: null }));
    search.documentChanged();
    await settle();
    expect(shown()).toEqual({ n: 3, index: 0, page: 1 });
  });
});
