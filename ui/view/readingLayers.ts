// The reading layers of the drawn pages: PDF.js's text layer (selection and
// copy), the search highlights and the link areas. A page gets them only
// once its pixels are drawn, and a little later still, so the first paint and
// the drawing of the next pages never wait for them; a page whose drawing is
// released loses them again, which keeps a long document's memory bounded
// like the canvases'.
//
// The layers live in the page box's `[data-reading-layer]` element, which the
// page box renders and this class fills. Positions are fractions of the page
// (or PDF.js's `--scale-factor`), so a zoom change keeps them aligned until
// the page is drawn again.
import './readingLayers.css';
import { isPlaced, itemRangesOf, type PageText, type SearchMatch } from '../model/findMatches';
import { isFollowableLink, type LinkAnnotationLike } from '../model/linkTarget';
import { READING_LINE } from './layout';
import { pageTextContent, pageTextFrom, type SearchableDocument, type TextContentLike } from '../model/search';
import { addFormFields, type FormFieldCommit, type FormLayerFactory } from './formLayer';

export interface ViewportLike {
  readonly width: number;
  readonly height: number;
  convertToViewportRectangle(rect: number[]): number[];
  convertToViewportPoint(x: number, y: number): number[];
}

/** The part of a PDF.js page proxy the layers use. */
export interface ReadingPage {
  getViewport(params: { scale: number }): ViewportLike;
  getAnnotations?(params?: { intent?: string }): Promise<unknown[]>;
}

export interface TextLayerLike {
  render(): Promise<unknown>;
  cancel(): void;
  readonly textDivs: HTMLElement[];
}

export type TextLayerFactory = (params: {
  textContentSource: TextContentLike;
  container: HTMLElement;
  viewport: ViewportLike;
}) => Promise<TextLayerLike>;

/** PDF.js's own text layer, loaded with the rest of PDF.js (never before the first page is drawn). */
export const pdfjsTextLayer: TextLayerFactory = async (params) => {
  const { TextLayer } = await import('pdfjs-dist');
  return new TextLayer(params as unknown as ConstructorParameters<typeof TextLayer>[0]) as unknown as TextLayerLike;
};

export interface ReadingLayersHost {
  boxOf(pageNumber: number): HTMLElement | undefined;
  /** The scrolling pane of the pages. */
  pane(): HTMLElement | null;
  /** A link area was clicked. */
  followLink(pageNumber: number, annotation: LinkAnnotationLike): void;
  /** Waits until the page's other work has had its turn. */
  later?(): Promise<void>;
  textLayer?: TextLayerFactory;
  /** A form field of a page was left with a new value. */
  commitField?(field: FormFieldCommit): void;
  formLayer?: FormLayerFactory;
}

/** A drawn page's layers: the highlights, the text layer's element, links and form fields. */
interface Base {
  readonly doc: SearchableDocument;
  readonly page: ReadingPage;
  readonly viewport: ViewportLike;
  readonly hits: HTMLElement;
  readonly textContainer: HTMLElement;
}

/** A page's text layer, once built. */
interface Built {
  readonly doc: object;
  readonly pageText: PageText;
  readonly textDivs: HTMLElement[];
  readonly hits: HTMLElement;
}

/** Idle time first, but never more than this long after the page was drawn. */
const LATEST_START_MS = 300;

/**
 * Text layers kept at once. A text layer is built only where it is used: the
 * page the pointer rests on (to select and copy), pages with search matches
 * (their highlights are placed on its text) and on request. Building one for
 * every drawn page made memory grow by tens of megabytes while merely
 * scrolling a long document.
 */
export const TEXT_LAYER_LIMIT = 4;

function defaultLater(): Promise<void> {
  return new Promise((resolve) => {
    const idle = (window as { requestIdleCallback?: (cb: () => void, o: { timeout: number }) => number })
      .requestIdleCallback;
    if (idle) idle(() => resolve(), { timeout: LATEST_START_MS });
    else setTimeout(resolve, 50);
  });
}

