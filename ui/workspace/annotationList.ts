// The annotations of the active document's shown revision, asked of the
// engine once per revision (every edit, undo or redo makes a new one, so the
// list follows each change) after its first page is drawn, as the form
// fields are. The "Comentarios" panel lists them and the view selects them.
import { readAnnotations, type AnnotationInfo } from '../protocol/annotations';
import type { EngineSender } from '../protocol/engine';
import { errorText } from '../protocol/host';
import { afterViewPainted } from '../view/drawingPriority';
import type { AnnotationList, WorkspaceState } from '../model/types';
import { activeTabOf } from './tabs';
import { revisionKey, watchRevision } from './revisionWatch';
import type { WorkspaceCore } from './workspaceStore';

/**
 * The list for the active tab: that of its revision shown, or while that is
 * being read the one of its revision before, so the panel does not empty at
 * every edit. Null until the engine has answered once for the tab.
 */
export function shownAnnotations(state: WorkspaceState): AnnotationList | null {
  const tab = activeTabOf(state);
  const list = state.annotations;
  return tab && list && list.tabId === tab.id ? list : null;
}

/**
 * The annotations the pages can select: only those of the revision shown,
 * whose boxes are where the pages show them. Null while they are being read.
 */
export function currentAnnotations(state: WorkspaceState): readonly AnnotationInfo[] | null {
  const tab = activeTabOf(state);
  const list = shownAnnotations(state);
  return list && tab && list.revision === tab.revision && !list.error ? list.annotations : null;
}

/** Keeps `annotations` in step with the active tab; returns the stop. */
export function watchAnnotations(
  core: WorkspaceCore,
  send: EngineSender,
  waitForView: (doc: object) => Promise<void> = afterViewPainted,
): () => void {
  return watchRevision<AnnotationList>(
    core,
    {
      keyOf: (tab) => (tab ? revisionKey(tab) : null),
      read: async (tab) => ({ tabId: tab.id, revision: tab.revision, annotations: await readAnnotations(send, tab) }),
      show: (list) => core.setState((s) => ({ ...s, annotations: list })),
      fail: (tab, error) => {
        // A document whose annotations cannot be read is still shown; the panel says why it lists none.
        const failed: AnnotationList = {
          tabId: tab.id,
          revision: tab.revision,
          annotations: [],
          error: errorText(error),
        };
        core.setState((s) => ({ ...s, annotations: failed }));
      },
    },
    waitForView,
  );
}
