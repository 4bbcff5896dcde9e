// Text recognition through the real edit step: the payload, the progress on the busy overlay,
// "Cancelar" stopping the engine with the document untouched, and the closing toasts.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost, hostModuleOf } from './testing/fakeHost';
import type { EngineProgressEvent } from '../protocol/protocol.gen';

let host: FakeHost;
vi.mock('../protocol/host', async (importOriginal) => hostModuleOf(() => host, await importOriginal()));

const { createWorkspaceStore } = await import('./workspaceStore');
const { initialWorkspaceState } = await import('./tabs');
const { openDocument } = await import('./openDocument');
const { runEdit } = await import('./editPipeline');
const { createOperations, defaultOperationHost } = await import('./operations');

type Core = ReturnType<typeof createWorkspaceStore>;

function setup() {
  const core: Core = createWorkspaceStore(initialWorkspaceState());
  let progress: ((event: EngineProgressEvent) => void) | null = null;
  const cancelEngine = vi.fn(async () => true);
  const operations = createOperations({
    host: {
      ...defaultOperationHost,
      cancelEngine,
      subscribeEngineProgress: (handler) => {
        progress = handler;
        return () => {
          progress = null;
        };
      },
    },
    activeTab: core.activeTab,
    updateTab: (id, change) => void core.updateTab(id, change),
    runEdit: (label, action, payload, onDone, options) => runEdit(core, label, action, payload, onDone, options),
    showToast: core.showToast,
    setBusy: core.setBusy,
    openDocument: async () => false,
    showExtractedText: () => {},
  });
  const report = (done: number, total: number, action = 'ocr_pages') => progress?.({ action, done, total });
  return { core, operations, cancelEngine, report, listening: () => progress !== null };
}

async function opened(core: Core) {
  host.files.set('/home/u/escaneo.pdf', 'v0');
  await openDocument(core, '/home/u/escaneo.pdf');
  core.updateTab(core.activeTab()!.id, { currentPage: 2 });
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeEach(() => {
  host = new FakeHost();
  host.engine = (action) => (action === 'info' ? { pages: 3, size_bytes: 2, needs_pass: false } : {});
});

describe('recognizeText', () => {
  it('shows the page being read with "Cancelar", which stops the engine and leaves the document as it was', async () => {
    const { core, operations, cancelEngine, report, listening } = setup();
    await opened(core);
    const before = core.activeTab()!;
    let fail!: (error: Error) => void;
    host.engine = (action) =>
      action === 'ocr_pages' ? new Promise((_, reject) => (fail = reject)) : { pages: 3, size_bytes: 2 };

    const running = operations.dialogCallbacks.onRecognizeText('spa+eng', false);
    await flush();
    expect(host.engineCalls.at(-1)).toEqual({
      action: 'ocr_pages',
      payload: { path: before.workPath, display_name: 'escaneo.pdf', languages: 'spa+eng', pages: null },
    });
    expect(core.getState().busyText).toBe('Reconociendo texto… página 1 de 3');
    report(1, 3);
    expect(core.getState().busyText).toBe('Reconociendo texto… página 2 de 3');
    report(3, 3, 'compress_pdf');
    expect(core.getState().busyText).toBe('Reconociendo texto… página 2 de 3');

    core.getState().busyCancel!();
    expect(cancelEngine).toHaveBeenCalledTimes(1);
    fail(Object.assign(new Error('Operación cancelada. El documento no ha cambiado.'), { code: 'cancelled' }));
    await running;

    const after = core.activeTab()!;
    expect(after).toMatchObject({ revision: before.revision, undoStack: [], dirty: false });
    expect(host.files.get(after.workPath)).toBe('v0');
    expect(host.snapshotFiles()).toEqual([]);
    expect(core.getState().toast).toEqual({ text: 'Operación cancelada. El documento no ha cambiado.', kind: 'err' });
    expect(core.getState().busyText).toBeNull();
    expect(core.getState().busyCancel).toBeNull();
    expect(listening()).toBe(false);
  });

  it('is one edit with undo and says how many pages got text, or that they had it already', async () => {
    const { core, operations } = setup();
    await opened(core);
    for (const [recognized, toast] of [
      [2, 'Texto reconocido en 2 página(s).'],
      [0, 'Las páginas ya tenían texto.'],
    ] as const) {
      host.engine = (action) =>
        action === 'ocr_pages' ? { recognized, skipped: 1, mean_confidence: 91, size_bytes: 9 } : {};
      const undoBefore = core.activeTab()!.undoStack.length;
      await operations.dialogCallbacks.onRecognizeText('spa', true);
      expect(host.engineCalls.at(-1)!.payload).toMatchObject({ languages: 'spa', pages: [2] });
      expect(core.getState().toast).toEqual({ text: toast, kind: 'ok' });
      expect(core.activeTab()!.undoStack.length).toBe(undoBefore + 1);
      expect(core.getState().busyCancel).toBeNull();
    }
  });
});
