// Page-level text search over the loaded PDF.js document.
//
// The search finds pages, not positions: a page counts once however often the
// query occurs on it. Matching is the plain lower-case mapping without folding
// accents, and the text items of a page are joined with single blanks.

export interface SearchableTextItem {
  str?: string;
}

export interface SearchablePage {
  getTextContent(): Promise<{ items: ReadonlyArray<SearchableTextItem | object> }>;
}

// The part of a PDF.js `PDFDocumentProxy` the search needs.
export interface SearchableDocument {
  numPages: number;
  getPage(pageNumber: number): Promise<SearchablePage>;
}

export interface SearchSink {
  setResults(results: number[], index: number): void;
  goToPage(page: number): void;
  showToast(text: string, kind: 'ok' | 'err'): void;
}

export function notFoundMessage(trimmedQuery: string): string {
  return `No se encontró "${trimmedQuery}" en el documento.`;
}

export function pageText(items: ReadonlyArray<SearchableTextItem | object>): string {
  return items
    .map((item) => {
      const str = (item as SearchableTextItem).str;
      return typeof str === 'string' ? str : '';
    })
    .join(' ');
}

export async function findPages(doc: SearchableDocument, needle: string): Promise<number[]> {
  const found: number[] = [];
  for (let pageNumber = 1; pageNumber <= doc.numPages; pageNumber++) {
    const page = await doc.getPage(pageNumber);
    const content = await page.getTextContent();
    if (pageText(content.items).toLowerCase().includes(needle)) found.push(pageNumber);
  }
  return found;
}

// Position of the previous (-1) or next (+1) result, wrapping at both ends.
export function stepResultIndex(count: number, index: number, delta: -1 | 1): number {
  if (count <= 0) return 0;
  return (((index + delta) % count) + count) % count;
}

// "{i}/{n} (pág. {p})" while there are results, otherwise nothing to show.
export function resultStatus(results: readonly number[], index: number): string | null {
  if (results.length === 0) return null;
  const shown = Math.min(Math.max(index, 0), results.length - 1);
  return `${shown + 1}/${results.length} (pág. ${results[shown]})`;
}

// Makes a `runSearch` whose results apply only while it is the newest search:
// a long search overtaken by another one (a new query, Enter pressed twice)
// must not overwrite the newer results when it finally ends.
export function createSearchRunner() {
  let generation = 0;

  return async function runSearch(doc: SearchableDocument | null, query: string, sink: SearchSink): Promise<void> {
    const mine = ++generation;
    const trimmed = query.trim();
    if (!doc || trimmed === '') {
      sink.setResults([], 0);
      return;
    }
    let results: number[];
    try {
      results = await findPages(doc, trimmed.toLowerCase());
    } catch (error) {
      // The document can be released under a running search (an edit reloads
      // it); a search that was overtaken anyway stays silent.
      if (mine === generation) sink.showToast(`Error al buscar: ${errorText(error)}`, 'err');
      return;
    }
    if (mine !== generation) return;
    sink.setResults(results, 0);
    if (results.length > 0) sink.goToPage(results[0]);
    else sink.showToast(notFoundMessage(trimmed), 'err');
  };
}

function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return String(error);
}
