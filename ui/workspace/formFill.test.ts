import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost, hostModuleOf } from './testing/fakeHost';

let host: FakeHost;
vi.mock('../protocol/host', async (importOriginal) => hostModuleOf(() => host, await importOriginal()));

const { createWorkspaceStore } = await import('./workspaceStore');
const { initialWorkspaceState } = await import('./tabs');
const { openDocument } = await import('./openDocument');
const { runEdit, undoEdit } = await import('./editPipeline');
const { saveDocument } = await import('./saveClose');
const { queueFormFill } = await import('./formEntry');
const { watchFormInfo } = await import('./formInfo');
const { callEngine } = await import('../protocol/host');

type Core = ReturnType<typeof createWorkspaceStore>;
type FieldValue = { name: string; value: string };

/** The engine writes each change into the working copy's text, so order and undo show in it. */
function formEngine(action: string, payload: Record<string, unknown>, fake: FakeHost) {
  if (action === 'info') return { pages: 1, size_bytes: 0, needs_pass: false };
  if (action === 'form_fields') {
    const content = fake.files.get(payload.path as string) ?? '';
    if (content.includes('xfa')) return { fields: [], xfa_only: true };
    return { fields: [{ name: 'nombre', kind: 'text', value: '', read_only: false }], xfa_only: false };
  }
  const path = payload.path as string;
  const fields = (payload.fields as FieldValue[] | undefined) ?? [];
  const change = action === 'fill_form' ? fields.map((f) => `${f.name}=${f.value}`).join(',') : action;
  fake.files.set(path, `${fake.files.get(path)}+${change}`);
  return {};
}

async function openedStore(content = 'v0'): Promise<Core> {
  const core = createWorkspaceStore(initialWorkspaceState());
  host.files.set('/home/u/form.pdf', content);
  await openDocument(core, '/home/u/form.pdf');
  return core;
}

const tab = (core: Core) => core.activeTab()!;
const content = (core: Core) => host.files.get(tab(core).workPath);
const commitField = (core: Core, field: FieldValue) =>
  queueFormFill(() => runEdit(core, 'Rellenando formulario…', 'fill_form', { fields: [field] }));

/** A field of a page's form layer being typed into, committed when it is left (as the layer does). */
function typingField(core: Core, name: string, value: string): HTMLInputElement {
  const layer = document.createElement('div');
  layer.className = 'annotationLayer';
  const input = document.createElement('input');
  layer.append(input);
  document.body.append(layer);
  input.focus();
  input.value = value;
  input.addEventListener('blur', () => void commitField(core, { name, value: input.value }));
  return input;
}

beforeEach(() => {
  host = new FakeHost();
  host.engine = formEngine;
});

afterEach(() => {
  document.body.replaceChildren();
});

