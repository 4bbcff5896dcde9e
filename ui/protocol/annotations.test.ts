import { describe, expect, it, vi } from 'vitest';
import { annotationOf } from '../workspace/testing/annotations';
import { boxChange, orderedBox, readAnnotations } from './annotations';
import type { EngineSender } from './engine';

const doc = { workPath: '/tmp/w.pdf', name: 'informe.pdf', password: 'clave' };

describe('reading the annotations', () => {
  it.each([
    ['every page', undefined, null],
    ['some pages', [2, 5], [2, 5]],
  ])('asks for %s with the document keys', async (_name, pages, sent) => {
    const send = vi.fn<EngineSender>(async () => ({ annotations: [] }));
    await readAnnotations(send, doc, pages);
    expect(send).toHaveBeenCalledWith('annotations', {
      path: '/tmp/w.pdf',
      display_name: 'informe.pdf',
      password: 'clave',
      pages: sent,
    });
  });

  it('keeps the entries it can act on and drops the others', async () => {
    const good = annotationOf({ id: 'ok' });
    const send: EngineSender = async () => ({
      annotations: [good, null, 'x', { ...good, id: 7 }, { ...good, page: undefined }, { ...good, x1: '0.2' }],
    });
    expect(await readAnnotations(send, doc)).toEqual([good]);
  });

  it('reads an answer without a list as none', async () => {
    expect(await readAnnotations(async () => ({}), doc)).toEqual([]);
  });
});

describe('the box of a change', () => {
  it('puts the corners in order whichever way the box was drawn, with all four', () => {
    expect(orderedBox({ x0: 0.8, y0: 0.1, x1: 0.2, y1: 0.6 })).toEqual({ x0: 0.2, y0: 0.1, x1: 0.8, y1: 0.6 });
    expect(boxChange('n1', { x0: 0.5, y0: 0.9, x1: 0.1, y1: 0.3 })).toEqual({
      id: 'n1',
      x0: 0.1,
      y0: 0.3,
      x1: 0.5,
      y1: 0.9,
    });
  });
});
