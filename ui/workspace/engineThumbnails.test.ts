import { afterEach, describe, expect, it, vi } from 'vitest';
import type { EngineSender } from '../protocol/engine';
import { engineThumbnails, PAGES_PER_RUN, thumbnailPicturesOf } from './engineThumbnails';
import { newDocumentTab } from './openDocument';

const doc = { workPath: '/tmp/copia.pdf', name: 'informe.pdf', password: 'abc' };
const picture = (page: number) => ({ page, width: 128, height: 165, png: `png-${page}` });

/** An engine that draws every page asked for except those listed as damaged. */
function engine(damaged: number[] = []) {
  const runs: Record<string, unknown>[] = [];
  const send = vi.fn(async (action: string, payload: Record<string, unknown>) => {
    expect(action).toBe('page_thumbnails');
    runs.push(payload);
    const pages = payload.pages as number[];
    return {
      success: true,
      thumbnails: pages.filter((p) => !damaged.includes(p)).map(picture),
      skipped_pages: pages.filter((p) => damaged.includes(p)),
    };
  });
  return { send: send as unknown as EngineSender, runs };
}

afterEach(() => vi.useRealTimers());

describe('thumbnails drawn by the engine', () => {
  it('asks for the cards of one turn in one run of the document, in the thumbnail box', async () => {
    const { send, runs } = engine([3]);
    const pictures = engineThumbnails(send, doc);
    const answers = await Promise.all([1, 2, 3, 2].map((page) => pictures(page, () => true)));
    expect(runs).toEqual([
      {
        path: '/tmp/copia.pdf',
        display_name: 'informe.pdf',
        password: 'abc',
        pages: [1, 2, 3],
        width: 128,
        height: 181,
      },
    ]);
    // A page the engine skipped has no picture: its card draws it itself.
    expect(answers).toEqual([picture(1), picture(2), null, picture(2)]);
  });

  it('leaves out cards no longer wanted when the run starts, and splits a long list', async () => {
    const { send, runs } = engine();
    const pictures = engineThumbnails(send, doc);
    const pages = Array.from({ length: PAGES_PER_RUN + 3 }, (_, i) => i + 1);
    const answers = await Promise.all(pages.map((page) => pictures(page, () => page !== 2)));
    expect(runs.map((run) => run.pages)).toEqual([pages.filter((p) => p !== 2).slice(0, PAGES_PER_RUN), [18, 19]]);
    expect(answers[1]).toBeNull();
    expect(answers[18]).toEqual(picture(19));
  });

  it('runs one at a time: cards asking meanwhile wait, and those gone by then are not asked for', async () => {
    let finish!: () => void;
    const runs: number[][] = [];
    const send = vi.fn(async (_action: string, payload: Record<string, unknown>) => {
      const pages = payload.pages as number[];
      runs.push(pages);
      if (runs.length === 1) await new Promise<void>((resolve) => (finish = resolve));
      return { success: true, thumbnails: pages.map(picture), skipped_pages: [] };
    }) as unknown as EngineSender;
    const pictures = engineThumbnails(send, doc);
    const first = pictures(1, () => true);
    await new Promise((resolve) => setTimeout(resolve, 5));
    let scrolledAway = false;
    const gone = pictures(2, () => !scrolledAway);
    const kept = pictures(3, () => true);
    await new Promise((resolve) => setTimeout(resolve, 5));
    expect(runs).toEqual([[1]]);
    scrolledAway = true;
    finish();
    await expect(first).resolves.toEqual(picture(1));
    await expect(gone).resolves.toBeNull();
    await expect(kept).resolves.toEqual(picture(3));
    expect(runs).toEqual([[1], [3]]);
  });

  it('a failed run gives no pictures, and the next turn asks again', async () => {
    let fail = true;
    const send = vi.fn(async (_action: string, payload: Record<string, unknown>) => {
      if (fail) throw new Error('El motor PDF no respondió');
      return { success: true, thumbnails: (payload.pages as number[]).map(picture), skipped_pages: [] };
    }) as unknown as EngineSender;
    const pictures = engineThumbnails(send, doc);
    await expect(pictures(1, () => true)).resolves.toBeNull();
    fail = false;
    await expect(pictures(1, () => true)).resolves.toEqual(picture(1));
  });

  it('one source per revision of the tab, whichever document shows it', () => {
    const { send } = engine();
    const tab = newDocumentTab(
      { workPath: '/tmp/copia.pdf', originalPath: null, name: 'a.pdf', sizeBytes: 10 },
      {},
      false,
    );
    const pictures = thumbnailPicturesOf(send, tab);
    expect(thumbnailPicturesOf(send, { ...tab, currentPage: 3 })).toBe(pictures);
    const next = thumbnailPicturesOf(send, { ...tab, revision: 2 });
    expect(next).not.toBe(pictures);
    expect(thumbnailPicturesOf(send, { ...tab, revision: 2 })).toBe(next);
  });
});
