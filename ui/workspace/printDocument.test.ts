// Printing the active document through the host's print dialog: what is sent, the progress and
// "Cancelar" on the busy overlay, and how each ending is told to the user.
import { beforeEach, describe, expect, it } from 'vitest';
import { FakeHost, hostModuleOf } from './testing/fakeHost';
import type { PrintResult } from '../protocol/protocol.gen';
import { vi } from 'vitest';

let host: FakeHost;
vi.mock('../protocol/host', async (importOriginal) => hostModuleOf(() => host, await importOriginal()));

const { createWorkspaceStore } = await import('./workspaceStore');
const { initialWorkspaceState } = await import('./tabs');
const { openDocument } = await import('./openDocument');
const { printActiveDocument } = await import('./printDocument');

type Core = ReturnType<typeof createWorkspaceStore>;

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

async function opened(): Promise<Core> {
  const core = createWorkspaceStore(initialWorkspaceState());
  host.files.set('/home/u/informe.pdf', 'v0');
  await openDocument(core, '/home/u/informe.pdf');
  core.updateTab(core.activeTab()!.id, { currentPage: 3 });
  return core;
}

/** A print the test ends by hand: resolve(result) or fail(message, code). */
function heldPrint() {
  let settle!: { resolve: (r: PrintResult) => void; reject: (e: unknown) => void };
  host.print = () => new Promise<PrintResult>((resolve, reject) => (settle = { resolve, reject }));
  return {
    resolve: (result: PrintResult) => settle.resolve(result),
    fail: (message: string, code: string) => settle.reject(Object.assign(new Error(message), { code })),
  };
}

beforeEach(() => {
  host = new FakeHost();
  host.engine = (action) => (action === 'info' ? { pages: 5, size_bytes: 2, needs_pass: false } : {});
});

describe('printActiveDocument', () => {
  it('sends the working copy, its name and the current page; the dialog closed without printing is silent', async () => {
    const core = await opened();
    const tab = core.activeTab()!;
    await printActiveDocument(core);
    expect(host.printCalls).toEqual([
      { workPath: tab.workPath, displayName: 'informe.pdf', currentPage: 3, content: 'v0' },
    ]);
    expect(core.getState().toast).toBeNull();
    expect(core.getState().busyText).toBeNull();
    expect(host.files.get('/home/u/informe.pdf')).toBe('v0');
  });

  it('sends the password of a protected document', async () => {
    const core = await opened();
    core.updateTab(core.activeTab()!.id, { password: 'clave' });
    await printActiveDocument(core);
    expect(host.printCalls[0].password).toBe('clave');
  });

  it('shows the page being drawn with "Cancelar", holds the working copy meanwhile, and tells how it ended', async () => {
    const core = await opened();
    const { workPath } = core.activeTab()!;
    const job = heldPrint();
    const running = printActiveDocument(core);
    await flush();
    // The dialog is open: nothing is drawn yet, so no overlay.
    expect(core.getState().busyText).toBeNull();
    expect(core.claimWorkingCopy(workPath)).toBe(false);

    host.reportPrintProgress(0, 3);
    expect(core.getState().busyText).toBe('Imprimiendo… página 1 de 3');
    host.reportPrintProgress(2, 3);
    expect(core.getState().busyText).toBe('Imprimiendo… página 3 de 3');
    host.reportPrintProgress(3, 3);
    expect(core.getState().busyText).toBe('Imprimiendo… página 3 de 3');

    core.getState().busyCancel?.();
    expect(host.printCancels).toBe(1);
    job.fail('Impresión cancelada.', 'cancelled');
    await running;

    expect(core.getState().toast).toEqual({ text: 'Impresión cancelada.', kind: 'err' });
    expect(core.getState().busyText).toBeNull();
    expect(host.printListening).toBe(false);
    expect(core.claimWorkingCopy(workPath)).toBe(true);
  });

  it.each([
    [
      { printed: true, pages: 1 },
      { text: 'Se envió 1 página a la impresora.', kind: 'ok' },
    ],
    [
      { printed: true, pages: 12 },
      { text: 'Se enviaron 12 páginas a la impresora.', kind: 'ok' },
    ],
    [{ printed: false, pages: 0 }, null],
  ])('a job that ends with %j shows %j', async (result, toast) => {
    const core = await opened();
    host.print = () => result;
    await printActiveDocument(core);
    expect(core.getState().toast).toEqual(toast);
  });

  it('shows a failure as the host words it and leaves the document as it was', async () => {
    const core = await opened();
    const before = core.activeTab();
    const job = heldPrint();
    const running = printActiveDocument(core);
    await flush();
    job.fail('No se pudo imprimir el documento: la impresora no está conectada.', 'io_error');
    await running;
    expect(core.getState().toast).toEqual({
      text: 'No se pudo imprimir el documento: la impresora no está conectada.',
      kind: 'err',
    });
    expect(core.activeTab()).toEqual(before);
    expect(host.commands.filter((c) => c.startsWith('engine:') && c !== 'engine:info')).toEqual([]);
  });

  it('prints nothing without a document, or while another step holds the working copy', async () => {
    await printActiveDocument(createWorkspaceStore(initialWorkspaceState()));
    const core = await opened();
    const job = heldPrint();
    const first = printActiveDocument(core);
    await flush();
    await printActiveDocument(core); // a second Ctrl+P while the first job runs
    job.resolve({ printed: true, pages: 5 });
    await first;
    expect(host.printCalls).toHaveLength(1);
  });
});
