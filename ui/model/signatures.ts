// What the interface says of a document's digital signatures: the state of
// each (from the engine's `status`), the bar over a signed document, the rows
// of a signature's details and what can be done with its root certificate.
import type { SignatureInfo } from '../protocol/protocol.gen';
import { formatSpanishDate } from './pdfDate';
import type { PageBoxArea } from './types';

export type SignatureStatus = SignatureInfo['status'];

export const STATUS_LABELS: Readonly<Record<SignatureStatus, string>> = {
  valid: 'Firma válida',
  changed: 'El documento cambió después de firmar',
  damaged: 'Firma dañada',
  untrusted: 'Certificado no verificado',
};

/** Worst first: what the bar over several signatures reports. */
const SEVERITY: readonly SignatureStatus[] = ['damaged', 'changed', 'untrusted', 'valid'];

/** A status the interface does not know is read as the worst one rather than as a valid signature. */
export function statusOf(sig: Pick<SignatureInfo, 'status'>): SignatureStatus {
  return SEVERITY.includes(sig.status) ? sig.status : 'damaged';
}

/**
 * The state as one line. A valid signature after which only annotations were
 * added says so: the signed content is the same, but the document shown is
 * not exactly the one signed.
 */
export function statusLine(sig: Pick<SignatureInfo, 'status' | 'changes_after'>): string {
  const status = statusOf(sig);
  const label = STATUS_LABELS[status];
  return status === 'valid' && sig.changes_after === 'annotations'
    ? `${label} · el documento cambió después de firmar: anotaciones`
    : label;
}

export function signerName(sig: Pick<SignatureInfo, 'signer'>): string {
  return sig.signer.trim() || 'Firmante desconocido';
}

/** An ISO 8601 instant as the interface writes dates, or null when it is empty or no date. */
export function shownDate(iso: string): string | null {
  if (iso.trim() === '') return null;
  const date = new Date(iso);
  return Number.isNaN(date.getTime()) ? null : formatSpanishDate(date);
}

/** The worst state among the signatures. */
export function worstStatus(signatures: readonly Pick<SignatureInfo, 'status'>[]): SignatureStatus {
  const present = new Set(signatures.map(statusOf));
  return SEVERITY.find((status) => present.has(status)) ?? 'valid';
}

/**
 * "Firmado por Ana Gómez · Firma válida"; with several signatures the first
 * signer, how many more, and the worst state with how many share it.
 */
export function signatureBarText(
  signatures: readonly Pick<SignatureInfo, 'signer' | 'status' | 'changes_after'>[],
): string {
  if (signatures.length === 0) return '';
  const first = signatures[0];
  if (signatures.length === 1) return `Firmado por ${signerName(first)} · ${statusLine(first)}`;
  const worst = worstStatus(signatures);
  const state =
    worst === 'valid'
      ? 'Todas las firmas son válidas'
      : `${STATUS_LABELS[worst]} (${signatures.filter((s) => statusOf(s) === worst).length} de ${signatures.length})`;
  return `Firmado por ${signerName(first)} y ${signatures.length - 1} más · ${state}`;
}

/** Where the signature is shown, when a page shows it with a box of some size. */
export function signatureArea(sig: SignatureInfo): PageBoxArea | null {
  if (!sig.visible || sig.page < 1 || !(sig.x1 > sig.x0) || !(sig.y1 > sig.y0)) return null;
  return { page: sig.page, x0: sig.x0, y0: sig.y0, x1: sig.x1, y1: sig.y1 };
}

/** "Confiar en esta raíz": the certificate is not trusted, and the engine gave the root to trust. */
export function canTrustRoot(sig: SignatureInfo): boolean {
  return !sig.certificate_trusted && !sig.root_trusted_by_user && sig.root_pem.trim() !== '';
}

/** "Dejar de confiar en esta raíz": the user added this root. */
export function canUntrustRoot(sig: SignatureInfo): boolean {
  return sig.root_trusted_by_user && sig.root_fingerprint !== '';
}

const CHANGES_AFTER: Readonly<Record<SignatureInfo['changes_after'], string>> = {
  none: 'Ninguno',
  annotations: 'Solo anotaciones',
  other: 'Sí, cambios en el contenido',
};

const yesNo = (value: boolean) => (value ? 'Sí' : 'No');

export type DetailRow = readonly [label: string, value: string];

/** Every field of a signature as label and value; empty texts are left out, unknown dates say so. */
export function signatureDetailRows(sig: SignatureInfo): DetailRow[] {
  const unknown = 'Desconocida';
  const rows: Array<DetailRow | null> = [
    ['Firmante', signerName(sig)],
    sig.organization.trim() ? ['Organización', sig.organization.trim()] : null,
    ['Estado', statusLine(sig)],
    ['Fecha de la firma', shownDate(sig.signed_at) ?? unknown],
    sig.reason.trim() ? ['Motivo', sig.reason.trim()] : null,
    sig.location.trim() ? ['Lugar', sig.location.trim()] : null,
    ['Ubicación', sig.visible && sig.page > 0 ? `Página ${sig.page}` : 'Firma invisible'],
    ['Contenido firmado', sig.intact ? 'Intacto' : 'Dañado o ilegible'],
    ['Cubre todo el documento', yesNo(sig.covers_whole_document)],
    ['Cambios después de firmar', CHANGES_AFTER[sig.changes_after] ?? CHANGES_AFTER.other],
    ['Emisor del certificado', sig.issuer.trim() || 'Desconocido'],
    ['Certificado verificado', yesNo(sig.certificate_trusted)],
    ['Vigente al firmar', yesNo(sig.certificate_valid_at_signing)],
    ['Válido desde', shownDate(sig.certificate_not_before) ?? unknown],
    ['Válido hasta', shownDate(sig.certificate_not_after) ?? unknown],
    ['Certificado raíz', sig.root_name.trim() || unknown],
    sig.root_fingerprint ? ['Huella de la raíz', sig.root_fingerprint] : null,
    sig.root_trusted_by_user ? ['Confianza en la raíz', 'La agregaste tú'] : null,
    ['Campo', sig.field],
    sig.sub_filter ? ['Formato', sig.sub_filter] : null,
  ];
  return rows.filter((row): row is DetailRow => row !== null);
}
