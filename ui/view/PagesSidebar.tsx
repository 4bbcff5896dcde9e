// PagesSidebar — the column of page thumbnails left of the document view.
//
// Usage (the workspace shows it while a document is active and thumbnails are on):
//   <PagesSidebar
//     pdfDoc={state.pdfDoc}                 // without a document it renders nothing
//     currentPage={tab.currentPage}
//     onSelectPage={goToPage}               // a thumbnail was clicked
//     onRotatePage={onRotatePage}           // its rotate button (the click selects nothing)
//     onDeletePage={onDeletePage}           // its delete button; the workspace confirms first
//   />
// A thumbnail is drawn only once its card comes within reach of the sidebar's
// visible area, and again whenever pdfDoc is replaced (after every edit, undo,
// redo or change of tab) while it is in reach; cards out of reach wait until
// they are scrolled near. Drawing all 400 pages of a long document would keep
// the PDF.js worker busy while the page the reader looks at waits behind them.
import { RotateCw, Trash2 } from 'lucide-react';
import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import type { PDFDocumentProxy } from '../model/types';
import { context2d } from './canvas';
import { afterViewPainted } from './drawingPriority';
import type { RenderableDocument, RenderTaskLike } from './pageRenderer';
import { TaskQueue } from './taskQueue';
import { drawThumbnail } from './thumbnail';

/** Thumbnails drawn at once; the rest wait their turn in page order. */
const thumbnailQueue = new TaskQueue(3);

/** How far beyond the visible part of the sidebar a card counts as in reach. */
const REACH_MARGIN = '400px 0px';

/** Page numbers whose cards are in reach, or every card where nothing can tell. */
type Reach = ReadonlySet<number> | 'all';

function initialReach(): Reach {
  return typeof IntersectionObserver === 'undefined' ? 'all' : new Set<number>();
}

/** The reach after the observer's report; the same object when nothing changed. */
function updatedReach(prev: Reach, entries: IntersectionObserverEntry[]): Reach {
  const next = new Set(prev === 'all' ? [] : prev);
  for (const entry of entries) {
    const n = Number((entry.target as HTMLElement).dataset.thumbnailPage);
    if (!(n > 0)) continue;
    if (entry.isIntersecting) next.add(n);
    else next.delete(n);
  }
  if (prev !== 'all' && next.size === prev.size && [...next].every((n) => prev.has(n))) return prev;
  return next;
}

export interface PagesSidebarProps {
  pdfDoc: PDFDocumentProxy | null;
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

export function PagesSidebar(props: PagesSidebarProps) {
  const { pdfDoc, currentPage } = props;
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
  const [reach, setReach] = useState<Reach>(initialReach);
  const count = pdfDoc?.numPages ?? 0;
  // The cards (hundreds for a long document) come once the view has drawn its
  // first page, so mounting them never holds that page back; once there they
  // stay for every later revision.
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

  // Watches every card against the scroll area. The reach found so far is kept
  // across reloads, so the cards in view redraw at once from the new document.
  useEffect(() => {
    const scroller = scrollerRef.current;
    if (!scroller || typeof IntersectionObserver === 'undefined') return;
    const observer = new IntersectionObserver((entries) => setReach((prev) => updatedReach(prev, entries)), {
      root: scroller,
      rootMargin: REACH_MARGIN,
    });
    scroller.querySelectorAll('[data-thumbnail-page]').forEach((card) => observer.observe(card));
    return () => observer.disconnect();
  }, [pdfDoc, count, cardsReady]);

  if (!pdfDoc) return null;
  const numbers = Array.from({ length: cardsReady ? count : 0 }, (_, i) => i + 1);
  return (
    <aside
      data-testid="pages-sidebar"
      className="flex h-full w-[176px] shrink-0 flex-col border-r border-white/10 bg-[#25272b]"
    >
      {/* The panel's tab already says "Páginas": the header gives the count alone. */}
      <div data-testid="page-count" className="border-b border-white/10 px-3 py-1.5 text-[11px] text-gray-500">
        {count === 1 ? '1 página' : `${count} páginas`}
      </div>
      <div ref={scrollerRef} className="flex min-h-0 flex-1 flex-col gap-2 overflow-y-auto p-2.5">
        {numbers.map((n) => (
          <PageThumbnail
            key={n}
            pdfDoc={pdfDoc}
            pageNumber={n}
            active={n === currentPage}
            inReach={reach === 'all' || reach.has(n)}
            canDelete={count > 1}
            actions={actions}
          />
        ))}
      </div>
    </aside>
  );
}

interface PageThumbnailProps {
  pdfDoc: PDFDocumentProxy;
  pageNumber: number;
  active: boolean;
  /** Whether the card is near enough to the visible area to be drawn. */
  inReach: boolean;
  canDelete: boolean;
  actions: PageActions;
}

const PageThumbnail = memo(function PageThumbnail({
  pdfDoc,
  pageNumber,
  active,
  inReach,
  canDelete,
  actions,
}: PageThumbnailProps) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const [pointerOver, setPointerOver] = useState(false);
  /** The render under way on this canvas and the promise that ends with it. */
  const running = useRef<{ task: RenderTaskLike; settled: Promise<unknown> } | null>(null);

  /** The document this canvas shows a finished drawing of. */
  const drawnFrom = useRef<PDFDocumentProxy | null>(null);
  /** Counts the drawings started on this canvas; only the newest may claim it. */
  const drawings = useRef(0);

  useEffect(() => {
    const canvas = canvasRef.current;
    // Out of reach, or already showing this document: nothing to draw. Leaving
    // reach drops a drawing still waiting in the queue so the cards in view go first.
    if (!canvas || !inReach || drawnFrom.current === pdfDoc) return;
    let wanted = true;
    const drawing = ++drawings.current;
    const previous = running.current;
    // One render at a time per canvas: stop the superseded one before drawing again.
    previous?.task.cancel();
    const stopped = previous ? previous.settled.then(() => undefined) : Promise.resolve();
    const start = stopped.then(() => afterViewPainted(pdfDoc));
    void start.then(() =>
      thumbnailQueue.run(async () => {
        if (!wanted) return;
        const drawn = await drawThumbnail(pdfDoc as unknown as RenderableDocument, pageNumber, canvas, {
          isWanted: () => wanted,
          context2d,
          onTask: (task) => {
            const settled = task.promise.catch(() => undefined);
            running.current = { task, settled };
            void settled.then(() => {
              if (running.current?.task === task) running.current = null;
            });
          },
        });
        // A drawing that completed counts even if its card left reach meanwhile.
        if (drawn && drawing === drawings.current) drawnFrom.current = pdfDoc;
      }),
    );
    return () => {
      wanted = false;
      running.current?.task.cancel();
    };
  }, [pdfDoc, pageNumber, inReach]);

  return (
    <div
      data-testid={`thumbnail-${pageNumber}`}
      data-thumbnail-page={pageNumber}
      data-active={active}
      onClick={() => actions.select(pageNumber)}
      onMouseEnter={() => setPointerOver(true)}
      onMouseLeave={() => setPointerOver(false)}
      className={`relative flex cursor-pointer flex-col items-center rounded-lg p-2 ${
        active ? 'bg-blue-600/25 ring-2 ring-blue-500' : 'hover:bg-white/5'
      }`}
    >
      <div className="relative overflow-hidden rounded bg-white shadow-sm">
        <canvas ref={canvasRef} className="block h-auto max-w-[128px]" />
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
      <span className={`mt-1.5 text-[11px] tabular-nums ${active ? 'font-semibold text-blue-300' : 'text-gray-400'}`}>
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
