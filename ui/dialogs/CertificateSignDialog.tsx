// "Firmar con certificado": the certificate (a file, or a token or smart
// card) and its password or PIN, the optional reason and place, and whether
// the signature shows on a page. A
// visible signature closes the dialog so its box can be drawn (unless a box
// drawn before is kept); an invisible one is made at once, the dialog
// waiting for it. A wrong password keeps the dialog open with the message.
// Dismissed only by × or "Cancelar".
//
// The password lives in this dialog's own state, which ends with it; it is
// handed to the signing flow only when the user confirms.
//
// Usage: {state.certificateDialog && <CertificateSignDialog initial={state.certificateDialog}
//          hasSavedSignature={…} onPickCertificate onListTokens onSign onDrawBox onClose />}
import { FileKey } from 'lucide-react';
import { useState, type FormEvent } from 'react';
import type { CertificateDialogState, CertificateSource, PageBoxArea } from '../model/types';
import {
  wrongPasswordText,
  type CertificateSignRequest,
  type SignOutcome,
  type TokenListing,
} from '../workspace/certificateSigning';
import { CertificateChooser } from './CertificateChooser';
import { CancelButton, DialogFrame, DialogHeader } from './DialogFrame';

export interface CertificateSignDialogProps {
  readonly initial: CertificateDialogState;
  readonly hasSavedSignature: boolean;
  readonly onPickCertificate: () => Promise<string | null>;
  readonly onListTokens: () => Promise<TokenListing>;
  readonly onSign: (request: CertificateSignRequest, area: PageBoxArea | null) => Promise<SignOutcome>;
  readonly onDrawBox: (request: CertificateSignRequest) => void;
  readonly onClose: () => void;
}

const TITLE = 'Firmar con certificado';
const FIELD_CLASS =
  'w-full rounded-lg border border-white/10 bg-[#2b2e33] px-3 py-2 text-sm text-white outline-none focus:border-blue-500';
const LABEL_CLASS = 'mb-1 block text-xs font-medium text-gray-300';

const PLACEMENTS = [
  { visible: true, title: 'Firma visible', description: 'Dibuja en una página el recuadro donde se verá la firma.' },
  {
    visible: false,
    title: 'Firma invisible',
    description: 'La firma queda en el documento sin ocupar lugar en sus páginas.',
  },
] as const;

export function CertificateSignDialog(props: CertificateSignDialogProps) {
  const { initial, onClose } = props;
  const [certificate, setCertificate] = useState<CertificateSource | null>(initial.certificate);
  const [password, setPassword] = useState('');
  const [reason, setReason] = useState(initial.reason);
  const [location, setLocation] = useState(initial.location);
  const [visible, setVisible] = useState(initial.visible);
  const [error, setError] = useState(initial.error);
  const [busy, setBusy] = useState(false);
  const keptBox = visible ? initial.box : null;
  const ready = certificate !== null && !busy;

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (!ready) return;
    const request: CertificateSignRequest = { certificate, password, reason, location };
    if (visible && !keptBox) {
      props.onDrawBox(request);
      return;
    }
    setBusy(true);
    const outcome = await props.onSign(request, keptBox);
    setBusy(false);
    if (outcome === 'wrong-password') {
      setPassword('');
      setError(wrongPasswordText(certificate));
    } else {
      // A failure other than the password was shown by the edit step; nothing is left for the dialog to do.
      onClose();
    }
  };

  return (
    <DialogFrame label={TITLE} panelClassName="max-w-[28rem] p-5">
      <DialogHeader icon={<FileKey size={18} className="text-blue-400" />} title={TITLE} onClose={onClose} />
      <hr className="my-4 border-white/10" />
      <form className="space-y-4" onSubmit={(event) => void submit(event)}>
        <CertificateChooser
          value={certificate}
          onChange={setCertificate}
          onPickFile={props.onPickCertificate}
          onListTokens={props.onListTokens}
        />
        <label className="block">
          <span className={LABEL_CLASS}>
            {certificate?.kind === 'token' ? 'PIN del token' : 'Contraseña del certificado'}
          </span>
          <input
            type="password"
            autoComplete="off"
            value={password}
            placeholder="••••••••"
            onChange={(e) => {
              setPassword(e.target.value);
              setError('');
            }}
            className={FIELD_CLASS}
          />
          {error && (
            <span role="alert" className="mt-1 block text-xs text-red-400">
              {error}
            </span>
          )}
        </label>
        <div className="grid grid-cols-2 gap-3">
          <label className="block">
            <span className={LABEL_CLASS}>Motivo (opcional)</span>
            <input
              type="text"
              value={reason}
              placeholder="Ej. Apruebo este documento"
              onChange={(e) => setReason(e.target.value)}
              className={FIELD_CLASS}
            />
          </label>
          <label className="block">
            <span className={LABEL_CLASS}>Lugar (opcional)</span>
            <input
              type="text"
              value={location}
              placeholder="Ej. Bogotá"
              onChange={(e) => setLocation(e.target.value)}
              className={FIELD_CLASS}
            />
          </label>
        </div>
        <div role="radiogroup" aria-label="Dónde se ve la firma" className="space-y-2">
          {PLACEMENTS.map((option) => {
            const selected = visible === option.visible;
            return (
              <label
                key={option.title}
                className={`flex cursor-pointer items-start gap-3 rounded-xl border p-3 transition-colors ${
                  selected ? 'border-blue-500 bg-blue-500/10' : 'border-white/10 hover:border-white/25'
                }`}
              >
                <input
                  type="radio"
                  name="signaturePlacement"
                  checked={selected}
                  onChange={() => setVisible(option.visible)}
                  className="mt-1 accent-blue-500"
                />
                <span>
                  <span className="block text-sm font-semibold text-white">{option.title}</span>
                  <span className="block text-xs text-gray-400">{option.description}</span>
                </span>
              </label>
            );
          })}
        </div>
        {visible && (keptBox || props.hasSavedSignature) && (
          <p className="text-xs text-gray-400">
            {keptBox && `Se usará el recuadro que dibujaste en la página ${keptBox.page}. `}
            {props.hasSavedSignature && 'Tu firma manuscrita guardada se verá dentro del recuadro.'}
          </p>
        )}
        <div className="flex items-center justify-end gap-2 pt-1">
          <CancelButton onClick={onClose} />
          <button
            type="submit"
            disabled={!ready}
            className="rounded-lg bg-blue-600 px-4 py-2 text-sm font-semibold text-white hover:bg-blue-500 disabled:cursor-not-allowed disabled:opacity-40"
          >
            {busy ? 'Firmando…' : visible && !keptBox ? 'Dibujar el recuadro' : 'Firmar documento'}
          </button>
        </div>
      </form>
    </DialogFrame>
  );
}
