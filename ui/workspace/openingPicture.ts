// Page 1 of a document as opened, drawn by the engine at the size the view
// draws it. MuPDF draws it in 40–50 ms once asked; PDF.js must first read the
// document and then convert the page's fonts (0.25–0.35 s after the window's
// script starts, on the corpus files). The view draws the picture as soon as
// its layout stands (from the engine's page sizes) and keeps it as the page's
// drawing once PDF.js has read the document (view/pictureDrawing.ts), so
// page 1 is drawn once and does not change its look. Every other page, page 1
// at another size and every later revision are drawn by PDF.js. Form fields
// are left out of the picture: the view lays live fields over the page, as it
// does over PDF.js's drawing.
import type { DocumentTab } from '../model/types';
import { runOnDocument, type EngineDocument, type EngineSender } from '../protocol/engine';
import type { PagePicture, Picture } from '../view/pictureDrawing';
import { decodedPng, type ThumbnailPicture } from '../view/thumbnail';
import {
  availableArea,
  canvasPixelRatio,
  fitScale,
  isLandscape,
  LANDSCAPE_READING_WIDTH,
  PORTRAIT_READING_WIDTH,
} from '../view/layout';
import { loadKeyOf } from './pdfLoader';
import { currentPageSizes } from './tabs';
import { markTime } from '../model/timing';

/** Decodes a PNG given in Base64. */
export type PictureDecoder = (png: string) => Promise<Picture>;

/** The engine's picture of page 1 (PageThumbnail), when it is one. */
export function usablePicture(picture: unknown): ThumbnailPicture | null {
  if (!picture || typeof picture !== 'object') return null;
  const { page, width, height, png } = picture as Record<string, unknown>;
  const side = (n: unknown): n is number => Number.isInteger(n) && (n as number) > 0;
  return page === 1 && side(width) && side(height) && typeof png === 'string' && png !== ''
    ? { width, height, png }
    : null;
}

/** A picture decoded from a PNG in Base64, given back by emptying its image. */
export async function decodePng(png: string): Promise<Picture> {
  const image = await decodedPng(png);
  return Object.assign(image, {
    close() {
      image.src = '';
    },
  });
}

/** Pixels a canvas may differ by from the size asked for and still be drawn with it (sizes are floored). */
const SIZE_SLACK = 1;

/**
 * Sizes asked for at most: the first is the size foreseen as the tab opens,
 * the next the canvas's own when that was wrong (the window took another
 * size meanwhile); a window resized further is drawn by PDF.js.
 */
export const MAX_PICTURE_SIZES = 3;

/**
 * The picture of page 1 of one revision, made for the newest size asked for.
 * Held until released, so a later zoom back to that size is drawn by PDF.js
 * like every other.
 */
export class OpeningPicture implements PagePicture {
  private wanted: { width: number; height: number; picture: Promise<Picture | null> } | null = null;
  private asked = 0;
  private released = false;

  constructor(private readonly draw: (width: number, height: number) => Promise<Picture | null>) {}

  existing(width: number, height: number): Promise<Picture | null> | null {
    const wanted = this.wanted;
    if (this.released || !wanted) return null;
    const near = (a: number, b: number) => Math.abs(a - b) <= SIZE_SLACK;
    return near(width, wanted.width) && near(height, wanted.height) ? wanted.picture : null;
  }

  pictureFor(width: number, height: number): Promise<Picture | null> | null {
    if (this.released || width < 1 || height < 1) return null;
    const wanted = this.wanted;
    const there = this.existing(width, height);
    if (there) return there;
    if (this.asked >= MAX_PICTURE_SIZES) return null;
    this.asked += 1;
    void wanted?.picture.then((picture) => picture?.close?.());
    this.wanted = { width, height, picture: this.draw(width, height).catch(() => null) };
    return this.wanted.picture;
  }

  /**
   * A picture made elsewhere (by the host as the window started) for a
   * canvas of this size: taken as the first size asked for, when none was.
   */
  offer(width: number, height: number, picture: Promise<Picture | null>): void {
    if (this.released || this.wanted) return;
    this.asked += 1;
    this.wanted = { width, height, picture: picture.catch(() => null) };
  }

  release(): void {
    if (this.released) return;
    this.released = true;
    void this.wanted?.picture.then((picture) => picture?.close?.());
  }
}

/**
 * The canvas size page 1 of a tab will have, foreseen before the view is laid
 * out: at the reading width fit, a window wide enough gives the capped
 * reading width whatever the exact width of the view; else none (the view
 * asks at its own size once laid out).
 */
export function foreseenCanvasSize(
  tab: Pick<DocumentTab, 'zoom' | 'fitMode' | 'pageSizes' | 'currentPage'>,
  view: { width: number; sidePanel: number; devicePixelRatio: number },
): { width: number; height: number } | null {
  const first = tab.pageSizes?.sizes[0];
  // A file opened again at another page, or fitted whole in the view, is not foreseen.
  if (!first || tab.currentPage !== 1 || tab.fitMode === 'page') return null;
  const area = availableArea(
    { clientWidth: view.width - view.sidePanel, clientHeight: 0 },
    { innerWidth: 0, innerHeight: 0 },
  );
  const cap = isLandscape(first.width, first.height) ? LANDSCAPE_READING_WIDTH : PORTRAIT_READING_WIDTH;
  if (area.width < cap) return null;
  const scale = fitScale(tab.fitMode, first.width, first.height, area) * tab.zoom;
  const ratio = canvasPixelRatio(view.devicePixelRatio);
  return { width: Math.floor(first.width * scale * ratio), height: Math.floor(first.height * scale * ratio) };
}

/** Page 1 of `doc` as the engine draws it fitted in width × height pixels, without its form fields. */
export function engineOpeningPicture(
  send: EngineSender,
  doc: EngineDocument,
  decode: PictureDecoder = decodePng,
): OpeningPicture {
  return new OpeningPicture(async (width, height) => {
    markTime('opening-picture-asked');
    const result = await runOnDocument(send, doc, 'page_thumbnails', {
      pages: [1],
      width,
      height,
      with_form_fields: false,
    });
    markTime('opening-picture-drawn');
    const drawn = result.thumbnails.find((picture) => picture.page === 1);
    const picture = drawn ? await decode(drawn.png) : null;
    markTime('opening-picture-decoded');
    return picture;
  });
}

/** The picture of the newest load asked for. */
let latest: { load: string; picture: OpeningPicture } | null = null;

/**
 * The picture of the tab's revision as opened, one per load of it (asked for
 * again, a load already drawn gets its released picture: PDF.js draws); none
 * for a later revision, or without the engine's page sizes to lay it out by.
 */
export function openingPictureOf(send: EngineSender, tab: DocumentTab): OpeningPicture | null {
  if (tab.revision !== 1 || !currentPageSizes(tab)) return null;
  const load = loadKeyOf(tab);
  if (latest?.load !== load) {
    latest?.picture.release();
    latest = { load, picture: engineOpeningPicture(send, tab) };
  }
  return latest.picture;
}
