// The notification at the bottom right, above everything including the busy
// overlay. It has no close button: the workspace removes it after its time.
//
// Usage: <ToastView toast={state.toast} />
import type { Toast } from '../model/types';

export interface ToastViewProps {
  toast: Toast | null;
}

const KIND_CLASSES = {
  ok: 'border-emerald-500/40 bg-emerald-950/95 text-emerald-100',
  err: 'border-red-500/50 bg-red-950/95 text-red-100',
} as const;

export function ToastView({ toast }: ToastViewProps) {
  if (!toast) return null;
  return (
    <div
      className={`pointer-events-none fixed right-5 bottom-9 z-[70] max-w-md rounded-lg border px-4 py-2.5 text-sm shadow-2xl ${KIND_CLASSES[toast.kind]}`}
      role={toast.kind === 'err' ? 'alert' : 'status'}
      data-kind={toast.kind}
    >
      {toast.text}
    </div>
  );
}
