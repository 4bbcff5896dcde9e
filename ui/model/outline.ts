// The document's outline (bookmarks) as the panel shows it: a clean tree made
// from what PDF.js's getOutline() gives, the rows visible under the expanded
// entries, and the entry of the section being read.
//
// A file's outline may be hostile: entries that point back at their parents,
// thousands of levels, titles of megabytes or of nothing. PDF.js already stops
// at the loops it sees; this tree is built under its own guards as well, so a
// broken outline yields fewer entries, never a hang.

/** One bookmark. `id` is its path of child positions ("0.3.1"), unique in the tree. */
export interface OutlineNode {
  readonly id: string;
  readonly title: string;
  /** The PDF.js destination (a name or an explicit array); null when the entry goes nowhere inside the file. */
  readonly dest: unknown;
  readonly children: readonly OutlineNode[];
}

/** Deeper entries are left out. */
export const MAX_OUTLINE_DEPTH = 32;
/** At most this many entries are kept, in document order. */
export const MAX_OUTLINE_ENTRIES = 5000;
/** Longer titles are cut and end in "…". */
export const MAX_TITLE_LENGTH = 300;

/**
 * A title as shown: control characters become spaces, runs of white space one
 * space, and a title longer than MAX_TITLE_LENGTH is cut. Empty when nothing
 * readable is left.
 */
export function cleanTitle(raw: unknown): string {
  if (typeof raw !== 'string') return '';
  // Only the first part can be shown; a multi-megabyte title is not scanned whole.
  const head = raw.length > MAX_TITLE_LENGTH * 4 ? raw.slice(0, MAX_TITLE_LENGTH * 4) : raw;
  const text = head
    // eslint-disable-next-line no-control-regex
    .replace(/[\u0000-\u001f\u007f-\u009f\ufffd]+/g, ' ')
    .replace(/\s+/g, ' ')
    .trim();
  if (text.length <= MAX_TITLE_LENGTH && head.length === raw.length) return text;
  return `${text.slice(0, MAX_TITLE_LENGTH).trimEnd()}…`;
}

interface RawItem {
  title?: unknown;
  dest?: unknown;
  items?: unknown;
}

/**
 * The tree of an outline as PDF.js gives it (null or an array of items with
 * title, dest and items). An entry without a readable title is skipped and its
 * children take its place; an item met a second time (a loop) is skipped.
 */
export function buildOutline(raw: unknown): OutlineNode[] {
  const seen = new Set<object>();
  let count = 0;
  const build = (items: unknown, depth: number, prefix: string): OutlineNode[] => {
    if (!Array.isArray(items) || depth >= MAX_OUTLINE_DEPTH) return [];
    const nodes: OutlineNode[] = [];
    for (let i = 0; i < items.length && count < MAX_OUTLINE_ENTRIES; i += 1) {
      const item = items[i] as RawItem | null;
      if (!item || typeof item !== 'object' || seen.has(item)) continue;
      seen.add(item);
      const id = prefix ? `${prefix}.${i}` : String(i);
      const title = cleanTitle(item.title);
      if (!title) {
        nodes.push(...build(item.items, depth + 1, id));
        continue;
      }
      count += 1;
      const dest = typeof item.dest === 'string' || Array.isArray(item.dest) ? item.dest : null;
      nodes.push({ id, title, dest, children: build(item.items, depth + 1, id) });
    }
    return nodes;
  };
  return build(raw, 0, '');
}

/** A visible row of the panel. */
export interface OutlineRow {
  readonly node: OutlineNode;
  readonly depth: number;
  readonly expanded: boolean;
}

/** The rows shown: every top entry, and the children of expanded entries, in document order. */
export function visibleRows(nodes: readonly OutlineNode[], expanded: ReadonlySet<string>): OutlineRow[] {
  const rows: OutlineRow[] = [];
  const walk = (list: readonly OutlineNode[], depth: number) => {
    for (const node of list) {
      const open = node.children.length > 0 && expanded.has(node.id);
      rows.push({ node, depth, expanded: open });
      if (open) walk(node.children, depth + 1);
    }
  };
  walk(nodes, 0);
  return rows;
}

/** Every entry in document order (parents before their children). */
export function allEntries(nodes: readonly OutlineNode[]): OutlineNode[] {
  const out: OutlineNode[] = [];
  const walk = (list: readonly OutlineNode[]) => {
    for (const node of list) {
      out.push(node);
      walk(node.children);
    }
  };
  walk(nodes);
  return out;
}

/**
 * The entry of the section being read: of the entries whose destination page
 * is known, the one starting on the latest page not after the current page
 * (1-based); of several on that page the last in document order, the deepest
 * section. Null before the first entry's page.
 */
export function currentEntryId(
  entries: readonly OutlineNode[],
  pageOf: ReadonlyMap<string, number>,
  currentPage: number,
): string | null {
  let best: string | null = null;
  let bestPage = 0;
  for (const entry of entries) {
    const page = pageOf.get(entry.id);
    if (page === undefined || page > currentPage) continue;
    if (page >= bestPage) {
      best = entry.id;
      bestPage = page;
    }
  }
  return best;
}

/** The ids of an entry's ancestors ("0.3.1" → "0", "0.3"), so the current entry can be unfolded. */
export function ancestorIds(id: string): string[] {
  const parts = id.split('.');
  return parts.slice(0, -1).map((_, i) => parts.slice(0, i + 1).join('.'));
}
