import { describe, expect, it } from 'vitest';
import { DEFAULT_TOOL_VALUES, asDpi, mainButtonEnabled, opacityPercent, snapOpacity } from './toolDialog';
import type { ToolDialogKind } from '../model/types';

describe('mainButtonEnabled', () => {
  const v = DEFAULT_TOOL_VALUES;
  it.each<[ToolDialogKind, Partial<typeof v>, boolean, boolean]>([
    ['compress', {}, false, true],
    ['compress', {}, true, false],
    ['replace-text', { find: '' }, false, false],
    ['replace-text', { find: '   \t' }, false, false],
    ['replace-text', { find: ' 2025 ' }, false, true],
    ['replace-text', { find: '2025' }, true, false],
    ['watermark', {}, false, true],
    ['watermark', { watermarkText: '  ' }, false, false],
    ['encrypt', { password: '' }, false, false],
    ['encrypt', { password: ' ' }, false, true],
    ['decrypt', { password: 'x' }, true, false],
    ['export-images', {}, false, true],
    ['export-images', {}, true, false],
    ['extracted-text', {}, true, true],
  ])('%s with %o, busy %s → %s', (kind, change, busy, expected) => {
    expect(mainButtonEnabled(kind, { ...v, ...change }, busy)).toBe(expected);
  });
});

describe('opacity slider', () => {
  it.each([
    [0.55, 0.54, 54],
    [0.54, 0.54, 54],
    [0.5400000000000001, 0.54, 54],
    [0.08, 0.08, 8],
    [0.0, 0.08, 8],
    [0.22, 0.22, 22],
    [0.2199999, 0.22, 22],
    [0.3, 0.3, 30],
  ])('%s snaps to %s, labelled %s %%', (raw, snapped, percent) => {
    expect(snapOpacity(raw)).toBe(snapped);
    expect(opacityPercent(snapOpacity(raw))).toBe(percent);
  });

  it('rounds the label half up', () => {
    expect(opacityPercent(0.125)).toBe(13);
  });
});

it('reads resolutions, falling back to the recommended one', () => {
  expect([asDpi('150'), asDpi('300'), asDpi('200'), asDpi('abc')]).toEqual([150, 300, 200, 200]);
});
