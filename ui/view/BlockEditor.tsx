// The text-block editor of edit-content mode: the white cover of a moved block,
// the holder with its one-line field, and the bar with move, font, style,
// colour, size, apply, delete and cancel.
import { FONT_OPTIONS } from '../model/fonts';
import { blockHolderPlacement, parseBlockFontSize, textCoverPlacement } from './contentGeometry';
import type { PageController } from './controller';
import { textFieldStyle, useTextField } from './textField';
import type { BlockEdit } from './viewState';

const stop = (e: { stopPropagation(): void }) => e.stopPropagation();

export function BlockEditor({
  edit,
  displayScale,
  controller,
}: {
  edit: BlockEdit;
  displayScale: number;
  controller: PageController;
}) {
  // Focus once per opened block; moving or restyling keeps the caret where it is.
  const { ref: fieldRef, onKeyDown } = useTextField(
    edit.item,
    () => controller.applyBlock(false),
    () => controller.cancelBlock(),
  );
  return (
    <>
      {edit.moved && (
        <div
          data-testid="block-cover"
          className="pointer-events-none absolute z-20 bg-white"
          style={textCoverPlacement(edit.item)}
        />
      )}
      <div
        data-testid="block-editor"
        className="absolute z-30 flex items-center"
        style={blockHolderPlacement(edit.item, edit.nx0, edit.ny0)}
        onMouseDown={stop}
        onPointerDown={stop}
        onClick={stop}
      >
        <BlockBar edit={edit} controller={controller} />
        <input
          ref={fieldRef}
          type="text"
          aria-label="Texto del bloque"
          value={edit.value}
          onChange={(e) => controller.updateBlock({ value: e.target.value })}
          onKeyDown={onKeyDown}
          className="h-full w-full select-text rounded-[2px] bg-white px-0.5 shadow-sm outline-none ring-2 ring-blue-500"
          style={textFieldStyle(edit, displayScale, 8)}
        />
      </div>
    </>
  );
}

function StyleToggle({
  label,
  title,
  on,
  className,
  onFlip,
}: {
  label: string;
  title: string;
  on: boolean;
  className: string;
  onFlip: () => void;
}) {
  return (
    <button
      type="button"
      title={title}
      aria-pressed={on}
      // The press must not take the focus away from the field.
      onMouseDown={(e) => e.preventDefault()}
      onClick={onFlip}
      className={`flex h-5 w-5 items-center justify-center rounded ${className} ${
        on ? 'bg-blue-600 text-white' : 'text-gray-300 hover:bg-white/10'
      }`}
    >
      {label}
    </button>
  );
}

function BlockBar({ edit, controller }: { edit: BlockEdit; controller: PageController }) {
  return (
    <div
      data-testid="block-bar"
      className="absolute left-0 z-40 flex items-center gap-1 whitespace-nowrap rounded-lg border border-white/20 bg-[#1f2125] px-1.5 py-1 text-[11px] shadow-lg"
      style={{ top: -36 }}
    >
      <span
        title="Arrastra desde aquí para mover este texto a otra posición"
        className="cursor-move select-none rounded bg-white/10 px-1.5 py-0.5 text-gray-200 hover:bg-blue-600"
        onPointerDown={(e) => controller.startTextDrag(e)}
      >
        ✥ Mover
      </span>
      <select
        title="Fuente"
        value={edit.fontFamily}
        onChange={(e) => controller.updateBlock({ fontFamily: e.target.value })}
        className="max-w-[118px] appearance-none rounded border border-white/15 bg-[#2b2e33] px-1 py-0.5 text-gray-200"
      >
        {FONT_OPTIONS.map((f) => (
          <option key={f.id} value={f.id}>
            {f.label}
          </option>
        ))}
      </select>
      <StyleToggle
        label="B"
        title="Negrita"
        on={edit.bold}
        className="font-bold"
        onFlip={() => controller.updateBlock({ bold: !edit.bold })}
      />
      <StyleToggle
        label="I"
        title="Cursiva"
        on={edit.italic}
        className="italic"
        onFlip={() => controller.updateBlock({ italic: !edit.italic })}
      />
      <StyleToggle
        label="U"
        title="Subrayado"
        on={edit.underline}
        className="underline"
        onFlip={() => controller.updateBlock({ underline: !edit.underline })}
      />
      <input
        type="color"
        title="Color"
        value={edit.color}
        onChange={(e) => controller.updateBlock({ color: e.target.value })}
        className="h-5 w-5 cursor-pointer rounded border-0 bg-transparent p-0"
      />
      <input
        type="number"
        title="Tamaño (pt)"
        min={6}
        max={72}
        step={0.5}
        value={edit.fontSize}
        onChange={(e) => controller.updateBlock({ fontSize: parseBlockFontSize(e.target.value) })}
        className="w-12 select-text rounded border border-white/15 bg-[#2b2e33] px-1 py-0.5 text-gray-200"
      />
      <span className="h-3.5 w-px bg-white/15" />
      <button
        type="button"
        title="Aplicar (Enter)"
        onClick={() => controller.applyBlock(false)}
        className="rounded bg-blue-600 px-1.5 py-0.5 font-semibold text-white"
      >
        ✓
      </button>
      <button
        type="button"
        title="Borrar texto"
        onClick={() => controller.applyBlock(true)}
        className="rounded bg-red-600/80 px-1.5 py-0.5 text-white hover:bg-red-600"
      >
        🗑
      </button>
      <button
        type="button"
        title="Cancelar (Esc)"
        onClick={() => controller.cancelBlock()}
        className="px-1 text-gray-300 hover:text-white"
      >
        ✕
      </button>
    </div>
  );
}
