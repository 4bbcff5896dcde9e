import { beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost, hostModuleOf, type EnginePayload } from './testing/fakeHost';

let host: FakeHost;
vi.mock('../protocol/host', async (importOriginal) => hostModuleOf(() => host, await importOriginal()));

const { createWorkspaceStore } = await import('./workspaceStore');
const { initialWorkspaceState } = await import('./tabs');
const { openDocument } = await import('./openDocument');
const { undoEdit } = await import('./editPipeline');
const { createCertificateSigning, listTokenCertificates, signPayload } = await import('./certificateSigning');

type Core = ReturnType<typeof createWorkspaceStore>;

const SECRET = 'clave-del-p12';
const request = {
  certificate: { kind: 'file', path: '/home/u/ana.p12' },
  password: SECRET,
  reason: '  Apruebo  ',
  location: 'Bogotá',
} as const;
const onToken = { ...request, certificate: { kind: 'token', id: 'SN42/01', name: 'Ana Gómez · ePass' } } as const;
const box = { page: 2, x0: 0.1, y0: 0.7, x1: 0.4, y1: 0.8 };
const SIGNATURE_IMAGE = 'data:image/png;base64,iVBORw0KGgo=';

/** The engine signs when the certificate's password is SECRET. */
function signingEngine(action: string, payload: EnginePayload, fake: FakeHost) {
  if (action === 'info') return { pages: 3, size_bytes: 0, needs_pass: false, signature_count: 0 };
  if (action !== 'sign_pdf') return {};
  if (payload.certificate_password !== SECRET)
    throw Object.assign(new Error('Contraseña incorrecta del certificado.'), { code: 'wrong_password' });
  const path = payload.path as string;
  fake.files.set(path, `${fake.files.get(path)}+firmado`);
  return { field: 'Firma1', size_bytes: 0 };
}

async function setUp(savedSignature = false) {
  const core = createWorkspaceStore(initialWorkspaceState());
  if (savedSignature)
    core.setState((s) => ({ ...s, savedSignature: { dataUrl: SIGNATURE_IMAGE, label: '', includeDate: false } }));
  host.files.set('/home/u/contrato.pdf', 'v0');
  await openDocument(core, '/home/u/contrato.pdf');
  return { core, signing: createCertificateSigning(core) };
}

const signRequests = () => host.engineCalls.filter((c) => c.action === 'sign_pdf').map((c) => c.payload);

beforeEach(() => {
  host = new FakeHost();
  host.engine = signingEngine;
});

describe('the request to sign', () => {
  it.each([
    [
      'invisible: no page, no box, no picture',
      null,
      SIGNATURE_IMAGE,
      { certificate_path: '/home/u/ana.p12', certificate_password: SECRET, reason: 'Apruebo', location: 'Bogotá' },
    ],
    [
      'visible with the saved signature drawn in its box',
      box,
      SIGNATURE_IMAGE,
      {
        certificate_path: '/home/u/ana.p12',
        certificate_password: SECRET,
        reason: 'Apruebo',
        location: 'Bogotá',
        page: 2,
        x0: 0.1,
        y0: 0.7,
        x1: 0.4,
        y1: 0.8,
        appearance_image: SIGNATURE_IMAGE,
      },
    ],
    [
      'visible without a saved signature',
      box,
      null,
      {
        certificate_path: '/home/u/ana.p12',
        certificate_password: SECRET,
        reason: 'Apruebo',
        location: 'Bogotá',
        page: 2,
        x0: 0.1,
        y0: 0.7,
        x1: 0.4,
        y1: 0.8,
      },
    ],
  ])('%s', (_label, area, image, expected) => {
    expect(signPayload(request, area, image)).toEqual(expected);
  });

  it("names a token's certificate by its id, and never a file", () => {
    expect(signPayload(onToken, null, null)).toEqual({
      token_certificate: 'SN42/01',
      certificate_password: SECRET,
      reason: 'Apruebo',
      location: 'Bogotá',
    });
  });
});

