import { describe, expect, it } from 'vitest';
import {
  allEntries,
  ancestorIds,
  buildOutline,
  cleanTitle,
  currentEntryId,
  MAX_OUTLINE_DEPTH,
  MAX_OUTLINE_ENTRIES,
  MAX_TITLE_LENGTH,
  visibleRows,
} from './outline';

const item = (title: unknown, dest: unknown = 'd', items: unknown[] = []) => ({ title, dest, items });

describe('outline tree', () => {
  it('keeps Spanish titles, order and nesting, and ids that name the path', () => {
    const tree = buildOutline([
      item('Capítulo 1: Introducción', ['ref'], [item('1.1 Año y señal'), item('1.2 Pingüinos')]),
      item('Índice alfabético'),
    ]);
    expect(allEntries(tree).map((n) => [n.id, n.title])).toEqual([
      ['0', 'Capítulo 1: Introducción'],
      ['0.0', '1.1 Año y señal'],
      ['0.1', '1.2 Pingüinos'],
      ['1', 'Índice alfabético'],
    ]);
    expect(tree[0].dest).toEqual(['ref']);
  });

  it('stops at a loop: an item that contains itself appears once', () => {
    const loop: { title: string; dest: string; items: unknown[] } = item('Bucle') as never;
    loop.items.push(loop, item('Hijo', 'd', [loop]));
    const tree = buildOutline([loop, loop]);
    expect(allEntries(tree).map((n) => n.title)).toEqual(['Bucle', 'Hijo']);
  });

  it('bounds depth and size of a hostile outline', () => {
    let deep: unknown[] = [];
    for (let i = 0; i < 10_000; i += 1) deep = [item(`n${i}`, 'd', deep)];
    expect(allEntries(buildOutline(deep))).toHaveLength(MAX_OUTLINE_DEPTH);

    const wide = Array.from({ length: MAX_OUTLINE_ENTRIES + 500 }, (_, i) => item(`e${i}`));
    expect(allEntries(buildOutline(wide))).toHaveLength(MAX_OUTLINE_ENTRIES);
  });

  it('skips entries without a readable title but keeps their children, and drops junk', () => {
    const tree = buildOutline([
      item('', 'd', [item('Huérfano')]),
      item('   \u0000\u0001 '),
      null,
      42,
      item(7),
      item('Sin destino', { not: 'a destination' }),
    ]);
    expect(allEntries(tree).map((n) => [n.title, n.dest])).toEqual([
      ['Huérfano', 'd'],
      ['Sin destino', null],
    ]);
    expect(buildOutline(null)).toEqual([]);
    expect(buildOutline({ items: [] })).toEqual([]);
  });

  it.each([
    ['control characters and runs of spaces', 'Uno\u0000\n\t  dos\ufffd', 'Uno dos'],
    ['a huge title', 'á'.repeat(5_000_000), `${'á'.repeat(MAX_TITLE_LENGTH)}…`],
    ['no text', undefined, ''],
  ])('cleans titles: %s', (_label, raw, shown) => {
    expect(cleanTitle(raw)).toBe(shown);
  });

  it('shows the children of expanded entries only', () => {
    const tree = buildOutline([item('A', 'd', [item('A1', 'd', [item('A1a')])]), item('B')]);
    const rows = (open: string[]) => visibleRows(tree, new Set(open)).map((r) => `${r.depth}:${r.node.title}`);
    expect(rows([])).toEqual(['0:A', '0:B']);
    expect(rows(['0'])).toEqual(['0:A', '1:A1', '0:B']);
    expect(rows(['0', '0.0'])).toEqual(['0:A', '1:A1', '2:A1a', '0:B']);
    expect(rows(['0.0'])).toEqual(['0:A', '0:B']); // a folded parent hides an unfolded child
    expect(ancestorIds('0.3.1')).toEqual(['0', '0.3']);
  });

  it('marks the entry of the section being read', () => {
    const entries = allEntries(
      buildOutline([item('Parte I', 'd', [item('Cap. 1'), item('Cap. 2')]), item('Roto'), item('Parte II')]),
    );
    // Parte I and Cap. 1 start on page 3, Cap. 2 on 7, Parte II on 12; "Roto" leads nowhere.
    const pages = new Map([
      ['0', 3],
      ['0.0', 3],
      ['0.1', 7],
      ['2', 12],
    ]);
    const at = (page: number) => currentEntryId(entries, pages, page);
    expect([at(1), at(3), at(6), at(7), at(11), at(12), at(400)]).toEqual([null, '0.0', '0.0', '0.1', '0.1', '2', '2']);
  });
});
