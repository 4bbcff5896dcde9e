// Finding every occurrence of a query in a page's text, ignoring case and
// accents, with each occurrence's position in the page's own text so the view
// can highlight exactly those characters.
//
// A page's text is its PDF.js text items joined as the PDF.js text layer lays
// them out: items follow each other directly, and an item that ends a line
// adds one blank. Both the text and the query are folded the same way
// (compatibility decomposition, combining marks dropped, lower case, every run
// of blanks one blank), and every folded character remembers the character of
// the page text it came from.

/** The part of a PDF.js text item the search reads; marked-content items have no `str`. */
export interface TextItemLike {
  str?: string;
  hasEOL?: boolean;
}

export interface PageText {
  /** The items' strings joined, a blank after each item that ends a line. */
  readonly text: string;
  /** Offset in `text` where each text item (in text-layer order: items with a `str`) starts. */
  readonly itemStarts: readonly number[];
}

/** One occurrence: [start, end) in the page's text. */
export interface TextMatch {
  readonly start: number;
  readonly end: number;
}

/** An occurrence on a page; start and end are -1 while it is known by its page alone. */
export interface SearchMatch extends TextMatch {
  readonly page: number;
}

/** Whether the match is placed in its page's text (PDF.js has read the page). */
export function isPlaced(match: SearchMatch): boolean {
  return match.start >= 0;
}

export function pageTextOf(items: ReadonlyArray<TextItemLike | object>): PageText {
  let text = '';
  const itemStarts: number[] = [];
  for (const item of items) {
    const str = (item as TextItemLike).str;
    if (typeof str !== 'string') continue;
    itemStarts.push(text.length);
    text += str;
    if ((item as TextItemLike).hasEOL) text += ' ';
  }
  return { text, itemStarts };
}

interface Folded {
  readonly text: string;
  /** For each code unit of `text`, the offset in the original of the character it came from. */
  readonly origin: readonly number[];
}

const COMBINING = /\p{M}/gu;
const BLANK = /\s/u;
const MARK = /^\p{M}$/u;

function foldChar(ch: string): string {
  // Most text is plain ASCII: lower-casing is all it needs, and far cheaper than normalizing.
  const code = ch.charCodeAt(0);
  if (code < 0x80) return code >= 65 && code <= 90 ? String.fromCharCode(code + 32) : ch;
  // Lower-casing can bring back a combining mark (İ → i̇), so marks go last.
  return ch.normalize('NFKD').toLowerCase().normalize('NFKD').replace(COMBINING, '');
}

/** Folds a text for matching, remembering where each folded unit came from. */
export function foldText(original: string): Folded {
  let text = '';
  const origin: number[] = [];
  let offset = 0;
  for (const ch of original) {
    if (BLANK.test(ch)) {
      if (!text.endsWith(' ')) {
        text += ' ';
        origin.push(offset);
      }
    } else {
      const folded = foldChar(ch);
      for (let i = 0; i < folded.length; i += 1) origin.push(offset);
      text += folded;
    }
    offset += ch.length;
  }
  return { text, origin };
}

/** The query as it is matched: folded, without blanks at its ends; "" finds nothing. */
export function foldQuery(query: string): string {
  return foldText(query).text.trim();
}

/**
 * Every occurrence of the folded query in the text, left to right, not
 * overlapping each other (as a reader counts them: "aa" occurs once in "aaa").
 */
export function findInText(text: string, foldedQuery: string): TextMatch[] {
  if (foldedQuery === '') return [];
  const folded = foldText(text);
  const matches: TextMatch[] = [];
  let from = 0;
  for (;;) {
    const at = folded.text.indexOf(foldedQuery, from);
    if (at < 0) break;
    const last = at + foldedQuery.length - 1;
    const start = folded.origin[at];
    // The end is just past the original character the last folded unit came from.
    const lastOrigin = folded.origin[last];
    let end = lastOrigin + (text.codePointAt(lastOrigin)! > 0xffff ? 2 : 1);
    // Marks written after their letter (e + U+0301) folded to nothing; they belong to the match.
    while (end < text.length && MARK.test(text[end])) end += 1;
    matches.push({ start, end });
    from = at + foldedQuery.length;
  }
  return matches;
}

/** A piece of a match inside one text item: [start, end) in the item's string. */
export interface ItemRange {
  readonly item: number;
  readonly start: number;
  readonly end: number;
}

/**
 * The item pieces a match covers, for highlighting in the text layer. The
 * blank added after a line's last item lies in no item and is left out.
 */
export function itemRangesOf(page: PageText, match: TextMatch, itemLengths: readonly number[]): ItemRange[] {
  const ranges: ItemRange[] = [];
  for (let i = 0; i < page.itemStarts.length; i += 1) {
    const itemStart = page.itemStarts[i];
    const itemEnd = itemStart + (itemLengths[i] ?? 0);
    if (itemEnd <= match.start) continue;
    if (itemStart >= match.end) break;
    const start = Math.max(match.start, itemStart) - itemStart;
    const end = Math.min(match.end, itemEnd) - itemStart;
    if (end > start) ranges.push({ item: i, start, end });
  }
  return ranges;
}

/** Position of the previous (-1) or next (+1) match, wrapping at both ends. */
export function stepMatchIndex(count: number, index: number, delta: -1 | 1): number {
  if (count <= 0) return 0;
  return (((index + delta) % count) + count) % count;
}

/** "{i}/{n} (pág. {p})" while there are matches, otherwise nothing to show. */
export function matchStatus(matches: readonly SearchMatch[], index: number): string | null {
  if (matches.length === 0) return null;
  const shown = Math.min(Math.max(index, 0), matches.length - 1);
  return `${shown + 1}/${matches.length} (pág. ${matches[shown].page})`;
}
