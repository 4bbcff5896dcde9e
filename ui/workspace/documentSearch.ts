// The search flow of the workspace: a search starts shortly after typing
// stops (or at once on Enter), every newer query cancels the older search,
// Enter / F3 step forward and Shift+Enter / Shift+F3 back through the
// matches, and closing the box clears them. The document view highlights
// the matches and shows the current one.
import { foldQuery, isPlaced, stepMatchIndex } from '../model/findMatches';
import { createSearchRunner, notFoundMessage } from '../model/search';
import { callEngine } from '../protocol/host';
import type { EngineSender } from '../protocol/engine';
import { enginePageTexts } from './enginePageTexts';
import type { WorkspaceCore } from './workspaceStore';

/** Quiet time after the last key before a typed query is searched. */
export const TYPING_PAUSE_MS = 250;

export function createDocumentSearch(core: WorkspaceCore, pauseMs = TYPING_PAUSE_MS, send: EngineSender = callEngine) {
  const runSearch = createSearchRunner();
  let timer: ReturnType<typeof setTimeout> | null = null;
  /** What the newest search was for; a different query or document is searched anew. */
  let searched: { query: string; doc: object | null } | null = null;

  const stopTimer = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };

  /** The current match, when only its page is known yet, is placed first. */
  const placeCurrent = () => {
    const { searchResults, searchIndex } = core.getState();
    const current = searchResults[searchIndex];
    if (current && !isPlaced(current)) runSearch.prioritize(current.page);
  };

  const start = (reportMiss: boolean) => {
    stopTimer();
    const { pdfDoc, searchQuery } = core.getState();
    const tab = core.activeTab();
    searched = { query: searchQuery.trim(), doc: pdfDoc };
    core.setState((state) => ({
      ...state,
      searchResults: [],
      searchIndex: 0,
      searchRunning: pdfDoc !== null && foldQuery(searchQuery) !== '',
    }));
    return runSearch(
      pdfDoc,
      searchQuery,
      {
        progress: (matches, done) => {
          core.setState((state) => ({
            ...state,
            searchResults: matches,
            searchIndex: Math.min(state.searchIndex, Math.max(matches.length - 1, 0)),
            searchRunning: !done,
          }));
          placeCurrent();
        },
        showToast: (text, kind) => {
          core.setState((state) => ({ ...state, searchRunning: false }));
          core.showToast(text, kind);
        },
      },
      { reportMiss, quickTexts: pdfDoc && tab ? enginePageTexts(send, tab, pdfDoc) : undefined },
    );
  };

  const isSearched = () => {
    const { pdfDoc, searchQuery } = core.getState();
    return searched !== null && searched.query === searchQuery.trim() && searched.doc === pdfDoc;
  };

  const step = (delta: -1 | 1) => {
    const { searchResults, searchIndex, searchOpen } = core.getState();
    if (!searchOpen) return;
    if (!isSearched()) {
      void start(true);
      return;
    }
    if (searchResults.length === 0) return;
    const next = stepMatchIndex(searchResults.length, searchIndex, delta);
    core.setState((state) => ({ ...state, searchIndex: next }));
    placeCurrent();
  };

  const clear = () => {
    stopTimer();
    runSearch.cancel();
    searched = null;
    core.setState((state) => ({ ...state, searchResults: [], searchIndex: 0, searchRunning: false }));
  };

  return {
    type(searchQuery: string) {
      core.setState((state) => ({ ...state, searchQuery }));
      stopTimer();
      if (foldQuery(searchQuery) === '') {
        clear();
        return;
      }
      timer = setTimeout(() => void start(false), pauseMs);
    },
    /** Enter or "Ir": searches a new query now, else goes to the next match (or repeats the miss). */
    enter() {
      const { searchResults, searchRunning, searchQuery } = core.getState();
      if (!isSearched()) return start(true);
      if (searchResults.length > 0) step(1);
      else if (!searchRunning && foldQuery(searchQuery) !== '')
        core.showToast(notFoundMessage(searchQuery.trim()), 'err');
      return Promise.resolve();
    },
    next: () => step(1),
    previous: () => step(-1),
    show(searchIndex: number) {
      core.setState((state) => ({ ...state, searchIndex }));
      placeCurrent();
    },
    /** Closes the box and takes the highlights away. */
    close() {
      clear();
      core.setState((state) => ({ ...state, searchOpen: false }));
    },
    /** Another document (or revision) is shown: its matches are searched again while the box is open. */
    documentChanged() {
      const { searchOpen, searchQuery, pdfDoc } = core.getState();
      if (searched && searched.doc === pdfDoc) return;
      if (searchOpen && foldQuery(searchQuery) !== '') void start(false);
      else clear();
    },
    dispose: stopTimer,
  };
}
