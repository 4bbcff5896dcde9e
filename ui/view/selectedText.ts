// The text selected in the pages' text layers, as the pieces of screen its
// letters cover (model/selectionMarks.ts turns them into marks). Only text
// nodes count: the layer's other elements (the end-of-content block that
// stretches over the page while a drag selects, line breaks) cover no text.
import { selectionMarks, type PageMarks, type SelectedPiece } from '../model/selectionMarks';

function piecesOf(range: Range): SelectedPiece[] {
  const root = range.commonAncestorContainer;
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const pieces: SelectedPiece[] = [];
  for (let node = root.nodeType === Node.TEXT_NODE ? root : walker.nextNode(); node; node = walker.nextNode()) {
    if (!range.intersectsNode(node)) continue;
    const layer = node.parentElement?.closest('.textLayer');
    const box = layer?.closest<HTMLElement>('[data-page]');
    const page = Number(box?.dataset.page);
    if (!box || !(page > 0)) continue;
    const part = document.createRange();
    part.selectNodeContents(node);
    if (node === range.startContainer) part.setStart(node, range.startOffset);
    if (node === range.endContainer) part.setEnd(node, range.endOffset);
    const pageBox = box.getBoundingClientRect();
    for (const rect of Array.from(part.getClientRects())) pieces.push({ page, pageBox, rect });
  }
  return pieces;
}

/** The lines the selection covers on each page; none when nothing of a text layer is selected. */
export function selectedTextMarks(): PageMarks[] {
  const selection = document.getSelection();
  if (!selection || selection.isCollapsed) return [];
  const pieces: SelectedPiece[] = [];
  for (let i = 0; i < selection.rangeCount; i++) pieces.push(...piecesOf(selection.getRangeAt(i)));
  return selectionMarks(pieces);
}

export function clearTextSelection(): void {
  document.getSelection()?.removeAllRanges();
}
