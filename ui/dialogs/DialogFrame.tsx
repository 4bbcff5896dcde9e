// The look every dialog shares: a dimmed full-window layer centring a dark
// panel. A dialog is dismissed only by its own × or "Cancelar": the layer
// listens to no click, and no key closes it.
import type { ReactNode } from 'react';
import { X } from 'lucide-react';

interface DialogFrameProps {
  /** Accessible name of the dialog; usually the title shown in the header. */
  readonly label: string;
  /** Width limit and any layout of the panel, as utility classes. */
  readonly panelClassName: string;
  readonly children: ReactNode;
}

/** Dim layer (black at 75 %, 16 px margin) holding one panel. Lies below the busy overlay and toasts. */
export function DialogFrame({ label, panelClassName, children }: DialogFrameProps) {
  return (
    <div className="fixed inset-0 z-40 flex items-center justify-center bg-black/75 p-4">
      <div
        role="dialog"
        aria-modal="true"
        aria-label={label}
        className={`w-full rounded-2xl border border-white/15 bg-[#1f2125] text-gray-200 shadow-2xl ${panelClassName}`}
      >
        {children}
      </div>
    </div>
  );
}

interface CloseButtonProps {
  readonly onClick: () => void;
}

export function CloseButton({ onClick }: CloseButtonProps) {
  return (
    <button
      type="button"
      aria-label="Cerrar"
      title="Cerrar"
      onClick={onClick}
      className="rounded-md p-1 text-gray-400 transition-colors hover:bg-white/10 hover:text-white"
    >
      <X size={18} />
    </button>
  );
}

/** The footer's "Cancelar": the other way a dialog may be dismissed. */
export function CancelButton({ onClick }: CloseButtonProps) {
  return (
    <button
      type="button"
      onClick={onClick}
      className="rounded-lg px-3 py-2 text-sm text-gray-300 hover:bg-white/5 hover:text-white"
    >
      Cancelar
    </button>
  );
}

interface DialogHeaderProps {
  readonly icon?: ReactNode;
  readonly title: string;
  readonly onClose: () => void;
  readonly children?: ReactNode;
}

/** Icon and title at the left, × at the right; anything more goes under the title. */
export function DialogHeader({ icon, title, onClose, children }: DialogHeaderProps) {
  return (
    <div className="flex items-start justify-between gap-3">
      <div className="min-w-0">
        <h2 className="flex items-center gap-2 text-base font-semibold text-white">
          {icon}
          {title}
        </h2>
        {children}
      </div>
      <CloseButton onClick={onClose} />
    </div>
  );
}
