// Page layout of the document view: the fit scale from page 1 and the pane, and
// the laid-out size of every page at the display scale.

/** One page as laid out: CSS pixels at the display scale, rounded down. */
export interface PageSize {
  readonly pageNumber: number;
  readonly width: number;
  readonly height: number;
}

/** Reading width caps of the "width" fit, in CSS pixels. */
/** Where the reading line lies, as a fraction of the pane's height: its page is the current page. */
export const READING_LINE = 0.35;
export const PORTRAIT_READING_WIDTH = 816;
export const LANDSCAPE_READING_WIDTH = 1080;

/** The pane's client size, or null before it is mounted. */
export interface PaneSize {
  readonly clientWidth: number;
  readonly clientHeight: number;
}

export interface WindowSize {
  readonly innerWidth: number;
  readonly innerHeight: number;
}

/** Width and height the fit may fill, never below 320 × 360. */
export function availableArea(pane: PaneSize | null, win: WindowSize): { width: number; height: number } {
  const cw = pane ? pane.clientWidth : win.innerWidth;
  const ch = pane ? pane.clientHeight : win.innerHeight - 160;
  return { width: Math.max(320, cw - 64), height: Math.max(360, ch - 48) };
}

/** Landscape only when strictly wider than 1.1 times the height. */
export function isLandscape(width: number, height: number): boolean {
  return width > 1.1 * height;
}

/**
 * Scale that fits page 1 (w1 × h1 at scale 1): "page" fits the whole page into
 * the area, any other mode fits a reading width capped at 816/1080 px.
 */
export function fitScale(fitMode: string, w1: number, h1: number, area: { width: number; height: number }): number {
  if (fitMode === 'page') return Math.min(area.width / w1, area.height / h1);
  const cap = isLandscape(w1, h1) ? LANDSCAPE_READING_WIDTH : PORTRAIT_READING_WIDTH;
  return Math.min(area.width, cap) / w1;
}

/** What the layout needs of a PDF.js document. */
export interface LayoutPage {
  getViewport(params: { scale: number }): { width: number; height: number };
}
export interface LayoutDocument {
  readonly numPages: number;
  getPage(pageNumber: number): Promise<LayoutPage>;
}

export interface LayoutResult {
  readonly fitScale: number;
  readonly pages: readonly PageSize[];
}

/** A page's size at scale 1, its rotation applied. */
export interface UnitSize {
  readonly width: number;
  readonly height: number;
}

/** Lays out pages of the given sizes at scale 1 at the scale fitted to page 1. */
export function layoutPages(
  units: readonly UnitSize[],
  zoom: number,
  fitMode: string,
  area: { width: number; height: number },
): LayoutResult {
  if (units.length === 0) return { fitScale: 1, pages: [] };
  const scale = fitScale(fitMode, units[0].width, units[0].height, area);
  const display = scale * zoom;
  const pages = units.map((unit, index) => ({
    pageNumber: index + 1,
    width: Math.floor(unit.width * display),
    height: Math.floor(unit.height * display),
  }));
  return { fitScale: scale, pages };
}

function unitSizeOf(page: LayoutPage): UnitSize {
  const { width, height } = page.getViewport({ scale: 1 });
  return { width, height };
}

/**
 * Every page's size at scale 1: page 1, then the others in batches of `batchSize`
 * at once (one worker round trip after another made a long document's layout
 * take seconds); `isAbandoned` is checked after every batch, and an abandoned
 * fetch asks for no further batch and yields null. A failing fetch rejects.
 */
export async function fetchUnitSizes(
  doc: LayoutDocument,
  isAbandoned: () => boolean,
  batchSize = 64,
): Promise<UnitSize[] | null> {
  const sizes: UnitSize[] = [unitSizeOf(await doc.getPage(1))];
  if (isAbandoned()) return null;
  for (let start = 2; start <= doc.numPages; start += batchSize) {
    const batch: Promise<LayoutPage>[] = [];
    for (let n = start; n < start + batchSize && n <= doc.numPages; n += 1) batch.push(doc.getPage(n));
    sizes.push(...(await Promise.all(batch)).map(unitSizeOf));
    if (isAbandoned()) return null;
  }
  return sizes;
}

/**
 * Sizes good enough to show the document at once, as the PDF.js viewer does:
 * page 1 and the `exact` pages are fetched, every other page takes its size
 * from `guess` (the sizes of the revision shown before an edit, when it had as
 * many pages) or else page 1's size. Null when abandoned.
 */
export async function firstUnitSizes(
  doc: LayoutDocument,
  guess: readonly UnitSize[] | null,
  exact: readonly number[],
  isAbandoned: () => boolean,
): Promise<UnitSize[] | null> {
  const wanted = [...new Set([1, ...exact])].filter((n) => n >= 1 && n <= doc.numPages);
  const fetched = await Promise.all(wanted.map((n) => doc.getPage(n)));
  if (isAbandoned()) return null;
  const first = unitSizeOf(fetched[0]);
  const usable = guess && guess.length === doc.numPages ? guess : null;
  const sizes = Array.from({ length: doc.numPages }, (_, i) => usable?.[i] ?? first);
  wanted.forEach((n, i) => {
    sizes[n - 1] = unitSizeOf(fetched[i]);
  });
  return sizes;
}

/** Lays out every page at the scale fitted to page 1, fetching every page (see fetchUnitSizes). */
export async function computeLayout(
  doc: LayoutDocument,
  zoom: number,
  fitMode: string,
  area: { width: number; height: number },
  isAbandoned: () => boolean,
  batchSize = 64,
): Promise<LayoutResult | null> {
  const units = await fetchUnitSizes(doc, isAbandoned, batchSize);
  return units ? layoutPages(units, zoom, fitMode, area) : null;
}

/** Canvas pixels per CSS pixel: the screen's ratio (1 when unknown), at most 2. */
export function canvasPixelRatio(devicePixelRatio: number | undefined): number {
  return Math.min(devicePixelRatio || 1, 2);
}

/** A page box's vertical extent on screen. */
export interface BoxExtent {
  readonly pageNumber: number;
  readonly top: number;
  readonly bottom: number;
}

/**
 * The current page: the last page whose top edge has crossed the reading line
 * at 35 % of the pane's height and that is not wholly scrolled away above the
 * pane; 1 when none does. `boxes` are in page order (unmounted ones left out).
 */
export function pageAtReadingLine(paneTop: number, paneHeight: number, boxes: readonly BoxExtent[]): number {
  const line = paneTop + READING_LINE * paneHeight;
  let current = 1;
  for (const box of boxes) {
    if (box.top <= line && box.bottom >= paneTop) current = box.pageNumber;
  }
  return current;
}
