import { afterEach, describe, expect, it, vi } from 'vitest';
import { clearTextSelection, selectedTextMarks } from './selectedText';

// Two pages one above the other, 100 × 200 px, each with one line of text in its text layer.
const PAGES = [
  { page: 1, top: 0 },
  { page: 2, top: 210 },
];

function build() {
  document.body.innerHTML = PAGES.map(
    ({ page }) =>
      `<div data-page="${page}"><div class="zavro-reading"><div class="textLayer">` +
      `<span>Hola mundo</span><br><div class="endOfContent"></div></div></div></div>`,
  ).join('');
  const texts = PAGES.map(({ page }) => document.querySelector(`[data-page="${page}"] span`)!.firstChild as Text);
  vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
    const top = PAGES.find(({ page }) => String(page) === (this as HTMLElement).dataset.page)?.top ?? 0;
    return { left: 0, top, width: 100, height: 200 } as DOMRect;
  });
  // A letter is 10 × 10 px from the page's left edge, the line 20 px down.
  Range.prototype.getClientRects = function (this: Range) {
    const text = this.startContainer;
    const top = texts.indexOf(text as Text) === 1 ? 230 : 20;
    const width = (this.endOffset - this.startOffset) * 10;
    return (width > 0 ? [{ left: this.startOffset * 10, top, width, height: 10 }] : []) as unknown as DOMRectList;
  };
  return texts;
}

function select(start: Node, startOffset: number, end: Node, endOffset: number) {
  const range = document.createRange();
  range.setStart(start, startOffset);
  range.setEnd(end, endOffset);
  document.getSelection()!.removeAllRanges();
  document.getSelection()!.addRange(range);
}

afterEach(() => {
  vi.restoreAllMocks();
  document.getSelection()?.removeAllRanges();
  document.body.innerHTML = '';
});

describe('the marks of the text selected on the pages', () => {
  it('covers the selected letters of each page, not the whole layer', () => {
    const [first, second] = build();
    select(first, 5, second, 4);
    expect(selectedTextMarks()).toEqual([
      { page: 1, quads: [[0.5, 0.1, 1, 0.15]] },
      { page: 2, quads: [[0, 0.1, 0.4, 0.15]] },
    ]);
  });

  it('within one text node, its part between the offsets', () => {
    const [first] = build();
    select(first, 2, first, 6);
    expect(selectedTextMarks()).toEqual([{ page: 1, quads: [[0.2, 0.1, 0.6, 0.15]] }]);
  });

  it('nothing for text outside the pages’ text layers, or once the selection is cleared', () => {
    const [first] = build();
    document.body.insertAdjacentHTML('beforeend', '<p>Fuera</p>');
    const outside = document.querySelector('p')!.firstChild!;
    select(outside, 0, outside, 5);
    expect(selectedTextMarks()).toEqual([]);
    select(first, 0, first, 4);
    clearTextSelection();
    expect(selectedTextMarks()).toEqual([]);
  });
});