export class ReadingLayers {
  private readonly bases = new Map<number, Base>();
  /** Built text layers, the least recently wanted first. */
  private readonly built = new Map<number, Built>();
  /** The build under way for each page: a newer one (or a release) makes it stale. */
  private readonly tokens = new Map<number, number>();
  private nextToken = 0;
  private layers = new Map<number, TextLayerLike>();
  /** Text layers being built, by page, with the layers they are for. */
  private readonly textBuilds = new Map<number, { base: Base; done: Promise<void> }>();
  /** The page the pointer rests on, whose text is wanted. */
  private pointerPage: number | null = null;
  private matches: readonly SearchMatch[] = [];
  private current = -1;
  /** What each page's highlights were drawn from, so a growing count redraws only the pages it reached. */
  private readonly drawnHits = new Map<number, string>();
  /** The page whose current match is to be scrolled into view once its layer exists. */
  private scrollPending: number | null = null;

  constructor(private host: ReadingLayersHost) {}

  /** The view's current ways to reach its pages and follow links. */
  setHost(host: ReadingLayersHost): void {
    this.host = host;
  }

  /** The page's pixels are drawn at `scale`: give it its layers unless it has them for this document. */
  async pageDrawn(doc: SearchableDocument, pageNumber: number, page: ReadingPage, scale: number): Promise<void> {
    const container = this.containerOf(pageNumber);
    if (!container) return;
    container.style.setProperty('--scale-factor', String(scale));
    const existing = this.bases.get(pageNumber);
    if (existing && existing.doc === doc && container.childElementCount > 0) {
      if (this.needsText(pageNumber)) await this.buildText(pageNumber);
      return;
    }
    const token = ++this.nextToken;
    this.tokens.set(pageNumber, token);
    const stale = () => this.tokens.get(pageNumber) !== token;
    try {
      await (this.host.later ?? defaultLater)();
      if (stale()) return;
      const viewport = page.getViewport({ scale });
      const hits = document.createElement('div');
      hits.className = 'zavro-hits';
      const textContainer = document.createElement('div');
      textContainer.className = 'textLayer';
      const links = document.createElement('div');
      links.className = 'zavro-links';
      const forms = document.createElement('div');
      forms.className = 'annotationLayer';
      this.dropText(pageNumber);
      container.replaceChildren(hits, textContainer, links, forms);
      this.bases.set(pageNumber, { doc, page, viewport, hits, textContainer });
      const text = this.needsText(pageNumber) ? this.buildText(pageNumber) : Promise.resolve();
      await this.addLinks(pageNumber, page, viewport, links, stale);
      if (stale()) return;
      await addFormFields({
        doc,
        page,
        viewport,
        div: forms,
        stale,
        commit: (field) => this.host.commitField?.(field),
        factory: this.host.formLayer,
      });
      await text;
    } catch {
      // A page whose links or fields cannot be read is still shown.
    }
  }

  /** The page's drawing was released or its box left: its layers go too. */
  pageReleased(pageNumber: number): void {
    this.tokens.delete(pageNumber);
    this.dropText(pageNumber);
    this.bases.delete(pageNumber);
    if (this.pointerPage === pageNumber) this.pointerPage = null;
    this.containerOf(pageNumber)?.replaceChildren();
  }

  /** The pointer rests on a page: its text becomes selectable. */
  pointerRests(pageNumber: number): void {
    this.pointerPage = pageNumber;
    void this.buildText(pageNumber);
  }

  /** Builds the page's text layer if it has none; resolves once it is there (or cannot be). */
  ensureText(pageNumber: number): Promise<void> {
    return this.buildText(pageNumber);
  }

  /** The display scale changed: the built layers follow at once, before their pages are drawn again. */
  setScale(scale: number): void {
    for (const n of this.bases.keys()) this.containerOf(n)?.style.setProperty('--scale-factor', String(scale));
  }

  /** Every page's layers go (the document changed). */
  clear(): void {
    for (const n of [...this.tokens.keys(), ...this.bases.keys()]) this.pageReleased(n);
  }

  /**
   * The search's matches and the current one. `reveal` scrolls the current
   * match into view (a step or a new search, not a growing count).
   */
  setMatches(matches: readonly SearchMatch[], current: number, reveal: boolean): void {
    this.matches = matches;
    this.current = current;
    for (const n of this.built.keys()) {
      if (this.drawnHits.get(n) !== this.hitsKey(n)) this.drawHits(n);
    }
    for (const n of this.bases.keys()) {
      if (!this.built.has(n) && this.hasMatches(n)) void this.buildText(n);
    }
    if (reveal) this.scrollToCurrent();
  }

