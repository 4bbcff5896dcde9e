import { describe, expect, it } from 'vitest';
import {
  findInText,
  foldQuery,
  itemRangesOf,
  matchStatus,
  pageTextOf,
  stepMatchIndex,
  type TextMatch,
} from './findMatches';

// The original characters each match covers, so a wrong position shows as text.
function found(text: string, query: string): string[] {
  return findInText(text, foldQuery(query)).map((m: TextMatch) => text.slice(m.start, m.end));
}

describe('findInText', () => {
  it.each([
    ['El señor y la SEÑORA', 'senor', ['señor', 'SEÑOR']],
    ['SEÑORÍO del señorío', 'SEÑORÍO', ['SEÑORÍO', 'señorío']],
    ['Acción, accion, ACCIÓN', 'acción', ['Acción', 'accion', 'ACCIÓN']],
    ['pingüino Pinguino', 'PINGÜINO', ['pingüino', 'Pinguino']],
    ['La ﬁcha final', 'fi', ['ﬁ', 'fi']], // a ligature is two letters
    // Decomposed accents in the page text (e + U+0301) keep their mark inside the match.
    ['cafe\u0301 y café', 'CAFÉ', ['cafe\u0301', 'café']],
    ['fin   de\tlínea', 'fin de línea', ['fin   de\tlínea']],
    ['aaaa', 'aa', ['aa', 'aa']], // counted as a reader does, not overlapping
    ['Zanahoria', 'pera', []],
    ['un 😀 dos 😀', 'dos 😀', ['dos 😀']],
  ])('in %j, %j finds %j', (text, query, expected) => {
    expect(found(text, query)).toEqual(expected);
  });

  it('finds nothing for a blank query', () => {
    expect(foldQuery('  \t ')).toBe('');
    expect(findInText('algo', '')).toEqual([]);
  });

  it('maps positions past folded characters back to the original text', () => {
    // "ﬁ" folds to two letters, "É" to one: the later matches must not drift.
    const text = 'ﬁÉ ÉL él';
    expect(findInText(text, foldQuery('él'))).toEqual([
      { start: 3, end: 5 },
      { start: 6, end: 8 },
    ]);
  });
});

describe('page text and item pieces', () => {
  const items = [
    { str: 'Capítulo', hasEOL: true },
    {}, // marked content: not a text item of the text layer
    { str: 'el señor de' },
    { str: ' la', hasEOL: true },
    { str: 'casa' },
  ];
  const page = pageTextOf(items);

  it('joins items as the text layer lays them out, a blank at each line end', () => {
    expect(page.text).toBe('Capítulo el señor de la casa');
    expect(page.itemStarts).toEqual([0, 9, 20, 24]);
  });

  it('splits a match over two lines into the pieces of each item', () => {
    const [match] = findInText(page.text, foldQuery('DE LA CASA'));
    const lengths = ['Capítulo', 'el señor de', ' la', 'casa'].map((s) => s.length);
    expect(itemRangesOf(page, match, lengths)).toEqual([
      { item: 1, start: 9, end: 11 },
      { item: 2, start: 0, end: 3 },
      { item: 3, start: 0, end: 4 },
    ]);
  });
});

describe('stepping and the status', () => {
  it.each([
    [3, 0, 1, 1],
    [3, 2, 1, 0],
    [3, 0, -1, 2],
    [1, 0, -1, 0],
    [0, 0, 1, 0],
  ] as const)('with %i matches, index %i stepped by %i gives %i', (count, index, delta, expected) => {
    expect(stepMatchIndex(count, index, delta)).toBe(expected);
  });

  it('counts occurrences and names the page of the shown one', () => {
    const matches = [
      { page: 2, start: 0, end: 1 },
      { page: 2, start: 5, end: 6 },
      { page: 9, start: 0, end: 1 },
    ];
    expect(matchStatus(matches, 1)).toBe('2/3 (pág. 2)');
    expect(matchStatus(matches, 2)).toBe('3/3 (pág. 9)');
    expect(matchStatus([], 0)).toBeNull();
  });
});
