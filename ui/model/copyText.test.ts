import { describe, expect, it } from 'vitest';
import { copyTextOf } from './copyText';

describe('copyTextOf', () => {
  it.each([
    [
      'one line per printed line, blanks at line ends dropped',
      'Primera línea   \nsegunda línea',
      'Primera línea\nsegunda línea',
    ],
    ['decomposed Spanish letters become one character each', 'an\u0303o y cancio\u0301n', 'año y canción'],
    ['a word split by a hyphen at the line end is whole again', 'la pági-\nna siguiente', 'la página siguiente'],
    ['a hyphen before a capital or a number stays', 'Norte-\nSur y 10-\n20', 'Norte-\nSur y 10-\n20'],
    ['empty lines between paragraphs are at most one', 'uno\n\n\n\ndos\r\ntres', 'uno\n\ndos\ntres'],
    ['null characters some PDFs carry are removed', 'ti\0tulo\n\n', 'titulo'],
  ])('%s', (_label, selected, expected) => {
    expect(copyTextOf(selected)).toBe(expected);
  });
});
