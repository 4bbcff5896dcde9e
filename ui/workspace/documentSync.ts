// Starts a PDF.js load when the active tab's id, working copy, revision or
// password change, and refreshes the page elements when those or the tool
// change. Checks are deferred to a microtask so that updates made in one
// synchronous run (an edit's revision and the new password after protecting)
// start a single load that already sees all of them.
import { elementsKeyOf, type PageElementsRefresher } from './pageElements';
import { loadKeyOf, type ActiveDocumentLoader } from './pdfLoader';
import { activeTabOf } from './tabs';
import type { WorkspaceCore } from './workspaceStore';

export function watchActiveDocument(
  core: WorkspaceCore,
  loader: Pick<ActiveDocumentLoader, 'load'>,
  refresher: Pick<PageElementsRefresher, 'refresh'>,
): () => void {
  // null: nothing checked yet, so the first check always runs both.
  let lastLoadKey: string | null = null;
  let lastElementsKey: string | null = null;
  let scheduled = false;
  let stopped = false;

  const check = () => {
    scheduled = false;
    if (stopped) return;
    const state = core.getState();
    const loadKey = loadKeyOf(activeTabOf(state));
    if (loadKey !== lastLoadKey) {
      lastLoadKey = loadKey;
      void loader.load();
    }
    const elementsKey = elementsKeyOf(state);
    if (elementsKey !== lastElementsKey) {
      lastElementsKey = elementsKey;
      void refresher.refresh();
    }
  };

  const schedule = () => {
    if (scheduled) return;
    scheduled = true;
    queueMicrotask(check);
  };

  const unsubscribe = core.subscribe(schedule);
  schedule();
  return () => {
    stopped = true;
    unsubscribe();
  };
}
