// The lines of a shown page's text inside a box, read from PDF.js's text
// content of the loaded document (read once per document, as the search and
// the text layer read it) and its page's viewport at scale 1.
import { pageTextContent, type SearchablePage } from '../model/search';
import { itemBox, linesInArea, type PageMapping, type PlacedTextItem } from '../model/textLines';
import type { FractionBox, Quad } from '../protocol/annotations';

export interface LinedDocument {
  numPages: number;
  getPage(pageNumber: number): Promise<SearchablePage & { getViewport(params: { scale: number }): PageMapping }>;
}

/** The lines inside the area; none when the page's text cannot be read. */
export async function textLinesIn(doc: LinedDocument, page: number, area: FractionBox): Promise<Quad[]> {
  try {
    const [proxy, content] = await Promise.all([doc.getPage(page), pageTextContent(doc, page)]);
    const mapping = proxy.getViewport({ scale: 1 });
    const boxes = content.items.flatMap((item) => {
      const box = itemBox(item as PlacedTextItem, mapping);
      return box ? [box] : [];
    });
    return linesInArea(boxes, area);
  } catch {
    return [];
  }
}
