// Where a PDF destination points: the page and how far below the page's top
// edge, so a bookmark or a link can scroll the reader there.
//
// Usage: const target = await resolveDestination(pdfDoc, item.dest);
//        if (target) goToPage(target.pageIndex + 1, target.top);
// A destination is a name (looked up in the document's name tree) or an array
// [page, {name: 'XYZ' | 'Fit' | 'FitH' | …}, …args]; the page is a reference
// PDF.js resolves, or a page index in some producers' files. Anything broken —
// an unknown name, a reference to no page, a page outside the document —
// resolves to null and the caller skips it.

/** What the resolution needs of a PDF.js document. */
export interface DestinationDocument {
  readonly numPages: number;
  getDestination(id: string): Promise<unknown[] | null>;
  getPageIndex(ref: { num: number; gen: number }): Promise<number>;
  getPage(pageNumber: number): Promise<{
    getViewport(params: { scale: number }): { convertToViewportPoint(x: number, y: number): number[] };
  }>;
}

export interface DestinationTarget {
  /** 0-based page index inside the document. */
  readonly pageIndex: number;
  /** Distance from the page's top edge in PDF units as shown (rotation applied); null: the page's top. */
  readonly top: number | null;
}

function isRef(value: unknown): value is { num: number; gen: number } {
  if (!value || typeof value !== 'object') return false;
  const { num, gen } = value as { num?: unknown; gen?: unknown };
  return Number.isInteger(num) && Number.isInteger(gen);
}

/** The y argument of an explicit destination in user space, or null when it gives none. */
export function destinationY(explicit: readonly unknown[]): number | null {
  const kind = (explicit[1] as { name?: unknown } | undefined)?.name;
  const numberAt = (i: number) =>
    typeof explicit[i] === 'number' && Number.isFinite(explicit[i]) ? explicit[i] : null;
  switch (kind) {
    case 'XYZ':
      return numberAt(3);
    case 'FitH':
    case 'FitBH':
      return numberAt(2);
    case 'FitR':
      return numberAt(5);
    default:
      return null;
  }
}

async function pageIndexOf(doc: DestinationDocument, target: unknown): Promise<number | null> {
  let index: number | null = null;
  if (isRef(target)) {
    try {
      index = await doc.getPageIndex(target);
    } catch {
      return null; // the reference names no page
    }
  } else if (Number.isInteger(target)) {
    index = target as number;
  }
  return index !== null && index >= 0 && index < doc.numPages ? index : null;
}

/** The page and offset a destination points to, or null when it points nowhere in this document. */
export async function resolveDestination(doc: DestinationDocument, dest: unknown): Promise<DestinationTarget | null> {
  let explicit: unknown = dest;
  if (typeof dest === 'string') {
    try {
      explicit = await doc.getDestination(dest);
    } catch {
      return null;
    }
  }
  if (!Array.isArray(explicit) || explicit.length === 0) return null;
  const pageIndex = await pageIndexOf(doc, explicit[0]);
  if (pageIndex === null) return null;
  const y = destinationY(explicit);
  if (y === null) return { pageIndex, top: null };
  try {
    const page = await doc.getPage(pageIndex + 1);
    // The viewport at scale 1 maps user space (y up, any MediaBox origin, any
    // /Rotate) to the page as shown, y down from its top edge.
    const [, shownY] = page.getViewport({ scale: 1 }).convertToViewportPoint(0, y);
    return { pageIndex, top: Number.isFinite(shownY) ? Math.max(0, shownY) : null };
  } catch {
    return { pageIndex, top: null };
  }
}

/** A little room above the destination, so its heading is not glued to the pane's edge. */
const LANDING_MARGIN_PX = 8;

/** The pane's scrollTop that shows `offsetPx` CSS pixels below the top of `box` at the pane's top. */
export function scrollTopFor(pane: Element & { scrollTop: number }, box: Element, offsetPx: number): number {
  const above = box.getBoundingClientRect().top - pane.getBoundingClientRect().top + pane.scrollTop;
  return Math.max(0, Math.round(above + offsetPx - LANDING_MARGIN_PX));
}
