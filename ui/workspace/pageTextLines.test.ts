import { describe, expect, it } from 'vitest';
import { textLinesIn, type LinedDocument } from './pageTextLines';

/** A 600 × 800 page with one line of 10 pt text from x 60 to 180 on the baseline 700. */
function docWith(items: object[], fail = false): LinedDocument {
  return {
    numPages: 1,
    getPage: async () => {
      if (fail) throw new Error('página ilegible');
      return {
        getViewport: () => ({
          width: 600,
          height: 800,
          convertToViewportPoint: (x: number, y: number) => [x, 800 - y],
        }),
        getTextContent: async () => ({ items }),
      };
    },
  };
}

const line = { str: 'Hola mundo', transform: [10, 0, 0, 10, 60, 700], width: 120, height: 10 };

describe('the lines of a shown page inside a box', () => {
  it("reads PDF.js's text and gives the lines the box covers", async () => {
    const quads = await textLinesIn(docWith([line, { str: '' }]), 1, { x0: 0, y0: 0.1, x1: 1, y1: 0.14 });
    expect(quads).toHaveLength(1);
    [0.1, 92 / 800, 0.3, 102 / 800].forEach((v, i) => expect(quads[0][i]).toBeCloseTo(v, 9));
  });

  it.each([
    ['a box away from the text', docWith([line]), { x0: 0, y0: 0.5, x1: 1, y1: 0.6 }],
    ['a page that cannot be read', docWith([line], true), { x0: 0, y0: 0, x1: 1, y1: 1 }],
  ])('gives none for %s', async (_name, doc, area) => {
    expect(await textLinesIn(doc, 1, area)).toEqual([]);
  });
});
