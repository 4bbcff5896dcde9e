import { describe, expect, it } from 'vitest';
import { loadViewPreferences, saveViewPreferences, VIEW_PREFERENCES_KEY } from './viewPreferences';

function memoryStorage(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  return {
    getItem: (key: string) => data.get(key) ?? null,
    setItem: (key: string, value: string) => void data.set(key, value),
  };
}

describe('view preferences', () => {
  it('come back as they were saved', () => {
    const storage = memoryStorage();
    saveViewPreferences({ showThumbnails: false }, storage);
    expect(loadViewPreferences(storage)).toEqual({ showThumbnails: false });
  });

  it.each([
    ['nothing', undefined],
    ['broken JSON', '{visible'],
    ['a wrong type', '{"showThumbnails":"no"}'],
    ['null', 'null'],
  ])('%s gives the sidebar shown', (_label, stored) => {
    const storage = memoryStorage(stored === undefined ? {} : { [VIEW_PREFERENCES_KEY]: stored });
    expect(loadViewPreferences(storage)).toEqual({ showThumbnails: true });
  });

  it('a storage that refuses to write or read loses only the memory', () => {
    const refusing = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('quota');
      },
    };
    expect(() => saveViewPreferences({ showThumbnails: false }, refusing)).not.toThrow();
    expect(loadViewPreferences(refusing)).toEqual({ showThumbnails: true });
  });
});
