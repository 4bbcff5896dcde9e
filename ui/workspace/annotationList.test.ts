import { beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost, hostModuleOf, type EnginePayload } from './testing/fakeHost';
import { annotationOf } from './testing/annotations';
import type { PDFDocumentProxy } from '../model/types';

let host: FakeHost;
vi.mock('../protocol/host', async (importOriginal) => hostModuleOf(() => host, await importOriginal()));

const hostModule = await import('../protocol/host');
const { createWorkspaceStore } = await import('./workspaceStore');
const { initialWorkspaceState } = await import('./tabs');
const { openDocument } = await import('./openDocument');
const { runEdit } = await import('./editPipeline');
const { currentAnnotations, shownAnnotations, watchAnnotations } = await import('./annotationList');

type Core = ReturnType<typeof createWorkspaceStore>;

/** One note per edit made; a document whose content says "roto" cannot be read. */
function annotatingEngine(action: string, payload: EnginePayload, fake: FakeHost) {
  const path = payload.path as string;
  const content = fake.files.get(path) ?? '';
  if (action === 'info') return { pages: 2, size_bytes: 0, needs_pass: false };
  if (action === 'annotations') {
    if (content.includes('roto')) throw Object.assign(new Error('El archivo está dañado.'), { code: 'damaged' });
    const edits = content.split('+').length - 1;
    return { annotations: Array.from({ length: edits }, (_, i) => annotationOf({ id: `n${i + 1}` })) };
  }
  fake.files.set(path, `${content}+${action}`);
  return { size_bytes: 10 };
}

const settle = async () => {
  for (let i = 0; i < 3; i += 1) await new Promise((resolve) => setTimeout(resolve, 0));
};

let viewDrawn: () => void = () => undefined;

async function watched(content: string): Promise<Core> {
  const core = createWorkspaceStore(initialWorkspaceState());
  host.files.set('/home/u/acta.pdf', content);
  await openDocument(core, '/home/u/acta.pdf');
  core.setState((s) => ({ ...s, pdfDoc: {} as PDFDocumentProxy }));
  // The engine is asked only once the view has drawn the revision's first page.
  watchAnnotations(core, hostModule.callEngine, () => new Promise((resolve) => (viewDrawn = resolve)));
  await settle();
  return core;
}

const asked = () => host.engineCalls.filter((c) => c.action === 'annotations');

beforeEach(() => {
  host = new FakeHost();
  host.engine = annotatingEngine;
});

describe('the annotations of the shown revision', () => {
  it('are read once the first page is drawn, once per revision, every page at a time', async () => {
    const core = await watched('acta');
    expect(asked()).toHaveLength(0);
    expect(shownAnnotations(core.getState())).toBeNull();
    viewDrawn();
    await settle();
    expect(asked().map((c) => c.payload.pages)).toEqual([null]);
    expect(currentAnnotations(core.getState())).toEqual([]);

    await runEdit(core, 'Rotando…', 'rotate_pages', { pages: [1] });
    await settle();
    // The new revision is being read: the panel keeps the list before it, the pages select nothing.
    expect(shownAnnotations(core.getState())?.annotations).toEqual([]);
    expect(currentAnnotations(core.getState())).toBeNull();
    viewDrawn();
    await settle();
    expect(asked()).toHaveLength(2);
    expect(currentAnnotations(core.getState())?.map((a) => a.id)).toEqual(['n1']);
  });

  it('say why when the engine cannot read them, and offer nothing to select', async () => {
    const core = await watched('roto');
    viewDrawn();
    await settle();
    expect(shownAnnotations(core.getState())).toMatchObject({ annotations: [], error: 'El archivo está dañado.' });
    expect(currentAnnotations(core.getState())).toBeNull();
  });

  it("are not another tab's", async () => {
    const core = await watched('acta+uno');
    viewDrawn();
    await settle();
    expect(shownAnnotations(core.getState())?.annotations).toHaveLength(1);
    core.setState((s) => ({ ...s, activeTabId: 'otra' }));
    expect(shownAnnotations(core.getState())).toBeNull();
    expect(currentAnnotations(core.getState())).toBeNull();
  });
});
