import { describe, expect, it } from 'vitest';
import { annotationOf } from '../workspace/testing/annotations';
import {
  annotationDate,
  authorOf,
  canChange,
  filterChoices,
  hasOwnText,
  kindLabel,
  noteIconColor,
  notesWithoutAppearance,
  threadsByPage,
  type AnnotationFilter,
  type PageThreads,
} from './annotations';
import { formatSpanishDate } from './pdfDate';

/** The threads as nested ids, to compare shapes. */
type Shape = [string, Shape[]];
const shapeOf = (pages: PageThreads[]) =>
  pages.map(({ page, threads }) => {
    const walk = (t: PageThreads['threads'][number]): Shape => [t.annotation.id, t.replies.map(walk)];
    return [page, threads.map(walk)] as const;
  });

describe('what an annotation is called and what can be done with it', () => {
  it.each([
    ['note', 'Nota'],
    ['squiggly', 'Ondulado'],
    ['ink', 'Dibujo a mano'],
    ['freetext', 'Cuadro de texto'],
    ['widget', 'Campo de formulario'],
    ['polygon', 'Otra'], // a kind a newer engine might report
  ])('%s is "%s"', (kind, label) => {
    expect(kindLabel(kind)).toBe(label);
  });

  it.each([
    // [kind, editable, can be changed, has its own text]
    ['note', true, true, true],
    ['freetext', true, true, true],
    ['square', true, true, false],
    ['note', false, false, true],
    ['link', true, false, false],
    ['widget', true, false, false],
  ] as const)('%s (editable %s): changed %s, retyped %s', (kind, editable, changed, own) => {
    const a = annotationOf({ kind, editable });
    expect([canChange(a), hasOwnText(a)]).toEqual([changed, own]);
  });

  it('names a blank author and writes the last change, else the creation, else nothing', () => {
    expect(authorOf(annotationOf({ author: '  ' }))).toBe('Sin autor');
    const changed = annotationOf({ created: '2025-03-05T14:07:00Z', modified: '2025-04-01T08:00:00Z' });
    expect(annotationDate(changed)).toBe(formatSpanishDate(new Date('2025-04-01T08:00:00Z')));
    expect(annotationDate(annotationOf({ modified: 'ayer' }))).toBe(
      formatSpanishDate(new Date('2025-03-05T14:07:00Z')),
    );
    expect(annotationDate(annotationOf({ created: '', modified: '' }))).toBeNull();
  });
});

describe('the threads of the list', () => {
  const list = [
    annotationOf({ id: 'h', page: 2, kind: 'highlight', author: 'Luis' }),
    annotationOf({ id: 'n', page: 1, author: 'Ana' }),
    annotationOf({ id: 'r1', page: 2, reply_to: 'h', author: 'Ana' }),
    annotationOf({ id: 'r2', page: 2, reply_to: 'r1', author: 'Marta' }),
    annotationOf({ id: 'lost', page: 1, reply_to: 'gone', author: '' }),
    annotationOf({ id: 'r3', page: 2, reply_to: 'h', author: 'Luis' }),
  ];

  it('groups by page in order, nests replies under what they answer, and keeps a reply whose annotation is gone', () => {
    expect(shapeOf(threadsByPage(list))).toEqual([
      [
        1,
        [
          ['n', []],
          ['lost', []],
        ],
      ],
      [
        2,
        [
          [
            'h',
            [
              ['r1', [['r2', []]]],
              ['r3', []],
            ],
          ],
        ],
      ],
    ]);
  });

  it('loses no annotation caught in a loop of replies', () => {
    const loop = [annotationOf({ id: 'x', reply_to: 'y' }), annotationOf({ id: 'y', reply_to: 'x' })];
    expect(shapeOf(threadsByPage(loop))).toEqual([[1, [['x', [['y', []]]]]]]);
  });

  it.each<[string, AnnotationFilter, unknown]>([
    ['no filter', { author: null, kind: null }, [1, 2]],
    // A thread shows whole when any of its annotations is by the author.
    ['Marta, who only replied', { author: 'Marta', kind: null }, [2]],
    ['Ana', { author: 'Ana', kind: null }, [1, 2]],
    ['the blank author', { author: 'Sin autor', kind: null }, [1]],
    // The kind is the thread's first annotation's: replies are notes whatever they answer.
    ['notes', { author: null, kind: 'note' }, [1]],
    ['highlights', { author: null, kind: 'highlight' }, [2]],
    ['Luis and notes', { author: 'Luis', kind: 'note' }, []],
  ])('filtered by %s shows pages %j', (_name, filter, pages) => {
    expect(threadsByPage(list, filter).map((p) => p.page)).toEqual(pages);
  });

  it('shows a thread whole when one reply in it is by the author', () => {
    expect(shapeOf(threadsByPage(list, { author: 'Marta', kind: null }))).toEqual([
      [
        2,
        [
          [
            'h',
            [
              ['r1', [['r2', []]]],
              ['r3', []],
            ],
          ],
        ],
      ],
    ]);
  });

  it('offers the authors alphabetically and the kinds present in their own order', () => {
    expect(filterChoices(list)).toEqual({
      authors: ['Ana', 'Luis', 'Marta', 'Sin autor'],
      kinds: ['note', 'highlight'],
    });
  });
});

describe('the notes the view draws itself', () => {
  it('are the notes without an appearance, by page in the order listed', () => {
    const list = [
      annotationOf({ id: 'drawn', has_appearance: true }),
      annotationOf({ id: 'bare-1', page: 2, has_appearance: false }),
      annotationOf({ id: 'box', kind: 'square', has_appearance: false }),
      annotationOf({ id: 'bare-2', page: 1, has_appearance: false }),
      annotationOf({ id: 'bare-3', page: 2, has_appearance: false }),
    ];
    const pages = notesWithoutAppearance(list);
    expect([...pages.entries()].map(([page, notes]) => [page, notes.map((a) => a.id)])).toEqual([
      [2, ['bare-1', 'bare-3']],
      [1, ['bare-2']],
    ]);
  });

  it('are none while the list is being read', () => {
    expect(notesWithoutAppearance(null).size).toBe(0);
  });

  it.each([
    ['#2563eb', '#2563eb'],
    ['#ABCDEF', '#ABCDEF'],
    ['', '#facc15'],
    ['rgb(1, 2, 3)', '#facc15'],
  ])('a note coloured "%s" has its icon in %s', (color, icon) => {
    expect(noteIconColor({ color })).toBe(icon);
  });
});
