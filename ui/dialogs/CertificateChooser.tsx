// The certificate part of "Firmar con certificado": a PKCS #12 file chosen in
// the native file dialog, or a certificate of a connected USB token or smart
// card, listed by the engine when that source is chosen (and again on demand,
// once a token is plugged in).
import { RefreshCw } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { fileNameOf } from '../model/format';
import type { CertificateSource } from '../model/types';
import type { TokenCertificate } from '../protocol/protocol.gen';
import type { TokenListing } from '../workspace/certificateSigning';

export interface CertificateChooserProps {
  readonly value: CertificateSource | null;
  readonly onChange: (source: CertificateSource | null) => void;
  readonly onPickFile: () => Promise<string | null>;
  readonly onListTokens: () => Promise<TokenListing>;
}

type Kind = CertificateSource['kind'];

const KINDS: ReadonlyArray<readonly [Kind, string]> = [
  ['file', 'Archivo (.p12 o .pfx)'],
  ['token', 'Token o tarjeta'],
];

const LABEL_CLASS = 'mb-1 block text-xs font-medium text-gray-300';
const BOX_CLASS = 'rounded-lg border border-white/10 bg-[#2b2e33] px-3 py-2 text-sm text-gray-200';

/** How a token's certificate is named in the list and once chosen. */
export function tokenCertificateName(cert: TokenCertificate): string {
  const who = cert.signer.trim() || cert.label.trim() || cert.id;
  return cert.token.trim() ? `${who} · ${cert.token.trim()}` : who;
}

export function CertificateChooser({ value, onChange, onPickFile, onListTokens }: CertificateChooserProps) {
  const [kind, setKind] = useState<Kind>(value?.kind ?? 'file');
  const [listing, setListing] = useState<TokenListing | 'reading' | null>(() =>
    value?.kind === 'token' ? 'reading' : null,
  );

  const readTokens = useCallback(() => {
    setListing('reading');
    void onListTokens().then(setListing);
  }, [onListTokens]);

  // A dialog opened again on a token's certificate lists the tokens at once.
  const opensOnToken = useRef(value?.kind === 'token');
  useEffect(() => {
    if (!opensOnToken.current) return;
    opensOnToken.current = false;
    void onListTokens().then(setListing);
  }, [onListTokens]);

  const choose = (next: Kind) => {
    if (next === kind) return;
    setKind(next);
    onChange(null);
    if (next === 'token' && listing === null) readTokens();
  };

  const pick = async () => {
    const path = await onPickFile();
    if (path) onChange({ kind: 'file', path });
  };

  return (
    <div>
      <span className={LABEL_CLASS}>Certificado digital</span>
      <div role="radiogroup" aria-label="Origen del certificado" className="mb-2 grid grid-cols-2 gap-1">
        {KINDS.map(([id, label]) => (
          <button
            key={id}
            type="button"
            role="radio"
            aria-checked={kind === id}
            onClick={() => choose(id)}
            className={`rounded-lg px-2 py-1.5 text-xs font-medium ${
              kind === id ? 'bg-blue-600/25 text-blue-100 ring-1 ring-blue-500/60' : 'text-gray-300 hover:bg-white/10'
            }`}
          >
            {label}
          </button>
        ))}
      </div>
      {kind === 'file' ? (
        <div className="flex items-center gap-2">
          <span
            className={`min-w-0 flex-1 truncate ${BOX_CLASS}`}
            title={value?.kind === 'file' ? value.path : undefined}
            data-testid="certificate-file"
          >
            {value?.kind === 'file' ? fileNameOf(value.path) : 'Ningún archivo elegido'}
          </span>
          <button
            type="button"
            onClick={() => void pick()}
            className="shrink-0 rounded-lg bg-white/10 px-3 py-2 text-sm text-gray-200 hover:bg-white/15"
          >
            Elegir archivo…
          </button>
        </div>
      ) : (
        <TokenList value={value} listing={listing} onChange={onChange} onReadAgain={readTokens} />
      )}
    </div>
  );
}

function TokenList({
  value,
  listing,
  onChange,
  onReadAgain,
}: {
  value: CertificateSource | null;
  listing: TokenListing | 'reading' | null;
  onChange: (source: CertificateSource | null) => void;
  onReadAgain: () => void;
}) {
  const chosen = value?.kind === 'token' ? value : null;
  const certificates = listing && listing !== 'reading' ? listing.certificates : [];
  const problem = listing && listing !== 'reading' ? listing.problem.trim() : '';
  const listed = !!chosen && certificates.some((c) => c.id === chosen.id);
  const select = (id: string) => {
    const cert = certificates.find((c) => c.id === id);
    onChange(cert ? { kind: 'token', id: cert.id, name: tokenCertificateName(cert) } : null);
  };
  return (
    <div className="space-y-1.5">
      <div className="flex items-center gap-2">
        {listing === 'reading' || listing === null ? (
          <span className={`flex-1 ${BOX_CLASS} text-gray-400`}>Buscando certificados en tokens y tarjetas…</span>
        ) : (
          <select
            aria-label="Certificado del token"
            value={chosen?.id ?? ''}
            onChange={(e) => select(e.target.value)}
            className={`min-w-0 flex-1 ${BOX_CLASS} [color-scheme:dark]`}
          >
            <option value="">Elige un certificado</option>
            {/* Chosen before, and no longer on the tokens read now (unplugged): still shown as the choice. */}
            {chosen && !listed && <option value={chosen.id}>{`${chosen.name} (no conectado)`}</option>}
            {certificates.map((cert) => (
              <option key={cert.id} value={cert.id} disabled={!cert.can_sign}>
                {cert.can_sign ? tokenCertificateName(cert) : `${tokenCertificateName(cert)} (no sirve para firmar)`}
              </option>
            ))}
          </select>
        )}
        <button
          type="button"
          title="Buscar de nuevo"
          aria-label="Buscar de nuevo"
          disabled={listing === 'reading'}
          onClick={onReadAgain}
          className="shrink-0 rounded-lg bg-white/10 p-2 text-gray-200 hover:bg-white/15 disabled:opacity-40"
        >
          <RefreshCw size={16} />
        </button>
      </div>
      {listing !== 'reading' && listing !== null && (problem || certificates.length === 0) && (
        <p className="text-xs text-amber-300">
          {problem || 'No se encontró ningún certificado en los tokens o tarjetas conectados.'}
        </p>
      )}
    </div>
  );
}