describe('filling in a form', () => {
  it('writes a left field as one edit that undo takes back', async () => {
    const core = await openedStore();
    const before = tab(core);
    await commitField(core, { name: 'persona.nombre', value: 'Ana Núñez' });

    expect(host.engineCalls.at(-1)).toEqual({
      action: 'fill_form',
      payload: {
        path: before.workPath,
        display_name: 'form.pdf',
        fields: [{ name: 'persona.nombre', value: 'Ana Núñez' }],
      },
    });
    expect(content(core)).toBe('v0+persona.nombre=Ana Núñez');
    expect(tab(core)).toMatchObject({ dirty: true, revision: before.revision + 1 });
    expect(tab(core).undoStack).toHaveLength(1);

    await undoEdit(core);
    expect(content(core)).toBe('v0');
  });

  it('fills left one after another land in that order', async () => {
    const core = await openedStore();
    await Promise.all([
      commitField(core, { name: 'a', value: '1' }),
      commitField(core, { name: 'b', value: 'Si' }),
      commitField(core, { name: 'c', value: 'Off' }),
    ]);
    expect(content(core)).toBe('v0+a=1+b=Si+c=Off');
    expect(tab(core).undoStack).toHaveLength(3);
  });

  it.each([
    // The fill lands first, the other change after it.
    [
      'another edit',
      (core: Core) => runEdit(core, 'Rotando página…', 'rotate_pages', { pages: [1] }),
      'v0+add_page_numbers+nombre=Luis+rotate_pages',
    ],
    // Undo takes back the fill, not the numbering before it.
    ['undo', (core: Core) => undoEdit(core), 'v0+add_page_numbers'],
  ])('a value still being typed is committed before %s', async (_name, step, after) => {
    const core = await openedStore();
    await runEdit(core, 'x', 'add_page_numbers', {});
    typingField(core, 'nombre', 'Luis');
    await step(core);
    const fills = host.engineCalls.filter((c) => c.action === 'fill_form');
    expect(fills.map((c) => c.payload.fields)).toEqual([[{ name: 'nombre', value: 'Luis' }]]);
    expect(document.activeElement).toBe(document.body);
    expect(content(core)).toBe(after);
  });

  it('a value still being typed is saved with the rest', async () => {
    const core = await openedStore();
    typingField(core, 'nombre', 'Eva');
    await saveDocument(core);
    const fill = host.commands.indexOf('engine:fill_form');
    expect(fill).toBeGreaterThan(-1);
    expect(host.commands.indexOf('save_working_copy')).toBeGreaterThan(fill);
    expect(host.files.get('/home/u/form.pdf')).toBe('v0+nombre=Eva');
    expect(tab(core).dirty).toBe(false);
  });
});

describe('form information', () => {
  it.each([
    ['a form', 'v0', { hasFields: true, xfaOnly: false }],
    ['an XFA form', 'xfa', { hasFields: false, xfaOnly: true }],
  ])('is asked once per shown revision of %s', async (_name, file, expected) => {
    const core = await openedStore(file);
    core.setState((s) => ({ ...s, pdfDoc: {} as never, loadingPages: false }));
    const stop = watchFormInfo(core, callEngine);
    await vi.waitFor(() => expect(core.getState().formInfo).toBeTruthy());
    expect(core.getState().formInfo).toEqual({ tabId: tab(core).id, revision: tab(core).revision, ...expected });

    // A new revision asks again; the old answer no longer stands for it.
    await runEdit(core, 'x', 'rotate_pages', { pages: [1] });
    await vi.waitFor(() => expect(core.getState().formInfo?.revision).toBe(tab(core).revision));
    expect(host.engineCalls.filter((c) => c.action === 'form_fields')).toHaveLength(2);
    stop();
  });

  it("waits for the new revision's pages and their first drawing before asking", async () => {
    const core = await openedStore();
    core.setState((s) => ({ ...s, pdfDoc: {} as never, loadingPages: false }));
    let drawn!: () => void;
    const newDoc = {};
    const stop = watchFormInfo(core, callEngine, (doc) =>
      doc === newDoc ? new Promise<void>((resolve) => (drawn = resolve)) : Promise.resolve(),
    );
    await vi.waitFor(() => expect(core.getState().formInfo).toBeTruthy());
    const asked = () => host.engineCalls.filter((c) => c.action === 'form_fields').length;
    // As the loader does: the revision's load starts in a microtask after the edit.
    const unsubscribe = core.subscribe(() =>
      queueMicrotask(() => {
        if (tab(core).revision === 2 && !core.getState().loadingPages && core.getState().pdfDoc !== newDoc)
          core.setState((s) => ({ ...s, loadingPages: true }));
      }),
    );
    await runEdit(core, 'x', 'rotate_pages', { pages: [1] });
    unsubscribe();
    await new Promise((resolve) => setTimeout(resolve, 5));
    expect(asked()).toBe(1);
    core.setState((s) => ({ ...s, pdfDoc: newDoc as never, loadingPages: false }));
    await new Promise((resolve) => setTimeout(resolve, 5));
    expect(asked()).toBe(1);
    drawn();
    await vi.waitFor(() => expect(core.getState().formInfo?.revision).toBe(2));
    expect(asked()).toBe(2);
    stop();
  });
});
