import { describe, expect, it, vi } from 'vitest';
import { createSearchRunner, resultStatus, stepResultIndex, type SearchableDocument, type SearchSink } from './search';

// Each page is a list of PDF.js text items; `{}` stands for a marked-content
// item, which has no `str`.
function fakeDoc(pages: Array<Array<{ str?: string }>>): SearchableDocument {
  return {
    numPages: pages.length,
    getPage: async (n: number) => ({ getTextContent: async () => ({ items: pages[n - 1] }) }),
  };
}

function recordingSink() {
  const calls = {
    results: [] as Array<[number[], number]>,
    pages: [] as number[],
    toasts: [] as Array<[string, string]>,
  };
  const sink: SearchSink = {
    setResults: (r, i) => calls.results.push([r, i]),
    goToPage: (p) => calls.pages.push(p),
    showToast: (t, k) => calls.toasts.push([t, k]),
  };
  return { sink, calls };
}

const doc = fakeDoc([
  [{ str: 'Índice' }, {}, { str: 'PÁGINA uno' }],
  [{ str: 'sin acentos: pagina dos' }],
  [{ str: 'otra página' }, { str: 'más' }, { str: 'página' }],
  [{ str: 'pági' }, { str: 'na partida' }],
  [{ str: 'total' }, { str: 'es' }],
]);

describe('runSearch', () => {
  it.each([
    ['Página', [1, 3]],
    ['  página  ', [1, 3]],
    ['pagina', [2]],
    ['pági na', [4]],
    ['total es', [5]],
    ['índice  página', [1]], // the item without text still adds its blank
  ])('finds %j on pages %j, each page once', async (query, pages) => {
    const { sink, calls } = recordingSink();
    await createSearchRunner()(doc, query, sink);
    expect(calls.results).toEqual([[pages, 0]]);
    expect(calls.pages).toEqual(pages.slice(0, 1));
  });

  it('reports a miss with the trimmed query as typed, not lower-cased', async () => {
    const { sink, calls } = recordingSink();
    await createSearchRunner()(doc, '  Zanahoria ', sink);
    expect(calls.toasts).toEqual([['No se encontró "Zanahoria" en el documento.', 'err']]);
    expect(calls.pages).toEqual([]);
  });

  it.each([
    ['a blank query', doc, '   '],
    ['no loaded document', null, 'página'],
  ])('clears the results for %s without a toast', async (_label, d, query) => {
    const { sink, calls } = recordingSink();
    await createSearchRunner()(d, query, sink);
    expect(calls).toEqual({ results: [[[], 0]], pages: [], toasts: [] });
  });

  it('drops the results of a search overtaken by a newer one', async () => {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const slow: SearchableDocument = {
      numPages: 1,
      getPage: async () => ({
        getTextContent: async () => {
          await gate;
          return { items: [{ str: 'viejo' }] };
        },
      }),
    };
    const run = createSearchRunner();
    const { sink, calls } = recordingSink();
    const first = run(slow, 'viejo', sink);
    await run(doc, 'total', sink);
    release();
    await first;
    expect(calls.results).toEqual([[[5], 0]]);
    expect(calls.pages).toEqual([5]);
  });

  it('reports a failing document as an error instead of throwing', async () => {
    const broken: SearchableDocument = {
      numPages: 2,
      getPage: vi.fn(async () => Promise.reject(new Error('Transport destroyed'))),
    };
    const { sink, calls } = recordingSink();
    await createSearchRunner()(broken, 'x', sink);
    expect(calls.toasts).toEqual([['Error al buscar: Transport destroyed', 'err']]);
    expect(calls.results).toEqual([]);
  });
});

describe('stepping through results', () => {
  it.each([
    [3, 0, 1, 1],
    [3, 2, 1, 0],
    [3, 0, -1, 2],
    [3, 1, -1, 0],
    [1, 0, 1, 0],
    [0, 0, 1, 0],
  ] as const)('with %i results, index %i stepped by %i gives %i', (count, index, delta, expected) => {
    expect(stepResultIndex(count, index, delta)).toBe(expected);
  });

  it('describes the shown result with its page, and nothing without results', () => {
    expect(resultStatus([2, 7, 9], 1)).toBe('2/3 (pág. 7)');
    expect(resultStatus([], 0)).toBeNull();
  });
});
