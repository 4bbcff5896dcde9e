import { describe, expect, it, vi } from 'vitest';
import type { SearchableDocument } from '../model/search';
import { ReadingLayers, type ReadingPage, type TextLayerFactory } from './readingLayers';

// A page box with its reading container, as PageBox renders it.
function pageBox() {
  const box = document.createElement('div');
  const container = document.createElement('div');
  container.setAttribute('data-reading-layer', '');
  box.append(container);
  return { box, container };
}

// A text layer that lays out one span per item, as PDF.js's does.
const fakeTextLayer: TextLayerFactory = async ({ textContentSource, container }) => {
  const textDivs: HTMLElement[] = [];
  return {
    textDivs,
    cancel: vi.fn(),
    render: async () => {
      for (const item of textContentSource.items as Array<{ str: string }>) {
        const span = document.createElement('span');
        span.textContent = item.str;
        textDivs.push(span);
        container.append(span);
      }
    },
  };
};

function fakeDoc(reads: number[], numPages = 2): SearchableDocument {
  return {
    numPages,
    getPage: async (n) => ({
      getTextContent: async () => {
        reads.push(n);
        return { items: [{ str: `texto ${n}` }] };
      },
    }),
  };
}

const page: ReadingPage = {
  getViewport: ({ scale }) => ({
    width: 600 * scale,
    height: 800 * scale,
    // PDF units (origin bottom left) to the page's CSS pixels (origin top left).
    convertToViewportRectangle: ([x0, y0, x1, y1]) => [x0 * scale, (800 - y0) * scale, x1 * scale, (800 - y1) * scale],
    convertToViewportPoint: (x, y) => [x * scale, (800 - y) * scale],
  }),
  getAnnotations: async () => [
    { subtype: 'Link', rect: [60, 700, 180, 720], dest: 'cap' },
    { subtype: 'Link', rect: [0, 0, 10, 10] }, // leads nowhere: no area
    { subtype: 'Widget', rect: [0, 0, 10, 10], url: 'https://a.b' },
  ],
};

function setUp(pages = 2) {
  const boxes = new Map(Array.from({ length: pages }, (_, i) => [i + 1, pageBox()]));
  const followLink = vi.fn();
  let release!: () => void;
  const gate = new Promise<void>((r) => (release = r));
  const layers = new ReadingLayers({
    boxOf: (n) => boxes.get(n)?.box,
    pane: () => null,
    followLink,
    later: () => gate,
    textLayer: fakeTextLayer,
  });
  return { layers, boxes, followLink, release };
}

describe('ReadingLayers', () => {
  it('gives a drawn page its link areas after its turn, its text once the pointer rests on it, and takes them back on release', async () => {
    const reads: number[] = [];
    const doc = fakeDoc(reads);
    const { layers, boxes, followLink, release } = setUp();
    const built = layers.pageDrawn(doc, 1, page, 1.5);
    await Promise.resolve();
    expect(boxes.get(1)!.container.childElementCount).toBe(0); // nothing before the page's other work had its turn
    release();
    await built;
    const { container } = boxes.get(1)!;
    expect(container.style.getPropertyValue('--scale-factor')).toBe('1.5');
    // Merely drawn, the page has no text layer: scrolling past builds none.
    expect(reads).toEqual([]);
    expect(layers.textLayerOf(1)).toBeNull();
    layers.pointerRests(1);
    await layers.ensureText(1);
    expect(container.querySelector('.textLayer')!.textContent).toBe('texto 1');
    expect(layers.textLayerOf(1)).toBe(container.querySelector('.textLayer'));
    const areas = container.querySelectorAll<HTMLElement>('.zavro-link');
    expect(areas).toHaveLength(1);
    expect([areas[0].style.left, areas[0].style.top, areas[0].style.width, areas[0].style.height]).toEqual([
      '10%',
      '10%',
      '20%',
      '2.5%',
    ]);
    areas[0].click();
    expect(followLink).toHaveBeenCalledWith(1, expect.objectContaining({ dest: 'cap' }));

    // Drawn again (another zoom) in the same document: nothing is read or built again.
    await layers.pageDrawn(doc, 1, page, 2);
    expect(reads).toEqual([1]);
    expect(container.style.getPropertyValue('--scale-factor')).toBe('2');

    layers.pageReleased(1);
    expect(container.childElementCount).toBe(0);
  });

  it('keeps a few text layers, never dropping those of pages with matches or under the pointer', async () => {
    const reads: number[] = [];
    const doc = fakeDoc(reads, 8);
    const { layers, release } = setUp(8);
    release();
    for (let n = 1; n <= 8; n += 1) await layers.pageDrawn(doc, n, page, 1);
    // A match on page 2 builds its text at once (its highlights are placed on it).
    layers.setMatches([{ page: 2, start: 0, end: 5 }], 0, false);
    await layers.ensureText(2);
    for (const n of [3, 4, 5, 6, 7]) {
      layers.pointerRests(n);
      await layers.ensureText(n);
    }
    const withText = [1, 2, 3, 4, 5, 6, 7, 8].filter((n) => layers.textLayerOf(n) !== null);
    expect(withText).toEqual([2, 5, 6, 7]);
    expect(reads.sort()).toEqual([2, 3, 4, 5, 6, 7]);
  });

  it('drops a build overtaken by the release of its page', async () => {
    const { layers, boxes, release } = setUp();
    const built = layers.pageDrawn(fakeDoc([]), 2, page, 1);
    layers.pageReleased(2);
    release();
    await built;
    expect(boxes.get(2)!.container.childElementCount).toBe(0);
  });
});
