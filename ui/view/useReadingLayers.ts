// The document view's reading: the layers of the drawn pages (ReadingLayers),
// the search highlights, links and the way back from a jump, the copy of a
// selection as clean plain text and the right-click menu over the text.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type RefObject } from 'react';
import { copyTextOf } from '../model/copyText';
import type { SearchMatch } from '../model/findMatches';
import { resolveLinkTarget, type DestinationSource, type LinkTarget } from '../model/linkTarget';
import type { SearchableDocument } from '../model/search';
import type { PageDrawingListener } from './usePageDrawing';
import { ReadingLayers, type ReadingPage } from './readingLayers';
import type { FormFieldCommit } from './formLayer';
import { setBackHandler } from './readingHistory';
import type { Layout } from './useDocumentLayout';

export interface TextMenuState {
  readonly x: number;
  readonly y: number;
  readonly page: number;
  readonly hasSelection: boolean;
}

export interface ReadingOptions {
  pdfDoc: object | null;
  layout: Layout;
  paneRef: RefObject<HTMLElement | null>;
  boxes: ReadonlyMap<number, HTMLElement>;
  /** The active tool reads: the page under the pointer gets its text layer, and a right click the text menu. */
  reading: boolean;
  searchMatches: readonly SearchMatch[];
  searchIndex: number;
  /** A link that leaves the document (or leads nowhere): the workspace asks or tells. */
  onOutsideLink?: (target: Exclude<LinkTarget, { kind: 'page' }>) => void;
  /** A form field's new value, to be written into the document. */
  onFormCommit?: (field: FormFieldCommit) => void;
}

interface Position {
  readonly top: number;
  readonly left: number;
}

/** Most jumps remembered for the way back. */
const HISTORY_LIMIT = 50;
/** How long the pointer stays over a page before its text layer is built (not while it sweeps past). */
const POINTER_REST_MS = 150;
/** A jump puts its destination this far below the pane's top edge. */
const JUMP_MARGIN_PX = 8;

/** Scrolls the pane to a place in the document, remembering where the reader was. */
async function jumpInPane(
  pane: HTMLElement,
  box: HTMLElement,
  scale: number,
  doc: DestinationSource,
  target: Extract<LinkTarget, { kind: 'page' }>,
  stack: Position[],
): Promise<void> {
  let offsetY = 0;
  if (target.y !== null) {
    try {
      const page = (await (doc as unknown as SearchableDocument).getPage(target.page)) as unknown as ReadingPage;
      const [, y] = page.getViewport({ scale }).convertToViewportPoint(target.x ?? 0, target.y);
      if (Number.isFinite(y)) offsetY = Math.min(Math.max(y, 0), box.offsetHeight);
    } catch {
      // The page itself is still the destination.
    }
  }
  stack.push({ top: pane.scrollTop, left: pane.scrollLeft });
  if (stack.length > HISTORY_LIMIT) stack.shift();
  const delta = box.getBoundingClientRect().top - pane.getBoundingClientRect().top + offsetY - JUMP_MARGIN_PX;
  pane.scrollTo({ top: pane.scrollTop + delta, left: pane.scrollLeft });
}

/** The selection's text when it lies in a text layer, else null. */
function selectedLayerText(): string | null {
  const selection = document.getSelection();
  if (!selection || selection.isCollapsed || selection.rangeCount === 0) return null;
  const node = selection.getRangeAt(0).commonAncestorContainer;
  const element = node instanceof Element ? node : node.parentElement;
  if (!element?.closest('.zavro-reading')) return null;
  return copyTextOf(selection.toString());
}

