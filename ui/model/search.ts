// Text search over the loaded PDF.js document: every occurrence on every
// page, reported while the pages are read so that the first match shows long
// before a long document has been searched to its end.
//
// The text of each page is read once per loaded document (the cache follows
// the document object, so the revision loaded after an edit is read afresh).
//
// PDF.js reads a page's text several times slower than the engine does. When
// the engine's text of every page is at hand (`quickTexts`), the count comes
// from it at once: pages where it finds nothing are not read here at all, and
// the matches of the other pages are known by page until PDF.js has read that
// page and placed them (a match not placed yet has start and end -1). A step
// to such a match reads its page first (`prioritize`).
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

/** The engine's text of every page, in order; null for a page it could not read. */
export type QuickPageTexts = () => Promise<ReadonlyArray<string | null> | null>;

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
  /** The page whose matches are wanted placed first, for the newest search. */
  let wanted: number | null = null;

  /** `reportMiss: false` keeps a search started by typing from announcing every miss on the way. */
  async function runSearch(
    doc: SearchableDocument | null,
    query: string,
    sink: SearchSink,
    options: { reportMiss?: boolean; quickTexts?: QuickPageTexts } = {},
  ): Promise<void> {
    const mine = ++generation;
    wanted = null;
    const trimmed = query.trim();
    const folded = foldQuery(trimmed);
    if (!doc || folded === '') {
      sink.progress([], true);
      return;
    }
    const total = doc.numPages;
    const placed = new Map<number, SearchMatch[]>();
    /** Matches per page in the engine's text; -1 for a page it could not read. */
    let counts: number[] | null = null;
    let lastReport = -Infinity;
    let reportedCount = 0;
    let finished = false;

    const mustRead = (n: number) => !placed.has(n) && (counts === null || counts[n - 1] !== 0);
    const complete = () => {
      for (let n = 1; n <= total; n += 1) if (!placed.has(n) && (counts === null || counts[n - 1] < 0)) return false;
      return true;
    };
    const matchesNow = () => {
      const list: SearchMatch[] = [];
      for (let n = 1; n <= total; n += 1) {
        const here = placed.get(n);
        if (here) list.push(...here);
        else for (let k = 0; k < (counts?.[n - 1] ?? 0); k += 1) list.push({ page: n, start: -1, end: -1 });
      }
      return list;
    };
    const report = (force: boolean) => {
      const list = matchesNow();
      const firstOnes = reportedCount === 0 && list.length > 0;
      if (!force && !firstOnes && (list.length === reportedCount || now() - lastReport < PROGRESS_INTERVAL_MS)) return;
      sink.progress(list, complete());
      reportedCount = list.length;
      lastReport = now();
    };

    void options
      .quickTexts?.()
      .then((texts) => {
        if (finished || mine !== generation || !texts || texts.length !== total) return;
        counts = texts.map((text) => (text === null ? -1 : findInText(text, folded).length));
        report(true);
      })
      .catch(() => undefined);

    const pending = new Map<number, Promise<TextContentLike>>();
    const nextToRead = (): number | null => {
      if (wanted !== null && mustRead(wanted)) return wanted;
      for (let n = 1; n <= total; n += 1) if (mustRead(n)) return n;
      return null;
    };
    const askFrom = (n: number) => {
      let asked = 0;
      for (let m = n; m <= total && asked < READ_AHEAD; m += 1) {
        if (!mustRead(m)) continue;
        if (!pending.has(m)) pending.set(m, pageTextContent(doc, m));
        asked += 1;
      }
    };
    try {
      for (let n = nextToRead(); n !== null; n = nextToRead()) {
        askFrom(n);
        const content = await pending.get(n)!;
        pending.delete(n);
        if (mine !== generation) return;
        placed.set(
          n,
          findInText(pageTextFrom(content).text, folded).map((m) => ({ page: n, ...m })),
        );
        const stepped = wanted === n;
        if (stepped) wanted = null;
        report(stepped);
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
    finished = true;
    const matches = matchesNow();
    sink.progress(matches, true);
    if (matches.length === 0 && options.reportMiss !== false) sink.showToast(notFoundMessage(trimmed), 'err');
  }

  return Object.assign(runSearch, {
    /** Stops the running search without a report. */
    cancel() {
      generation += 1;
    },
    /** The newest search reads this page next, so a step to one of its matches shows it placed. */
    prioritize(page: number) {
      wanted = page;
    },
  });
}

function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return String(error);
}
