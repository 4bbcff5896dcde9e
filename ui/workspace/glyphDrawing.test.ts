import { describe, expect, it } from 'vitest';
import { drawFontsWithoutOutlinesAsText } from './glyphDrawing';

/** A document whose shared objects record what they were given. */
function documentWithSharedObjects() {
  const resolved: Array<[string, unknown]> = [];
  const commonObjs = { resolve: (id: string, data?: unknown) => void resolved.push([id, data]) };
  return { doc: { _transport: { commonObjs } }, resolved };
}

const font = (fields: object) => ({ disableFontFace: true, ...fields });

describe('fonts drawn as paths unless they have no outlines', () => {
  it.each([
    ['not embedded, no standard twin', font({ missingFile: true }), false],
    ['embedded', font({ missingFile: false, data: new Uint8Array(4) }), true],
    ['standard outlines', font({ data: new Uint8Array(4) }), true],
    ['Type 3 (drawn by its own operators)', font({ missingFile: true, isType3Font: true }), true],
  ])('%s', (_label, data, asPaths) => {
    const { doc, resolved } = documentWithSharedObjects();
    expect(drawFontsWithoutOutlinesAsText(doc)).toBe(true);
    doc._transport.commonObjs.resolve('g_d0_f1', data);
    expect(resolved).toEqual([['g_d0_f1', data]]);
    expect(data.disableFontFace).toBe(asPaths);
  });

  it('passes other objects through untouched', () => {
    const { doc, resolved } = documentWithSharedObjects();
    drawFontsWithoutOutlinesAsText(doc);
    const image = { missingFile: true };
    doc._transport.commonObjs.resolve('img_1', image);
    doc._transport.commonObjs.resolve('img_2');
    expect(resolved).toEqual([
      ['img_1', { missingFile: true }],
      ['img_2', undefined],
    ]);
  });

  it('says so when the document keeps no shared objects where expected', () => {
    expect(drawFontsWithoutOutlinesAsText({})).toBe(false);
    expect(drawFontsWithoutOutlinesAsText(null)).toBe(false);
  });
});
