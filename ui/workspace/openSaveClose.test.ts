import { beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost, hostModuleOf } from './testing/fakeHost';

let host: FakeHost;
vi.mock('../protocol/host', async (importOriginal) => hostModuleOf(() => host, await importOriginal()));

const { createWorkspaceStore } = await import('./workspaceStore');
const { initialWorkspaceState } = await import('./tabs');
const { beginLaunchOpenings, newDocumentTab, openDocument, openFiles, pdfPathsOf, startUp } =
  await import('./openDocument');
const {
  closeTab,
  saveDocument,
  saveDocumentAs,
  warnBeforeUnload,
  windowCloseQuestion,
  RUNNING_OPERATION_WARNING,
  UNSAVED_WINDOW_WARNING,
} = await import('./saveClose');
const { runEdit } = await import('./editPipeline');

type Core = ReturnType<typeof createWorkspaceStore>;
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

function newCore(): Core {
  return createWorkspaceStore(initialWorkspaceState());
}

beforeEach(() => {
  host = new FakeHost();
  host.engine = (action, payload, fake) => {
    if (action === 'info') {
      const content = fake.files.get(payload.path as string) ?? '';
      // Like the engine, the message names the document by the name the request gives.
      const name = String(payload.display_name);
      if (content.startsWith('roto')) throw new Error(`El archivo ${name} no es un PDF válido o está dañado.`);
      return { pages: 4, size_bytes: 0, needs_pass: content.startsWith('cifrado') };
    }
    fake.files.set(payload.path as string, `${fake.files.get(payload.path as string)}+${action}`);
    return {};
  };
  host.files.set('/docs/a.pdf', 'AAAA');
  host.files.set('/docs/b.pdf', 'BB');
});

