// The ribbon's style controls of the active tool: the lettering of new text
// (font, bold, italic, underline, size) and its colour, the colour alone for
// the tools that draw in one, with the fill for the shapes, or with the size
// of the letters for a text box.
import { FONT_OPTIONS } from '../model/fonts';
import { TEXT_FONT_SIZES, type TextToolSettings } from '../model/types';
import type { WorkspacePatch } from '../commands/types';
import type { ToolStyle } from '../tools/types';

const STYLE_TOGGLES = [
  { label: 'B', title: 'Negrita', field: 'toolBold', className: 'font-bold' },
  { label: 'I', title: 'Cursiva', field: 'toolItalic', className: 'italic' },
  { label: 'U', title: 'Subrayado', field: 'toolUnderline', className: 'underline' },
] as const;

/** Which controls each style shows besides the colour. */
const CONTROLS: Readonly<Record<ToolStyle, { lettering: boolean; size: boolean; fill: boolean }>> = {
  lettering: { lettering: true, size: true, fill: false },
  colour: { lettering: false, size: false, fill: false },
  shape: { lettering: false, size: false, fill: true },
  'sized-text': { lettering: false, size: true, fill: false },
};

/** The fill a shape takes when "Relleno" is turned on. */
export const DEFAULT_FILL = '#fef3c7';

export function StyleGroup({
  style,
  settings,
  onChange,
}: {
  style: ToolStyle;
  settings: TextToolSettings;
  onChange: (patch: WorkspacePatch) => void;
}) {
  const { lettering, size, fill } = CONTROLS[style];
  return (
    <div
      className="flex shrink-0 items-center gap-1.5 border-l border-white/10 pl-2"
      data-testid="style-group"
      data-ribbon-keep
    >
      {lettering && (
        <>
          <select
            title="Fuente"
            value={settings.toolFontFamily}
            onChange={(event) => onChange({ toolFontFamily: event.target.value })}
            data-ribbon-shrink
            className="h-7 rounded-md border border-white/10 bg-[#2b2e33] px-1.5 text-xs text-gray-200"
          >
            {FONT_OPTIONS.map((font) => (
              <option key={font.id} value={font.id}>
                {font.label}
              </option>
            ))}
          </select>
          {STYLE_TOGGLES.map(({ label, title, field, className }) => (
            <StyleToggle
              key={field}
              label={label}
              title={title}
              on={settings[field]}
              className={className}
              onToggle={() => onChange({ [field]: !settings[field] })}
            />
          ))}
        </>
      )}
      <input
        type="color"
        title="Color"
        value={settings.toolColor}
        onChange={(event) => onChange({ toolColor: event.target.value.toLowerCase() })}
        className="h-7 w-8 cursor-pointer rounded border border-white/10 bg-transparent p-0.5"
      />
      {fill && <FillControls fill={settings.toolFill} onChange={(toolFill) => onChange({ toolFill })} />}
      {size && (
        <select
          value={settings.toolFontSize}
          onChange={(event) => onChange({ toolFontSize: Number(event.target.value) })}
          className="h-7 rounded-md border border-white/10 bg-[#2b2e33] px-1.5 text-xs text-gray-200"
          aria-label="Tamaño"
        >
          {TEXT_FONT_SIZES.map((size) => (
            <option key={size} value={size}>
              {`${size} pt`}
            </option>
          ))}
        </select>
      )}
    </div>
  );
}

/** "Relleno": whether shapes are filled, and with which colour. */
function FillControls({ fill, onChange }: { fill: string; onChange: (fill: string) => void }) {
  return (
    <>
      <label className="flex items-center gap-1 text-xs text-gray-300">
        <input type="checkbox" checked={fill !== ''} onChange={(e) => onChange(e.target.checked ? DEFAULT_FILL : '')} />
        Relleno
      </label>
      {fill !== '' && (
        <input
          type="color"
          title="Color de relleno"
          value={fill}
          onChange={(event) => onChange(event.target.value.toLowerCase())}
          className="h-7 w-8 cursor-pointer rounded border border-white/10 bg-transparent p-0.5"
        />
      )}
    </>
  );
}

function StyleToggle(props: { label: string; title: string; on: boolean; className: string; onToggle: () => void }) {
  return (
    <button
      type="button"
      title={props.title}
      aria-pressed={props.on}
      onClick={props.onToggle}
      className={`h-7 w-7 rounded-md text-xs ${props.className} ${
        props.on ? 'bg-blue-600 text-white' : 'text-gray-300 hover:bg-white/10'
      }`}
    >
      {props.label}
    </button>
  );
}
