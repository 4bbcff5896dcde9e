// A signature as the engine reports it, for tests: a valid, visible one on
// page 1 unless the test says otherwise.
import type { SignatureInfo } from '../../protocol/protocol.gen';

export function signatureOf(overrides: Partial<SignatureInfo> = {}): SignatureInfo {
  return {
    field: 'Firma1',
    page: 1,
    visible: true,
    x0: 0.1,
    y0: 0.8,
    x1: 0.4,
    y1: 0.9,
    signer: 'Ana Gómez',
    organization: 'Constructora Andina S.A.S.',
    issuer: 'CA Pruebas',
    signed_at: '2026-03-05T14:07:00Z',
    reason: 'Apruebo',
    location: 'Bogotá',
    sub_filter: 'ETSI.CAdES.detached',
    intact: true,
    covers_whole_document: true,
    changes_after: 'none',
    certificate_trusted: true,
    certificate_valid_at_signing: true,
    certificate_not_before: '2025-01-01T00:00:00Z',
    certificate_not_after: '2027-01-01T00:00:00Z',
    root_name: 'Raíz de Pruebas',
    root_fingerprint: 'AB:CD',
    root_pem: '-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n',
    root_trusted_by_user: false,
    status: 'valid',
    summary: 'La firma es válida. No se ha comprobado la revocación: sin conexión.',
    ...overrides,
  };
}