  /** The text layer element of a page, when built (for "Seleccionar todo"). */
  textLayerOf(pageNumber: number): HTMLElement | null {
    return this.built.has(pageNumber) ? (this.bases.get(pageNumber)?.textContainer ?? null) : null;
  }

  private hasMatches(pageNumber: number): boolean {
    return this.matches.some((match) => match.page === pageNumber);
  }

  private needsText(pageNumber: number): boolean {
    return this.pointerPage === pageNumber || this.scrollPending === pageNumber || this.hasMatches(pageNumber);
  }

  private buildText(pageNumber: number): Promise<void> {
    const base = this.bases.get(pageNumber);
    const existing = this.built.get(pageNumber);
    if (!base) return Promise.resolve();
    if (existing && existing.doc === base.doc) {
      // Wanted again: it becomes the most recently wanted.
      this.built.delete(pageNumber);
      this.built.set(pageNumber, existing);
      return Promise.resolve();
    }
    const running = this.textBuilds.get(pageNumber);
    if (running?.base === base) return running.done;
    const build = { base, done: Promise.resolve() };
    build.done = this.buildTextOf(pageNumber, base).finally(() => {
      if (this.textBuilds.get(pageNumber) === build) this.textBuilds.delete(pageNumber);
    });
    this.textBuilds.set(pageNumber, build);
    return build.done;
  }

  private async buildTextOf(pageNumber: number, base: Base): Promise<void> {
    const stale = () => this.bases.get(pageNumber) !== base;
    try {
      const content = await pageTextContent(base.doc, pageNumber);
      if (stale()) return;
      const layer = await (this.host.textLayer ?? pdfjsTextLayer)({
        textContentSource: content,
        container: base.textContainer,
        viewport: base.viewport,
      });
      if (stale()) return;
      this.layers.get(pageNumber)?.cancel();
      this.layers.set(pageNumber, layer);
      await layer.render();
      if (stale()) return;
      addEndOfContent(base.textContainer);
      this.built.set(pageNumber, {
        doc: base.doc,
        pageText: pageTextFrom(content),
        textDivs: layer.textDivs,
        hits: base.hits,
      });
      this.dropSurplusText();
      this.drawHits(pageNumber);
      if (this.scrollPending === pageNumber) this.scrollToCurrent();
    } catch {
      // A page whose text cannot be read is still shown; it just has no text to select.
    }
  }

  /** Keeps the text layers to the limit, dropping the least recently wanted that nothing needs now. */
  private dropSurplusText(): void {
    let excess = this.built.size - TEXT_LAYER_LIMIT;
    for (const n of [...this.built.keys()]) {
      if (excess <= 0) break;
      if (this.needsText(n)) continue;
      this.dropText(n);
      excess -= 1;
    }
  }

  private dropText(pageNumber: number): void {
    this.layers.get(pageNumber)?.cancel();
    this.layers.delete(pageNumber);
    this.built.delete(pageNumber);
    this.drawnHits.delete(pageNumber);
    const base = this.bases.get(pageNumber);
    base?.hits.replaceChildren();
    base?.textContainer.replaceChildren();
  }

  private containerOf(pageNumber: number): HTMLElement | null {
    return this.host.boxOf(pageNumber)?.querySelector<HTMLElement>('[data-reading-layer]') ?? null;
  }

  private scrollToCurrent(): void {
    const match = this.matches[this.current];
    if (!match) return;
    const hit = this.built.get(match.page)?.hits.querySelector<HTMLElement>('[data-current="true"]');
    const pane = this.host.pane();
    if (hit && pane) {
      this.scrollPending = null;
      // The match goes onto the reading line, so the page it is on becomes the current page.
      const r = hit.getBoundingClientRect();
      const p = pane.getBoundingClientRect();
      const dy = r.top + r.height / 2 - (p.top + READING_LINE * p.height);
      let dx = 0;
      if (r.left < p.left) dx = r.left - p.left - 24;
      else if (r.right > p.right) dx = r.right - p.right + 24;
      pane.scrollTo({ top: pane.scrollTop + dy, left: pane.scrollLeft + dx });
      return;
    }
    // Not drawn yet: bring the page into view; its layer will show the match when built.
    this.scrollPending = match.page;
    this.host.boxOf(match.page)?.scrollIntoView({ block: 'start', inline: 'nearest' });
  }

