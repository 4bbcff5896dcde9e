// PagesSidebar — the column of page thumbnails left of the document view.
//
// Usage (the workspace shows it while a document is active and thumbnails are on):
//   <PagesSidebar
//     pdfDoc={state.pdfDoc}                 // without a document it renders nothing
//     currentPage={tab.currentPage}
//     onSelectPage={goToPage}               // a thumbnail was clicked
//     onRotatePage={onRotatePage}           // its rotate button (the click selects nothing)
//     onDeletePage={onDeletePage}           // its delete button; the workspace confirms first
//     pictures={pictures}                   // optional: ready pictures of the tab's current revision
//   />
// Every card has the same height, so the list is as tall as all its cards
// from the start, and only the cards within reach of the visible part exist:
// the card of each of 400 pages, kept mounted, cost the web view more memory
// than the thumbnails drawn. A card is drawn when it comes into reach, and
// again while it is there whenever the pictures are of another revision
// (after every edit, undo, redo or change of tab) or, without pictures,
// pdfDoc is replaced; a card scrolled away stops its drawing, so the engine
// and the PDF.js worker are not kept busy with pages nobody looks at.
import { RotateCw, Trash2 } from 'lucide-react';
import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import type { PDFDocumentProxy } from '../model/types';
import { context2d } from './canvas';
import { afterViewPainted } from './drawingPriority';
import type { RenderableDocument, RenderTaskLike } from './pageRenderer';
import { TaskQueue } from './taskQueue';
import { drawPicture, drawThumbnail, THUMBNAIL_BOX_HEIGHT, THUMBNAIL_WIDTH, type ThumbnailPicture } from './thumbnail';

/** Thumbnails drawn at once; the rest wait their turn in page order. */
const thumbnailQueue = new TaskQueue(3);

/** Card geometry in CSS px: padding, picture box, label line (with its top margin), gap, list padding. */
const CARD_PADDING = 8;
const LABEL_HEIGHT = 6 + 16;
export const CARD_HEIGHT = CARD_PADDING + THUMBNAIL_BOX_HEIGHT + LABEL_HEIGHT + CARD_PADDING;
const CARD_GAP = 8;
export const CARD_PITCH = CARD_HEIGHT + CARD_GAP;
const LIST_PADDING = 10;

/** How far beyond the visible part of the list a card counts as in reach. */
export const REACH_PX = 400;

/** Height assumed for a list not laid out yet (or where nothing can be measured). */
const UNMEASURED_VIEW_HEIGHT = 1200;

/** The first and last page whose cards are in reach; last < first when there is none. */
export interface CardRange {
  first: number;
  last: number;
}

/** Cards in reach of a list of `count` cards scrolled to `scrollTop`, `viewHeight` px tall. */
export function cardsInReach(scrollTop: number, viewHeight: number, count: number): CardRange {
  const height = viewHeight > 0 ? viewHeight : UNMEASURED_VIEW_HEIGHT;
  const top = scrollTop - LIST_PADDING - REACH_PX;
  const bottom = scrollTop - LIST_PADDING + height + REACH_PX;
  // A card spans [k·pitch, k·pitch + height) from the list's padding, k = page − 1.
  const first = Math.max(1, Math.floor((top - CARD_HEIGHT) / CARD_PITCH) + 2);
  const last = Math.min(count, Math.ceil(bottom / CARD_PITCH));
  return { first, last };
}

function sameRange(a: CardRange, b: CardRange): boolean {
  return a.first === b.first && a.last === b.last;
}

/**
 * Pictures of the shown revision's pages drawn elsewhere, asked for page by
 * page while `wanted` holds; null where there is none (the card then draws
 * its page with PDF.js).
 */
export type ThumbnailPictures = (page: number, wanted: () => boolean) => Promise<ThumbnailPicture | null>;

export interface PagesSidebarProps {
  pdfDoc: PDFDocumentProxy | null;
  pictures?: ThumbnailPictures | null;
  currentPage: number;
  onSelectPage: (page: number) => void;
  onRotatePage: (page: number) => void | Promise<void>;
  onDeletePage: (page: number) => void | Promise<void>;
}

interface PageActions {
  select(page: number): void;
  rotate(page: number): void;
  remove(page: number): void;
}

