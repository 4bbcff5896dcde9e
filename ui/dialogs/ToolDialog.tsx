// Tool dialogs: compress, replace text, watermark, protect, remove password,
// export images and the extracted text.
//
// Usage: keep ONE <ToolDialog> mounted for the life of the workspace (its
// field values live in it and survive closing and reopening):
//   <ToolDialog modal={state.modal} currentPage={activeTab?.currentPage ?? 1}
//     extractedText={state.extractedText} onClose={() => set modal null}
//     onCompress onReplaceText onWatermark onEncrypt onDecrypt
//     onExportImages onSaveExtractedText />
// Every on… callback returns a promise; the dialog calls onClose once it
// resolves and stays open when it rejects. It never calls the host itself.
import { useState, type ReactNode } from 'react';
import {
  ChevronDown,
  Copy,
  Download,
  FileImage,
  Lock,
  LockOpen,
  Minimize2,
  Replace,
  ScanText,
  Stamp,
} from 'lucide-react';
import type { ToolDialogCallbacks, ToolDialogKind } from '../model/types';
import { CancelButton, DialogFrame, DialogHeader } from './DialogFrame';
import { useRunAndClose } from './useRunAndClose';
import {
  COMPRESS_OPTIONS,
  DEFAULT_TOOL_VALUES,
  DPI_OPTIONS,
  IMAGE_FORMAT_OPTIONS,
  OPACITY_MAX,
  OPACITY_MIN,
  OCR_LANGUAGE_OPTIONS,
  OPACITY_STEP,
  asDpi,
  mainButtonEnabled,
  opacityPercent,
  snapOpacity,
  type ToolDialogValues,
} from './toolDialog';
import { copyText } from './clipboard';

export interface ToolDialogProps extends ToolDialogCallbacks {
  readonly modal: ToolDialogKind | null;
  readonly currentPage: number;
  readonly extractedText: string;
  readonly onClose: () => void;
}

type FormKind = Exclude<ToolDialogKind, 'extracted-text'>;

interface KindLook {
  readonly title: string;
  readonly icon: ReactNode;
  readonly busyText: string;
  /** Main button colours. */
  readonly buttonClass: string;
  /** Whether a disabled main button is drawn at 40 % opacity. */
  readonly dimWhenDisabled: boolean;
}

const KIND_LOOK: Record<FormKind, KindLook> = {
  compress: {
    title: 'Comprimir PDF',
    icon: <Minimize2 size={18} className="text-emerald-400" />,
    busyText: 'Comprimiendo…',
    buttonClass: 'bg-emerald-600 hover:bg-emerald-500',
    dimWhenDisabled: false,
  },
  'replace-text': {
    title: 'Editar / Reemplazar texto en PDF',
    icon: <Replace size={18} className="text-blue-400" />,
    busyText: 'Aplicando…',
    buttonClass: 'bg-blue-600 hover:bg-blue-500',
    dimWhenDisabled: true,
  },
  watermark: {
    title: 'Agregar marca de agua',
    icon: <Stamp size={18} className="text-amber-400" />,
    busyText: 'Aplicando…',
    buttonClass: 'bg-amber-600 hover:bg-amber-500',
    dimWhenDisabled: false,
  },
  encrypt: {
    title: 'Proteger PDF con contraseña (AES-256)',
    icon: <Lock size={18} className="text-rose-400" />,
    busyText: 'Procesando…',
    buttonClass: 'bg-blue-600 hover:bg-blue-500',
    dimWhenDisabled: true,
  },
  decrypt: {
    title: 'Quitar contraseña del PDF',
    icon: <LockOpen size={18} className="text-emerald-400" />,
    busyText: 'Procesando…',
    buttonClass: 'bg-blue-600 hover:bg-blue-500',
    dimWhenDisabled: true,
  },
  'export-images': {
    title: 'Convertir PDF a Imágenes',
    icon: <FileImage size={18} className="text-emerald-400" />,
    busyText: 'Exportando…',
    buttonClass: 'bg-emerald-600 hover:bg-emerald-500',
    dimWhenDisabled: false,
  },
  ocr: {
    title: 'Reconocer texto (OCR)',
    icon: <ScanText size={18} className="text-sky-400" />,
    busyText: 'Reconociendo…',
    buttonClass: 'bg-blue-600 hover:bg-blue-500',
    dimWhenDisabled: false,
  },
};

