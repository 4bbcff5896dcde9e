// The workspace's side of the recent-files list: an opened file is recorded
// and comes back at the zoom, fit and page it was left at; the position of
// every open file that has a file of its own is kept as the reader moves.
import { recordOpened, recordPosition, type RecentFile } from '../model/recentFiles';
import type { DocumentTab } from '../model/types';
import type { WorkspaceCore } from './workspaceStore';

/**
 * Records the opening of `path` and answers the tab at the remembered zoom
 * and fit. The remembered page is jumped to once this tab's pages are loaded
 * (a jump before that would land in the document shown until then).
 */
export function rememberOpening(core: WorkspaceCore, tab: DocumentTab, path: string): DocumentTab {
  let entry: RecentFile;
  try {
    entry = recordOpened(path);
  } catch {
    return tab;
  }
  if (entry.page > 1) restorePageWhenLoaded(core, tab.id, entry.page);
  return { ...tab, zoom: entry.zoom, fitMode: entry.fitMode };
}

function restorePageWhenLoaded(core: WorkspaceCore, tabId: string, page: number): void {
  const shownBefore = core.getState().pdfDoc;
  // Called before the tab is added: it counts as closed only once it was there.
  let added = false;
  const stop = core.subscribe(() => {
    const state = core.getState();
    const present = state.tabs.some((tab) => tab.id === tabId);
    if (!present) {
      if (added) stop(); // closed before it loaded
      return;
    }
    added = true;
    if (state.activeTabId !== tabId || state.loadingPages || !state.pdfDoc || state.pdfDoc === shownBefore) return;
    stop();
    core.goToPage(page);
  });
}

type Position = { page: number; zoom: number; fitMode: DocumentTab['fitMode'] };

/** Keeps the position of every open tab that has a file of its own; answers the unsubscribe. */
export function watchReadingPositions(core: WorkspaceCore): () => void {
  const last = new Map<string, Position>();
  return core.subscribe(() => {
    for (const tab of core.getState().tabs) {
      if (!tab.originalPath) continue;
      const position: Position = { page: tab.currentPage, zoom: tab.zoom, fitMode: tab.fitMode };
      const before = last.get(tab.id);
      last.set(tab.id, position);
      // A tab's first sight is its opening, not a move.
      if (!before) continue;
      if (before.page === position.page && before.zoom === position.zoom && before.fitMode === position.fitMode)
        continue;
      recordPosition(tab.originalPath, position);
    }
  });
}