describe('the certificates of tokens and smart cards', () => {
  it('are listed by the engine; a failure becomes the reason none are listed', async () => {
    const cert = {
      id: 'SN42/01',
      token: 'ePass',
      label: 'firma',
      signer: 'Ana Gómez',
      organization: '',
      issuer: 'CA',
      not_after: '',
      can_sign: true,
    };
    host.engine = () => ({ certificates: [cert], problem: '' });
    expect(await listTokenCertificates()).toEqual({ certificates: [cert], problem: '' });
    expect(host.engineCalls).toEqual([{ action: 'token_certificates', payload: {} }]);

    host.engine = () => {
      throw Object.assign(new Error('No hay ningún módulo de tokens instalado.'), { code: 'unsupported' });
    };
    expect(await listTokenCertificates()).toEqual({
      certificates: [],
      problem: 'No hay ningún módulo de tokens instalado.',
    });
  });
});

describe('signing with a certificate', () => {
  it('signs an invisible signature at once, as an edit that can be undone', async () => {
    const { core, signing } = await setUp(true);
    const tab = core.activeTab()!;
    expect(await signing.sign(request, null)).toBe('signed');

    expect(signRequests()).toEqual([
      {
        path: tab.workPath,
        display_name: 'contrato.pdf',
        ...signPayload(request, null, null),
      },
    ]);
    expect(core.getState().toast).toEqual({ text: 'Documento firmado correctamente.', kind: 'ok' });
    expect(core.activeTab()).toMatchObject({ signed: true, revision: tab.revision + 1, dirty: true });
    await undoEdit(core);
    expect(host.files.get(tab.workPath)).toBe('v0');
  });

  it('a wrong password is told to the dialog, not toasted, and changes nothing', async () => {
    const { core, signing } = await setUp();
    const before = core.activeTab()!;
    expect(await signing.sign({ ...request, password: 'otra' }, null)).toBe('wrong-password');
    expect(core.getState().toast).toBeNull();
    expect(core.activeTab()).toBe(before);
  });

  it('a visible signature waits for its box, then signs in it with the saved signature', async () => {
    const { core, signing } = await setUp(true);
    signing.open();
    signing.drawBox(request);
    expect(core.getState()).toMatchObject({ activeTool: 'signature-box', certificateDialog: null });
    expect(signRequests()).toEqual([]);

    await signing.boxDrawn(box);
    expect(signRequests()).toEqual([expect.objectContaining(signPayload(request, box, SIGNATURE_IMAGE))]);
    expect(core.getState().activeTool).toBe('pan');
    // Only once: the request was let go when it was sent.
    await signing.boxDrawn(box);
    expect(signRequests()).toHaveLength(1);
  });

  it.each([
    ['password of a file', request, 'La contraseña del certificado no es correcta.'],
    ['PIN of a token', onToken, 'El PIN del token no es correcto.'],
  ])('after a wrong %s the dialog opens again with the box, and it is kept nowhere', async (_label, given, error) => {
    const { core, signing } = await setUp();
    signing.drawBox({ ...given, password: 'equivocada' });
    await signing.boxDrawn(box);
    expect(core.getState().certificateDialog).toEqual({
      tabId: core.activeTab()!.id,
      certificate: given.certificate,
      reason: given.reason,
      location: given.location,
      visible: true,
      box,
      error,
    });
    expect(JSON.stringify(core.getState())).not.toContain('equivocada');
    expect(core.getState().toast).toBeNull();
  });

  it.each([
    ['the tool is left', (core: Core) => core.setState((s) => ({ ...s, activeTool: 'pan' }))],
    ['another tab is shown', (core: Core) => core.setState((s) => ({ ...s, activeTabId: 'otra' }))],
  ])('forgets the request when %s before the box is drawn', async (_label, leave) => {
    const { core, signing } = await setUp();
    const tabId = core.activeTab()!.id;
    signing.drawBox(request);
    leave(core);
    core.setState((s) => ({ ...s, activeTabId: tabId, activeTool: 'signature-box' }));
    await signing.boxDrawn(box);
    expect(signRequests()).toEqual([]);
  });
});
