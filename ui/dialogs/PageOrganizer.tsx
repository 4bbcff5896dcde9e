// The page organizer: a grid of page cards in which the user builds a new
// order (drag a card onto another, or the arrows) and selects pages to
// rotate, delete or extract.
//
// Usage (render while organizerOpen, a document is active and pdfDoc is loaded):
//   <PageOrganizer pdfDoc={state.pdfDoc} onClose={() => set organizerOpen false}
//     onApplyReorder={(order) => …} onRotateSelected={(pages, 90) => …}
//     onDeleteSelected={(pages) => …} onExtractSelected={(pages) => …} />
// Page numbers passed out are the page numbers of the document as loaded.
// Each callback returns a promise; the organizer closes (onClose) when it
// resolves and stays open when it rejects.
//
// When the workspace hands a different pdfDoc while the organizer is open
// (an undo or any other reload of the document), the organizer starts over
// from that document: its page count is read again, the order returns to
// 1..N, the selection is emptied, and the thumbnails are drawn anew. An order
// built on the previous document would otherwise name pages that no longer
// match.
import {
  useCallback,
  useEffect,
  useRef,
  useState,
  type PointerEvent as ReactPointerEvent,
  type ReactNode,
} from 'react';
import { FileOutput, RotateCw, Trash2 } from 'lucide-react';
import type { OrganizerCallbacks, PDFDocumentProxy } from '../model/types';
import { DialogFrame, DialogHeader } from './DialogFrame';
import { OrganizerPageCard } from './OrganizerPageCard';
import { useRunAndClose } from './useRunAndClose';
import {
  CLICK_SUPPRESSION_MS,
  IDLE_DRAG,
  cardAtPoint,
  endClickSuppression,
  initialOrder,
  isDropTarget,
  movePage,
  movePointer,
  organizerButtons,
  pressCard,
  releasePointer,
  selectedPages,
  toggleSelectAll,
  toggleSelected,
  type CardRect,
  type DragState,
} from './organizer';

export interface PageOrganizerProps extends OrganizerCallbacks {
  readonly pdfDoc: PDFDocumentProxy;
  readonly onClose: () => void;
}

const TITLE = 'Organizador de páginas';
const HINT =
  'Arrastra una página sobre otra (o usa las flechas ← →) para reordenar; haz clic para seleccionar y rotar, extraer o eliminar.';

export function PageOrganizer(props: PageOrganizerProps) {
  const { pdfDoc, onClose } = props;
  const [shownDoc, setShownDoc] = useState(pdfDoc);
  const [order, setOrder] = useState<readonly number[]>(() => initialOrder(pdfDoc.numPages));
  const [selection, setSelection] = useState<ReadonlySet<number>>(() => new Set());
  const { busy, run } = useRunAndClose(onClose);
  const { drag, clicksSuppressed, cardRef, onCardPress, resetDrag } = useCardDrag(setOrder);

  // A reloaded document starts the organizer over (see the note at the top).
  if (shownDoc !== pdfDoc) {
    setShownDoc(pdfDoc);
    setOrder(initialOrder(pdfDoc.numPages));
    setSelection(new Set());
  }
  useEffect(resetDrag, [pdfDoc, resetDrag]);

  const n = order.length;
  const pages = selectedPages(selection);
  const buttons = organizerButtons(order, selection, busy);
  const act = (enabled: boolean, action: () => Promise<void>) => {
    if (enabled) void run(action);
  };

  const toggleCard = (page: number) => {
    if (!clicksSuppressed()) setSelection((s) => toggleSelected(s, page));
  };

  return (
    <DialogFrame label={TITLE} panelClassName="flex max-h-[88vh] max-w-[64rem] flex-col overflow-hidden">
      <div className="px-5 pt-4 pb-3">
        <DialogHeader title={TITLE} onClose={onClose}>
          <p className="mt-1 text-xs text-gray-400">{HINT}</p>
        </DialogHeader>
      </div>
      <div className="flex flex-wrap items-center gap-2 border-y border-white/10 bg-[#25282d] px-5 py-2.5">
        <ToolbarButton
          className="bg-white/10 text-gray-200 hover:bg-white/15"
          onClick={() => setSelection((s) => toggleSelectAll(s, n))}
        >
          {buttons.selectAllLabel}
        </ToolbarButton>
        <ToolbarButton
          className="bg-blue-600 text-white hover:bg-blue-500"
          disabled={!buttons.rotate}
          onClick={() => act(buttons.rotate, () => props.onRotateSelected(pages, 90))}
        >
          <RotateCw size={15} />
          {buttons.rotateLabel}
        </ToolbarButton>
        <ToolbarButton
          className="bg-emerald-600 text-white hover:bg-emerald-500"
          disabled={!buttons.extract}
          onClick={() => act(buttons.extract, () => props.onExtractSelected(pages))}
        >
          <FileOutput size={15} />
          Extraer a nuevo PDF
        </ToolbarButton>
        <ToolbarButton
          className="bg-red-600 text-white hover:bg-red-500"
          disabled={!buttons.remove}
          onClick={() => act(buttons.remove, () => props.onDeleteSelected(pages))}
        >
          <Trash2 size={15} />
          Eliminar seleccionadas
        </ToolbarButton>
        {buttons.showSaveOrder && (
          <ToolbarButton
            className="ml-auto bg-indigo-600 font-semibold text-white hover:bg-indigo-500"
            disabled={!buttons.saveOrder}
            onClick={() => act(buttons.saveOrder, () => props.onApplyReorder([...order]))}
          >
            Guardar nuevo orden
          </ToolbarButton>
        )}
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto p-5">
        <div className="grid grid-cols-2 gap-[14px] sm:grid-cols-3 md:grid-cols-4 lg:grid-cols-5">
          {cardsInPageOrder(order).map(([page, idx]) => (
            <OrganizerPageCard
              key={page}
              pdfDoc={pdfDoc}
              originalPage={page}
              displayIndex={idx}
              total={n}
              selected={selection.has(page)}
              isDragging={drag.draggedIndex === idx}
              isDropTarget={isDropTarget(drag, idx)}
              onToggle={() => toggleCard(page)}
              onMoveStep={(step) => setOrder((o) => movePage(o, idx, idx + step))}
              onPointerStart={(e) => onCardPress(idx, e)}
              cardRef={(el) => cardRef(idx, el)}
            />
          ))}
        </div>
      </div>
    </DialogFrame>
  );
}