describe('opening', () => {
  it('builds an active tab on a private working copy and returns to the pan tool', async () => {
    const core = newCore();
    core.setState((s) => ({ ...s, activeTool: 'highlight' }));
    expect(await openDocument(core, '/docs/a.pdf')).toBe(true);
    const tab = core.activeTab()!;
    expect(tab).toMatchObject({
      name: 'a.pdf',
      originalPath: '/docs/a.pdf',
      sizeBytes: 4,
      pageCount: 4,
      currentPage: 1,
      zoom: 1,
      fitMode: 'width',
      dirty: false,
      revision: 1,
      undoStack: [],
      redoStack: [],
    });
    expect(tab.password).toBeUndefined();
    expect(tab.workPath).not.toBe('/docs/a.pdf');
    expect(host.engineCalls[0]).toEqual({ action: 'info', payload: { path: tab.workPath, display_name: 'a.pdf' } });
    expect(core.getState().activeTool).toBe('pan');
    expect(core.getState().busyText).toBeNull();
  });

  it('a temporary file becomes the working copy itself, unsaved and without a file of its own', async () => {
    const core = newCore();
    host.files.set('/tmp/zavro-pdf-work/unido_1.pdf', 'MERGED');
    await openDocument(core, '/tmp/zavro-pdf-work/unido_1.pdf', {
      name: 'Documento_Unido.pdf',
      dirty: true,
      temporary: true,
    });
    expect(core.activeTab()).toMatchObject({
      name: 'Documento_Unido.pdf',
      originalPath: null,
      workPath: '/tmp/zavro-pdf-work/unido_1.pdf',
      sizeBytes: 6,
      dirty: true,
    });
    expect(host.commands).not.toContain('create_working_copy');
  });

  it('a protected file opens as a tab with an empty prompt', async () => {
    const core = newCore();
    host.files.set('/docs/c.pdf', 'cifrado');
    await openDocument(core, '/docs/c.pdf');
    const tab = core.activeTab()!;
    expect(core.getState().passwordPrompt).toEqual({ tabId: tab.id, password: '', error: '' });
  });

  it('an unreadable file gives the message, no tab, and its working copy is deleted', async () => {
    const core = newCore();
    host.files.set('/docs/roto.pdf', 'roto');
    expect(await openDocument(core, '/docs/roto.pdf')).toBe(false);
    await flush();
    expect(core.getState().tabs).toEqual([]);
    expect(core.getState().toast).toEqual({
      text: 'No se pudo abrir el PDF: El archivo roto.pdf no es un PDF válido o está dañado.',
      kind: 'err',
    });
    expect([...host.files.keys()].filter((p) => p.includes('zavro-pdf-work'))).toEqual([]);

    await openDocument(core, '/docs/missing.pdf');
    expect(core.getState().toast?.text).toBe('No se pudo abrir el PDF: El archivo no existe: /docs/missing.pdf');
    expect(core.getState().busyText).toBeNull();
  });

  it('opens the chosen files in turn, so the last one ends up active', async () => {
    const core = newCore();
    host.pickedPdfs = ['/docs/a.pdf', '/docs/b.pdf'];
    await openFiles(core);
    expect(core.getState().tabs.map((t) => t.name)).toEqual(['a.pdf', 'b.pdf']);
    expect(core.activeTab()!.name).toBe('b.pdf');

    host.pickedPdfs = [];
    await openFiles(core);
    expect(core.getState().tabs).toHaveLength(2);
    expect(core.getState().toast).toBeNull();
  });

  it('start-up shows the window before asking for the launch files, and opens them all', async () => {
    const core = newCore();
    host.launchFiles = ['/docs/a.pdf', '/docs/b.pdf'];
    await startUp(core);
    expect(host.commands.slice(0, 2)).toEqual(['show_main_window', 'get_launch_openings']);
    expect(
      core
        .getState()
        .tabs.map((t) => t.name)
        .sort(),
    ).toEqual(['a.pdf', 'b.pdf']);
  });

  it('copies the launch files begun before the first frame, and a later start-up asks again', async () => {
    host.launchFiles = ['/docs/a.pdf'];
    void beginLaunchOpenings();
    await flush();
    // The copy is under way before the workspace exists or the window is shown.
    expect(host.commands).toEqual(['get_launch_openings', 'create_working_copy']);
    const core = newCore();
    await startUp(core);
    expect(host.commands.filter((c) => c === 'create_working_copy')).toHaveLength(1);
    expect(core.getState().tabs.map((t) => t.name)).toEqual(['a.pdf']);

    host.launchFiles = ['/docs/b.pdf'];
    const again = newCore();
    await startUp(again);
    expect(again.getState().tabs.map((t) => t.name)).toEqual(['b.pdf']);
  });

  it("takes the host's prepared copy and reading, and does what it could not", async () => {
    const copy = (name: string) => ({
      work_path: `/tmp/zavro-pdf-work/${name}`,
      original_path: `/docs/${name}`,
      name,
      size_bytes: 3,
    });
    const sizes = [{ width: 612, height: 792 }];
    host.files.set('/docs/c.pdf', 'PDF');
    host.files.set('/tmp/zavro-pdf-work/b.pdf', 'PDF');
    host.launchOpenings = [
      { path: '/docs/a.pdf', copy: copy('a.pdf'), info: { pages: 1, page_sizes: sizes, needs_pass: false } },
      { path: '/docs/b.pdf', copy: copy('b.pdf') },
      { path: '/docs/c.pdf' },
    ];
    host.engine = (action) => (action === 'info' ? { pages: 2, needs_pass: false } : {});
    const core = newCore();
    await startUp(core);
    const tabs = core.getState().tabs;
    expect(tabs.map((t) => [t.name, t.workPath.startsWith('/tmp/zavro-pdf-work/'), t.pageCount])).toEqual([
      ['a.pdf', true, 1],
      ['b.pdf', true, 2],
      ['c.pdf', true, 2],
    ]);
    expect(tabs[0].pageSizes).toEqual({ revision: 1, sizes });
    // Only the copy the host could not make is made, only the readings it could not make are run.
    expect(host.commands.filter((c) => c === 'create_working_copy')).toHaveLength(1);
    expect(host.engineCalls.filter((c) => c.action === 'info').map((c) => c.payload.path)).toEqual([
      '/tmp/zavro-pdf-work/b.pdf',
      tabs[2].workPath,
    ]);
  });

  it('an early copy that fails is reported once the workspace opens it, with no tab', async () => {
    host.launchFiles = ['/docs/gone.pdf'];
    void beginLaunchOpenings();
    await flush();
    const core = newCore();
    await startUp(core);
    expect(core.getState().tabs).toHaveLength(0);
    expect(core.getState().toast?.text).toBe('No se pudo abrir el PDF: El archivo no existe: /docs/gone.pdf');
  });

  it.each([
    [
      'one plausible size a page',
      [
        { width: 612, height: 792 },
        { width: 792, height: 612 },
      ],
      true,
    ],
    ['fewer sizes than pages', [{ width: 612, height: 792 }], false],
    [
      'a size that is no size',
      [
        { width: 612, height: 792 },
        { width: 0, height: 612 },
      ],
      false,
    ],
    ['no sizes at all', undefined, false],
  ])('a new tab keeps the engine’s page sizes of its first revision: %s', (_label, sizes, kept) => {
    const file = { workPath: '/tmp/w.pdf', originalPath: '/docs/a.pdf', name: 'a.pdf', sizeBytes: 10 };
    const tab = newDocumentTab(file, { pages: 2, size_bytes: 10, page_sizes: sizes }, false);
    expect(tab.pageSizes).toEqual(kept ? { revision: 1, sizes } : undefined);
  });

  it('keeps only dropped paths ending in .pdf in any letter case', () => {
    expect(pdfPathsOf(['/x/REPORT.PDF', '/x/notas.txt', '/x/b.Pdf', '/x/pdf', '/x/a.pdf.bak'])).toEqual([
      '/x/REPORT.PDF',
      '/x/b.Pdf',
    ]);
  });
});

