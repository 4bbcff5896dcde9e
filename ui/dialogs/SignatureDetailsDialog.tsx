// "Detalles de la firma": every field the engine read of one signature, its
// summary, and — when its certificate is not verified and the engine gave
// its root — the choice to trust that root (or to stop trusting one the user
// added). Escape or × closes it, as the document's properties.
//
// Usage: {sig && <SignatureDetailsDialog signature={sig} onTrustRoot onUntrustRoot onClose />}
import { ShieldCheck, ShieldOff } from 'lucide-react';
import { useState } from 'react';
import { canTrustRoot, canUntrustRoot, signatureDetailRows } from '../model/signatures';
import { useCloseOnEscape } from '../model/useCloseOnEscape';
import type { SignatureInfo } from '../protocol/protocol.gen';
import { statusLookOf } from '../view/signatureStatus';
import { DialogFrame, DialogHeader } from './DialogFrame';

export interface SignatureDetailsDialogProps {
  readonly signature: SignatureInfo;
  /** Resolve once the root is trusted and the list read again; they never reject. */
  readonly onTrustRoot: (sig: SignatureInfo) => Promise<void>;
  readonly onUntrustRoot: (sig: SignatureInfo) => Promise<void>;
  readonly onClose: () => void;
}

const TITLE = 'Detalles de la firma';

export function SignatureDetailsDialog({
  signature,
  onTrustRoot,
  onUntrustRoot,
  onClose,
}: SignatureDetailsDialogProps) {
  const [busy, setBusy] = useState(false);
  useCloseOnEscape(onClose);
  const look = statusLookOf(signature);
  const Icon = look.icon;
  const run = async (action: (sig: SignatureInfo) => Promise<void>) => {
    setBusy(true);
    try {
      await action(signature);
    } finally {
      setBusy(false);
    }
  };
  const buttonClass =
    'flex items-center gap-2 rounded-lg px-3 py-2 text-sm font-semibold text-white disabled:cursor-not-allowed disabled:opacity-40';
  return (
    <DialogFrame label={TITLE} panelClassName="max-w-xl p-5">
      <DialogHeader icon={<Icon size={18} className={look.tone} />} title={TITLE} onClose={onClose} />
      <p className="mt-3 rounded-lg bg-white/5 p-3 text-sm text-gray-200 select-text" data-testid="signature-summary">
        {signature.summary}
      </p>
      <dl
        className="mt-4 grid max-h-[50vh] grid-cols-[max-content_1fr] gap-x-4 gap-y-1.5 overflow-y-auto pr-3 text-sm"
        data-testid="signature-details"
      >
        {signatureDetailRows(signature).map(([label, value]) => (
          <div key={label} className="contents">
            <dt className="text-gray-400">{label}</dt>
            <dd className="min-w-0 break-words text-gray-100 select-text" data-detail={label}>
              {value}
            </dd>
          </div>
        ))}
      </dl>
      {(canTrustRoot(signature) || canUntrustRoot(signature)) && (
        <div className="mt-5 flex items-center justify-end gap-2">
          {canTrustRoot(signature) && (
            <button
              type="button"
              disabled={busy}
              onClick={() => void run(onTrustRoot)}
              title="Las firmas cuyo certificado venga de esta raíz se darán por verificadas en este equipo."
              className={`${buttonClass} bg-blue-600 hover:bg-blue-500`}
            >
              <ShieldCheck size={16} />
              Confiar en esta raíz
            </button>
          )}
          {canUntrustRoot(signature) && (
            <button
              type="button"
              disabled={busy}
              onClick={() => void run(onUntrustRoot)}
              className={`${buttonClass} bg-white/10 hover:bg-white/15`}
            >
              <ShieldOff size={16} />
              Dejar de confiar en esta raíz
            </button>
          )}
        </div>
      )}
    </DialogFrame>
  );
}
