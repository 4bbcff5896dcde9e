import { describe, expect, it, vi } from 'vitest';
import type { SearchMatch } from './findMatches';
import { createSearchRunner, type SearchableDocument, type SearchSink } from './search';

// Each page is a list of PDF.js text items; `{}` stands for a marked-content item.
function fakeDoc(pages: Array<Array<{ str?: string; hasEOL?: boolean }>>, reads: number[] = []): SearchableDocument {
  return {
    numPages: pages.length,
    getPage: async (n: number) => ({
      getTextContent: async () => {
        reads.push(n);
        return { items: pages[n - 1] };
      },
    }),
  };
}

function recordingSink() {
  const calls = {
    progress: [] as Array<[SearchMatch[], boolean]>,
    toasts: [] as Array<[string, string]>,
  };
  const sink: SearchSink = {
    progress: (m, done) => calls.progress.push([m.slice(), done]),
    showToast: (t, k) => calls.toasts.push([t, k]),
  };
  return { sink, calls };
}

const doc = fakeDoc([
  [{ str: 'Índice' }, {}, { str: 'PÁGINA uno, página' }],
  [{ str: 'sin acentos: pagina dos' }],
  [{ str: 'otra pági', hasEOL: true }, { str: 'na partida' }],
]);

describe('runSearch', () => {
  it('counts every occurrence on every page, ignoring case and accents', async () => {
    const { sink, calls } = recordingSink();
    await createSearchRunner()(doc, '  Página ', sink);
    const final = calls.progress.at(-1)!;
    expect(final[1]).toBe(true);
    expect(final[0].map((m) => m.page)).toEqual([1, 1, 2]);
    expect(final[0][0]).toEqual({ page: 1, start: 6, end: 12 });
    expect(calls.toasts).toEqual([]);
  });

  it('reports the first match before the rest of the document is read', async () => {
    const reads: number[] = [];
    const pages = Array.from({ length: 40 }, (_, i) => [{ str: i === 0 || i === 39 ? 'clave' : 'nada' }]);
    const long = fakeDoc(pages, reads);
    const { sink } = recordingSink();
    let readsAtFirst = -1;
    sink.progress = (m, done) => {
      if (readsAtFirst < 0 && m.length > 0) {
        readsAtFirst = reads.length;
        expect(done).toBe(false);
      }
    };
    await createSearchRunner()(long, 'clave', sink);
    expect(readsAtFirst).toBeGreaterThan(0);
    expect(readsAtFirst).toBeLessThan(10);
    expect(reads).toHaveLength(40);
  });

  it('reads each page once per loaded document, again for a new one', async () => {
    const reads: number[] = [];
    const pages = [[{ str: 'a' }], [{ str: 'b' }]];
    const first = fakeDoc(pages, reads);
    const run = createSearchRunner();
    const { sink } = recordingSink();
    await run(first, 'a', sink);
    await run(first, 'b', sink);
    expect(reads).toEqual([1, 2]);
    await run(fakeDoc(pages, reads), 'a', sink); // the revision after an edit
    expect(reads).toEqual([1, 2, 1, 2]);
  });

  it('reports a miss with the trimmed query as typed', async () => {
    const { sink, calls } = recordingSink();
    await createSearchRunner()(doc, '  Zanahoria ', sink);
    expect(calls.progress).toEqual([[[], true]]);
    expect(calls.toasts).toEqual([['No se encontró "Zanahoria" en el documento.', 'err']]);
  });

  it.each([
    ['a blank query', doc, '   '],
    ['no loaded document', null, 'página'],
  ])('clears the matches for %s without a toast', async (_label, d, query) => {
    const { sink, calls } = recordingSink();
    await createSearchRunner()(d, query, sink);
    expect(calls).toEqual({ progress: [[[], true]], toasts: [] });
  });

  it('stops a search overtaken by a newer query, or cancelled', async () => {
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
    await run(doc, 'partida', sink);
    release();
    await first;
    expect(calls.progress.map(([m]) => m.map((x) => x.page))).toEqual([[3], [3]]);

    const again = recordingSink();
    const cancelled = run(fakeDoc([[{ str: 'x' }]]), 'x', again.sink);
    run.cancel();
    await cancelled;
    expect(again.calls.progress).toEqual([]);
  });

  it('reports a failing document as an error instead of throwing', async () => {
    const broken: SearchableDocument = {
      numPages: 2,
      getPage: vi.fn(async () => Promise.reject(new Error('Transport destroyed'))),
    };
    const { sink, calls } = recordingSink();
    await createSearchRunner()(broken, 'x', sink);
    expect(calls.toasts).toEqual([['Error al buscar: Transport destroyed', 'err']]);
    expect(calls.progress).toEqual([]);
  });
});

