// Whether the active document's shown revision has form fields, and whether
// it is an XFA form that cannot be filled in here: asked of the engine once
// per revision, after its first page is drawn, so the ribbon offers "Aplanar
// formulario" only for a form and the view can say why an XFA form stays
// blank.
import { runOnDocument, type EngineSender } from '../protocol/engine';
import { afterViewPainted } from '../view/drawingPriority';
import type { DocumentTab, FormInfo } from '../model/types';
import { revisionKey, watchRevision } from './revisionWatch';
import type { WorkspaceCore } from './workspaceStore';

export async function readFormInfo(send: EngineSender, tab: DocumentTab): Promise<FormInfo> {
  const result = await runOnDocument(send, tab, 'form_fields', {});
  const fields = Array.isArray(result.fields) ? result.fields : [];
  return { tabId: tab.id, revision: tab.revision, hasFields: fields.length > 0, xfaOnly: result.xfa_only === true };
}

/**
 * Keeps `formInfo` in step with the active tab; returns the stop. The engine is
 * asked once the view has drawn the revision's first page, so its run does not
 * take the processor from the pages the reader waits for.
 */
export function watchFormInfo(
  core: WorkspaceCore,
  send: EngineSender,
  waitForView: (doc: object) => Promise<void> = afterViewPainted,
): () => void {
  return watchRevision<FormInfo>(
    core,
    {
      keyOf: (tab) => (tab ? revisionKey(tab) : null),
      read: (tab) => readFormInfo(send, tab),
      show: (info) => core.setState((s) => ({ ...s, formInfo: info })),
      fail: () => {
        // A document the engine cannot read for this is still shown; it just offers no form tools.
      },
      forget: () => {
        if (core.getState().formInfo) core.setState((s) => ({ ...s, formInfo: null }));
      },
    },
    waitForView,
  );
}
