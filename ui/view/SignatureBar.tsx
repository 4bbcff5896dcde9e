// The bar over the pages of a signed document: who signed it and in what
// state; its text opens the "Firmas" panel, × closes it for the tab. It is
// there from the document's first frame, saying the signatures are being
// checked, so the pages do not move down when the engine answers; once the
// document has no signature left (a signing undone) it goes.
//
// Usage: {tab.signed && !tab.signatureBarClosed && <SignatureBar list={shownSignatures(state)} … />}
import { Shield, ShieldX, X } from 'lucide-react';
import { signatureBarText, worstStatus } from '../model/signatures';
import type { SignatureList } from '../model/types';
import { statusLook, type StatusLook } from './signatureStatus';

export interface SignatureBarProps {
  /** Null while the signatures are being read. */
  list: SignatureList | null;
  onOpenPanel: () => void;
  onClose: () => void;
}

export const CHECKING_SIGNATURES = 'Documento firmado · comprobando las firmas…';
export const SIGNATURES_UNREADABLE = 'Documento firmado · no se pudieron comprobar las firmas';

function barContent(list: SignatureList | null): { text: string; look: Omit<StatusLook, 'label'> } | null {
  if (!list) return { text: CHECKING_SIGNATURES, look: { icon: Shield, tone: 'text-gray-400' } };
  if (list.error) return { text: SIGNATURES_UNREADABLE, look: { icon: ShieldX, tone: 'text-red-400' } };
  if (list.signatures.length === 0) return null;
  return { text: signatureBarText(list.signatures), look: statusLook(worstStatus(list.signatures)) };
}

export function SignatureBar({ list, onOpenPanel, onClose }: SignatureBarProps) {
  const content = barContent(list);
  if (!content) return null;
  const Icon = content.look.icon;
  return (
    <div
      role="status"
      data-testid="signature-bar"
      className="flex h-8 shrink-0 items-center gap-2 border-b border-white/10 bg-[#25272b] px-3 text-xs text-gray-200"
    >
      <button
        type="button"
        onClick={onOpenPanel}
        title="Ver las firmas del documento"
        className="flex min-w-0 flex-1 items-center gap-2 rounded px-1 py-0.5 text-left hover:bg-white/5"
      >
        <Icon size={15} aria-hidden="true" className={`shrink-0 ${content.look.tone}`} />
        <span className="truncate">{content.text}</span>
      </button>
      <button
        type="button"
        aria-label="Cerrar la barra de firmas"
        title="Cerrar"
        onClick={onClose}
        className="shrink-0 rounded p-0.5 text-gray-400 hover:bg-white/10 hover:text-white"
      >
        <X size={14} />
      </button>
    </div>
  );
}
