// The page tools' layers of one page box: the transparent tool layer that
// takes the mouse, the preview of the box being drawn and the text entry.
import type { TextLook } from '../model/types';
import type { PreviewLook } from '../tools/types';
import type { PageController } from './controller';
import { boxPlacement, textEntryChars, textEntryMaxWidthPercent } from './pageTools';
import { textFieldStyle, useTextField } from './textField';
import type { BoxDrag, TextEntry } from './viewState';

export function ToolLayer({
  pageNumber,
  cursor,
  controller,
}: {
  pageNumber: number;
  cursor: string;
  controller: PageController;
}) {
  return (
    <div
      data-testid={`tool-layer-${pageNumber}`}
      className="absolute inset-0"
      style={{ cursor }}
      onMouseDown={(e) => controller.toolDown(pageNumber, e)}
      onMouseMove={(e) => controller.toolMove(pageNumber, e)}
      onMouseUp={(e) => controller.toolUp(pageNumber, e)}
      onContextMenu={(e) => e.preventDefault()}
    />
  );
}

export function BoxPreview({ box, look }: { box: BoxDrag; look: PreviewLook }) {
  return (
    <div
      data-testid="box-preview"
      className="pointer-events-none absolute"
      style={{ ...boxPlacement(box), background: look.background, border: look.border }}
    />
  );
}

export function TextEntryBox({
  entry,
  look,
  displayScale,
  controller,
}: {
  entry: TextEntry;
  look: TextLook;
  displayScale: number;
  controller: PageController;
}) {
  // A new entry (another press) takes the focus; typing keeps it.
  const { ref: fieldRef, onKeyDown } = useTextField(
    `${entry.page}:${entry.x}:${entry.y}`,
    () => controller.commitEntry(),
    () => controller.cancelEntry(),
  );
  return (
    <div
      data-testid="text-entry"
      className="absolute"
      style={{ left: `${entry.x * 100}%`, top: `${entry.y * 100}%`, maxWidth: `${textEntryMaxWidthPercent(entry.x)}%` }}
      onMouseDown={(e) => e.stopPropagation()}
      onClick={(e) => e.stopPropagation()}
    >
      <div
        className="absolute left-0 flex items-center gap-1 whitespace-nowrap rounded-[6px] border border-white/20 bg-[#1f2125] px-1.5 py-0.5 text-[11px] shadow-md"
        style={{ top: -28 }}
      >
        <span className="text-gray-400">Enter para fijar</span>
        <button
          type="button"
          className="rounded bg-blue-600 px-1.5 font-semibold text-white hover:bg-blue-500"
          onClick={() => controller.commitEntry()}
        >
          ✓
        </button>
        <button type="button" className="px-1 text-gray-300 hover:text-white" onClick={() => controller.cancelEntry()}>
          ✕
        </button>
      </div>
      <input
        ref={fieldRef}
        type="text"
        value={entry.value}
        placeholder="Escribe aquí…"
        size={textEntryChars(entry.value)}
        onChange={(e) => controller.setEntryValue(e.target.value)}
        onKeyDown={onKeyDown}
        className="max-w-full rounded-[2px] border border-dashed border-blue-500 bg-transparent px-0.5 py-0 outline-none"
        style={textFieldStyle(look, displayScale, 9)}
      />
    </div>
  );
}
