// Covers the whole window while an operation runs: a half-black layer that
// takes every pointer event, above all dialogs (only the toast is higher).
//
// Usage: <BusyOverlay text={state.busyText} onCancel={state.busyCancel} />
export interface BusyOverlayProps {
  text: string | null;
  /** Shows "Cancelar", which stops the operation (only for operations that can be stopped). */
  onCancel?: (() => void) | null;
}

export function BusyOverlay({ text, onCancel }: BusyOverlayProps) {
  if (text === null) return null;
  return (
    <div
      className="fixed inset-0 z-[60] flex cursor-wait items-center justify-center bg-black/50"
      role="alertdialog"
      aria-busy="true"
      aria-label={text}
    >
      <div className="flex items-center gap-3 rounded-xl border border-white/15 bg-[#1f2125] px-5 py-4 text-sm text-gray-100 shadow-2xl">
        <span
          className="h-5 w-5 animate-spin rounded-full border-2 border-white/20 border-t-blue-500"
          aria-hidden="true"
        />
        <span>{text}</span>
        {onCancel && (
          <button
            type="button"
            onClick={onCancel}
            className="ml-2 cursor-pointer rounded-lg bg-white/10 px-3 py-1.5 text-sm text-gray-100 hover:bg-white/20"
          >
            Cancelar
          </button>
        )}
      </div>
    </div>
  );
}
