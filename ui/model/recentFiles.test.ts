import { describe, expect, it } from 'vitest';
import {
  loadRecentFiles,
  recordOpened,
  recordPosition,
  removeRecent,
  RECENT_FILES_KEY,
  RECENT_KEPT,
  splitPath,
} from './recentFiles';

function memoryStorage(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  return {
    data,
    getItem: (key: string) => data.get(key) ?? null,
    setItem: (key: string, value: string) => void data.set(key, value),
  };
}

describe('recent files', () => {
  it('lists openings newest first, once per file, keeping the position across openings', () => {
    const storage = memoryStorage();
    recordOpened('/docs/a.pdf', 1000, storage);
    recordOpened('/docs/b.pdf', 2000, storage);
    recordPosition('/docs/a.pdf', { page: 42, zoom: 1.3, fitMode: 'page' }, storage);
    recordPosition('/docs/nunca-abierto.pdf', { page: 9, zoom: 1, fitMode: 'width' }, storage);
    const again = recordOpened('/docs/a.pdf', 3000, storage);
    expect(again).toEqual({ path: '/docs/a.pdf', openedAt: 3000, page: 42, zoom: 1.3, fitMode: 'page' });
    expect(loadRecentFiles(storage).map((e) => e.path)).toEqual(['/docs/a.pdf', '/docs/b.pdf']);
    removeRecent('/docs/a.pdf', storage);
    expect(loadRecentFiles(storage).map((e) => e.path)).toEqual(['/docs/b.pdf']);
  });

  it.each([
    ['broken JSON', '[{"path":'],
    ['an object', '{"path":"/a.pdf"}'],
    ['a string', '"hola"'],
    ['null', 'null'],
    ['megabytes of text', `[${'"x",'.repeat(300_000)}"x"]`],
  ])('%s in storage gives an empty list', (_label, stored) => {
    expect(loadRecentFiles(memoryStorage({ [RECENT_FILES_KEY]: stored }))).toEqual([]);
  });

  it('skips broken entries and repairs broken positions', () => {
    const stored = JSON.stringify([
      { path: '/ok.pdf', openedAt: 5, page: 3, zoom: 1.5, fitMode: 'page' },
      { path: 'relativo.pdf', openedAt: 4 },
      { path: '/sin-fecha.pdf' },
      { path: 7, openedAt: 3 },
      null,
      { path: '/posicion-rota.pdf', openedAt: 2, page: -4, zoom: 'mucho', fitMode: 'raro' },
    ]);
    expect(loadRecentFiles(memoryStorage({ [RECENT_FILES_KEY]: stored }))).toEqual([
      { path: '/ok.pdf', openedAt: 5, page: 3, zoom: 1.5, fitMode: 'page' },
      { path: '/posicion-rota.pdf', openedAt: 2, page: 1, zoom: 1, fitMode: 'width' },
    ]);
  });

  it('a thousand stored entries are cut to the newest, and the next write stores no more', () => {
    const many = Array.from({ length: 1000 }, (_, i) => ({ path: `/f${i}.pdf`, openedAt: i + 1 }));
    const storage = memoryStorage({ [RECENT_FILES_KEY]: JSON.stringify(many) });
    const list = loadRecentFiles(storage);
    expect(list).toHaveLength(RECENT_KEPT);
    expect(list[0].openedAt).toBeGreaterThan(list[1].openedAt);
    recordOpened('/nuevo.pdf', 5000, storage);
    const stored = JSON.parse(storage.data.get(RECENT_FILES_KEY)!) as unknown[];
    expect(stored).toHaveLength(RECENT_KEPT);
    expect(loadRecentFiles(storage)[0].path).toBe('/nuevo.pdf');
  });

  it('a storage that throws loses only the memory', () => {
    const refusing = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('full');
      },
    };
    expect(loadRecentFiles(refusing)).toEqual([]);
    expect(() => recordOpened('/a.pdf', 1, refusing)).not.toThrow();
    expect(() => removeRecent('/a.pdf', refusing)).not.toThrow();
  });

  it('splits a path into name and folder', () => {
    expect(splitPath('/home/ana/Informe año.pdf')).toEqual({ name: 'Informe año.pdf', folder: '/home/ana' });
    expect(splitPath('/raiz.pdf')).toEqual({ name: 'raiz.pdf', folder: '/' });
  });
});
