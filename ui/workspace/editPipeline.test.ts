import { beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost, hostModuleOf } from './testing/fakeHost';
import type { PDFDocumentProxy } from '../model/types';

let host: FakeHost;
vi.mock('../protocol/host', async (importOriginal) => hostModuleOf(() => host, await importOriginal()));

const { createWorkspaceStore } = await import('./workspaceStore');
const { initialWorkspaceState } = await import('./tabs');
const { openDocument } = await import('./openDocument');
const { runEdit, undoEdit, redoEdit, HISTORY_LIMIT } = await import('./editPipeline');

type Core = ReturnType<typeof createWorkspaceStore>;
type WorkspaceState = ReturnType<Core['getState']>;

/** The engine appends "+{text}" (or "+{action}") to the working copy, like an edit would. */
function editingEngine(action: string, payload: Record<string, unknown>, fake: FakeHost) {
  if (action === 'info') return { pages: 3, size_bytes: 0, needs_pass: false };
  const path = payload.path as string;
  // Like the engine, the message names the document by the name the request gives.
  if (payload.text === 'fail')
    throw new Error(`No se pudo guardar el PDF ${String(payload.display_name)}: disco lleno`);
  fake.files.set(path, `${fake.files.get(path)}+${payload.text ?? action}`);
  return {};
}

/** A line of new text: the edit these tests repeat. */
const line = (text: string) => ({ page: 1, x: 0.1, y: 0.1, text, font_size: 12, color: '#111827' });

async function openedStore(): Promise<Core> {
  const core = createWorkspaceStore(initialWorkspaceState());
  host.files.set('/home/u/a.pdf', 'v0');
  await openDocument(core, '/home/u/a.pdf');
  return core;
}

const tab = (core: Core) => core.activeTab()!;
const content = (core: Core) => host.files.get(tab(core).workPath);
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeEach(() => {
  host = new FakeHost();
  host.engine = editingEngine;
});

