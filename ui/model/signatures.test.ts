import { describe, expect, it } from 'vitest';
import { signatureOf } from '../workspace/testing/signatures';
import {
  canTrustRoot,
  canUntrustRoot,
  shownDate,
  signatureArea,
  signatureBarText,
  signatureDetailRows,
  statusLine,
} from './signatures';
import type { SignatureInfo } from '../protocol/protocol.gen';

describe('the state of a signature', () => {
  it.each([
    ['valid', 'none', 'Firma válida'],
    ['valid', 'annotations', 'Firma válida · el documento cambió después de firmar: anotaciones'],
    ['changed', 'other', 'El documento cambió después de firmar'],
    ['damaged', 'none', 'Firma dañada'],
    ['untrusted', 'annotations', 'Certificado no verificado'],
    // A state this interface does not know is never shown as a valid signature.
    ['expired', 'none', 'Firma dañada'],
  ])('%s with changes %s reads "%s"', (status, changes, line) => {
    const sig = signatureOf({ status, changes_after: changes } as Partial<SignatureInfo>);
    expect(statusLine(sig)).toBe(line);
  });
});

describe('the bar over a signed document', () => {
  const valid = signatureOf();
  it.each([
    ['one signer', [valid], 'Firmado por Ana Gómez · Firma válida'],
    [
      'one signer, annotations added after',
      [signatureOf({ changes_after: 'annotations' })],
      'Firmado por Ana Gómez · Firma válida · el documento cambió después de firmar: anotaciones',
    ],
    ['a signer without a name', [signatureOf({ signer: ' ' })], 'Firmado por Firmante desconocido · Firma válida'],
    [
      'several, all valid',
      [valid, signatureOf({ signer: 'Luis Pérez' })],
      'Firmado por Ana Gómez y 1 más · Todas las firmas son válidas',
    ],
    [
      'several: the worst state and how many share it',
      [
        valid,
        signatureOf({ status: 'untrusted' }),
        signatureOf({ status: 'damaged' }),
        signatureOf({ status: 'damaged' }),
      ],
      'Firmado por Ana Gómez y 3 más · Firma dañada (2 de 4)',
    ],
  ])('%s', (_label, signatures, text) => {
    expect(signatureBarText(signatures)).toBe(text);
  });
});

describe('a signature in detail', () => {
  const rows = (sig: SignatureInfo) => Object.fromEntries(signatureDetailRows(sig));

  it('shows every field, with dates as the interface writes them', () => {
    const shown = rows(signatureOf({ root_trusted_by_user: true }));
    expect(shown).toMatchObject({
      Firmante: 'Ana Gómez',
      Organización: 'Constructora Andina S.A.S.',
      'Emisor del certificado': 'CA Pruebas',
      Motivo: 'Apruebo',
      Lugar: 'Bogotá',
      Ubicación: 'Página 1',
      'Certificado raíz': 'Raíz de Pruebas',
      'Huella de la raíz': 'AB:CD',
      'Confianza en la raíz': 'La agregaste tú',
      'Fecha de la firma': shownDate('2026-03-05T14:07:00Z'),
      'Válido hasta': shownDate('2027-01-01T00:00:00Z'),
    });
    expect(shownDate('2026-03-05T14:07:00Z')).toMatch(/^\d{1,2} de marzo de 2026, \d{2}:\d{2}$/);
  });

  it('leaves empty texts out and says when a date is unknown', () => {
    const shown = rows(
      signatureOf({ organization: '', reason: '', location: '', signed_at: '', certificate_not_after: 'nunca' }),
    );
    for (const label of ['Organización', 'Motivo', 'Lugar', 'Confianza en la raíz'])
      expect(shown).not.toHaveProperty([label]);
    expect(shown['Fecha de la firma']).toBe('Desconocida');
    expect(shown['Válido hasta']).toBe('Desconocida');
  });

  it.each([
    ['an untrusted certificate with its root', { certificate_trusted: false }, true, false],
    ['an untrusted certificate without a root', { certificate_trusted: false, root_pem: '' }, false, false],
    ['a trusted certificate', {}, false, false],
    ['a root the user added', { root_trusted_by_user: true }, false, true],
    ['a root the user added, without fingerprint', { root_trusted_by_user: true, root_fingerprint: '' }, false, false],
  ])('%s: trust %s, untrust %s', (_label, overrides, trust, untrust) => {
    const sig = signatureOf(overrides);
    expect([canTrustRoot(sig), canUntrustRoot(sig)]).toEqual([trust, untrust]);
  });

  it.each([
    ['a visible signature', {}, { page: 1, x0: 0.1, y0: 0.8, x1: 0.4, y1: 0.9 }],
    ['an invisible one', { visible: false }, null],
    ['one on no page', { page: 0 }, null],
    ['an empty box', { x1: 0.1 }, null],
  ])('%s is shown at %j', (_label, overrides, area) => {
    expect(signatureArea(signatureOf(overrides))).toEqual(area);
  });
});
