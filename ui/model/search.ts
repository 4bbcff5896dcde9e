// Text search over the loaded PDF.js document: every occurrence on every
// page, reported while the pages are read so that the first match shows long
// before a long document has been searched to its end.
//
// The text of each page is read once per loaded document (the cache follows
// the document object, so the revision loaded after an edit is read afresh).
import { findInText, foldQuery, pageTextOf, type PageText, type SearchMatch, type TextItemLike } from './findMatches';

export interface TextContentLike {
  items: ReadonlyArray<TextItemLike | object>;
}

export interface SearchablePage {
  getTextContent(): Promise<TextContentLike>;
}

// The part of a PDF.js `PDFDocumentProxy` the search needs.
export interface SearchableDocument {
  numPages: number;
  getPage(pageNumber: number): Promise<SearchablePage>;
}

export interface SearchSink {
  /** The matches found so far, in document order; `done` once every page was read. */
  progress(matches: readonly SearchMatch[], done: boolean): void;
  showToast(text: string, kind: 'ok' | 'err'): void;
}

export function notFoundMessage(trimmedQuery: string): string {
  return `No se encontró "${trimmedQuery}" en el documento.`;
}

const contentCache = new WeakMap<object, Map<number, Promise<TextContentLike>>>();

/** A page's PDF.js text content, read once per loaded document. */
export function pageTextContent(doc: SearchableDocument, pageNumber: number): Promise<TextContentLike> {
  let pages = contentCache.get(doc);
  if (!pages) {
    pages = new Map();
    contentCache.set(doc, pages);
  }
  let content = pages.get(pageNumber);
  if (!content) {
    content = doc.getPage(pageNumber).then((page) => page.getTextContent());
    // A failed read is tried again next time rather than remembered.
    content.catch(() => pages.delete(pageNumber));
    pages.set(pageNumber, content);
  }
  return content;
}

const textCache = new WeakMap<TextContentLike, PageText>();

export function pageTextFrom(content: TextContentLike): PageText {
  let text = textCache.get(content);
  if (!text) {
    text = pageTextOf(content.items);
    textCache.set(content, text);
  }
  return text;
}

/** Pages whose text is asked for ahead of the one being searched. */
const READ_AHEAD = 4;
/** Least time between two reports of a growing count. */
const PROGRESS_INTERVAL_MS = 1000;

/**
 * Makes a `runSearch` whose reports apply only while it is the newest search:
 * a new query (or `cancel`) stops the older one at its next page.
 */
export function createSearchRunner(now: () => number = () => performance.now()) {
  let generation = 0;

  /** `reportMiss: false` keeps a search started by typing from announcing every miss on the way. */
  async function runSearch(
    doc: SearchableDocument | null,
    query: string,
    sink: SearchSink,
    options: { reportMiss?: boolean } = {},
  ): Promise<void> {
    const mine = ++generation;
    const trimmed = query.trim();
    const folded = foldQuery(trimmed);
    if (!doc || folded === '') {
      sink.progress([], true);
      return;
    }
    const matches: SearchMatch[] = [];
    let lastReport = -Infinity;
    let reported = 0;
    const pending = new Map<number, Promise<TextContentLike>>();
    const ask = (n: number) => {
      if (n <= doc.numPages && !pending.has(n)) pending.set(n, pageTextContent(doc, n));
    };
    try {
      for (let n = 1; n <= doc.numPages; n += 1) {
        for (let ahead = n; ahead < n + READ_AHEAD; ahead += 1) ask(ahead);
        const content = await pending.get(n)!;
        pending.delete(n);
        if (mine !== generation) return;
        for (const m of findInText(pageTextFrom(content).text, folded)) matches.push({ page: n, ...m });
        const firstOnes = reported === 0 && matches.length > 0;
        if (matches.length !== reported && (firstOnes || now() - lastReport >= PROGRESS_INTERVAL_MS)) {
          sink.progress(matches.slice(), false);
          reported = matches.length;
          lastReport = now();
        }
      }
    } catch (error) {
      // The document can be released under a running search (an edit reloads
      // it); a search that was overtaken anyway stays silent.
      if (mine === generation) sink.showToast(`Error al buscar: ${errorText(error)}`, 'err');
      return;
    } finally {
      for (const p of pending.values()) p.catch(() => undefined);
    }
    if (mine !== generation) return;
    sink.progress(matches, true);
    if (matches.length === 0 && options.reportMiss !== false) sink.showToast(notFoundMessage(trimmed), 'err');
  }

  return Object.assign(runSearch, {
    /** Stops the running search without a report. */
    cancel() {
      generation += 1;
    },
  });
}

function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return String(error);
}