describe('runEdit', () => {
  it('snapshots first, sends path and own keys, then marks the tab changed', async () => {
    const core = await openedStore();
    const before = tab(core);
    const labels: (string | null)[] = [];
    core.subscribe(() => labels.push(core.getState().busyText));
    await runEdit(core, 'Rotando página…', 'rotate_pages', { pages: [2], angle: 90 });

    const after = tab(core);
    expect(host.commands.slice(-3)).toEqual(['snapshot_working_copy', 'engine:rotate_pages', 'get_file_size']);
    expect(host.engineCalls.at(-1)!.payload).toEqual({
      path: before.workPath,
      display_name: 'a.pdf',
      pages: [2],
      angle: 90,
    });
    expect(after).toMatchObject({ dirty: true, revision: before.revision + 1, redoStack: [] });
    expect(after.sizeBytes).toBe('v0+rotate_pages'.length);
    expect(host.files.get(after.undoStack[0])).toBe('v0');
    expect(labels).toContain('Rotando página…');
    expect(core.getState().busyText).toBeNull();
  });

  it('uses the size of the result when present, and the password and overriding keys', async () => {
    const core = await openedStore();
    core.updateTab(tab(core).id, { password: 'abc' });
    host.engine = () => ({ size_bytes: 777 });
    await runEdit(core, 'x', 'decrypt_pdf', { password: 'typed' });
    expect(host.engineCalls.at(-1)!.payload).toEqual({
      path: tab(core).workPath,
      display_name: 'a.pdf',
      password: 'typed',
    });
    expect(host.commands).not.toContain('get_file_size');
    expect(tab(core).sizeBytes).toBe(777);
  });

  it('a failing step shows the message, changes nothing and deletes its snapshot', async () => {
    const core = await openedStore();
    await runEdit(core, 'x', 'add_text', line('A'));
    const before = tab(core);
    await runEdit(core, 'x', 'add_text', line('fail'));
    await flush();
    expect(core.getState().toast).toEqual({ text: 'No se pudo guardar el PDF a.pdf: disco lleno', kind: 'err' });
    expect(tab(core)).toBe(before);
    expect(host.snapshotFiles()).toEqual([...before.undoStack]);
    expect(core.getState().busyText).toBeNull();

    // Undo afterwards undoes the edit before the failed one.
    await undoEdit(core);
    expect(content(core)).toBe('v0');
  });

  it('a snapshot failure shows the host message and sends nothing to the engine', async () => {
    const core = await openedStore();
    host.failNext.set('snapshot_working_copy', 'Error creando respaldo undo: disco lleno (os error 28)');
    await runEdit(core, 'x', 'add_text', line('A'));
    expect(host.engineCalls.map((c) => c.action)).toEqual(['info']);
    expect(core.getState().toast?.kind).toBe('err');
    expect(tab(core).revision).toBe(1);
  });

  it('refuses a second step on the same working copy while one runs', async () => {
    const core = await openedStore();
    let release!: () => void;
    host.engine = async (action, payload, fake) => {
      if (payload.text === 'S') await new Promise<void>((r) => (release = r));
      return editingEngine(action, payload, fake);
    };
    const first = runEdit(core, 'x', 'add_text', line('S'));
    await flush();
    await runEdit(core, 'x', 'add_text', line('T'));
    await undoEdit(core);
    release();
    await first;
    expect(content(core)).toBe('v0+S');
    expect(tab(core).undoStack).toHaveLength(1);
  });

  it('writes extra tab fields in the same update as the new revision', async () => {
    const core = await openedStore();
    const seen: { revision: number; password?: string }[] = [];
    core.subscribe(() => seen.push({ revision: tab(core).revision, password: tab(core).password }));
    await runEdit(core, 'x', 'encrypt_pdf', { user_password: 'nueva' }, undefined, {
      tabChange: () => ({ password: 'nueva' }),
    });
    expect(seen.find((s) => s.revision === 2)?.password).toBe('nueva');
  });

  it('a failing follow-up keeps the edit and reports its message', async () => {
    const core = await openedStore();
    await runEdit(core, 'x', 'add_text', line('A'), () => {
      throw new Error('No se pudo leer a.pdf');
    });
    expect(content(core)).toBe('v0+A');
    expect(tab(core)).toMatchObject({ dirty: true, revision: 2 });
    expect(tab(core).undoStack).toHaveLength(1);
    expect(core.getState().toast).toEqual({ text: 'No se pudo leer a.pdf', kind: 'err' });
    expect(core.getState().busyText).toBeNull();
  });

  it('marks the points in time of an edit, and none of an undo', async () => {
    const core = await openedStore();
    performance.clearMarks();
    await runEdit(core, 'x', 'add_text', line('A'));
    const names = () => performance.getEntriesByType('mark').map((m) => m.name);
    expect(names()).toEqual(['zavro:edit-start', 'zavro:edit-snapshot-done', 'zavro:edit-engine-done']);
    await undoEdit(core);
    expect(names()).toHaveLength(3);
  });
});

