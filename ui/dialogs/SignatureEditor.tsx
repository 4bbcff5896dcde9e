// The signature editor: draw a signature on the pad or pick an image, add a
// caption and the date choice, and hand the result to the workspace.
//
// Usage (render while signatureEditorOpen):
//   <SignatureEditor existing={state.savedSignature}
//     onClose={() => set signatureEditorOpen false}
//     onSave={(sig) => { set savedSignature; storeSavedSignature(sig);
//                        close the editor; activeTool "sign"; toast }} />
// The editor never closes itself on save: the workspace's handler does.
// storeSavedSignature (savedSignature.ts) returns false when the storage
// refused the record; SIGNATURE_NOT_KEPT_MESSAGE is the text to show then.
import { useRef, useState, type ChangeEvent, type PointerEvent as ReactPointerEvent } from 'react';
import { Eraser, PenTool, Upload } from 'lucide-react';
import type { SavedSignature } from '../model/types';
import { CancelButton, DialogFrame, DialogHeader } from './DialogFrame';
import {
  PAD_HEIGHT,
  PAD_WIDTH,
  PEN_COLORS,
  beginStroke,
  canSaveSignature,
  clearPad,
  extendStroke,
  imageToSave,
  padImage,
  padPoint,
  type PenColor,
} from './signaturePad';

export interface SignatureEditorProps {
  readonly existing: SavedSignature | null;
  readonly onClose: () => void;
  readonly onSave: (signature: SavedSignature) => void;
}

const TITLE = 'Configurar firma para estampar';
const ACCEPTED_IMAGES = 'image/png,image/jpeg,image/webp';

