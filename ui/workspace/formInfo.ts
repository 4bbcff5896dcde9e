// Whether the active document's shown revision has form fields, and whether
// it is an XFA form that cannot be filled in here: asked of the engine once
// per revision, after its first page is drawn, so the ribbon offers "Aplanar
// formulario" only for a form and the view can say why an XFA form stays
// blank.
import { runOnDocument, type EngineSender } from '../protocol/engine';
import { afterViewPainted } from '../view/drawingPriority';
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
  let asked: string | null = null;
  let stopped = false;
  let scheduled = false;
  const check = () => {
    scheduled = false;
    if (stopped) return;
    const state = core.getState();
    const tab = activeTabOf(state);
    if (!tab || state.loadingPages || !state.pdfDoc) return;
    const key = keyOf(tab);
    if (key === asked) return;
    asked = key;
    if (state.formInfo) core.setState((s) => ({ ...s, formInfo: null }));
    const current = () => !stopped && keyOf(core.activeTab()) === key;
    void waitForView(state.pdfDoc)
      .then(() => (current() ? readFormInfo(send, tab) : null))
      .then(
        (info) => {
          if (info && current()) core.setState((s) => ({ ...s, formInfo: info }));
        },
        () => {
          // A document the engine cannot read for this is still shown; it just offers no form tools.
        },
      );
  };
  // A task later, not at once: a new revision's load starts in a microtask
  // (documentSync.ts), and until then the document shown is the previous one.
  const schedule = () => {
    if (scheduled) return;
    scheduled = true;
    setTimeout(check, 0);
  };
  const unsubscribe = core.subscribe(schedule);
  schedule();
  return () => {
    stopped = true;
    unsubscribe();
  };
}
