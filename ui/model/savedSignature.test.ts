import { beforeEach, describe, expect, it } from 'vitest';
import { SAVED_SIGNATURE_KEY, loadSavedSignature, signatureCaption, storeSavedSignature } from './savedSignature';

const SIG = { dataUrl: 'data:image/png;base64,iVBORw0KGgo=', label: 'Ana Ruiz - Gerente', includeDate: false };

describe('loadSavedSignature', () => {
  beforeEach(() => localStorage.clear());

  it.each([
    { name: 'missing key', stored: null, expected: null },
    { name: 'empty value', stored: '', expected: null },
    { name: 'broken JSON', stored: '{"dataUrl": "data:', expected: null },
    { name: 'JSON that is no record', stored: '42', expected: null },
    { name: 'record without an image', stored: '{"label":"x","includeDate":true}', expected: null },
    { name: 'full record', stored: JSON.stringify(SIG), expected: SIG },
    {
      name: 'record without includeDate reads as ticked',
      stored: '{"dataUrl":"data:image/png;base64,AA==","label":"A"}',
      expected: { dataUrl: 'data:image/png;base64,AA==', label: 'A', includeDate: true },
    },
  ])('$name', ({ stored, expected }) => {
    if (stored !== null) localStorage.setItem(SAVED_SIGNATURE_KEY, stored);
    expect(loadSavedSignature()).toEqual(expected);
  });

  it('gives null when the storage itself fails', () => {
    const failing = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => undefined,
    };
    expect(loadSavedSignature(failing)).toBeNull();
  });

  it('reads back what was stored, keys in their order, replacing the earlier record', () => {
    expect(storeSavedSignature({ ...SIG, label: 'old' })).toBe(true);
    expect(storeSavedSignature(SIG)).toBe(true);
    expect(localStorage.getItem(SAVED_SIGNATURE_KEY)).toBe(
      `{"dataUrl":"${SIG.dataUrl}","label":"${SIG.label}","includeDate":false}`,
    );
    expect(loadSavedSignature()).toEqual(SIG);
  });

  it('reports a write the storage refuses', () => {
    const full = {
      getItem: () => null,
      setItem: () => {
        throw new DOMException('quota', 'QuotaExceededError');
      },
    };
    expect(storeSavedSignature(SIG, full)).toBe(false);
    expect(storeSavedSignature(SIG, null)).toBe(false);
  });
});

describe('signatureCaption', () => {
  const day = new Date(2025, 0, 5, 15, 30);
  it.each([
    { label: 'Ana Ruiz', includeDate: true, expected: 'Ana Ruiz · 5/1/2025' },
    { label: 'Ana Ruiz', includeDate: false, expected: 'Ana Ruiz' },
    { label: '', includeDate: true, expected: '5/1/2025' },
    { label: '', includeDate: false, expected: '' },
    { label: '   ', includeDate: false, expected: '' },
  ])('"$label", date $includeDate → "$expected"', ({ label, includeDate, expected }) => {
    expect(signatureCaption({ label, includeDate }, day)).toBe(expected);
  });

  it('writes two-digit days and months as they are', () => {
    expect(signatureCaption({ label: '', includeDate: true }, new Date(2024, 10, 25))).toBe('25/11/2024');
  });
});
