import { describe, expect, it } from 'vitest';
import { resolveDestination, type DestinationDocument } from './destination';

/** A three-page document whose page objects are 10, 20, 30; page 2 is rotated 90° (612 × 792 unrotated). */
function fakeDocument(): DestinationDocument {
  const named: Record<string, unknown[]> = {
    capitulo: [{ num: 20, gen: 0 }, { name: 'XYZ' }, 72, 700, 0],
    perdido: [{ num: 99, gen: 0 }, { name: 'Fit' }],
  };
  return {
    numPages: 3,
    getDestination: async (id) => named[id] ?? null,
    getPageIndex: async (ref) => {
      const index = [10, 20, 30].indexOf(ref.num);
      if (index < 0) throw new Error('Invalid pageIndex request.');
      return index;
    },
    getPage: async (n) => ({
      getViewport: () => ({
        // Page n's top edge is at user-space y = 792; page 2 is shown rotated, its x becomes its shown y.
        convertToViewportPoint: (x: number, y: number) => (n === 2 ? [y, x] : [x, 792 - y]),
      }),
    }),
  };
}

describe('destinations', () => {
  it.each<[string, unknown, { pageIndex: number; top: number | null } | null]>([
    ['XYZ on a reference', [{ num: 30, gen: 0 }, { name: 'XYZ' }, 0, 500, null], { pageIndex: 2, top: 292 }],
    ['FitH', [{ num: 10, gen: 0 }, { name: 'FitH' }, 792], { pageIndex: 0, top: 0 }],
    ['FitR takes its top edge', [{ num: 10, gen: 0 }, { name: 'FitR' }, 0, 100, 300, 692], { pageIndex: 0, top: 100 }],
    ['Fit has no position', [{ num: 30, gen: 0 }, { name: 'Fit' }], { pageIndex: 2, top: null }],
    ['XYZ with a null top', [{ num: 10, gen: 0 }, { name: 'XYZ' }, null, null, null], { pageIndex: 0, top: null }],
    ['a page index instead of a reference', [1, { name: 'Fit' }], { pageIndex: 1, top: null }],
    ['a name, on a rotated page', 'capitulo', { pageIndex: 1, top: 0 }],
    ['a reference to no page', 'perdido', null],
    ['an unknown name', 'no-existe', null],
    ['a page index past the end', [3, { name: 'Fit' }], null],
    ['a negative page index', [-1, { name: 'Fit' }], null],
    ['an empty array', [], null],
    ['nothing', null, null],
  ])('%s', async (_label, dest, expected) => {
    expect(await resolveDestination(fakeDocument(), dest)).toEqual(expected);
  });
});
