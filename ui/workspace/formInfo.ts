// Whether the active document's shown revision has form fields, and whether
// it is an XFA form that cannot be filled in here: asked of the engine once
// per revision, after the pages are loaded, so the ribbon offers "Aplanar
// formulario" only for a form and the view can say why an XFA form stays
// blank.
import { runOnDocument, type EngineSender } from '../protocol/engine';
import type { DocumentTab, FormInfo } from '../model/types';
import { activeTabOf } from './tabs';
import type { WorkspaceCore } from './workspaceStore';

function keyOf(tab: DocumentTab | null): string | null {
  return tab ? `${tab.id}\n${tab.workPath}\n${tab.revision}\n${tab.password ?? ''}` : null;
}

export async function readFormInfo(send: EngineSender, tab: DocumentTab): Promise<FormInfo> {
  const result = await runOnDocument(send, tab, 'form_fields', {});
  const fields = Array.isArray(result.fields) ? result.fields : [];
  return { tabId: tab.id, revision: tab.revision, hasFields: fields.length > 0, xfaOnly: result.xfa_only === true };
}

/** Keeps `formInfo` in step with the active tab; returns the stop. */
export function watchFormInfo(core: WorkspaceCore, send: EngineSender): () => void {
  let asked: string | null = null;
  let stopped = false;
  const check = () => {
    const state = core.getState();
    const tab = activeTabOf(state);
    if (!tab || state.loadingPages || !state.pdfDoc) return;
    const key = keyOf(tab);
    if (key === asked) return;
    asked = key;
    if (state.formInfo) core.setState((s) => ({ ...s, formInfo: null }));
    readFormInfo(send, tab).then(
      (info) => {
        if (stopped || keyOf(core.activeTab()) !== key) return;
        core.setState((s) => ({ ...s, formInfo: info }));
      },
      () => {
        // A document the engine cannot read for this is still shown; it just offers no form tools.
      },
    );
  };
  const unsubscribe = core.subscribe(check);
  check();
  return () => {
    stopped = true;
    unsubscribe();
  };
}
