// The prompt for a protected document. It has the dialogs' look, lies above
// them (below the busy overlay and the toast), and Escape does not close it.
import { useEffect, useRef } from 'react';
import { Lock } from 'lucide-react';
import type { PasswordPrompt as PasswordPromptState } from '../model/types';

interface PasswordPromptProps {
  readonly prompt: PasswordPromptState;
  readonly onChange: (password: string) => void;
  /** Enter in a non-empty field, or "Abrir" (also with an empty field). */
  readonly onConfirm: () => void;
  readonly onCancel: () => void;
}

export function PasswordPrompt({ prompt, onChange, onConfirm, onCancel }: PasswordPromptProps) {
  const field = useRef<HTMLInputElement>(null);

  // Focus on opening, and again when a wrong password brings the prompt back.
  useEffect(() => {
    field.current?.focus();
  }, [prompt.tabId, prompt.error]);

  return (
    <div className="fixed inset-0 z-[45] flex items-center justify-center bg-black/75 p-4">
      <div
        role="dialog"
        aria-modal="true"
        aria-label="Documento protegido"
        className="w-full max-w-sm rounded-2xl border border-white/15 bg-[#1f2125] p-5 text-gray-200 shadow-2xl"
      >
        <h2 className="flex items-center gap-2 text-base font-semibold text-white">
          <Lock size={18} className="text-blue-400" />
          Documento protegido
        </h2>
        <p className="mt-2 text-sm text-gray-400">Ingresa la contraseña para abrir este PDF.</p>
        <input
          ref={field}
          type="password"
          placeholder="Contraseña"
          value={prompt.password}
          onChange={(event) => onChange(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === 'Enter' && prompt.password !== '') onConfirm();
          }}
          className="mt-4 w-full rounded-lg border border-white/10 bg-[#2b2e33] px-3 py-2 text-sm text-white outline-none focus:border-blue-500"
        />
        {prompt.error !== '' && <p className="mt-2 text-sm text-red-400">{prompt.error}</p>}
        <div className="mt-5 flex justify-end gap-2">
          <button
            type="button"
            onClick={onCancel}
            className="rounded-lg px-4 py-2 text-sm text-gray-300 hover:bg-white/10"
          >
            Cancelar
          </button>
          <button
            type="button"
            onClick={onConfirm}
            className="rounded-lg bg-blue-600 px-4 py-2 text-sm font-medium text-white hover:bg-blue-500"
          >
            Abrir
          </button>
        </div>
      </div>
    </div>
  );
}