function mainLabel(kind: FormKind, values: ToolDialogValues): string {
  switch (kind) {
    case 'compress':
      return 'Comprimir ahora';
    case 'replace-text':
      return 'Reemplazar texto';
    case 'watermark':
      return 'Aplicar marca de agua';
    case 'encrypt':
      return 'Proteger PDF';
    case 'decrypt':
      return 'Desbloquear PDF';
    case 'export-images':
      return `Elegir carpeta y exportar ${values.imageFormat.toUpperCase()}`;
    case 'ocr':
      return 'Reconocer';
  }
}

const FIELD_CLASS =
  'w-full rounded-lg border border-white/10 bg-[#2b2e33] px-3 py-2 text-sm text-white outline-none focus:border-blue-500';
const LABEL_CLASS = 'mb-1 block text-xs font-medium text-gray-300';

export function ToolDialog(props: ToolDialogProps) {
  const { modal, onClose } = props;
  const [values, setValues] = useState<ToolDialogValues>(DEFAULT_TOOL_VALUES);
  const { busy, run } = useRunAndClose(onClose);
  if (modal === null) return null;

  const set = (change: Partial<ToolDialogValues>) => setValues((v) => ({ ...v, ...change }));

  if (modal === 'extracted-text') {
    return (
      <ExtractedTextDialog
        text={props.extractedText}
        onClose={onClose}
        onSave={() => run(() => props.onSaveExtractedText(props.extractedText))}
      />
    );
  }

  const look = KIND_LOOK[modal];
  const enabled = mainButtonEnabled(modal, values, busy);
  const submit = () => {
    if (!enabled) return;
    void run(() => callKind(modal, values, props));
  };

  return (
    <DialogFrame label={look.title} panelClassName="max-w-[28rem] p-5">
      <DialogHeader icon={look.icon} title={look.title} onClose={onClose} />
      <hr className="my-4 border-white/10" />
      <div className="space-y-4">
        <KindFields kind={modal} values={values} set={set} currentPage={props.currentPage} />
      </div>
      <div className="mt-5 flex items-center justify-end gap-2">
        <CancelButton onClick={onClose} />
        <button
          type="button"
          disabled={!enabled}
          onClick={submit}
          className={`rounded-lg px-4 py-2 text-sm font-semibold text-white ${look.buttonClass} ${
            look.dimWhenDisabled ? 'disabled:opacity-40' : ''
          } disabled:cursor-not-allowed`}
        >
          {busy ? look.busyText : mainLabel(modal, values)}
        </button>
      </div>
    </DialogFrame>
  );
}

/** Hands the kind's values, untrimmed, to its callback. */
function callKind(kind: FormKind, v: ToolDialogValues, cb: ToolDialogCallbacks): Promise<void> {
  switch (kind) {
    case 'compress':
      return cb.onCompress(v.level);
    case 'replace-text':
      return cb.onReplaceText(v.find, v.replace, v.replaceCurrentPageOnly);
    case 'watermark':
      return cb.onWatermark(v.watermarkText, v.watermarkColor, v.opacity);
    case 'encrypt':
      return cb.onEncrypt(v.password);
    case 'decrypt':
      return cb.onDecrypt(v.password);
    case 'export-images':
      return cb.onExportImages(v.imageFormat, v.dpi, v.exportCurrentPageOnly);
    case 'ocr':
      return cb.onRecognizeText(v.ocrLanguages, v.ocrCurrentPageOnly);
  }
}

interface KindFieldsProps {
  readonly kind: FormKind;
  readonly values: ToolDialogValues;
  readonly set: (change: Partial<ToolDialogValues>) => void;
  readonly currentPage: number;
}

function KindFields({ kind, values, set, currentPage }: KindFieldsProps) {
  switch (kind) {
    case 'compress':
      return <CompressFields values={values} set={set} />;
    case 'replace-text':
      return <ReplaceFields values={values} set={set} currentPage={currentPage} />;
    case 'watermark':
      return <WatermarkFields values={values} set={set} />;
    case 'encrypt':
    case 'decrypt':
      return <PasswordField kind={kind} values={values} set={set} />;
    case 'export-images':
      return <ExportFields values={values} set={set} currentPage={currentPage} />;
    case 'ocr':
      return <OcrFields values={values} set={set} currentPage={currentPage} />;
  }
}

type FieldsProps = Omit<KindFieldsProps, 'kind' | 'currentPage'>;