  /** The matches on a page and which of them is current. */
  private hitsKey(pageNumber: number): string {
    const parts: string[] = [];
    this.matches.forEach((match, index) => {
      if (match.page === pageNumber && isPlaced(match))
        parts.push(`${match.start}-${match.end}${index === this.current ? '*' : ''}`);
    });
    return parts.join(',');
  }

  private drawHits(pageNumber: number): void {
    const built = this.built.get(pageNumber);
    if (!built) return;
    const { hits, textDivs, pageText } = built;
    hits.replaceChildren();
    const box = hits.getBoundingClientRect();
    if (!(box.width > 0 && box.height > 0)) return;
    this.drawnHits.set(pageNumber, this.hitsKey(pageNumber));
    const lengths = textDivs.map((div) => div.textContent?.length ?? 0);
    this.matches.forEach((match, index) => {
      // A match known by its page alone gets its highlight once PDF.js has placed it.
      if (match.page !== pageNumber || !isPlaced(match)) return;
      for (const piece of itemRangesOf(pageText, match, lengths)) {
        const node = textDivs[piece.item]?.firstChild;
        if (!node || node.nodeType !== Node.TEXT_NODE) continue;
        const range = document.createRange();
        range.setStart(node, Math.min(piece.start, node.textContent!.length));
        range.setEnd(node, Math.min(piece.end, node.textContent!.length));
        for (const rect of Array.from(range.getClientRects())) {
          const hit = document.createElement('div');
          hit.className = 'zavro-hit';
          hit.dataset.current = String(index === this.current);
          hit.style.left = `${((rect.left - box.left) / box.width) * 100}%`;
          hit.style.top = `${((rect.top - box.top) / box.height) * 100}%`;
          hit.style.width = `${(rect.width / box.width) * 100}%`;
          hit.style.height = `${(rect.height / box.height) * 100}%`;
          hits.append(hit);
        }
      }
    });
  }

  private async addLinks(
    pageNumber: number,
    page: ReadingPage,
    viewport: ViewportLike,
    links: HTMLElement,
    stale: () => boolean,
  ): Promise<void> {
    if (!page.getAnnotations) return;
    const annotations = (await page.getAnnotations({ intent: 'display' })) as LinkAnnotationLike[];
    if (stale()) return;
    for (const annotation of annotations) {
      if (!isFollowableLink(annotation)) continue;
      const [x0, y0, x1, y1] = viewport.convertToViewportRectangle(annotation.rect!);
      const left = Math.min(x0, x1);
      const top = Math.min(y0, y1);
      const width = Math.abs(x1 - x0);
      const height = Math.abs(y1 - y0);
      if (!(width > 0 && height > 0)) continue;
      const area = document.createElement('div');
      area.className = 'zavro-link';
      area.setAttribute('role', 'link');
      area.dataset.testid = 'page-link';
      const address = annotation.url ?? annotation.unsafeUrl;
      if (typeof address === 'string') area.title = address.slice(0, 300);
      area.style.left = `${(left / viewport.width) * 100}%`;
      area.style.top = `${(top / viewport.height) * 100}%`;
      area.style.width = `${(width / viewport.width) * 100}%`;
      area.style.height = `${(height / viewport.height) * 100}%`;
      area.addEventListener('click', (event) => {
        event.preventDefault();
        event.stopPropagation();
        this.host.followLink(pageNumber, annotation);
      });
      links.append(area);
    }
  }
}

/**
 * PDF.js's viewer marks the layer while a drag selects, so the empty area of
 * the page extends the selection instead of jumping to the layer's start.
 */
function addEndOfContent(textContainer: HTMLElement): void {
  const end = document.createElement('div');
  end.className = 'endOfContent';
  textContainer.append(end);
  textContainer.addEventListener('mousedown', () => {
    textContainer.classList.add('selecting');
    const done = () => {
      textContainer.classList.remove('selecting');
      document.removeEventListener('mouseup', done);
    };
    document.addEventListener('mouseup', done);
  });
}
