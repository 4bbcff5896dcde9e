import { beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost, hostModuleOf, type EnginePayload } from './testing/fakeHost';
import { signatureOf } from './testing/signatures';
import type { PDFDocumentProxy } from '../model/types';

let host: FakeHost;
vi.mock('../protocol/host', async (importOriginal) => hostModuleOf(() => host, await importOriginal()));

const hostModule = await import('../protocol/host');
const { createWorkspaceStore } = await import('./workspaceStore');
const { initialWorkspaceState } = await import('./tabs');
const { openDocument } = await import('./openDocument');
const { runEdit } = await import('./editPipeline');
const { shownSignatures, watchSignatures } = await import('./signatureList');
const { trustRoot, untrustRoot } = await import('./rootTrust');

type Core = ReturnType<typeof createWorkspaceStore>;

const PEM = '-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n';

/** One signature per edit made; its certificate counts as verified once its root is trusted. */
function signedEngine(action: string, payload: EnginePayload, fake: FakeHost) {
  const path = payload.path as string;
  const content = fake.files.get(path) ?? '';
  if (action === 'info')
    return { pages: 1, size_bytes: 0, needs_pass: false, signature_count: content === 'sin' ? 0 : 1 };
  if (action === 'signatures') {
    if (content.includes('roto')) throw Object.assign(new Error('El archivo está dañado.'), { code: 'damaged' });
    const trusted = [...fake.trustedRoots.values()].includes(PEM);
    const count = content.split('+').length;
    return {
      signatures: Array.from({ length: count }, (_, i) =>
        signatureOf({
          field: `Firma${i + 1}`,
          root_pem: PEM,
          certificate_trusted: trusted,
          root_trusted_by_user: trusted,
          root_fingerprint: trusted ? 'huella-1' : '',
          status: trusted ? 'valid' : 'untrusted',
        }),
      ),
    };
  }
  fake.files.set(path, `${content}+${action}`);
  return {};
}

async function watched(content: string): Promise<{ core: Core; stop: () => void }> {
  const core = createWorkspaceStore(initialWorkspaceState());
  host.files.set('/home/u/acta.pdf', content);
  await openDocument(core, '/home/u/acta.pdf');
  // The shown document: the watch waits for one, as for the form fields.
  core.setState((s) => ({ ...s, pdfDoc: {} as PDFDocumentProxy }));
  const stop = watchSignatures(core, hostModule.callEngine, () => Promise.resolve());
  await settle();
  return { core, stop };
}

const settle = async () => {
  for (let i = 0; i < 3; i += 1) await new Promise((resolve) => setTimeout(resolve, 0));
};
const asked = () => host.engineCalls.filter((c) => c.action === 'signatures').length;
const fields = (core: Core) => shownSignatures(core.getState())?.signatures.map((s) => s.field);

beforeEach(() => {
  host = new FakeHost();
  host.engine = signedEngine;
});

describe('the signatures of the shown document', () => {
  it('are read for a signed document at every revision; an unsigned one is never asked', async () => {
    const { core, stop } = await watched('firmado');
    expect(asked()).toBe(1);
    expect(fields(core)).toEqual(['Firma1']);

    await runEdit(core, 'x', 'add_page_numbers', {});
    // While the new revision is read, the last list stays shown.
    expect(fields(core)).toEqual(['Firma1']);
    await settle();
    expect(asked()).toBe(2);
    expect(fields(core)).toEqual(['Firma1', 'Firma2']);
    stop();

    host.engineCalls = [];
    const unsigned = await watched('sin');
    await runEdit(unsigned.core, 'x', 'add_page_numbers', {});
    await settle();
    expect(asked()).toBe(0);
    expect(shownSignatures(unsigned.core.getState())).toBeNull();
    unsigned.stop();
  });

  it('a list the engine cannot read says why instead of listing none', async () => {
    const { core, stop } = await watched('firmado+roto');
    expect(shownSignatures(core.getState())).toMatchObject({ signatures: [], error: 'El archivo está dañado.' });
    stop();
  });

  it('trusting a root sends its certificate and shows the new verdict; untrusting removes it', async () => {
    const { core, stop } = await watched('firmado');
    const untrusted = shownSignatures(core.getState())!.signatures[0];
    expect(untrusted.status).toBe('untrusted');

    await trustRoot(core, hostModule, untrusted);
    expect(host.trustedRoots.get('huella-1')).toBe(PEM);
    const trusted = shownSignatures(core.getState())!.signatures[0];
    expect(trusted).toMatchObject({ status: 'valid', root_trusted_by_user: true });
    expect(core.getState().toast).toEqual({ text: 'Ahora confías en «Raíz de Pruebas».', kind: 'ok' });

    await untrustRoot(core, hostModule, trusted);
    expect(host.trustedRoots.size).toBe(0);
    expect(shownSignatures(core.getState())!.signatures[0].status).toBe('untrusted');
    stop();
  });
});