function CompressFields({ values, set }: FieldsProps) {
  return (
    <div role="radiogroup" className="space-y-2">
      {COMPRESS_OPTIONS.map((opt) => {
        const selected = values.level === opt.value;
        return (
          <label
            key={opt.value}
            className={`flex cursor-pointer items-start gap-3 rounded-xl border p-3 transition-colors ${
              selected ? 'border-emerald-500 bg-emerald-500/10' : 'border-white/10 hover:border-white/25'
            }`}
          >
            <input
              type="radio"
              name="compressLevel"
              value={opt.value}
              checked={selected}
              onChange={() => set({ level: opt.value })}
              className="mt-1 accent-emerald-500"
            />
            <span>
              <span className="block text-sm font-semibold text-white">{opt.title}</span>
              <span className="block text-xs text-gray-400">{opt.description}</span>
            </span>
          </label>
        );
      })}
    </div>
  );
}

function ReplaceFields({ values, set, currentPage }: FieldsProps & { currentPage: number }) {
  return (
    <>
      <label className="block">
        <span className={LABEL_CLASS}>Texto exacto a buscar</span>
        <input
          type="text"
          autoFocus
          value={values.find}
          placeholder="Ej. 2025 o nombre anterior"
          onChange={(e) => set({ find: e.target.value })}
          className={FIELD_CLASS}
        />
      </label>
      <label className="block">
        <span className={LABEL_CLASS}>Reemplazar por</span>
        <input
          type="text"
          value={values.replace}
          placeholder="Ej. 2026 o nuevo texto"
          onChange={(e) => set({ replace: e.target.value })}
          className={FIELD_CLASS}
        />
      </label>
      <CheckBox
        label={`Solo en la página actual (pág. ${currentPage})`}
        checked={values.replaceCurrentPageOnly}
        onChange={(checked) => set({ replaceCurrentPageOnly: checked })}
      />
    </>
  );
}

function WatermarkFields({ values, set }: FieldsProps) {
  return (
    <>
      <label className="block">
        <span className={LABEL_CLASS}>Texto diagonal</span>
        <input
          type="text"
          value={values.watermarkText}
          onChange={(e) => set({ watermarkText: e.target.value })}
          className={FIELD_CLASS}
        />
      </label>
      <div className="grid grid-cols-2 gap-3">
        <label className="block">
          <span className={LABEL_CLASS}>Color</span>
          <input
            type="color"
            value={values.watermarkColor}
            onChange={(e) => set({ watermarkColor: e.target.value.toLowerCase() })}
            className="h-9 w-full cursor-pointer rounded-lg border border-white/10 bg-[#2b2e33] p-1"
          />
        </label>
        <label className="block">
          <span className={LABEL_CLASS}>Opacidad ({opacityPercent(values.opacity)}%)</span>
          <input
            type="range"
            min={OPACITY_MIN}
            max={OPACITY_MAX}
            step={OPACITY_STEP}
            value={values.opacity}
            onChange={(e) => set({ opacity: snapOpacity(Number(e.target.value)) })}
            className="mt-2 w-full accent-amber-500"
          />
        </label>
      </div>
    </>
  );
}

function PasswordField({ kind, values, set }: FieldsProps & { kind: 'encrypt' | 'decrypt' }) {
  return (
    <label className="block">
      <span className={LABEL_CLASS}>
        {kind === 'encrypt' ? 'Nueva contraseña para abrir el documento' : 'Contraseña actual del PDF'}
      </span>
      <input
        type="password"
        autoFocus
        value={values.password}
        placeholder="••••••••"
        onChange={(e) => set({ password: e.target.value })}
        className={FIELD_CLASS}
      />
    </label>
  );
}

function ExportFields({ values, set, currentPage }: FieldsProps & { currentPage: number }) {
  return (
    <>
      <div>
        <span className={LABEL_CLASS}>Formato de imagen</span>
        <div className="grid grid-cols-2 gap-2">
          {IMAGE_FORMAT_OPTIONS.map((opt) => {
            const selected = values.imageFormat === opt.value;
            return (
              <button
                key={opt.value}
                type="button"
                aria-pressed={selected}
                onClick={() => set({ imageFormat: opt.value })}
                className={`rounded-xl border p-3 text-left transition-colors ${
                  selected ? 'border-emerald-500 bg-emerald-500/10' : 'border-white/10 hover:border-white/25'
                }`}
              >
                <span className="block text-sm font-semibold text-white">{opt.label}</span>
                <span className="block text-xs text-gray-400">{opt.description}</span>
              </button>
            );
          })}
        </div>
      </div>
      <SelectField
        label="Calidad / Resolución"
        value={String(values.dpi)}
        options={DPI_OPTIONS.map((opt) => ({ value: String(opt.value), text: opt.text }))}
        onChange={(value) => set({ dpi: asDpi(value) })}
      />
      <CheckBox
        label={`Exportar solo la página actual (pág. ${currentPage})`}
        checked={values.exportCurrentPageOnly}
        onChange={(checked) => set({ exportCurrentPageOnly: checked })}
      />
    </>
  );
}

