// Writing the user's file (Save, Save as) and closing tabs.
import { fileNameOf } from '../model/format';
import { askConfirm, discardTempFiles, errorText, pickPdfSavePath, saveWorkingCopy } from '../protocol/host';
import { formTextBeingTyped } from '../view/formLayer';
import { commitTypedFormValues } from './formEntry';
import { hasUnsavedTabs, removeTabIn, tempFilesOf } from './tabs';
import type { WorkspaceState } from '../model/types';
import type { WorkspaceCore } from './workspaceStore';

export const UNSAVED_WINDOW_WARNING = 'Hay documentos con cambios sin guardar. ¿Cerrar de todas formas?';

export function closeTabQuestion(name: string): string {
  return `"${name}" tiene cambios sin guardar. ¿Cerrar de todas formas?`;
}

/** Save as: asks for a file, proposing the tab's name. Never rejects. */
export async function saveDocumentAs(core: WorkspaceCore): Promise<void> {
  await commitTypedFormValues();
  const tab = core.activeTab();
  if (!tab) return;
  let destination: string | null;
  try {
    destination = await pickPdfSavePath(tab.name);
  } catch (error) {
    core.showToast(errorText(error), 'err');
    return;
  }
  if (!destination) return;
  if (!core.claimWorkingCopy(tab.workPath)) return;
  core.setBusy('Guardando PDF…');
  try {
    const size = await saveWorkingCopy(tab.workPath, destination);
    const name = fileNameOf(destination);
    core.updateTab(tab.id, { originalPath: destination, name, sizeBytes: size, dirty: false });
    core.showToast(`Guardado en ${name}`);
  } catch (error) {
    core.showToast(errorText(error), 'err');
  } finally {
    core.releaseWorkingCopy(tab.workPath);
    core.setBusy(null);
  }
}

/** Save: overwrites the tab's own file, or asks like Save as when it has none. */
export async function saveDocument(core: WorkspaceCore): Promise<void> {
  // A value still being typed into a form field is saved with the rest.
  await commitTypedFormValues();
  const tab = core.activeTab();
  if (!tab) return;
  if (!tab.originalPath) {
    await saveDocumentAs(core);
    return;
  }
  if (!core.claimWorkingCopy(tab.workPath)) return;
  core.setBusy('Guardando cambios…');
  try {
    const size = await saveWorkingCopy(tab.workPath, tab.originalPath);
    // Only what was written is saved: a revision made meanwhile stays unsaved.
    core.updateTab(tab.id, (current) =>
      current.revision === tab.revision ? { ...current, sizeBytes: size, dirty: false } : current,
    );
    core.showToast(`Cambios guardados en ${tab.name}`);
  } catch (error) {
    core.showToast(errorText(error), 'err');
  } finally {
    core.releaseWorkingCopy(tab.workPath);
    core.setBusy(null);
  }
}

/**
 * Closes a tab, asking first when it has unsaved changes. Its working copy
 * and the snapshots on its stacks are deleted in the background.
 */
export function closeTab(core: WorkspaceCore, tabId: string): void {
  const tab = core.getState().tabs.find((t) => t.id === tabId);
  if (!tab) return;
  if (tab.dirty && !askConfirm(closeTabQuestion(tab.name))) return;
  core.setState((state) => removeTabIn(state, tabId));
  discardTempFiles(tempFilesOf(tab));
}

export const RUNNING_OPERATION_WARNING = 'Hay una operación en curso. ¿Cerrar de todas formas?';

/**
 * What closing the window now would lose, as the question to ask: unsaved
 * tabs, or an operation still running (its result would be lost half-way).
 * Null when the window may close at once.
 */
export function windowCloseQuestion(state: WorkspaceState): string | null {
  if (hasUnsavedTabs(state) || formTextBeingTyped()) return UNSAVED_WINDOW_WARNING;
  if (state.busyText !== null) return RUNNING_OPERATION_WARNING;
  return null;
}

/** The page's beforeunload (a reload) asks the same question as closing the window. */
export function warnBeforeUnload(state: WorkspaceState, event: BeforeUnloadEvent): void {
  const question = windowCloseQuestion(state);
  if (question === null) return;
  event.preventDefault();
  event.returnValue = question;
}
