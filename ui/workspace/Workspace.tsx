// The workspace: the one state owner of the interface. It builds every
// callback once over the store and hands values and callbacks to the views,
// the ribbon and the dialogs.
import { useMemo, useRef } from 'react';
import { createEditCallbacks } from './editCallbacks';
import { redoEdit, runEdit, undoEdit } from './editPipeline';
import { openDocument, openFiles } from './openDocument';
import { createOperations, defaultOperationHost } from './operations';
import { confirmPassword, typePassword } from './passwordPrompt';
import { PasswordPrompt } from './PasswordPrompt';
import { openPdfDocument } from './pdfjs';
import { closeTab, saveDocument, saveDocumentAs } from './saveClose';
import { useShortcuts } from './shortcuts';
import { activeTabOf } from './tabs';
import { useWorkspaceCore } from './useWorkspaceCore';
import type { WorkspaceCore } from './workspaceStore';

function useWorkspaceActions(core: WorkspaceCore, reload: () => void) {
  return useMemo(() => {
    const edits = createEditCallbacks(core);
    const operations = createOperations({
      host: defaultOperationHost,
      activeTab: core.activeTab,
      updateTab: (tabId, change) => {
        core.updateTab(tabId, change);
      },
      runEdit: (label, action, payload, onDone) => runEdit(core, label, action, payload, onDone),
      showToast: core.showToast,
      setBusy: core.setBusy,
      openDocument: (path, options) => openDocument(core, path, options),
      showExtractedText: (text) =>
        core.setState((state) => ({ ...state, extractedText: text, modal: 'extracted-text' })),
    });
    return {
      edits,
      operations,
      openFiles: () => openFiles(core),
      saveDocument: () => saveDocument(core),
      saveDocumentAs: () => saveDocumentAs(core),
      undoEdit: () => undoEdit(core),
      redoEdit: () => redoEdit(core),
      closeTab: (tabId: string) => closeTab(core, tabId),
      goToPage: (page: number) => core.goToPage(page),
      typePassword: (password: string) => core.setState((state) => typePassword(state, password)),
      confirmPassword: () => {
        let again = false;
        core.setState((state) => {
          const confirmed = confirmPassword(state);
          again = confirmed.again;
          return confirmed.state;
        });
        if (again) reload();
      },
      cancelPassword: () => {
        const prompt = core.getState().passwordPrompt;
        core.setState((state) => ({ ...state, passwordPrompt: null }));
        if (prompt) closeTab(core, prompt.tabId);
      },
      openSearch: () => {
        if (core.activeTab()) core.setState((state) => ({ ...state, searchOpen: true }));
      },
      escape: () => core.setState((state) => ({ ...state, searchOpen: false, activeTool: 'pan' })),
    };
  }, [core, reload]);
}

export function Workspace() {
  const { core, state, reload } = useWorkspaceCore(openPdfDocument);
  const reloadRef = useRef(reload);
  reloadRef.current = reload;
  const stableReload = useMemo(() => () => reloadRef.current(), []);
  const actions = useWorkspaceActions(core, stableReload);
  const activeTab = activeTabOf(state);

  useShortcuts(
    {
      openFiles: actions.openFiles,
      saveDocument: actions.saveDocument,
      undoEdit: actions.undoEdit,
      redoEdit: actions.redoEdit,
      openSearch: actions.openSearch,
      escape: actions.escape,
    },
    () => core.getState().busyText !== null,
  );

  return (
    <div className="flex h-full flex-col bg-[#1e1f22] text-gray-200">
      <main className="relative flex min-h-0 flex-1">
        {activeTab && state.loadingPages && <LoadingOverlay />}
      </main>
      {state.passwordPrompt && (
        <PasswordPrompt
          prompt={state.passwordPrompt}
          onChange={actions.typePassword}
          onConfirm={actions.confirmPassword}
          onCancel={actions.cancelPassword}
        />
      )}
    </div>
  );
}

/** Dims the main area while the document loads; takes no pointer input. */
function LoadingOverlay() {
  return (
    <div className="pointer-events-none absolute inset-0 z-20 flex items-center justify-center bg-black/40">
      <div className="rounded-lg bg-[#1f2125] px-4 py-3 text-sm text-gray-200 shadow-xl">
        Cargando páginas del PDF…
      </div>
    </div>
  );
}