function OcrFields({ values, set, currentPage }: FieldsProps & { currentPage: number }) {
  return (
    <>
      <SelectField
        label="Idioma del texto"
        value={values.ocrLanguages}
        options={OCR_LANGUAGE_OPTIONS.map((opt) => ({ value: opt.value, text: opt.label }))}
        onChange={(value) => {
          const chosen = OCR_LANGUAGE_OPTIONS.find((opt) => opt.value === value);
          if (chosen) set({ ocrLanguages: chosen.value });
        }}
      />
      <div role="radiogroup" aria-label="Páginas" className="space-y-2">
        <span className={LABEL_CLASS}>Páginas</span>
        {[
          { current: false, label: 'Todas' },
          { current: true, label: `Solo la página actual (pág. ${currentPage})` },
        ].map((opt) => (
          <label key={opt.label} className="flex cursor-pointer items-center gap-2 text-sm text-gray-300">
            <input
              type="radio"
              name="ocrPages"
              checked={values.ocrCurrentPageOnly === opt.current}
              onChange={() => set({ ocrCurrentPageOnly: opt.current })}
              className="h-4 w-4 accent-blue-500 [color-scheme:dark]"
            />
            {opt.label}
          </label>
        ))}
      </div>
    </>
  );
}

interface SelectFieldProps {
  label: string;
  value: string;
  options: ReadonlyArray<{ value: string; text: string }>;
  onChange: (value: string) => void;
}

function SelectField({ label, value, options, onChange }: SelectFieldProps) {
  return (
    <label className="block">
      <span className={LABEL_CLASS}>{label}</span>
      {/* Drawn by the page, not the toolkit, so it stays dark like the other fields. */}
      <span className="relative block">
        <select
          value={value}
          onChange={(e) => onChange(e.target.value)}
          className={`${FIELD_CLASS} appearance-none pr-9 [color-scheme:dark]`}
        >
          {options.map((opt) => (
            <option key={opt.value} value={opt.value}>
              {opt.text}
            </option>
          ))}
        </select>
        <ChevronDown
          size={16}
          className="pointer-events-none absolute top-1/2 right-3 -translate-y-1/2 text-gray-400"
        />
      </span>
    </label>
  );
}

function CheckBox({ label, checked, onChange }: { label: string; checked: boolean; onChange: (c: boolean) => void }) {
  return (
    <label className="flex cursor-pointer items-center gap-2 text-sm text-gray-300">
      <input
        type="checkbox"
        checked={checked}
        onChange={(e) => onChange(e.target.checked)}
        className="h-4 w-4 accent-blue-500 [color-scheme:dark]"
      />
      {label}
    </label>
  );
}

interface ExtractedTextDialogProps {
  readonly text: string;
  readonly onClose: () => void;
  readonly onSave: () => void;
}

function ExtractedTextDialog({ text, onClose, onSave }: ExtractedTextDialogProps) {
  const title = 'Texto extraído del PDF';
  return (
    <DialogFrame label={title} panelClassName="max-w-[28rem] p-5">
      <DialogHeader title={title} onClose={onClose} />
      <hr className="my-4 border-white/10" />
      <textarea
        readOnly
        rows={13}
        value={text}
        aria-label={title}
        className="w-full resize-none rounded-lg border border-white/10 bg-[#141619] p-3 font-mono text-xs text-gray-200 outline-none select-text"
      />
      <div className="mt-4 flex items-center justify-end gap-2">
        <button
          type="button"
          onClick={() => void copyText(text)}
          className="flex items-center gap-2 rounded-lg bg-white/10 px-3 py-2 text-sm text-gray-200 hover:bg-white/15"
        >
          <Copy size={16} />
          Copiar todo
        </button>
        <button
          type="button"
          onClick={onSave}
          className="flex items-center gap-2 rounded-lg bg-blue-600 px-3 py-2 text-sm font-semibold text-white hover:bg-blue-500"
        >
          <Download size={16} />
          Guardar .TXT
        </button>
      </div>
    </DialogFrame>
  );
}