/** The range of cards in reach of `scroller`, followed as it scrolls and resizes. */
function useCardsInReach(scroller: React.RefObject<HTMLDivElement | null>, count: number): CardRange {
  const [range, setRange] = useState<CardRange>(() => cardsInReach(0, 0, count));
  useLayoutEffect(() => {
    const element = scroller.current;
    const measure = () => {
      const next = element ? cardsInReach(element.scrollTop, element.clientHeight, count) : cardsInReach(0, 0, count);
      setRange((prev) => (sameRange(prev, next) ? prev : next));
    };
    measure();
    if (!element) return;
    element.addEventListener('scroll', measure, { passive: true });
    const resizes = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(measure);
    resizes?.observe(element);
    return () => {
      element.removeEventListener('scroll', measure);
      resizes?.disconnect();
    };
  }, [scroller, count]);
  return range;
}

export function PagesSidebar(props: PagesSidebarProps) {
  const { pdfDoc, currentPage } = props;
  const pictures = props.pictures ?? null;
  // The thumbnails get one stable set of actions that always reach the latest callbacks.
  const latest = useRef(props);
  useLayoutEffect(() => {
    latest.current = props;
  });
  const actions = useMemo<PageActions>(
    () => ({
      select: (page) => latest.current.onSelectPage(page),
      rotate: (page) => void latest.current.onRotatePage(page),
      remove: (page) => void latest.current.onDeletePage(page),
    }),
    [],
  );
  const scrollerRef = useRef<HTMLDivElement>(null);
  const count = pdfDoc?.numPages ?? 0;
  // The cards come once the view has drawn its first page, so mounting them
  // never holds that page back; once there they stay for every later revision.
  const [cardsReady, setCardsReady] = useState(false);
  useEffect(() => {
    if (!pdfDoc || cardsReady) return;
    let live = true;
    void afterViewPainted(pdfDoc).then(() => {
      if (live) setCardsReady(true);
    });
    return () => {
      live = false;
    };
  }, [pdfDoc, cardsReady]);
  const shown = cardsReady ? count : 0;
  const { first, last } = useCardsInReach(scrollerRef, shown);

  if (!pdfDoc) return null;
  const numbers: number[] = [];
  for (let n = first; n <= last; n++) numbers.push(n);
  const listHeight = shown > 0 ? 2 * LIST_PADDING + shown * CARD_PITCH - CARD_GAP : 0;
  return (
    <aside
      data-testid="pages-sidebar"
      className="flex h-full w-[176px] shrink-0 flex-col border-r border-white/10 bg-[#25272b]"
    >
      {/* The panel's tab already says "Páginas": the header gives the count alone. */}
      <div data-testid="page-count" className="border-b border-white/10 px-3 py-1.5 text-[11px] text-gray-500">
        {count === 1 ? '1 página' : `${count} páginas`}
      </div>
      <div ref={scrollerRef} data-testid="thumbnail-list" className="min-h-0 flex-1 overflow-y-auto">
        <div className="relative" style={{ height: listHeight }}>
          {numbers.map((n) => (
            <PageThumbnail
              key={n}
              pdfDoc={pdfDoc}
              pictures={pictures}
              pageNumber={n}
              active={n === currentPage}
              canDelete={count > 1}
              actions={actions}
            />
          ))}
        </div>
      </div>
    </aside>
  );
}

interface PageThumbnailProps {
  pdfDoc: PDFDocumentProxy;
  pictures: ThumbnailPictures | null;
  pageNumber: number;
  active: boolean;
  canDelete: boolean;
  actions: PageActions;
}

