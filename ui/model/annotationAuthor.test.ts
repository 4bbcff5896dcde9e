import { describe, expect, it } from 'vitest';
import { ANNOTATION_AUTHOR_KEY, authorName, loadAnnotationAuthor, storeAnnotationAuthor } from './annotationAuthor';
import type { StorageLike } from './localStore';

function storageWith(value: string | null): StorageLike & { written: Map<string, string> } {
  const written = new Map<string, string>();
  return {
    written,
    getItem: (key) => (key === ANNOTATION_AUTHOR_KEY ? value : null),
    setItem: (key, v) => void written.set(key, v),
  };
}

const signature = (label: string) => ({ dataUrl: 'data:image/png;base64,AA', label, includeDate: true });

describe('the preference "Autor"', () => {
  it.each([
    ['the name stored', ' Marta Ruiz ', signature('Ana Gómez'), 'Marta Ruiz'],
    ["the saved signature's name when none is stored", null, signature(' Ana Gómez '), 'Ana Gómez'],
    ["the saved signature's name when the stored one is blank", '   ', signature('Ana Gómez'), 'Ana Gómez'],
    ['"Usuario" with a signature without a name', null, signature('  '), 'Usuario'],
    ['"Usuario" with neither', null, null, 'Usuario'],
  ])('starts as %s', (_name, stored, saved, expected) => {
    expect(loadAnnotationAuthor(saved, storageWith(stored))).toBe(expected);
  });

  it('starts as the default when the storage cannot be read, and stores as typed', () => {
    const broken: StorageLike = {
      getItem: () => {
        throw new Error('disabled');
      },
      setItem: () => {
        throw new Error('disabled');
      },
    };
    expect(loadAnnotationAuthor(null, broken)).toBe('Usuario');
    expect(() => storeAnnotationAuthor('Ana', broken)).not.toThrow();
    const storage = storageWith(null);
    storeAnnotationAuthor('Ana ', storage);
    expect(storage.written.get(ANNOTATION_AUTHOR_KEY)).toBe('Ana ');
  });

  it.each([
    [' Ana ', 'Ana'],
    ['', 'Usuario'],
    ['   ', 'Usuario'],
  ])('writes %j as the author %j', (typed, written) => {
    expect(authorName(typed)).toBe(written);
  });
});
