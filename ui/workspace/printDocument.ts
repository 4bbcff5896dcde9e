// Printing the active document: the system's print dialog over the tab's
// working copy — the document as it is now, unsaved changes included, with its
// password — then, while the host draws the pages, "Imprimiendo… página X de N"
// on the busy overlay with a "Cancelar" that stops the job. Closing the dialog
// without printing is no failure; a failure is a toast with the host's text.
//
// Usage: printActiveDocument(core) from Ctrl+P and the ribbon's "Imprimir".
import { cancelPrint, errorText, printDocument, subscribePrintProgress, type PrintRequest } from '../protocol/host';
import type { PrintProgressEvent, PrintResult } from '../protocol/protocol.gen';
import type { WorkspaceCore } from './workspaceStore';

/** The host calls printing uses; `defaultPrintHost` is the real one. */
export interface PrintHost {
  printDocument(request: PrintRequest): Promise<PrintResult>;
  cancelPrint(): Promise<boolean>;
  subscribePrintProgress(handler: (event: PrintProgressEvent) => void): () => void;
}

export const defaultPrintHost: PrintHost = { printDocument, cancelPrint, subscribePrintProgress };

export function printBusyText(page: number, total: number): string {
  return `Imprimiendo… página ${page} de ${total}`;
}

export function printedMessage(pages: number): string {
  return pages === 1 ? 'Se envió 1 página a la impresora.' : `Se enviaron ${pages} páginas a la impresora.`;
}

export async function printActiveDocument(core: WorkspaceCore, host: PrintHost = defaultPrintHost): Promise<void> {
  const tab = core.activeTab();
  if (!tab) return;
  // Held while the host reads it, so an undo from the keyboard cannot rewrite it mid-job.
  if (!core.claimWorkingCopy(tab.workPath)) return;
  const cancel = () => {
    host.cancelPrint().catch((error: unknown) => core.showToast(errorText(error), 'err'));
  };
  // Pages are drawn only once the user has chosen "Imprimir": the overlay comes up with the first.
  const unsubscribe = host.subscribePrintProgress(({ done, total }) =>
    core.setBusy(printBusyText(Math.min(done + 1, total), total), cancel),
  );
  try {
    const request: PrintRequest = {
      workPath: tab.workPath,
      displayName: tab.name,
      currentPage: tab.currentPage,
      ...(tab.password !== undefined ? { password: tab.password } : {}),
    };
    const result = await host.printDocument(request);
    if (result.printed) core.showToast(printedMessage(result.pages));
  } catch (error) {
    core.showToast(errorText(error), 'err');
  } finally {
    unsubscribe();
    core.setBusy(null);
    core.releaseWorkingCopy(tab.workPath);
  }
}
