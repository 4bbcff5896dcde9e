// The page list's thumbnails drawn by the engine: the cards that come into
// reach together are asked for in one engine run, as PNG pictures that fit
// the thumbnail box. Drawing them with PDF.js instead kept every listed
// page's parsed content, operator list and fonts in the web view (about
// 2.4 MB per card on the 429-page corpus file, measured by leaving the
// thumbnails undrawn).
import type { DocumentTab } from '../model/types';
import type { PageThumbnail } from '../protocol/protocol.gen';
import { runOnDocument, type EngineDocument, type EngineSender } from '../protocol/engine';
import type { ThumbnailPictures } from '../view/PagesSidebar';
import { THUMBNAIL_BOX_HEIGHT, THUMBNAIL_WIDTH } from '../view/thumbnail';
import { loadKeyOf } from './pdfLoader';

/** Pages asked for in one engine run at most (a screenful of cards and their reach is fewer). */
export const PAGES_PER_RUN = 16;

interface Wish {
  page: number;
  wanted: () => boolean;
  resolve: (picture: PageThumbnail | null) => void;
}

/**
 * Pictures of one revision of a document: `doc` is read as it is when a run
 * starts. A page the engine could not draw, or a failed run, gives null (the
 * card then draws the page itself).
 */
export function engineThumbnails(send: EngineSender, doc: EngineDocument): ThumbnailPictures {
  let waiting: Wish[] = [];
  let scheduled = false;
  let running = false;

  const run = async (wishes: Wish[]) => {
    const pages = [...new Set(wishes.map((wish) => wish.page))];
    let pictures = new Map<number, PageThumbnail>();
    try {
      const result = await runOnDocument(send, doc, 'page_thumbnails', {
        pages,
        width: THUMBNAIL_WIDTH,
        height: THUMBNAIL_BOX_HEIGHT,
      });
      pictures = new Map(result.thumbnails.map((picture) => [picture.page, picture]));
    } catch {
      // Each card falls back to drawing its page itself.
    }
    for (const wish of wishes) wish.resolve(pictures.get(wish.page) ?? null);
  };

  // Cards coming into reach ask one by one within a turn or two; waiting a
  // timer's turn gathers them into one run. One run at a time: the engine's
  // commands run one after another, and a list scrolled fast must not queue
  // runs ahead of the reader's next edit. Cards scrolled away while they
  // waited are not asked for.
  const flush = async () => {
    scheduled = false;
    if (running) return;
    const wanted: Wish[] = [];
    for (const wish of waiting) {
      if (wish.wanted()) wanted.push(wish);
      else wish.resolve(null);
    }
    waiting = wanted.slice(PAGES_PER_RUN);
    if (wanted.length === 0) return;
    running = true;
    try {
      await run(wanted.slice(0, PAGES_PER_RUN));
    } finally {
      running = false;
      if (waiting.length > 0) schedule();
    }
  };
  const schedule = () => {
    if (scheduled) return;
    scheduled = true;
    setTimeout(() => void flush(), 0);
  };

  return (page, wanted) =>
    new Promise((resolve) => {
      waiting.push({ page, wanted, resolve });
      schedule();
    });
}

/** The pictures of the newest revision asked for. */
let latest: { revision: string; pictures: ThumbnailPictures } | null = null;

/**
 * The pictures of the tab's current revision, made once per revision: the
 * document PDF.js shows of it may be replaced (a rotation shown from the
 * revision before, then the revision read) without the pictures changing.
 */
export function thumbnailPicturesOf(send: EngineSender, tab: DocumentTab): ThumbnailPictures {
  const revision = loadKeyOf(tab);
  if (latest?.revision !== revision) latest = { revision, pictures: engineThumbnails(send, tab) };
  return latest.pictures;
}
