// The rows of "Propiedades del documento": the document's information
// dictionary as PDF.js reads it, the engine's protection report, and what the
// tab knows (size, path, page count), each made ready to show in Spanish.
import { parsePdfDate, formatSpanishDate } from './pdfDate';
import { formatSize } from './format';

// PDF.js reads text strings without a byte order mark as PDFDocEncoding. Some
// producers write UTF-8 there anyway, which comes out as "SeÃ±or"; these are
// the PDFDocEncoding characters of bytes 0x80–0xA0, to get those bytes back.
const PDF_DOC_HIGH =
  '\u2022\u2020\u2021\u2026\u2014\u2013\u0192\u2044\u2039\u203a\u2212\u2030\u201e\u201c\u201d\u2018\u2019\u201a\u2122\ufb01\ufb02\u0141\u0152\u0160\u0178\u017d\u0131\u0142\u0153\u0161\u017e\u009f\u20ac';

function pdfDocByte(ch: string): number | null {
  const code = ch.charCodeAt(0);
  const high = PDF_DOC_HIGH.indexOf(ch);
  if (high >= 0) return 0x80 + high;
  if (code < 0x80 || (code > 0xa0 && code <= 0xff)) return code;
  return null;
}

/** UTF-8 that was read as PDFDocEncoding, decoded again; the text itself when it is not such. */
function repairUtf8(text: string): string {
  if (!/[\u00c2-\u00f4]/.test(text)) return text;
  const bytes: number[] = [];
  for (const ch of text) {
    const byte = pdfDocByte(ch);
    if (byte === null) return text;
    bytes.push(byte);
  }
  if (!bytes.some((b) => b >= 0x80)) return text;
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(new Uint8Array(bytes));
  } catch {
    return text; // not UTF-8: the text was Latin after all
  }
}

/**
 * A metadata text as shown, or null when there is none or it cannot be read
 * right: a value that is no text, or that holds replacement or control
 * characters (an encoding PDF.js could not read) is left out rather than shown
 * as garbage.
 */
export function readableText(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  const text = repairUtf8(value).trim();
  if (!text) return null;
  // eslint-disable-next-line no-control-regex
  if (/[\ufffd\u0000-\u0008\u000b\u000c\u000e-\u001f\u007f-\u009f]/.test(text)) return null;
  return text.length > 2000 ? `${text.slice(0, 2000)}…` : text;
}

/** "AES 256" → "AES de 256 bits"; "" → "Ninguna". */
export function protectionLabel(encryption: string | null | undefined): string {
  if (!encryption) return 'Ninguna';
  const match = /^(\S+) (\d+)$/.exec(encryption);
  if (match) return `Contraseña, cifrado ${match[1]} de ${match[2]} bits`;
  return encryption === 'Unknown' ? 'Contraseña, cifrado desconocido' : `Contraseña, cifrado ${encryption}`;
}

/** "210 × 297 mm (595 × 842 pt)" of a page size in points. */
export function pageSizeLabel(widthPt: number, heightPt: number): string {
  const mm = (pt: number) => Math.round((pt * 25.4) / 72);
  const pt = (v: number) => Math.round(v);
  return `${mm(widthPt)} × ${mm(heightPt)} mm (${pt(widthPt)} × ${pt(heightPt)} pt)`;
}

/** "1.50 MB (1 572 864 bytes)". */
export function fileSizeLabel(bytes: number): string {
  const grouped = String(Math.max(0, Math.trunc(bytes))).replace(/\B(?=(\d{3})+(?!\d))/g, '\u00a0');
  return bytes >= 1024 ? `${formatSize(bytes)} (${grouped} bytes)` : `${grouped} bytes`;
}

export interface PropertiesSource {
  /** PDF.js getMetadata().info. */
  readonly info: Readonly<Record<string, unknown>>;
  /** The engine's `encryption`; null when it could not be asked. */
  readonly encryption: string | null;
  readonly pageCount: number;
  readonly currentPage: number;
  /** The current page as shown, in points; null when unknown. */
  readonly pageSize: { readonly width: number; readonly height: number } | null;
  readonly sizeBytes: number;
  readonly path: string | null;
}

export type PropertyRow = readonly [label: string, value: string];

const NONE = '—';

/** The dialog's rows in their order; a value that cannot be shown is "—". */
export function propertyRows(source: PropertiesSource): PropertyRow[] {
  const text = (key: string) => readableText(source.info[key]) ?? NONE;
  const date = (key: string) => {
    const parsed = parsePdfDate(source.info[key]);
    return parsed ? formatSpanishDate(parsed) : NONE;
  };
  const version = readableText(source.info.PDFFormatVersion);
  return [
    ['Título', text('Title')],
    ['Autor', text('Author')],
    ['Asunto', text('Subject')],
    ['Palabras clave', text('Keywords')],
    ['Creador', text('Creator')],
    ['Productor', text('Producer')],
    ['Creado', date('CreationDate')],
    ['Modificado', date('ModDate')],
    ['Versión PDF', version && /^\d\.\d$/.test(version) ? version : NONE],
    ['Páginas', source.pageCount > 0 ? String(source.pageCount) : NONE],
    [
      'Tamaño de página',
      source.pageSize
        ? `${pageSizeLabel(source.pageSize.width, source.pageSize.height)}, página ${source.currentPage}`
        : NONE,
    ],
    ['Tamaño del archivo', source.sizeBytes > 0 ? fileSizeLabel(source.sizeBytes) : NONE],
    ['Protección', source.encryption === null ? NONE : protectionLabel(source.encryption)],
    ['Ruta', source.path ?? 'Documento sin guardar'],
  ];
}
