// The selected annotation on its page: an outline that moves it when
// dragged, a handle at each corner that resizes it, a small bar above it
// (colour, opacity, delete) and, while a note's or a text box's text is
// being retyped, the field for it.
import { Trash2 } from 'lucide-react';
import { useEffect, useRef, type CSSProperties, type KeyboardEvent } from 'react';
import { CORNERS, type AnnotationSelection, type Corner } from './annotationSelection';
import { boxPlacement } from './pageTools';
import type { SelectionHandlers } from './useAnnotationSelection';

const OPACITIES = [1, 0.75, 0.5, 0.25];

const percent = (opacity: number) => `${Math.round(opacity * 100)} %`;

const CORNER_PLACE: Readonly<Record<Corner, CSSProperties>> = {
  nw: { left: -5, top: -5, cursor: 'nwse-resize' },
  ne: { right: -5, top: -5, cursor: 'nesw-resize' },
  sw: { left: -5, bottom: -5, cursor: 'nesw-resize' },
  se: { right: -5, bottom: -5, cursor: 'nwse-resize' },
};

const CORNER_NAMES: Readonly<Record<Corner, string>> = {
  nw: 'Esquina superior izquierda',
  ne: 'Esquina superior derecha',
  sw: 'Esquina inferior izquierda',
  se: 'Esquina inferior derecha',
};

export function AnnotationSelectionBox({
  selection,
  handlers,
}: {
  selection: AnnotationSelection;
  handlers: SelectionHandlers;
}) {
  return (
    <div
      data-annotation-selection
      data-testid="annotation-selection"
      data-annotation={selection.id}
      className="absolute z-10"
      style={{
        ...boxPlacement(selection.box),
        outline: '2px solid #2563eb',
        outlineOffset: 1,
        cursor: 'move',
        touchAction: 'none',
      }}
      onPointerDown={(e) => handlers.grab('move', e)}
      onClick={(e) => e.stopPropagation()}
      onDoubleClick={(e) => {
        e.stopPropagation();
        handlers.editText();
      }}
    >
      {CORNERS.map((corner) => (
        <span
          key={corner}
          data-corner={corner}
          title={CORNER_NAMES[corner]}
          className="absolute h-2.5 w-2.5 rounded-[2px] border border-blue-600 bg-white"
          style={CORNER_PLACE[corner]}
          onPointerDown={(e) => handlers.grab(corner, e)}
        />
      ))}
      <SelectionBar selection={selection} handlers={handlers} />
      {selection.text !== null && <TextField text={selection.text} handlers={handlers} />}
    </div>
  );
}

function SelectionBar({ selection, handlers }: { selection: AnnotationSelection; handlers: SelectionHandlers }) {
  const opacities = OPACITIES.includes(selection.opacity) ? OPACITIES : [...OPACITIES, selection.opacity];
  return (
    <div
      className="absolute left-0 flex items-center gap-1 whitespace-nowrap rounded-[6px] border border-white/20 bg-[#1f2125] px-1 py-0.5 text-[11px] text-gray-200 shadow-md"
      style={{ top: -34, cursor: 'default' }}
      onPointerDown={(e) => e.stopPropagation()}
      onDoubleClick={(e) => e.stopPropagation()}
    >
      <input
        type="color"
        title="Color"
        value={/^#[0-9a-f]{6}$/i.test(selection.color) ? selection.color : '#000000'}
        onChange={(e) => handlers.recolor(e.target.value.toLowerCase())}
        className="h-5 w-6 cursor-pointer rounded border border-white/10 bg-transparent p-0"
      />
      <select
        aria-label="Opacidad"
        value={selection.opacity}
        onChange={(e) => handlers.setOpacity(Number(e.target.value))}
        className="h-5 appearance-none rounded border border-white/10 bg-[#2b2e33] px-0.5 text-[11px] text-gray-200 [color-scheme:dark]"
      >
        {opacities.map((o) => (
          <option key={o} value={o}>
            {percent(o)}
          </option>
        ))}
      </select>
      <button
        type="button"
        title="Eliminar (Supr)"
        onClick={handlers.remove}
        className="flex h-5 w-5 items-center justify-center rounded text-red-300 hover:bg-white/10 hover:text-red-200"
      >
        <Trash2 size={13} aria-hidden="true" />
      </button>
    </div>
  );
}

function TextField({ text, handlers }: { text: string; handlers: SelectionHandlers }) {
  const ref = useRef<HTMLTextAreaElement>(null);
  useEffect(() => {
    ref.current?.focus();
  }, []);
  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    // Enter fixes the text; Shift+Enter starts a new line in it.
    if (e.key === 'Enter' && !e.shiftKey) {
      e.preventDefault();
      handlers.confirmText();
    } else if (e.key === 'Escape') {
      e.stopPropagation();
      handlers.cancel();
    }
  };
  return (
    <div
      className="absolute left-0 flex flex-col gap-0.5"
      style={{ top: 'calc(100% + 6px)', cursor: 'default' }}
      onPointerDown={(e) => e.stopPropagation()}
      onDoubleClick={(e) => e.stopPropagation()}
    >
      <textarea
        ref={ref}
        aria-label="Texto de la anotación"
        value={text}
        rows={3}
        onChange={(e) => handlers.typeText(e.target.value)}
        onKeyDown={onKeyDown}
        className="w-56 resize rounded border border-blue-500 bg-white p-1 text-xs text-gray-900 outline-none"
      />
      <span className="rounded bg-[#1f2125]/90 px-1 text-[10px] text-gray-300">
        Enter para fijar · Mayús+Enter para otra línea
      </span>
    </div>
  );
}