export function SignatureEditor({ existing, onClose, onSave }: SignatureEditorProps) {
  const [penColor, setPenColor] = useState<PenColor>(PEN_COLORS[0]);
  const [caption, setCaption] = useState(existing?.label ?? '');
  // A record stored without the date choice opens with it ticked.
  const [includeDate, setIncludeDate] = useState(existing?.includeDate ?? true);
  const [uploaded, setUploaded] = useState<string | null>(null);
  const [drawn, setDrawn] = useState(false);
  const padRef = useRef<HTMLCanvasElement>(null);
  const fileRef = useRef<HTMLInputElement>(null);
  const stroking = useRef(false);
  // Grows with every "Limpiar" and every pick, so a slow read cannot bring back a discarded image.
  const readToken = useRef(0);

  const draft = { uploaded, drawn, existing };
  const showSavedHint = Boolean(existing?.dataUrl) && !drawn && uploaded === null;

  const pointOf = (e: ReactPointerEvent<HTMLCanvasElement>) =>
    padPoint(e.clientX, e.clientY, e.currentTarget.getBoundingClientRect());

  const onPadDown = (e: ReactPointerEvent<HTMLCanvasElement>) => {
    stroking.current = true;
    try {
      e.currentTarget.setPointerCapture?.(e.pointerId);
    } catch {
      // Without capture the stroke simply ends when the pointer leaves the pad.
    }
    beginStroke(e.currentTarget, penColor, pointOf(e));
    setDrawn(true);
  };
  const onPadMove = (e: ReactPointerEvent<HTMLCanvasElement>) => {
    if (stroking.current) extendStroke(e.currentTarget, pointOf(e));
  };
  const endStroke = () => {
    stroking.current = false;
  };

  const clearAll = () => {
    readToken.current += 1;
    if (padRef.current) clearPad(padRef.current);
    setUploaded(null);
    setDrawn(false);
  };

  const onFileChosen = (e: ChangeEvent<HTMLInputElement>) => {
    const file = e.target.files?.[0];
    // Let the same file be chosen again later.
    e.target.value = '';
    if (!file) return;
    const token = ++readToken.current;
    const reader = new FileReader();
    reader.onload = () => {
      if (token === readToken.current && typeof reader.result === 'string') setUploaded(reader.result);
    };
    reader.readAsDataURL(file);
  };

  const save = () => {
    const dataUrl = imageToSave(draft, () => padImage(padRef.current));
    if (!dataUrl) return;
    onSave({ dataUrl, label: caption.trim(), includeDate });
  };

  return (
    <DialogFrame label={TITLE} panelClassName="max-w-[32rem] p-5">
      <DialogHeader icon={<PenTool size={18} className="text-blue-400" />} title={TITLE} onClose={onClose} />
      <hr className="my-4 border-white/10" />

      <div className="mb-2 flex items-center justify-between gap-3">
        <span className="text-sm text-gray-300">Dibuja tu firma abajo o sube una imagen PNG:</span>
        <div className="flex items-center gap-2">
          {PEN_COLORS.map((color) => (
            <button
              key={color}
              type="button"
              aria-label={`Color ${color}`}
              aria-pressed={penColor === color}
              onClick={() => setPenColor(color)}
              style={{ backgroundColor: color }}
              className={`h-5 w-5 rounded-full ring-2 transition-transform ${
                penColor === color ? 'scale-110 ring-white' : 'ring-transparent'
              }`}
            />
          ))}
          <button
            type="button"
            onClick={clearAll}
            className="ml-1 flex items-center gap-1 rounded-md px-2 py-1 text-xs text-gray-300 hover:bg-white/10"
          >
            <Eraser size={14} />
            Limpiar
          </button>
        </div>
      </div>

      <div className="relative h-40 overflow-hidden rounded-xl border border-gray-300 bg-white">
        <canvas
          ref={padRef}
          width={PAD_WIDTH}
          height={PAD_HEIGHT}
          aria-label="Área de firma"
          onPointerDown={onPadDown}
          onPointerMove={onPadMove}
          onPointerUp={endStroke}
          onPointerLeave={endStroke}
          onPointerCancel={endStroke}
          className={`h-full w-full cursor-crosshair touch-none ${uploaded !== null ? 'hidden' : 'block'}`}
        />
        {uploaded !== null && (
          <div className="flex h-full items-center justify-center">
            <img src={uploaded} alt="Firma" className="max-h-36 max-w-full object-contain" />
          </div>
        )}
        {!drawn && uploaded === null && (
          <span className="pointer-events-none absolute inset-0 flex items-center justify-center text-xs text-gray-400">
            Traza tu firma aquí con el mouse o trackpad
          </span>
        )}
      </div>

      <div className="mt-3 flex items-center justify-between gap-3">
        <button
          type="button"
          onClick={() => fileRef.current?.click()}
          className="flex items-center gap-2 rounded-lg bg-white/10 px-3 py-1.5 text-sm text-gray-200 hover:bg-white/15"
        >
          <Upload size={15} />
          Subir imagen PNG/JPG
        </button>
        <input
          ref={fileRef}
          type="file"
          accept={ACCEPTED_IMAGES}
          onChange={onFileChosen}
          tabIndex={-1}
          data-testid="signature-file"
          className="sr-only"
        />
        {showSavedHint && <span className="text-xs text-emerald-400">Tienes una firma guardada lista para usar</span>}
      </div>

      <div className="mt-4 grid grid-cols-1 items-end gap-3 sm:grid-cols-2">
        <label className="block">
          <span className="mb-1 block text-xs font-medium text-gray-300">Nombre / Cargo debajo (opcional)</span>
          <input
            type="text"
            value={caption}
            placeholder="Ej. Juan Pérez - Gerente"
            onChange={(e) => setCaption(e.target.value)}
            className="w-full rounded-lg border border-white/10 bg-[#2b2e33] px-3 py-2 text-sm text-white outline-none focus:border-blue-500"
          />
        </label>
        <label className="flex cursor-pointer items-center gap-2 pb-2 text-sm text-gray-300">
          <input
            type="checkbox"
            checked={includeDate}
            onChange={(e) => setIncludeDate(e.target.checked)}
            className="h-4 w-4 accent-blue-500"
          />
          Incluir fecha de hoy debajo
        </label>
      </div>

      <div className="mt-5 flex items-center justify-end gap-2 border-t border-white/10 pt-4">
        <CancelButton onClick={onClose} />
        <button
          type="button"
          disabled={!canSaveSignature(draft)}
          onClick={save}
          className="rounded-lg bg-blue-600 px-4 py-2 text-sm font-semibold text-white hover:bg-blue-500 disabled:cursor-not-allowed disabled:opacity-40"
        >
          Guardar y estampar en PDF
        </button>
      </div>
    </DialogFrame>
  );
}