describe('saving', () => {
  it('Save overwrites the opened file and clears the unsaved mark', async () => {
    const core = newCore();
    await openDocument(core, '/docs/a.pdf');
    await runEdit(core, 'x', 'rotate_pages', { pages: [1] });
    await saveDocument(core);
    expect(host.files.get('/docs/a.pdf')).toBe('AAAA+rotate_pages');
    expect(core.activeTab()).toMatchObject({ dirty: false, name: 'a.pdf', sizeBytes: 'AAAA+rotate_pages'.length });
    expect(core.activeTab()!.undoStack).toHaveLength(1); // undo reaches back past a save
    expect(core.getState().toast).toEqual({ text: 'Cambios guardados en a.pdf', kind: 'ok' });
  });

  it('Save of a document without a file asks like Save as, then binds the tab to the chosen file', async () => {
    const core = newCore();
    host.files.set('/tmp/zavro-pdf-work/unido_9.pdf', 'M');
    await openDocument(core, '/tmp/zavro-pdf-work/unido_9.pdf', {
      name: 'Documento_Unido.pdf',
      dirty: true,
      temporary: true,
    });
    host.savePath = '/docs/salida.pdf';
    await saveDocument(core);
    expect(host.commands).toContain('dialog_save:Documento_Unido.pdf');
    expect(core.activeTab()).toMatchObject({ originalPath: '/docs/salida.pdf', name: 'salida.pdf', dirty: false });
    expect(core.getState().toast?.text).toBe('Guardado en salida.pdf');

    host.savePath = null;
    host.commands = [];
    await saveDocument(core); // the next Save writes without asking
    expect(host.commands).toEqual(['save_working_copy']);
  });

  it('a cancelled Save as changes and shows nothing; a failed save leaves the tab unsaved', async () => {
    const core = newCore();
    await openDocument(core, '/docs/a.pdf');
    await runEdit(core, 'x', 'rotate_pages', { pages: [1] });
    const before = core.activeTab();
    host.savePath = null;
    await saveDocumentAs(core);
    expect(core.activeTab()).toBe(before);
    expect(core.getState().toast).toBeNull();

    host.failNext.set('save_working_copy', 'Error al guardar archivo: sin permiso (os error 13)');
    await saveDocument(core);
    expect(core.activeTab()).toBe(before);
    expect(core.getState().toast).toEqual({ text: 'Error al guardar archivo: sin permiso (os error 13)', kind: 'err' });
    expect(core.getState().busyText).toBeNull();
  });
});

describe('closing', () => {
  it('a dirty tab asks first; declining keeps it', async () => {
    const core = newCore();
    await openDocument(core, '/docs/a.pdf');
    await runEdit(core, 'x', 'rotate_pages', { pages: [1] });
    host.confirmAnswer = false;
    closeTab(core, core.activeTab()!.id);
    expect(host.confirmQuestions).toEqual(['"a.pdf" tiene cambios sin guardar. ¿Cerrar de todas formas?']);
    expect(core.getState().tabs).toHaveLength(1);
  });

  it('deletes the working copy and both stacks, never the user file', async () => {
    const core = newCore();
    await openDocument(core, '/docs/a.pdf');
    await runEdit(core, 'x', 'rotate_pages', { pages: [1] });
    await runEdit(core, 'x', 'rotate_pages', { pages: [1] });
    const { undoStack } = core.activeTab()!;
    const { redoStack } = core.activeTab()!;
    const tab = core.activeTab()!;
    closeTab(core, tab.id);
    await flush();
    expect(host.cleaned.slice(-3)).toEqual([tab.workPath, ...undoStack, ...redoStack]);
    expect(host.files.has('/docs/a.pdf')).toBe(true);
    expect([...host.files.keys()].filter((p) => p.includes('zavro-pdf-work'))).toEqual([]);
    expect(core.getState().activeTabId).toBeNull();
  });

  it('a clean tab closes without asking', async () => {
    const core = newCore();
    await openDocument(core, '/docs/a.pdf');
    closeTab(core, core.activeTab()!.id);
    expect(host.confirmQuestions).toEqual([]);
    expect(core.getState().tabs).toEqual([]);
  });

  it('the window asks before closing only while a tab has unsaved changes or an operation runs', async () => {
    const core = newCore();
    await openDocument(core, '/docs/a.pdf');
    const unloadEvent = () => {
      const event = { defaultPrevented: false, returnValue: '' as unknown };
      return Object.assign(event, { preventDefault: () => (event.defaultPrevented = true) });
    };
    const clean = unloadEvent();
    warnBeforeUnload(core.getState(), clean as unknown as BeforeUnloadEvent);
    expect(clean.defaultPrevented).toBe(false);
    expect(clean.returnValue).toBe('');
    expect(windowCloseQuestion(core.getState())).toBeNull();

    core.setBusy('Rotando…');
    expect(windowCloseQuestion(core.getState())).toBe(RUNNING_OPERATION_WARNING);
    core.setBusy(null);

    core.updateTab(core.activeTab()!.id, { dirty: true });
    const dirty = unloadEvent();
    warnBeforeUnload(core.getState(), dirty as unknown as BeforeUnloadEvent);
    expect(dirty.defaultPrevented).toBe(true);
    expect(dirty.returnValue).toBe(UNSAVED_WINDOW_WARNING);
    core.setBusy('Rotando…');
    expect(windowCloseQuestion(core.getState())).toBe(UNSAVED_WINDOW_WARNING);
  });
});