const PageThumbnail = memo(function PageThumbnail({
  pdfDoc,
  pictures,
  pageNumber,
  active,
  canDelete,
  actions,
}: PageThumbnailProps) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const [pointerOver, setPointerOver] = useState(false);
  /** The render under way on this canvas and the promise that ends with it. */
  const running = useRef<{ task: RenderTaskLike; settled: Promise<unknown> } | null>(null);

  /** What this canvas shows a finished drawing of: the pictures of a revision, or else a document. */
  const drawnFrom = useRef<object | null>(null);
  /** Counts the drawings started on this canvas; only the newest may claim it. */
  const drawings = useRef(0);

  useEffect(() => {
    const canvas = canvasRef.current;
    // Already showing this revision's pictures (or, without them, this
    // document): nothing to draw. Leaving reach unmounts the card, which drops
    // a drawing still waiting in the queue so the cards in view go first.
    const source = pictures ?? pdfDoc;
    if (!canvas || drawnFrom.current === source) return;
    let wanted = true;
    const drawing = ++drawings.current;
    const previous = running.current;
    // One render at a time per canvas: stop the superseded one before drawing again.
    previous?.task.cancel();
    const stopped = previous ? previous.settled.then(() => undefined) : Promise.resolve();
    const start = stopped.then(() => afterViewPainted(pdfDoc));
    const claim = () => {
      // A drawing that completed counts even if its card left reach meanwhile.
      if (drawing === drawings.current) drawnFrom.current = source;
    };
    const request = { isWanted: () => wanted, context2d };
    void start.then(async () => {
      const picture = wanted && pictures ? await pictures(pageNumber, () => wanted) : null;
      if (!wanted) return;
      if (picture && (await drawPicture(picture, canvas, request))) {
        claim();
        return;
      }
      await thumbnailQueue.run(async () => {
        if (!wanted) return;
        const drawn = await drawThumbnail(pdfDoc as unknown as RenderableDocument, pageNumber, canvas, {
          ...request,
          onTask: (task) => {
            const settled = task.promise.catch(() => undefined);
            running.current = { task, settled };
            void settled.then(() => {
              if (running.current?.task === task) running.current = null;
            });
          },
        });
        if (drawn) claim();
      });
    });
    return () => {
      wanted = false;
      running.current?.task.cancel();
    };
  }, [pdfDoc, pictures, pageNumber]);

  return (
    <div
      data-testid={`thumbnail-${pageNumber}`}
      data-thumbnail-page={pageNumber}
      data-active={active}
      onClick={() => actions.select(pageNumber)}
      onMouseEnter={() => setPointerOver(true)}
      onMouseLeave={() => setPointerOver(false)}
      className={`absolute flex cursor-pointer flex-col items-center rounded-lg ${
        active ? 'bg-blue-600/25 ring-2 ring-blue-500' : 'hover:bg-white/5'
      }`}
      style={{
        top: LIST_PADDING + (pageNumber - 1) * CARD_PITCH,
        left: LIST_PADDING,
        right: LIST_PADDING,
        height: CARD_HEIGHT,
        padding: CARD_PADDING,
      }}
    >
      <div
        className="flex items-center justify-center"
        style={{ width: THUMBNAIL_WIDTH, height: THUMBNAIL_BOX_HEIGHT }}
      >
        <div className="relative overflow-hidden rounded bg-white shadow-sm">
          {/* A letter-sized blank until drawn; drawing gives it the page's own size. */}
          <canvas ref={canvasRef} width={128} height={165} className="block" />
          {/* The buttons exist only under the pointer: two icon buttons on every card of a
            long document cost the web view more memory than all the rest of the list. */}
          {pointerOver && (
            <div className="absolute right-1 top-1 flex gap-1">
              <CardButton title="Rotar 90°" hover="hover:bg-blue-600" onPress={() => actions.rotate(pageNumber)}>
                <RotateCw size={12} />
              </CardButton>
              {canDelete && (
                <CardButton title="Eliminar página" hover="hover:bg-red-600" onPress={() => actions.remove(pageNumber)}>
                  <Trash2 size={12} />
                </CardButton>
              )}
            </div>
          )}
        </div>
      </div>
      <span
        className={`mt-1.5 text-[11px] leading-4 tabular-nums ${active ? 'font-semibold text-blue-300' : 'text-gray-400'}`}
      >
        {pageNumber}
      </span>
    </div>
  );
});

/** A button on a card: it acts on the card's page without selecting it. */
function CardButton({
  title,
  hover,
  onPress,
  children,
}: {
  title: string;
  hover: string;
  onPress: () => void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      title={title}
      className={`rounded bg-black/70 p-1 text-white ${hover}`}
      onClick={(e) => {
        e.stopPropagation();
        onPress();
      }}
    >
      {children}
    </button>
  );
}
