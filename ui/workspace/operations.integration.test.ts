// The operations over the real store, edit step and opening, with the host
// faked in memory: checks what a reload would see at every state change.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost, hostModuleOf } from './testing/fakeHost';
import type { WorkspaceState } from '../model/types';
import type { EnginePayload } from './testing/fakeHost';

let host: FakeHost;
vi.mock('../protocol/host', async (importOriginal) => hostModuleOf(() => host, await importOriginal()));

const { createWorkspaceStore } = await import('./workspaceStore');
const { initialWorkspaceState, activeTabOf } = await import('./tabs');
const { openDocument } = await import('./openDocument');
const { runEdit } = await import('./editPipeline');
const { createOperations } = await import('./operations');

type Core = ReturnType<typeof createWorkspaceStore>;

/** The same context the workspace builds, over the fake host. */
function operationsOver(core: Core) {
  return createOperations({
    host: {
      pickPdfFiles: async () => host.pickedPdfs,
      pickImageFiles: async () => host.pickedImages,
      pickWordSavePath: async () => null,
      pickTextSavePath: async () => null,
      pickFolder: async () => null,
      getNewTempPdfPath: async (prefix) => `/tmp/zavro-pdf-work/${prefix}_out.pdf`,
      callEngine: (action, payload) => host.callEngine(action, payload),
      writeTextFile: async () => undefined,
      confirm: (q) => host.askConfirm(q),
    },
    activeTab: core.activeTab,
    updateTab: (id, change) => {
      core.updateTab(id, change);
    },
    runEdit: (label, action, payload, onDone, options) => runEdit(core, label, action, payload, onDone, options),
    showToast: core.showToast,
    setBusy: core.setBusy,
    openDocument: (path, options) => openDocument(core, path, options),
    showExtractedText: () => undefined,
  });
}

/** A protection-aware engine: the file's content is "pw={password}|{body}". */
function engine(action: string, payload: EnginePayload, fake: FakeHost) {
  const path = payload.path as string;
  if (action === 'info') return { pages: 2, size_bytes: 0, needs_pass: false };
  if (action === 'merge_pdfs') {
    fake.files.set(payload.output_path as string, (payload.paths as string[]).join('+'));
    return { pages: 7 };
  }
  const body = (fake.files.get(path) ?? '').replace(/^pw=[^|]*\|/, '');
  if (action === 'encrypt_pdf') fake.files.set(path, `pw=${payload.user_password}|${body}`);
  if (action === 'decrypt_pdf') fake.files.set(path, body);
  return {};
}

let core: Core;
let seen: WorkspaceState[];

beforeEach(async () => {
  host = new FakeHost();
  host.engine = engine;
  host.files.set('/home/u/a.pdf', 'cuerpo');
  core = createWorkspaceStore(initialWorkspaceState());
  await openDocument(core, '/home/u/a.pdf');
  seen = [];
  core.subscribe(() => seen.push(core.getState()));
});

/** The passwords of every state the store went through at that revision. */
const passwordsAtRevision = (revision: number) =>
  seen
    .map((s) => activeTabOf(s))
    .filter((t) => t?.revision === revision)
    .map((t) => t?.password);

describe('protection through the real edit step', () => {
  it('no state ever shows the new revision with the old password, in either direction', async () => {
    const ops = operationsOver(core);
    await ops.dialogCallbacks.onEncrypt('clave');
    const atTwo = passwordsAtRevision(2);
    expect(atTwo.length).toBeGreaterThan(0);
    expect(atTwo.every((pw) => pw === 'clave')).toBe(true);
    expect(core.activeTab()?.password).toBe('clave');
    expect(host.files.get(core.activeTab()!.workPath)).toBe('pw=clave|cuerpo');

    seen = [];
    await ops.dialogCallbacks.onDecrypt('clave');
    const atThree = passwordsAtRevision(3);
    expect(atThree.length).toBeGreaterThan(0);
    expect(atThree.every((pw) => pw === undefined)).toBe(true);
    expect(core.activeTab() && 'password' in core.activeTab()!).toBe(false);
    expect(core.getState().busyText).toBeNull();
  });
});

describe('merging through the real opening', () => {
  it('opens the merged file as an active, unsaved tab without original path', async () => {
    host.pickedPdfs = ['/home/u/a.pdf', '/home/u/b.pdf', '/home/u/c.pdf'];
    await operationsOver(core).mergeFiles();
    const tab = core.activeTab()!;
    expect(tab).toMatchObject({
      name: 'Documento_Unido.pdf',
      originalPath: null,
      dirty: true,
      workPath: '/tmp/zavro-pdf-work/unido_out.pdf',
    });
    expect(core.getState().tabs).toHaveLength(2);
    expect(core.getState().toast).toEqual({ text: 'Se unieron 3 PDFs (7 páginas).', kind: 'ok' });
    expect(core.getState().busyText).toBeNull();
  });
});
