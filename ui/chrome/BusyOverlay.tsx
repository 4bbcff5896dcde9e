// Covers the whole window while an operation runs: a half-black layer that
// takes every pointer event, above all dialogs (only the toast is higher).
//
// Usage: <BusyOverlay text={state.busyText} />
export interface BusyOverlayProps {
  text: string | null;
}

export function BusyOverlay({ text }: BusyOverlayProps) {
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
      </div>
    </div>
  );
}
