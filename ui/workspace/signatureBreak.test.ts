import { beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost, hostModuleOf, type EnginePayload } from './testing/fakeHost';

let host: FakeHost;
vi.mock('../protocol/host', async (importOriginal) => hostModuleOf(() => host, await importOriginal()));

const { createWorkspaceStore } = await import('./workspaceStore');
const { initialWorkspaceState } = await import('./tabs');
const { openDocument } = await import('./openDocument');
const { runEdit } = await import('./editPipeline');
const { BREAK_SIGNATURES_BUTTONS } = await import('./signatureBreak');

const REFUSAL = 'Comprimir reescribe todo el documento: 2 firmas digitales dejarían de ser válidas.';

/**
 * Like the engine on a signed document: a change that rewrites it whole is
 * refused, leaving the file alone, unless the request carries the agreement.
 */
function signedDocumentEngine(action: string, payload: EnginePayload, fake: FakeHost) {
  if (action === 'info') return { pages: 2, size_bytes: 0, needs_pass: false, signature_count: 2 };
  const path = payload.path as string;
  if (action === 'compress_pdf' && payload.break_signatures !== true)
    throw Object.assign(new Error(REFUSAL), { code: 'signatures_would_break' });
  fake.files.set(path, `${fake.files.get(path)}+${action}`);
  return {};
}

async function openedStore() {
  const core = createWorkspaceStore(initialWorkspaceState());
  host.files.set('/home/u/firmado.pdf', 'v0');
  await openDocument(core, '/home/u/firmado.pdf');
  return core;
}

const compressions = () => host.engineCalls.filter((c) => c.action === 'compress_pdf').map((c) => c.payload);
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeEach(() => {
  host = new FakeHost();
  host.engine = signedDocumentEngine;
});

describe('a change that would break the signatures', () => {
  it.each([
    ['"Cancelar"', 0],
    ['the question closed without an answer', null],
  ])('%s sends nothing more, reports nothing and changes nothing', async (_label, answer) => {
    const core = await openedStore();
    const before = core.activeTab()!;
    host.questionAnswer = answer;
    await runEdit(core, 'Comprimiendo PDF…', 'compress_pdf', { level: 'medium' });
    await flush();

    expect(host.questions).toEqual([
      { message: expect.stringContaining(REFUSAL), buttons: BREAK_SIGNATURES_BUTTONS, title: 'Firmas digitales' },
    ]);
    expect(BREAK_SIGNATURES_BUTTONS[0]).toBe('Cancelar');
    expect(compressions()).toHaveLength(1);
    expect(core.activeTab()).toBe(before);
    expect(host.files.get(before.workPath)).toBe('v0');
    expect(core.getState().toast).toBeNull();
    expect(host.snapshotFiles()).toEqual([]);
    expect(core.getState().busyText).toBeNull();
  });

  it('"Continuar de todos modos" sends the same request once more, with the agreement', async () => {
    const core = await openedStore();
    const before = core.activeTab()!;
    host.questionAnswer = 1;
    await runEdit(core, 'Comprimiendo PDF…', 'compress_pdf', { level: 'high' });

    const [first, again] = compressions();
    expect(compressions()).toHaveLength(2);
    expect(first).not.toHaveProperty('break_signatures');
    expect(again).toEqual({ ...first, break_signatures: true });
    expect(core.activeTab()).toMatchObject({ revision: before.revision + 1, dirty: true });
    expect(host.files.get(before.workPath)).toBe('v0+compress_pdf');
  });

  it('is not asked about for other failures, nor carried by the next change', async () => {
    const core = await openedStore();
    host.questionAnswer = 1;
    await runEdit(core, 'Comprimiendo PDF…', 'compress_pdf', { level: 'high' });
    await runEdit(core, 'Rotando página…', 'rotate_pages', { pages: [1], angle: 90 });
    expect(host.engineCalls.at(-1)!.payload).not.toHaveProperty('break_signatures');

    host.engine = () => {
      throw Object.assign(new Error('El disco está lleno.'), { code: 'no_space' });
    };
    await runEdit(core, 'Comprimiendo PDF…', 'compress_pdf', { level: 'low' });
    expect(host.questions).toHaveLength(1);
    expect(core.getState().toast).toEqual({ text: 'El disco está lleno.', kind: 'err' });
  });
});
