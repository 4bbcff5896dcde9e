import { describe, expect, it, vi } from 'vitest';
import type { DocumentTab } from '../model/types';
import type { Picture } from '../view/pictureDrawing';
import {
  engineOpeningPicture,
  foreseenCanvasSize,
  MAX_PICTURE_SIZES,
  OpeningPicture,
  openingPictureOf,
} from './openingPicture';

const picture = (name: string) => ({ name, close: vi.fn() }) as unknown as Picture & { close: () => void };

describe('the picture of page 1 as opened', () => {
  it('is made once for a size (within a pixel), again for a new one up to a limit, and none once released', async () => {
    const made: string[] = [];
    const opening = new OpeningPicture(async (w, h) => {
      made.push(`${w}x${h}`);
      return picture(`${w}x${h}`);
    });
    const first = opening.pictureFor(816, 1056);
    expect(opening.pictureFor(815, 1057)).toBe(first);
    const firstPicture = await first;

    // The window took another size: the newest size is the one drawn, the old picture given back.
    const second = opening.pictureFor(640, 828);
    expect(second).not.toBe(first);
    await second;
    expect(firstPicture?.close).toHaveBeenCalled();
    for (let i = made.length; i < MAX_PICTURE_SIZES; i += 1) opening.pictureFor(500 + i, 600);
    expect(opening.pictureFor(300, 300)).toBeNull();
    expect(made).toHaveLength(MAX_PICTURE_SIZES);

    const last = await opening.pictureFor(500 + MAX_PICTURE_SIZES - 1, 600);
    opening.release();
    await Promise.resolve();
    expect(last?.close).toHaveBeenCalled();
    expect(opening.pictureFor(500 + MAX_PICTURE_SIZES - 1, 600)).toBeNull();
  });

  it("takes the host's picture for its size, drawing its own only at another", async () => {
    const draw = vi.fn(async () => picture('engine'));
    const opening = new OpeningPicture(draw);
    const hosts = Promise.resolve(picture('host'));
    opening.offer(816, 1055, hosts);
    await expect(opening.pictureFor(816, 1056)).resolves.toMatchObject({ name: 'host' });
    // Offered once only: a later offer does not replace what is there.
    opening.offer(816, 1056, Promise.resolve(picture('late')));
    await expect(opening.pictureFor(816, 1056)).resolves.toMatchObject({ name: 'host' });
    expect(draw).not.toHaveBeenCalled();
    await expect(opening.pictureFor(1632, 2112)).resolves.toMatchObject({ name: 'engine' });
    expect(draw).toHaveBeenCalledWith(1632, 2112);
    // A picture the host could not decode is none; the view then draws the page itself.
    const broken = new OpeningPicture(draw);
    broken.offer(816, 1056, Promise.reject(new Error('not a PNG')));
    await expect(broken.pictureFor(816, 1056)).resolves.toBeNull();
  });

  it('asks the engine for page 1 without its form fields, and is none when the engine drew no page 1 or failed', async () => {
    const decode = vi.fn(async (png: string) => picture(png));
    const send = vi.fn(async (_action: string, payload: Readonly<Record<string, unknown>>) => ({
      thumbnails: payload.width === 816 ? [{ page: 1, width: 816, height: 1055, png: 'iVBOR' }] : [],
      skipped_pages: payload.width === 816 ? [] : [1],
    }));
    const doc = { workPath: '/tmp/zavro-pdf-work/a.pdf', name: 'a.pdf', password: 'x' };
    await expect(engineOpeningPicture(send, doc, decode).pictureFor(816, 1056)).resolves.toMatchObject({
      name: 'iVBOR',
    });
    expect(send).toHaveBeenCalledWith('page_thumbnails', {
      path: '/tmp/zavro-pdf-work/a.pdf',
      display_name: 'a.pdf',
      password: 'x',
      pages: [1],
      width: 816,
      height: 1056,
      with_form_fields: false,
    });
    await expect(engineOpeningPicture(send, doc, decode).pictureFor(400, 518)).resolves.toBeNull();
    const failing = vi.fn(() => Promise.reject(new Error('El motor no respondió.')));
    await expect(engineOpeningPicture(failing, doc, decode).pictureFor(816, 1056)).resolves.toBeNull();
  });

  it('belongs to the revision as opened, one per load of it', () => {
    const send = vi.fn(() => new Promise<never>(() => undefined));
    const tab = {
      id: 't1',
      workPath: '/w/a.pdf',
      name: 'a.pdf',
      revision: 1,
      pageSizes: { revision: 1, sizes: [{ width: 612, height: 792 }] },
    } as unknown as DocumentTab;
    const opened = openingPictureOf(send, tab);
    expect(opened).not.toBeNull();
    expect(openingPictureOf(send, { ...tab })).toBe(opened);
    expect(openingPictureOf(send, { ...tab, revision: 2 })).toBeNull();
    expect(openingPictureOf(send, { ...tab, pageSizes: undefined })).toBeNull();
    // Another document: the one before is let go.
    const other = openingPictureOf(send, { ...tab, id: 't2', workPath: '/w/b.pdf' });
    expect(other).not.toBe(opened);
    expect(opened!.pictureFor(816, 1056)).toBeNull();
  });
});

describe('the size page 1 is foreseen to be drawn at', () => {
  const letter = { width: 612, height: 792 };
  const tabOf = (size: { width: number; height: number }, change: Partial<DocumentTab> = {}) =>
    ({
      zoom: 1,
      fitMode: 'width',
      currentPage: 1,
      pageSizes: { revision: 1, sizes: [size] },
      ...change,
    }) as DocumentTab;
  const view = { width: 1600, sidePanel: 176, devicePixelRatio: 1 };

  it.each([
    ['a portrait page at the reading width', tabOf(letter), view, { width: 816, height: 1056 }],
    [
      'a landscape page at its wider reading width',
      tabOf({ width: 792, height: 612 }),
      view,
      { width: 1080, height: 834 },
    ],
    ['at twice the pixels', tabOf(letter), { ...view, devicePixelRatio: 2 }, { width: 1632, height: 2112 }],
    ['zoomed', tabOf(letter, { zoom: 1.5 }), view, { width: 1224, height: 1584 }],
    ['a window too narrow to reach the reading width', tabOf(letter), { ...view, width: 1000 }, null],
    ['the whole page fitted (depends on the view’s height)', tabOf(letter, { fitMode: 'page' }), view, null],
    ['opened again at another page', tabOf(letter, { currentPage: 7 }), view, null],
    ['without the engine’s sizes', { ...tabOf(letter), pageSizes: undefined } as DocumentTab, view, null],
  ])('%s', (_case, tab, shown, expected) => {
    expect(foreseenCanvasSize(tab, shown)).toEqual(expected);
  });
});
