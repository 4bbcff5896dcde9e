// SignaturesPanel — the document's digital signatures in the left panel:
// who signed, when, why, and the state of each. A signature shown on a page
// leads there (and its box is shown for a moment); "Detalles" opens all the
// engine knows of it.
//
// Usage:
//   <SignaturesPanel list={currentSignatures(state)} onShow={(sig) => …} onDetails={(sig) => …} />
// `list` is null while the engine has not answered for the revision shown.
import { ChevronRight, EyeOff } from 'lucide-react';
import { shownDate, signatureArea, signerName, statusLine } from '../model/signatures';
import type { SignatureList } from '../model/types';
import type { SignatureInfo } from '../protocol/protocol.gen';
import { statusLookOf } from './signatureStatus';

export interface SignaturesPanelProps {
  list: SignatureList | null;
  onShow: (sig: SignatureInfo) => void;
  onDetails: (sig: SignatureInfo) => void;
}

export function SignaturesPanel({ list, onShow, onDetails }: SignaturesPanelProps) {
  if (!list) return <p className="p-3 text-xs text-gray-500">Leyendo firmas…</p>;
  if (list.error) {
    return <p className="p-3 text-xs text-red-300">{`No se pudieron leer las firmas: ${list.error}`}</p>;
  }
  if (list.signatures.length === 0) {
    return (
      <p className="p-3 text-xs text-gray-400" data-testid="no-signatures">
        Este documento no tiene firmas digitales.
      </p>
    );
  }
  return (
    <ul aria-label="Firmas" className="flex flex-col gap-1 py-1 text-xs" data-testid="signature-list">
      {list.signatures.map((sig) => (
        <SignatureEntry key={sig.field} sig={sig} onShow={onShow} onDetails={onDetails} />
      ))}
    </ul>
  );
}

function SignatureEntry({ sig, onShow, onDetails }: { sig: SignatureInfo } & Omit<SignaturesPanelProps, 'list'>) {
  const look = statusLookOf(sig);
  const Icon = look.icon;
  const area = signatureArea(sig);
  const date = shownDate(sig.signed_at);
  const organization = sig.organization.trim();
  const reason = sig.reason.trim();
  return (
    <li className="rounded-md border border-white/5 bg-white/[0.03]" data-signature={sig.field}>
      <button
        type="button"
        disabled={!area}
        title={area ? `Ver la firma en la página ${area.page}` : 'Esta firma no se ve en ninguna página.'}
        onClick={() => onShow(sig)}
        className="flex w-full items-start gap-2 rounded-md p-2 text-left enabled:hover:bg-white/5 disabled:cursor-default"
      >
        <Icon size={16} aria-hidden="true" className={`mt-0.5 shrink-0 ${look.tone}`} />
        <span className="min-w-0 flex-1 break-words">
          <span className="block font-semibold text-gray-100">{signerName(sig)}</span>
          {organization && <span className="block text-gray-400">{organization}</span>}
          {date && <span className="block text-gray-400">{date}</span>}
          {reason && <span className="block text-gray-300">{`Motivo: ${reason}`}</span>}
          <span className={`block ${look.tone}`} data-testid="signature-state">
            {statusLine(sig)}
          </span>
          {!area && (
            <span className="mt-0.5 flex items-center gap-1 text-gray-500">
              <EyeOff size={12} aria-hidden="true" />
              Firma invisible
            </span>
          )}
        </span>
      </button>
      <button
        type="button"
        onClick={() => onDetails(sig)}
        className="flex w-full items-center justify-end gap-0.5 border-t border-white/5 px-2 py-1 text-[11px] text-blue-300 hover:bg-white/5 hover:text-blue-200"
      >
        Detalles
        <ChevronRight size={12} aria-hidden="true" />
      </button>
    </li>
  );
}