describe("runSearch with the engine's text of every page", () => {
  // PDF.js answers a macrotask later, so the engine's text (already there) is counted first.
  function slowDoc(texts: string[], reads: number[]): SearchableDocument {
    return {
      numPages: texts.length,
      getPage: async (n: number) => ({
        getTextContent: async () => {
          await new Promise((r) => setTimeout(r, 0));
          reads.push(n);
          return { items: [{ str: texts[n - 1] }] };
        },
      }),
    };
  }

  // Before the engine's count is in, the first pages are asked ahead as usual; after it, only
  // pages with matches (or that the engine could not read) are.
  const beyondFirstAsked = (reads: number[]) => reads.filter((n) => n > 4).sort((a, b) => a - b);

  it('counts at once, reads only the pages with matches, and places them', async () => {
    const pages = ['nada', 'nada', 'nada', 'nada', 'nada', 'una CLAVE', 'nada', 'clave y clave', 'nada', 'clavé'];
    const reads: number[] = [];
    const { sink, calls } = recordingSink();
    const quickTexts = async () => pages.map((p) => p.replace('nada', 'Nada'));
    await createSearchRunner()(slowDoc(pages, reads), 'clave', sink, { quickTexts });
    const [atOnce, done] = calls.progress[0];
    expect(done).toBe(true);
    expect(atOnce.map((m) => m.page)).toEqual([6, 8, 8, 10]);
    expect(atOnce.every((m) => m.start === -1)).toBe(true);
    expect(beyondFirstAsked(reads)).toEqual([6, 8, 10]);
    const [final] = calls.progress.at(-1)!;
    expect(final).toEqual([
      { page: 6, start: 4, end: 9 },
      { page: 8, start: 0, end: 5 },
      { page: 8, start: 8, end: 13 },
      { page: 10, start: 0, end: 5 },
    ]);
  });

  it('reads itself a page the engine could not, and is complete only then', async () => {
    const pages = ['nada', 'nada', 'nada', 'nada', 'nada', 'clave', 'nada', 'clave'];
    const reads: number[] = [];
    const { sink, calls } = recordingSink();
    await createSearchRunner()(slowDoc(pages, reads), 'clave', sink, {
      quickTexts: async () => [...pages.slice(0, 7), null],
    });
    expect(calls.progress[0][1]).toBe(false);
    expect(beyondFirstAsked(reads)).toEqual([6, 8]);
    expect(calls.progress.at(-1)).toEqual([
      [
        { page: 6, start: 0, end: 5 },
        { page: 8, start: 0, end: 5 },
      ],
      true,
    ]);
  });

  it('reads the page of a wanted match before the pages ahead of it', async () => {
    const pages = Array.from({ length: 30 }, () => 'clave');
    const reads: number[] = [];
    const run = createSearchRunner();
    const { sink } = recordingSink();
    let asked = false;
    sink.progress = () => {
      if (asked) return;
      asked = true;
      run.prioritize(30);
    };
    await run(slowDoc(pages, reads), 'clave', sink, { quickTexts: async () => pages });
    expect(reads.indexOf(30)).toBeLessThan(6);
    expect(reads).toHaveLength(30);
  });

  it.each([
    ['fails', async () => Promise.reject(new Error('engine'))],
    ['has another page count', async () => ['clave']],
    ['has nothing to say', async () => null],
  ])('reads every page itself when the engine %s', async (_label, quickTexts) => {
    const pages = ['clave', 'nada', 'clave'];
    const reads: number[] = [];
    const { sink, calls } = recordingSink();
    await createSearchRunner()(slowDoc(pages, reads), 'clave', sink, { quickTexts });
    expect(reads).toEqual([1, 2, 3]);
    expect(calls.progress.at(-1)![0].map((m) => m.page)).toEqual([1, 3]);
  });
});
