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
// Every thumbnail is drawn when the sidebar appears and again whenever pdfDoc
// is replaced (after every edit, undo, redo or change of tab).
import { RotateCw, Trash2 } from 'lucide-react';
import { memo, useEffect, useMemo, useRef } from 'react';
import type { PDFDocumentProxy } from '../workspace/types';
import { context2d } from './canvas';
import type { RenderableDocument, RenderTaskLike } from './pageRenderer';
import { TaskQueue } from './taskQueue';
import { drawThumbnail } from './thumbnail';

/** Thumbnails drawn at once; the rest wait their turn in page order. */
const thumbnailQueue = new TaskQueue(3);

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
  latest.current = props;
  const actions = useMemo<PageActions>(
    () => ({
      select: (page) => latest.current.onSelectPage(page),
      rotate: (page) => void latest.current.onRotatePage(page),
      remove: (page) => void latest.current.onDeletePage(page),
    }),
    [],
  );
  if (!pdfDoc) return null;
  const count = pdfDoc.numPages;
  const numbers = Array.from({ length: count }, (_, i) => i + 1);
  return (
    <aside
      data-testid="pages-sidebar"
      className="flex h-full w-[176px] shrink-0 flex-col border-r border-white/10 bg-[#25272b]"
    >
      <div className="flex items-center justify-between border-b border-white/10 px-3 py-2 text-[11px] font-semibold uppercase tracking-wider text-gray-400">
        <span>Páginas</span>
        <span className="text-gray-500">{count}</span>
      </div>
      <div className="flex min-h-0 flex-1 flex-col gap-2 overflow-y-auto p-2.5">
        {numbers.map((n) => (
          <PageThumbnail
            key={n}
            pdfDoc={pdfDoc}
            pageNumber={n}
            active={n === currentPage}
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
  canDelete: boolean;
  actions: PageActions;
}

const PageThumbnail = memo(function PageThumbnail({
  pdfDoc,
  pageNumber,
  active,
  canDelete,
  actions,
}: PageThumbnailProps) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  /** The render under way on this canvas and the promise that ends with it. */
  const running = useRef<{ task: RenderTaskLike; settled: Promise<unknown> } | null>(null);

  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas) return;
    let wanted = true;
    const previous = running.current;
    // One render at a time per canvas: stop the superseded one before drawing again.
    previous?.task.cancel();
    const start = previous ? previous.settled.then(() => undefined) : Promise.resolve();
    void start.then(() =>
      thumbnailQueue.run(async () => {
        if (!wanted) return;
        await drawThumbnail(pdfDoc as unknown as RenderableDocument, pageNumber, canvas, {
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
      }),
    );
    return () => {
      wanted = false;
      running.current?.task.cancel();
    };
  }, [pdfDoc, pageNumber]);

  return (
    <div
      data-testid={`thumbnail-${pageNumber}`}
      data-active={active}
      onClick={() => actions.select(pageNumber)}
      className={`group relative flex cursor-pointer flex-col items-center rounded-lg p-2 ${
        active ? 'bg-blue-600/25 ring-2 ring-blue-500' : 'hover:bg-white/5'
      }`}
    >
      <div className="relative overflow-hidden rounded bg-white shadow-sm">
        <canvas ref={canvasRef} className="block h-auto max-w-[128px]" />
        <div className="absolute right-1 top-1 hidden gap-1 group-hover:flex">
          <button
            type="button"
            title="Rotar 90°"
            className="rounded bg-black/70 p-1 text-white hover:bg-blue-600"
            onClick={(e) => {
              e.stopPropagation();
              actions.rotate(pageNumber);
            }}
          >
            <RotateCw size={12} />
          </button>
          {canDelete && (
            <button
              type="button"
              title="Eliminar página"
              className="rounded bg-black/70 p-1 text-white hover:bg-red-600"
              onClick={(e) => {
                e.stopPropagation();
                actions.remove(pageNumber);
              }}
            >
              <Trash2 size={12} />
            </button>
          )}
        </div>
      </div>
      <span
        className={`mt-1.5 text-[11px] tabular-nums ${active ? 'font-semibold text-blue-300' : 'text-gray-400'}`}
      >
        {pageNumber}
      </span>
    </div>
  );
});
