// One page of the organizer: grip and position, selection mark, thumbnail,
// and the step arrows. The card is keyed by its original page, so it and its
// drawn thumbnail move with the page.
import { useEffect, useRef, type PointerEvent as ReactPointerEvent, type ReactNode } from 'react';
import { ArrowLeft, ArrowRight, Check, GripVertical } from 'lucide-react';
import type { PDFDocumentProxy } from '../model/types';
import { drawOrganizerThumbnail } from './organizerThumbnail';

export interface OrganizerPageCardProps {
  readonly pdfDoc: PDFDocumentProxy;
  readonly originalPage: number;
  readonly displayIndex: number;
  readonly total: number;
  readonly selected: boolean;
  readonly isDragging: boolean;
  readonly isDropTarget: boolean;
  readonly onToggle: () => void;
  readonly onMoveStep: (step: -1 | 1) => void;
  readonly onPointerStart: (event: ReactPointerEvent<HTMLDivElement>) => void;
  readonly cardRef: (el: HTMLDivElement | null) => void;
}

function cardLook(p: Pick<OrganizerPageCardProps, 'isDragging' | 'isDropTarget' | 'selected'>): string {
  if (p.isDragging) return 'scale-95 cursor-grabbing border-indigo-500 bg-indigo-950 opacity-45';
  if (p.isDropTarget) return 'scale-[1.02] cursor-grabbing border-indigo-400 bg-indigo-500/20 ring-2 ring-indigo-400';
  if (p.selected) return 'cursor-grab border-blue-500 bg-blue-500/15 ring-2 ring-blue-500/50';
  return 'cursor-grab border-white/10 bg-[#2b2e33] hover:border-white/30';
}

export function OrganizerPageCard(props: OrganizerPageCardProps) {
  const { pdfDoc, originalPage, displayIndex, total, selected, isDragging, isDropTarget } = props;
  const { onToggle, onMoveStep, onPointerStart, cardRef } = props;
  const canvasRef = useRef<HTMLCanvasElement>(null);

  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas) return;
    let wanted = true;
    let task: { cancel(): void } | null = null;
    void drawOrganizerThumbnail(pdfDoc, originalPage, canvas, {
      isWanted: () => wanted,
      onTask: (t) => {
        task = t;
      },
    });
    return () => {
      wanted = false;
      try {
        task?.cancel();
      } catch {
        // An already finished render has nothing to stop.
      }
    };
  }, [pdfDoc, originalPage]);

  const position = displayIndex + 1;
  const moved = position !== originalPage;
  const stop = (e: { stopPropagation(): void }) => e.stopPropagation();
  const look = cardLook({ isDragging, isDropTarget, selected });

  return (
    <div
      ref={cardRef}
      data-display-index={displayIndex}
      style={{ order: displayIndex }}
      data-testid={`organizer-card-${originalPage}`}
      onPointerDown={onPointerStart}
      onClick={onToggle}
      className={`flex select-none flex-col gap-2 rounded-xl border p-2 transition-all duration-150 ${look}`}
    >
      <div className="flex items-center justify-between text-[11px] text-gray-300">
        <span className="flex items-center gap-1">
          <GripVertical size={12} className="text-gray-500" />
          Pág. {position}
        </span>
        <span
          aria-label={selected ? 'Seleccionada' : 'No seleccionada'}
          className={`flex h-4 w-4 items-center justify-center rounded border ${
            selected ? 'border-blue-500 bg-blue-500 text-white' : 'border-white/25'
          }`}
        >
          {selected && <Check size={12} strokeWidth={3} />}
        </span>
      </div>
      <div className="flex flex-1 items-center justify-center">
        <canvas
          ref={canvasRef}
          className="pointer-events-none h-auto w-full max-w-[148px] rounded bg-white shadow-md"
        />
      </div>
      {/* Presses and clicks on the arrows, enabled or not, stay out of the card. */}
      <div className="flex items-center justify-between" onPointerDown={stop} onClick={stop}>
        <StepButton label="Mover antes" disabled={displayIndex === 0} onClick={() => onMoveStep(-1)}>
          <ArrowLeft size={14} />
        </StepButton>
        {moved && <span className="text-[11px] text-amber-400">Antes #{originalPage}</span>}
        <StepButton label="Mover después" disabled={displayIndex === total - 1} onClick={() => onMoveStep(1)}>
          <ArrowRight size={14} />
        </StepButton>
      </div>
    </div>
  );
}

interface StepButtonProps {
  readonly label: string;
  readonly disabled: boolean;
  readonly onClick: () => void;
  readonly children: ReactNode;
}

function StepButton({ label, disabled, onClick, children }: StepButtonProps) {
  return (
    <button
      type="button"
      title={label}
      aria-label={label}
      disabled={disabled}
      onClick={onClick}
      className="rounded p-1 text-gray-300 hover:bg-white/10 disabled:opacity-25"
    >
      {children}
    </button>
  );
}
