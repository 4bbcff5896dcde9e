// Where a link annotation of a PDF.js page leads: a place in the document (a
// page and, when the destination gives one, a point on it in PDF units) or an
// address outside it. A destination that leads nowhere (a missing name, a page
// the document lacks, a malformed array) resolves to a failure the reader is
// told about, never to a jump somewhere wrong.

/** What the resolution reads of a PDF.js link annotation's data. */
export interface LinkAnnotationLike {
  subtype?: string;
  url?: string;
  unsafeUrl?: string;
  dest?: unknown;
  /** A named action (PDF.js's `action`): "NextPage", "PrevPage", "FirstPage", "LastPage"… */
  action?: string;
  rect?: number[];
}

/** The part of a PDF.js `PDFDocumentProxy` that resolves destinations. */
export interface DestinationSource {
  readonly numPages: number;
  getDestination(name: string): Promise<unknown[] | null>;
  getPageIndex(ref: { num: number; gen: number }): Promise<number>;
}

export type LinkTarget =
  | { kind: 'page'; page: number; x: number | null; y: number | null }
  | { kind: 'external'; url: string }
  | { kind: 'broken'; message: string };

export const BROKEN_LINK_MESSAGE = 'El destino de este enlace no existe en el documento.';
export const UNSUPPORTED_LINK_MESSAGE = 'Este enlace no se puede abrir: solo se abren direcciones web o de correo.';

/** Web pages and mail; anything else (file:, javascript:…) is never handed on. */
export function isOpenableAddress(url: string): boolean {
  return /^(https?:\/\/|mailto:)/i.test(url.trim());
}

/** The page a named page-turning action leads to from `fromPage`; other named actions are not run. */
const NAMED_PAGE_ACTIONS: Record<string, (fromPage: number, pages: number) => number> = {
  NextPage: (from) => from + 1,
  PrevPage: (from) => from - 1,
  FirstPage: () => 1,
  LastPage: (_from, pages) => pages,
};

/** The link annotations of a page that lead somewhere (those without a target are left out). */
export function isFollowableLink(annotation: LinkAnnotationLike): boolean {
  if (annotation.subtype !== 'Link') return false;
  if (!Array.isArray(annotation.rect) || annotation.rect.length !== 4) return false;
  if (!annotation.rect.every((v) => Number.isFinite(v))) return false;
  const turnsPage = typeof annotation.action === 'string' && Object.hasOwn(NAMED_PAGE_ACTIONS, annotation.action);
  return Boolean(annotation.url || annotation.unsafeUrl || annotation.dest || turnsPage);
}

function finiteOrNull(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
}

function isRef(value: unknown): value is { num: number; gen: number } {
  return (
    typeof value === 'object' &&
    value !== null &&
    Number.isInteger((value as { num?: unknown }).num) &&
    Number.isInteger((value as { gen?: unknown }).gen)
  );
}

/** The point an explicit destination names on its page, in PDF units ([page, /XYZ left top zoom] …). */
function pointOf(explicit: readonly unknown[]): { x: number | null; y: number | null } {
  const kind = (explicit[1] as { name?: string } | undefined)?.name;
  switch (kind) {
    case 'XYZ':
      return { x: finiteOrNull(explicit[2]), y: finiteOrNull(explicit[3]) };
    case 'FitH':
    case 'FitBH':
      return { x: null, y: finiteOrNull(explicit[2]) };
    case 'FitV':
    case 'FitBV':
      return { x: finiteOrNull(explicit[2]), y: null };
    case 'FitR':
      // left bottom right top: the top left corner is where reading starts.
      return { x: finiteOrNull(explicit[2]), y: finiteOrNull(explicit[5]) };
    default:
      return { x: null, y: null };
  }
}

async function pageOfExplicit(doc: DestinationSource, explicit: readonly unknown[]): Promise<number | null> {
  const target = explicit[0];
  let index: number;
  if (isRef(target)) {
    try {
      index = await doc.getPageIndex(target);
    } catch {
      return null; // the reference is no page of this document
    }
  } else if (Number.isInteger(target)) {
    index = target as number; // some producers write the page's index instead of its reference
  } else {
    return null;
  }
  return index >= 0 && index < doc.numPages ? index + 1 : null;
}

/** Where the link leads; `fromPage` is the page the link is on (for "next page" and the like). */
export async function resolveLinkTarget(
  doc: DestinationSource,
  annotation: LinkAnnotationLike,
  fromPage = 1,
): Promise<LinkTarget> {
  const address = annotation.url ?? annotation.unsafeUrl;
  if (typeof address === 'string' && address !== '') {
    return isOpenableAddress(address)
      ? { kind: 'external', url: address.trim() }
      : { kind: 'broken', message: UNSUPPORTED_LINK_MESSAGE };
  }
  const action = annotation.dest === undefined ? annotation.action : undefined;
  if (typeof action === 'string' && Object.hasOwn(NAMED_PAGE_ACTIONS, action)) {
    const page = NAMED_PAGE_ACTIONS[action](fromPage, doc.numPages);
    return page >= 1 && page <= doc.numPages
      ? { kind: 'page', page, x: null, y: null }
      : { kind: 'broken', message: BROKEN_LINK_MESSAGE };
  }
  let explicit: unknown = annotation.dest;
  if (typeof explicit === 'string') {
    try {
      explicit = await doc.getDestination(explicit);
    } catch {
      explicit = null;
    }
  }
  if (!Array.isArray(explicit) || explicit.length === 0) return { kind: 'broken', message: BROKEN_LINK_MESSAGE };
  const page = await pageOfExplicit(doc, explicit);
  if (page === null) return { kind: 'broken', message: BROKEN_LINK_MESSAGE };
  return { kind: 'page', page, ...pointOf(explicit) };
}