describe('undo and redo', () => {
  it('keep fifteen entries over both stacks and delete every snapshot that leaves them', async () => {
    const core = await openedStore();
    for (let i = 1; i <= HISTORY_LIMIT + 1; i += 1) await runEdit(core, 'x', 'add_text', line(String(i)));
    await flush();
    expect(tab(core).undoStack).toHaveLength(HISTORY_LIMIT);
    expect(host.snapshotFiles().sort()).toEqual([...tab(core).undoStack].sort());

    for (let i = 0; i < HISTORY_LIMIT; i += 1) await undoEdit(core);
    await flush();
    // The state before the first edit is out of reach; the one after it is not.
    expect(content(core)).toBe('v0+1');
    expect(tab(core).undoStack).toEqual([]);
    expect(tab(core).redoStack).toHaveLength(HISTORY_LIMIT);
    expect(host.snapshotFiles().sort()).toEqual([...tab(core).redoStack].sort());

    const commandsBefore = host.commands.length;
    await undoEdit(core); // empty stack: nothing at all
    expect(host.commands.length).toBe(commandsBefore);
  });

  it('undo then redo gives back the content, and both leave the tab unsaved', async () => {
    const core = await openedStore();
    await runEdit(core, 'x', 'add_text', line('A'));
    core.updateTab(tab(core).id, { dirty: false });
    await undoEdit(core);
    expect(content(core)).toBe('v0');
    expect(tab(core)).toMatchObject({ dirty: true, revision: 3 });
    await redoEdit(core);
    expect(content(core)).toBe('v0+A');
    expect(tab(core)).toMatchObject({ dirty: true, revision: 4, redoStack: [] });
    expect(tab(core).undoStack).toHaveLength(1);
  });

  it('a new edit after undo empties the redo stack and deletes its files', async () => {
    const core = await openedStore();
    await runEdit(core, 'x', 'add_text', line('A'));
    await runEdit(core, 'x', 'add_text', line('B'));
    await undoEdit(core);
    const redoFile = tab(core).redoStack[0];
    await runEdit(core, 'x', 'add_text', line('C'));
    await flush();
    expect(tab(core).redoStack).toEqual([]);
    expect(host.files.has(redoFile)).toBe(false);
    expect(content(core)).toBe('v0+A+C');
  });

  it('a failed restore leaves the tab and both stacks as they were', async () => {
    const core = await openedStore();
    await runEdit(core, 'x', 'add_text', line('A'));
    const before = tab(core);
    host.failNext.set('restore_snapshot', 'Error restaurando versión anterior: sin permiso (os error 13)');
    await undoEdit(core);
    await flush();
    expect(tab(core)).toBe(before);
    expect(core.getState().toast).toEqual({
      text: 'Error restaurando versión anterior: sin permiso (os error 13)',
      kind: 'err',
    });
    expect(host.snapshotFiles()).toEqual([...before.undoStack]);
  });
});

describe('a rotation shown from the revision already loaded', () => {
  /** A shown document whose pages all stand upright. */
  const shownDocument = () => {
    const page = { rotate: 0, getViewport: ({ rotation = 0 }: { rotation?: number }) => ({ rotation }) };
    return { numPages: 3, getPage: () => Promise.resolve(page) } as unknown as PDFDocumentProxy;
  };
  const shownRotation = async (core: Core, n: number) => (await core.getState().pdfDoc!.getPage(n)).rotate;

  it('turns the rotated pages of the shown document in the update that brings the new revision', async () => {
    const core = await openedStore();
    const shown = shownDocument();
    core.setState((s) => ({ ...s, pdfDoc: shown }));
    const seen: Array<[number, boolean]> = [];
    core.subscribe(() => seen.push([tab(core).revision, core.getState().pdfDoc === shown]));
    await runEdit(core, 'Rotando página…', 'rotate_pages', { pages: [2], angle: 90 });
    // No state shows the new revision with the pages still upright.
    expect(seen.filter(([revision, upright]) => revision === 2 && upright)).toEqual([]);
    expect(await shownRotation(core, 2)).toBe(90);
    expect(await shownRotation(core, 1)).toBe(0);
  });

  it.each([
    ['another revision is still being read', (s: WorkspaceState) => ({ ...s, loadingPages: true })],
    ['another tab is active', (s: WorkspaceState) => ({ ...s, activeTabId: 'other' })],
  ])('leaves the shown document alone while %s', async (_label, change) => {
    const core = await openedStore();
    const shown = shownDocument();
    core.setState((s) => change({ ...s, pdfDoc: shown }));
    const tabId = core.getState().tabs[0].id;
    core.setState((s) => ({ ...s, activeTabId: s.activeTabId === 'other' ? s.activeTabId : tabId }));
    await runEdit(core, 'Rotando página…', 'rotate_pages', { pages: [2], angle: 90 });
    expect(core.getState().pdfDoc).toBe(shown);
  });

  it('shows nothing turned when the engine fails, nor for other edits', async () => {
    const core = await openedStore();
    const shown = shownDocument();
    core.setState((s) => ({ ...s, pdfDoc: shown }));
    host.engine = () => {
      throw new Error('No se pudieron rotar las páginas');
    };
    await runEdit(core, 'Rotando página…', 'rotate_pages', { pages: [2], angle: 90 });
    expect(core.getState().pdfDoc).toBe(shown);
    host.engine = editingEngine;
    await runEdit(core, 'Insertando texto…', 'add_text', line('hola'));
    expect(core.getState().pdfDoc).toBe(shown);
  });
});