/**
 * The cards in the page's DOM stay in original page order and the grid places
 * them by display index (CSS order). A reorder then moves no element: WebKit
 * blanks a canvas whose element is taken out of the page and put back, which
 * is what moving a card in the DOM does.
 */
function cardsInPageOrder(order: readonly number[]): Array<[page: number, displayIndex: number]> {
  return order.map((page, idx): [number, number] => [page, idx]).sort((a, b) => a[0] - b[0]);
}

interface ToolbarButtonProps {
  readonly className: string;
  readonly disabled?: boolean;
  readonly onClick: () => void;
  readonly children: ReactNode;
}

function ToolbarButton({ className, disabled = false, onClick, children }: ToolbarButtonProps) {
  return (
    <button
      type="button"
      disabled={disabled}
      onClick={onClick}
      className={`flex items-center gap-1.5 rounded-lg px-3 py-1.5 text-sm transition-colors disabled:cursor-not-allowed disabled:opacity-40 ${className}`}
    >
      {children}
    </button>
  );
}

/**
 * Pointer dragging between cards. The press is taken on a card; moves and the
 * release are followed on the window for as long as the organizer is open.
 */
function useCardDrag(setOrder: (update: (o: readonly number[]) => readonly number[]) => void) {
  const [drag, setDrag] = useState<DragState>(IDLE_DRAG);
  const dragRef = useRef<DragState>(IDLE_DRAG);
  const cards = useRef(new Map<number, HTMLElement>());

  const update = useCallback((next: DragState) => {
    if (next === dragRef.current) return;
    dragRef.current = next;
    setDrag(next);
  }, []);

  // Every render hands each card's element to its current index again. An
  // entry left behind by a card that went away, or by an index no card holds
  // any more, is skipped by the hit test.
  const cardRef = useCallback((idx: number, el: HTMLElement | null) => {
    if (el) cards.current.set(idx, el);
  }, []);

  const onCardPress = useCallback(
    (idx: number, e: ReactPointerEvent<HTMLDivElement>) =>
      update(pressCard(dragRef.current, idx, e.clientX, e.clientY, e.button)),
    [update],
  );

  const resetDrag = useCallback(() => update(IDLE_DRAG), [update]);
  const clicksSuppressed = useCallback(() => dragRef.current.suppressClicks, []);

  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const hitTest = (x: number, y: number) => {
      const rects: Array<[number, CardRect]> = [];
      for (const [idx, el] of cards.current) {
        if (el.isConnected && el.dataset.displayIndex === String(idx)) rects.push([idx, el.getBoundingClientRect()]);
      }
      return cardAtPoint(rects, x, y);
    };
    const onMove = (e: PointerEvent) => update(movePointer(dragRef.current, e.clientX, e.clientY, hitTest));
    const onUp = () => {
      const { state, move, endSuppressionLater } = releasePointer(dragRef.current);
      update(state);
      if (move) setOrder((o) => movePage(o, move.from, move.to));
      if (endSuppressionLater) {
        clearTimeout(timer);
        timer = setTimeout(() => update(endClickSuppression(dragRef.current)), CLICK_SUPPRESSION_MS);
      }
    };
    window.addEventListener('pointermove', onMove);
    window.addEventListener('pointerup', onUp);
    return () => {
      window.removeEventListener('pointermove', onMove);
      window.removeEventListener('pointerup', onUp);
      clearTimeout(timer);
    };
  }, [update, setOrder]);

  return { drag, clicksSuppressed, cardRef, onCardPress, resetDrag };
}
