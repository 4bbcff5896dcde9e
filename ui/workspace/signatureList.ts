// The digital signatures of the active document's shown revision, asked of
// the engine once per revision (an edit, undo or redo, a signing: every step
// makes a new one) after its first page is drawn, as the form fields are. A
// document that held no signature when it was opened, and was not signed
// here, is not asked at all: most documents have none, and each question is
// an engine run.
import { runOnDocument, type EngineSender } from '../protocol/engine';
import { errorText } from '../protocol/host';
import { afterViewPainted } from '../view/drawingPriority';
import type { DocumentTab, SignatureList, WorkspaceState } from '../model/types';
import { activeTabOf } from './tabs';
import { revisionKey, watchRevision } from './revisionWatch';
import type { WorkspaceCore } from './workspaceStore';

function keyOf(tab: DocumentTab | null): string | null {
  return tab?.signed ? revisionKey(tab) : null;
}

export async function readSignatures(send: EngineSender, tab: DocumentTab): Promise<SignatureList> {
  const result = await runOnDocument(send, tab, 'signatures', {});
  const signatures = Array.isArray(result.signatures) ? result.signatures : [];
  return { tabId: tab.id, revision: tab.revision, signatures };
}

/**
 * The signatures to show for the active tab: those of its revision shown, or
 * while they are being read those of its revision before (as the outline
 * stays while a new revision loads: the bar over the pages must not come and
 * go at every edit). Null until the engine has answered once for the tab.
 */
export function shownSignatures(state: WorkspaceState): SignatureList | null {
  const tab = activeTabOf(state);
  const list = state.signatures;
  return tab?.signed && list && list.tabId === tab.id ? list : null;
}

/**
 * Reads the active tab's signatures again now (after the user changed which
 * roots are trusted) and shows them if the tab is still at that revision.
 * Rejects with the engine's failure.
 */
export async function refreshSignatures(core: WorkspaceCore, send: EngineSender): Promise<void> {
  const tab = core.activeTab();
  if (!tab?.signed) return;
  const key = keyOf(tab);
  const list = await readSignatures(send, tab);
  if (keyOf(core.activeTab()) === key) core.setState((s) => ({ ...s, signatures: list }));
}

/** Keeps `signatures` in step with the active tab; returns the stop. */
export function watchSignatures(
  core: WorkspaceCore,
  send: EngineSender,
  waitForView: (doc: object) => Promise<void> = afterViewPainted,
): () => void {
  return watchRevision<SignatureList>(
    core,
    {
      keyOf,
      read: (tab) => readSignatures(send, tab),
      show: (list) => core.setState((s) => ({ ...s, signatures: list })),
      fail: (tab, error) => {
        // Signatures the engine cannot read leave the document readable; the panel says why it lists none.
        const failed: SignatureList = {
          tabId: tab.id,
          revision: tab.revision,
          signatures: [],
          error: errorText(error),
        };
        core.setState((s) => ({ ...s, signatures: failed }));
      },
    },
    waitForView,
  );
}