export function useReadingLayers(options: ReadingOptions) {
  const { pdfDoc, layout, paneRef, boxes, reading, searchMatches, searchIndex } = options;
  const latest = useRef(options);
  useLayoutEffect(() => {
    latest.current = options;
  });
  const history = useRef<Position[]>([]);
  const [menu, setMenu] = useState<TextMenuState | null>(null);

  // One manager for the view's life; its ways to the pane and the links are given once mounted.
  const [layers] = useState(
    () => new ReadingLayers({ boxOf: () => undefined, pane: () => null, followLink: () => undefined }),
  );
  useLayoutEffect(() => {
    layers.setHost({
      boxOf: (n) => boxes.get(n),
      pane: () => paneRef.current,
      followLink: (pageNumber, annotation) => {
        const doc = latest.current.pdfDoc as DestinationSource | null;
        if (!doc) return;
        void resolveLinkTarget(doc, annotation, pageNumber).then((target) => {
          if (latest.current.pdfDoc !== doc) return;
          const pane = paneRef.current;
          const box = boxes.get(target.kind === 'page' ? target.page : 0);
          const scale = latest.current.layout.fitScale * latest.current.layout.zoom;
          if (target.kind !== 'page') latest.current.onOutsideLink?.(target);
          else if (pane && box) void jumpInPane(pane, box, scale, doc, target, history.current);
        });
      },
      commitField: (field) => latest.current.onFormCommit?.(field),
    });
  });

  // The way back (Alt+←) belongs to the document shown; another one starts afresh.
  useEffect(() => {
    history.current = [];
    layers.clear();
    const back = () => {
      const pane = paneRef.current;
      const position = history.current.pop();
      if (!pane || !position) return false;
      pane.scrollTo(position);
      return true;
    };
    setBackHandler(back);
    return () => setBackHandler(null);
  }, [pdfDoc, layers, paneRef]);

  useEffect(() => layers.setScale(layout.fitScale * layout.zoom), [layers, layout]);

  // A step to another match (or a new search) shows it; a count that grows does not move the view.
  const shownMatch = useRef<SearchMatch | null>(null);
  useEffect(() => {
    const current = searchMatches[searchIndex] ?? null;
    const previous = shownMatch.current;
    const moved =
      current !== null &&
      (previous === null ||
        previous.page !== current.page ||
        previous.start !== current.start ||
        previous.end !== current.end);
    shownMatch.current = current;
    layers.setMatches(searchMatches, searchIndex, moved);
  }, [layers, searchMatches, searchIndex]);

  // The copy of a selection in a text layer is its clean plain text.
  useEffect(() => {
    const onCopy = (event: ClipboardEvent) => {
      const text = selectedLayerText();
      if (text === null || !event.clipboardData) return;
      event.clipboardData.setData('text/plain', text);
      event.preventDefault();
    };
    document.addEventListener('copy', onCopy);
    return () => document.removeEventListener('copy', onCopy);
  }, []);

  // While reading, the page the pointer rests on gets its text layer; a press
  // asks at once, so a drag that starts right away still finds the text. The
  // page it rests on is kept for the next document: the first page is shown
  // before PDF.js has read the file, and a pointer already resting on it then
  // moves no more.
  const restingOn = useRef(0);
  useEffect(() => {
    const pane = paneRef.current;
    if (!pane || !reading) return;
    let pending = 0; // the page a timer is running for
    let timer: ReturnType<typeof setTimeout> | undefined;
    if (restingOn.current > 0) layers.pointerRests(restingOn.current);
    const pageUnder = (event: Event) =>
      Number((event.target as Element | null)?.closest<HTMLElement>('[data-page]')?.dataset.page);
    const onOver = (event: Event) => {
      const page = pageUnder(event);
      restingOn.current = page > 0 ? page : 0;
      if (!(page > 0) || page === pending) return;
      pending = page;
      clearTimeout(timer);
      timer = setTimeout(() => {
        pending = 0;
        layers.pointerRests(page);
      }, POINTER_REST_MS);
    };
    const onDown = (event: Event) => {
      const page = pageUnder(event);
      if (page > 0) layers.pointerRests(page);
    };
    pane.addEventListener('mouseover', onOver, { passive: true });
    pane.addEventListener('mousedown', onDown, { capture: true, passive: true });
    return () => {
      clearTimeout(timer);
      pane.removeEventListener('mouseover', onOver);
      pane.removeEventListener('mousedown', onDown, { capture: true });
    };
  }, [paneRef, reading, layers, pdfDoc]);

  // The right-click menu over a page's text, while reading.
  useEffect(() => {
    const pane = paneRef.current;
    if (!pane || !reading) return;
    const onContextMenu = (event: MouseEvent) => {
      const box = (event.target as Element | null)?.closest<HTMLElement>('[data-page]');
      const page = Number(box?.dataset.page);
      if (!box || !(page > 0)) return;
      event.preventDefault();
      setMenu({ x: event.clientX, y: event.clientY, page, hasSelection: selectedLayerText() !== null });
    };
    pane.addEventListener('contextmenu', onContextMenu);
    return () => pane.removeEventListener('contextmenu', onContextMenu);
  }, [paneRef, reading]);

  const listener = useMemo<PageDrawingListener>(
    () => ({
      pageDrawn: (n, page, scale) => {
        const doc = latest.current.pdfDoc as SearchableDocument | null;
        if (doc) void layers.pageDrawn(doc, n, page as unknown as ReadingPage, scale);
      },
      pageReleased: (n) => layers.pageReleased(n),
    }),
    [layers],
  );

  const menuActions = useMemo(
    () => ({
      close: () => setMenu(null),
      copy: () => {
        setMenu(null);
        document.execCommand('copy');
      },
      selectAll: (page: number) => {
        setMenu(null);
        void layers.ensureText(page).then(() => {
          const layer = layers.textLayerOf(page);
          const selection = document.getSelection();
          if (!layer || !selection) return;
          const range = document.createRange();
          range.selectNodeContents(layer);
          selection.removeAllRanges();
          selection.addRange(range);
        });
      },
    }),
    [layers],
  );

  return { listener, menu, menuActions };
}
