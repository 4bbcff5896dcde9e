// Pure state functions of the workspace: the initial record, tab updates, the
// active-tab rule and page jumps. Every function returns a new record.
import type { DocumentTab, JumpSignal, SavedSignature, WorkspaceState } from '../model/types';
import type { PageSize } from '../protocol/protocol.gen';
import { DEFAULT_AUTHOR } from '../model/annotationAuthor';

export function initialWorkspaceState(savedSignature: SavedSignature | null = null): WorkspaceState {
  return {
    tabs: [],
    activeTabId: null,
    ribbonTab: 'home',
    activeTool: 'pan',
    toolColor: '#2563eb',
    toolFill: '',
    toolFontSize: 14,
    toolFontFamily: 'sans',
    toolBold: false,
    toolItalic: false,
    toolUnderline: false,
    showThumbnails: true,
    darkCanvas: true,
    pdfDoc: null,
    loadingPages: false,
    busyText: null,
    toast: null,
    organizerOpen: false,
    signatureEditorOpen: false,
    propertiesOpen: false,
    savedSignature,
    modal: null,
    extractedText: '',
    pageElements: {},
    searchOpen: false,
    searchQuery: '',
    searchResults: [],
    searchIndex: 0,
    searchRunning: false,
    jumpToPageSignal: null,
    passwordPrompt: null,
    sidePanelTab: 'pages',
    annotationAuthor: DEFAULT_AUTHOR,
  };
}

const BASE36 = '0123456789abcdefghijklmnopqrstuvwxyz';

/** "tab_{epoch ms}_{five base-36 characters}". */
export function newTabId(now: number = Date.now(), random: () => number = Math.random): string {
  let suffix = '';
  for (let i = 0; i < 5; i += 1) suffix += BASE36[Math.floor(random() * 36) % 36];
  return `tab_${now}_${suffix}`;
}

export type TabChange = Partial<DocumentTab> | ((tab: DocumentTab) => DocumentTab);

/** Replaces the tab with that id; an unknown id changes nothing. */
export function updateTabIn(state: WorkspaceState, tabId: string, change: TabChange): WorkspaceState {
  const index = state.tabs.findIndex((tab) => tab.id === tabId);
  if (index < 0) return state;
  const current = state.tabs[index];
  const next = typeof change === 'function' ? change(current) : { ...current, ...change };
  if (next === current) return state;
  const tabs = state.tabs.slice();
  tabs[index] = next;
  return { ...state, tabs };
}

/** Every page's size as the engine read it from the tab's current revision; none once it was changed. */
export function currentPageSizes(tab: DocumentTab): readonly PageSize[] | null {
  return tab.pageSizes?.revision === tab.revision ? tab.pageSizes.sizes : null;
}

export function activeTabOf(state: WorkspaceState): DocumentTab | null {
  if (state.activeTabId === null) return null;
  return state.tabs.find((tab) => tab.id === state.activeTabId) ?? null;
}

/** Appends a tab, makes it active and returns to the pan tool. */
export function addTabIn(state: WorkspaceState, tab: DocumentTab): WorkspaceState {
  return { ...state, tabs: [...state.tabs, tab], activeTabId: tab.id, activeTool: 'pan' };
}

/**
 * Removes a tab. Closing the active tab activates the rightmost remaining one
 * (or none); closing another tab keeps the active one.
 */
export function removeTabIn(state: WorkspaceState, tabId: string): WorkspaceState {
  if (!state.tabs.some((tab) => tab.id === tabId)) return state;
  const tabs = state.tabs.filter((tab) => tab.id !== tabId);
  const activeTabId =
    state.activeTabId === tabId ? (tabs.length > 0 ? tabs[tabs.length - 1].id : null) : state.activeTabId;
  const passwordPrompt = state.passwordPrompt?.tabId === tabId ? null : state.passwordPrompt;
  return { ...state, tabs, activeTabId, passwordPrompt };
}

export function clampPage(page: number, pageCount: number): number {
  const last = Math.max(1, pageCount);
  const whole = Number.isFinite(page) ? Math.trunc(page) : 1;
  return Math.min(last, Math.max(1, whole));
}

/**
 * Moves the active tab to a page (clamped) and issues a jump signal with the
 * given counter value. Without an active document nothing changes.
 */
export function goToPageIn(state: WorkspaceState, page: number, seq: number, top?: number | null): WorkspaceState {
  const tab = activeTabOf(state);
  if (!tab) return state;
  const target = clampPage(page, tab.pageCount);
  const signal: JumpSignal = top === undefined || top === null ? { page: target, seq } : { page: target, seq, top };
  return { ...updateTabIn(state, tab.id, { currentPage: target }), jumpToPageSignal: signal };
}

/** The view's report of the page in view; no jump signal. */
export function currentPageReportedIn(state: WorkspaceState, page: number): WorkspaceState {
  const tab = activeTabOf(state);
  if (!tab || tab.currentPage === page) return state;
  return updateTabIn(state, tab.id, { currentPage: page });
}

/** The temporary files a closing tab leaves behind: working copy, then both stacks. */
export function tempFilesOf(tab: DocumentTab): string[] {
  return [tab.workPath, ...tab.undoStack, ...tab.redoStack];
}

export function hasUnsavedTabs(state: WorkspaceState): boolean {
  return state.tabs.some((tab) => tab.dirty);
}
