import { describe, expect, it } from 'vitest';
import {
  compressMessage,
  createOperations,
  proposedName,
  type OperationContext,
  type OperationHost,
  type TabUpdate,
} from './operations';
import type { DocumentTab } from '../model/types';
import type { EnginePayload, EngineResult } from './testing/fakeHost';

function makeTab(overrides: Partial<DocumentTab> = {}): DocumentTab {
  return {
    id: 'tab_1_abcde',
    name: 'informe.pdf',
    originalPath: '/home/u/informe.pdf',
    workPath: '/tmp/zavro-pdf-work/doc_1.pdf',
    sizeBytes: 1000,
    pageCount: 5,
    currentPage: 3,
    zoom: 1,
    fitMode: 'width',
    dirty: false,
    revision: 1,
    undoStack: [],
    redoStack: [],
    ...overrides,
  };
}

type EngineAnswer = EngineResult | Error;

/**
 * A workspace in miniature: one tab, a host whose answers the test sets, and
 * an edit step that behaves like the real one (snapshot-free here): payload
 * with the common keys, one tab update, then on-done in the same run.
 */
function harness(
  options: {
    tab?: DocumentTab | null;
    engine?: Record<string, EngineAnswer>;
    picks?: Partial<Record<'pdfs' | 'images' | 'word' | 'text' | 'folder', unknown>>;
    confirm?: boolean;
    openSucceeds?: boolean;
  } = {},
) {
  let tab: DocumentTab | null = options.tab === undefined ? makeTab() : options.tab;
  const log: string[] = [];
  const toasts: Array<[string, string]> = [];
  const engineCalls: Array<[string, EnginePayload]> = [];
  const opened: Array<[string, unknown]> = [];
  const confirms: string[] = [];
  const dialogs: Array<[string, unknown]> = [];
  const reloadsSeen: Array<{ revision: number; password?: string }> = [];
  let extracted: string | null = null;
  const held = new Set<string>();

  const answer = async (action: string, payload: EnginePayload) => {
    engineCalls.push([action, payload]);
    const a = options.engine?.[action] ?? {};
    if (a instanceof Error) throw a;
    return a;
  };
  const pick = (kind: keyof NonNullable<typeof options.picks>, arg?: unknown) => async () => {
    dialogs.push([kind, arg]);
    const value = options.picks?.[kind];
    if (value instanceof Error) throw value;
    return value as never;
  };

  const host: OperationHost = {
    pickPdfFiles: (multiple) => pick('pdfs', multiple)(),
    pickImageFiles: () => pick('images')(),
    pickWordSavePath: (name) => pick('word', name)(),
    pickTextSavePath: (name) => pick('text', name)(),
    pickFolder: () => pick('folder')(),
    getNewTempPdfPath: async (prefix) => {
      log.push(`temp:${prefix}`);
      return `/tmp/zavro-pdf-work/${prefix}_u.pdf`;
    },
    callEngine: answer,
    writeTextFile: async (path, content) => {
      const a = options.engine?.write_text_file;
      if (a instanceof Error) throw a;
      log.push(`write:${path}:${content}`);
    },
    confirm: (message) => {
      confirms.push(message);
      return options.confirm ?? true;
    },
  };

  const updateTab = (id: string, change: TabUpdate) => {
    if (!tab || tab.id !== id) return;
    tab = typeof change === 'function' ? change(tab) : { ...tab, ...change };
  };

  const ctx: OperationContext = {
    host,
    activeTab: () => tab,
    updateTab,
    async runEdit(label, action, payload, onDone, editOptions) {
      const current = tab;
      if (!current) return;
      log.push(`busy:${label}`);
      try {
        const base: Record<string, unknown> = { path: current.workPath };
        if (current.password) base.password = current.password;
        const result = (await answer(action, { ...base, ...payload })) as never;
        const extra = editOptions?.tabChange?.(result) ?? {};
        updateTab(current.id, (t) => ({ ...t, ...extra, revision: t.revision + 1, dirty: true }));
        // What a reload started by this revision would load with.
        if (tab) reloadsSeen.push({ revision: tab.revision, password: tab.password });
        onDone?.(result);
      } catch (error) {
        toasts.push([(error as Error).message, 'err']);
      } finally {
        log.push('busy:none');
      }
    },
    showToast: (text, kind = 'ok') => toasts.push([text, kind]),
    setBusy: (text) => log.push(`busy:${text ?? 'none'}`),
    async openDocument(path, opts) {
      opened.push([path, opts]);
      log.push('busy:Abriendo documento…', 'busy:none');
      return options.openSucceeds ?? true;
    },
    showExtractedText: (text) => {
      extracted = text;
    },
    claimWorkingCopy: (path) => {
      if (held.has(path)) return false;
      held.add(path);
      return true;
    },
    releaseWorkingCopy: (path) => {
      held.delete(path);
    },
  };
  return {
    ops: createOperations(ctx),
    get tab() {
      return tab;
    },
    log,
    toasts,
    engineCalls,
    opened,
    confirms,
    dialogs,
    reloadsSeen,
    held,
    get extracted() {
      return extracted;
    },
  };
}

describe('new documents: merge and images to PDF', () => {
  it('merges the chosen files in dialog order and opens the result as an unsaved temporary tab', async () => {
    const h = harness({ picks: { pdfs: ['/a.pdf', '/c.pdf', '/b.pdf'] }, engine: { merge_pdfs: { pages: 12 } } });
    await h.ops.mergeFiles();
    expect(h.dialogs).toEqual([['pdfs', true]]);
    expect(h.engineCalls).toEqual([
      ['merge_pdfs', { paths: ['/a.pdf', '/c.pdf', '/b.pdf'], output_path: '/tmp/zavro-pdf-work/unido_u.pdf' }],
    ]);
    expect(h.opened).toEqual([
      ['/tmp/zavro-pdf-work/unido_u.pdf', { name: 'Documento_Unido.pdf', dirty: true, temporary: true }],
    ]);
    expect(h.toasts).toEqual([['Se unieron 3 PDFs (12 páginas).', 'ok']]);
    expect(h.log[0]).toBe('busy:Uniendo 3 PDFs…');
    expect(h.log.at(-1)).toBe('busy:none');
  });

  it('makes a PDF from images without any open document', async () => {
    const h = harness({ tab: null, picks: { images: ['/x.png', '/y.jpg'] } });
    await h.ops.imagesToPdf();
    expect(h.engineCalls).toEqual([
      ['images_to_pdf', { paths: ['/x.png', '/y.jpg'], output_path: '/tmp/zavro-pdf-work/imagenes_u.pdf' }],
    ]);
    expect(h.opened[0][1]).toEqual({ name: 'Imagenes_a_PDF.pdf', dirty: true, temporary: true });
    expect(h.toasts).toEqual([['PDF creado con 2 imagen(es).', 'ok']]);
    expect(h.log).toEqual([
      'busy:Creando PDF desde 2 imagen(es)…',
      'temp:imagenes',
      'busy:Abriendo documento…',
      'busy:none',
      'busy:none',
    ]);
  });

  it.each([
    ['the dialog is cancelled', { picks: { pdfs: [] } }, []],
    ['one file is chosen', { picks: { pdfs: ['/a.pdf'] } }, [['Selecciona al menos 2 PDFs para unirlos.', 'err']]],
    ['the dialog fails', { picks: { pdfs: new Error('Diálogo no disponible') } }, [['Diálogo no disponible', 'err']]],
  ] as const)('merge does nothing but report when %s', async (_label, opts, toasts) => {
    const h = harness(opts as never);
    await h.ops.mergeFiles();
    expect(h.engineCalls).toEqual([]);
    expect(h.opened).toEqual([]);
    expect(h.toasts).toEqual(toasts);
    expect(h.log).toEqual([]);
  });

  it.each([
    ['mergeFiles', { pdfs: ['/a.pdf', '/b.pdf'] }, 'merge_pdfs'],
    ['imagesToPdf', { images: ['/a.png'] }, 'images_to_pdf'],
  ] as const)('%s reports an engine failure, opens nothing and clears the busy label', async (op, picks, action) => {
    const h = harness({ picks, engine: { [action]: new Error('El motor falló') } });
    await h.ops[op]();
    expect(h.toasts).toEqual([['El motor falló', 'err']]);
    expect(h.opened).toEqual([]);
    expect(h.log.at(-1)).toBe('busy:none');
  });

  it('shows no success when the result cannot be opened (the open has reported it)', async () => {
    const h = harness({
      picks: { pdfs: ['/a.pdf', '/b.pdf'] },
      engine: { merge_pdfs: { pages: 2 } },
      openSucceeds: false,
    });
    await h.ops.mergeFiles();
    expect(h.opened).toHaveLength(1);
    expect(h.toasts).toEqual([]);
  });
});

describe('extracting pages to a new tab', () => {
  it('sends the common keys with the pages and opens "Extraido_{name}" without a busy label of its own', async () => {
    const h = harness({ tab: makeTab({ password: 'pw' }) });
    await h.ops.extractPagesToTab([2, 5]);
    expect(h.engineCalls).toEqual([
      [
        'extract_pages',
        {
          path: '/tmp/zavro-pdf-work/doc_1.pdf',
          display_name: 'informe.pdf',
          password: 'pw',
          pages: [2, 5],
          output_path: '/tmp/zavro-pdf-work/extraido_u.pdf',
        },
      ],
    ]);
    expect(h.opened[0][1]).toEqual({ name: 'Extraido_informe.pdf', dirty: true, temporary: true });
    expect(h.toasts).toEqual([['Se extrajeron 2 página(s) a una nueva pestaña.', 'ok']]);
    expect(h.log.filter((l) => l.startsWith('busy:') && l !== 'busy:Abriendo documento…' && l !== 'busy:none')).toEqual(
      [],
    );
    expect(h.tab?.revision).toBe(1);
  });

  it('reports a failure and opens nothing', async () => {
    const h = harness({ engine: { extract_pages: new Error('No se pudo extraer') } });
    await h.ops.extractPagesToTab([1]);
    expect(h.toasts).toEqual([['No se pudo extraer', 'err']]);
    expect(h.opened).toEqual([]);
  });
});

describe('in-place operations', () => {
  type Case = [
    string,
    (h: ReturnType<typeof harness>) => Promise<void>,
    Partial<Parameters<typeof harness>[0]>,
    string,
    EnginePayload,
    Array<[string, string]>,
  ];
  const path = '/tmp/zavro-pdf-work/doc_1.pdf';
  const cases: Case[] = [
    [
      'insert a PDF after the current page',
      (h) => h.ops.insertPdf(),
      { picks: { pdfs: ['/extra.pdf'] } },
      'insert_pdf',
      { path, insert_path: '/extra.pdf', after_page: 3 },
      [['Páginas insertadas correctamente.', 'ok']],
    ],
    [
      'rotate the current page',
      (h) => h.ops.rotateCurrentPage(),
      {},
      'rotate_pages',
      { path, pages: [3], angle: 90 },
      [],
    ],
    [
      'number the pages',
      (h) => h.ops.numberPages(),
      {},
      'add_page_numbers',
      { path, position: 'bottom-center' },
      [['Numeración de páginas agregada.', 'ok']],
    ],
    [
      'delete the current page after confirming',
      (h) => h.ops.deleteCurrentPage(),
      { confirm: true },
      'delete_pages',
      { path, pages: [3] },
      [],
    ],
    [
      'compress',
      (h) => h.ops.dialogCallbacks.onCompress('high'),
      { engine: { compress_pdf: { before_bytes: 2097152, after_bytes: 1048576, saved_percent: 50 } } },
      'compress_pdf',
      { path, level: 'high' },
      [['PDF comprimido: 2.00 MB → 1.00 MB (50% menos).', 'ok']],
    ],
    [
      'replace text everywhere',
      (h) => h.ops.dialogCallbacks.onReplaceText(' 2025 ', '', false),
      { engine: { replace_text: { replaced: 4 } } },
      'replace_text',
      { path, find: ' 2025 ', replace: '', page: null },
      [['Se reemplazaron 4 coincidencia(s).', 'ok']],
    ],
    [
      'replace text on the current page, finding nothing (still an edit)',
      (h) => h.ops.dialogCallbacks.onReplaceText('x', 'y', true),
      { engine: { replace_text: {} } },
      'replace_text',
      { path, find: 'x', replace: 'y', page: 3 },
      [['No se encontraron coincidencias para ese texto.', 'err']],
    ],
    [
      'watermark',
      (h) => h.ops.dialogCallbacks.onWatermark('CONFIDENCIAL', '#64748b', 0.22),
      {},
      'add_watermark',
      { path, text: 'CONFIDENCIAL', color: '#64748b', opacity: 0.22 },
      [['Marca de agua aplicada a todas las páginas.', 'ok']],
    ],
    [
      'protect an unprotected document',
      (h) => h.ops.dialogCallbacks.onEncrypt(' '),
      {},
      'encrypt_pdf',
      { path, user_password: ' ' },
      [['PDF protegido con contraseña AES-256. Recuerda guardar los cambios.', 'ok']],
    ],
  ];

  it.each(cases)(
    '%s: one edit step with its own keys and message',
    async (_label, run, opts, action, payload, toasts) => {
      const h = harness(opts);
      await run(h);
      expect(h.engineCalls).toEqual([[action, payload]]);
      expect(h.toasts).toEqual(toasts);
      expect(h.tab?.revision).toBe(2);
      expect(h.tab?.dirty).toBe(true);
    },
  );

  it.each([
    ['insert with the dialog cancelled', (h: ReturnType<typeof harness>) => h.ops.insertPdf(), { picks: { pdfs: [] } }],
    ['delete declined', (h: ReturnType<typeof harness>) => h.ops.deleteCurrentPage(), { confirm: false }],
    [
      'delete on a one-page document',
      (h: ReturnType<typeof harness>) => h.ops.deleteCurrentPage(),
      { tab: makeTab({ pageCount: 1, currentPage: 1 }) },
    ],
    ['rotate without a document', (h: ReturnType<typeof harness>) => h.ops.rotateCurrentPage(), { tab: null }],
    [
      'compress without a document',
      (h: ReturnType<typeof harness>) => h.ops.dialogCallbacks.onCompress('low'),
      { tab: null },
    ],
  ] as const)('%s changes nothing and says nothing', async (_label, run, opts) => {
    const h = harness(opts as never);
    const before = h.tab;
    await run(h);
    expect(h.engineCalls).toEqual([]);
    expect(h.toasts).toEqual([]);
    expect(h.tab).toBe(before);
  });

  it('asks "¿Eliminar la página {n}?" with the current page', async () => {
    const h = harness({ confirm: false, tab: makeTab({ currentPage: 4 }) });
    await h.ops.deleteCurrentPage();
    expect(h.confirms).toEqual(['¿Eliminar la página 4?']);
  });
});

describe('protection keeps the tab password equal to what the working copy needs', () => {
  it('protecting sends the present password and puts the new one in place with the revision, before the reload', async () => {
    const h = harness({ tab: makeTab({ password: 'viejo' }) });
    await h.ops.dialogCallbacks.onEncrypt('nuevo');
    expect(h.engineCalls[0]).toEqual([
      'encrypt_pdf',
      { path: '/tmp/zavro-pdf-work/doc_1.pdf', password: 'viejo', user_password: 'nuevo', current_password: 'viejo' },
    ]);
    expect(h.reloadsSeen).toEqual([{ revision: 2, password: 'nuevo' }]);
  });

  it('unprotecting replaces the password in the payload and removes it from the tab', async () => {
    const h = harness({ tab: makeTab({ password: 'secreto' }) });
    await h.ops.dialogCallbacks.onDecrypt('secreto');
    expect(h.engineCalls[0][1]).toEqual({ path: '/tmp/zavro-pdf-work/doc_1.pdf', password: 'secreto' });
    expect(h.tab && 'password' in h.tab).toBe(false);
    expect(h.toasts).toEqual([['Contraseña removida del PDF.', 'ok']]);
    expect(h.reloadsSeen).toEqual([{ revision: 2, password: undefined }]);
  });

  it('a wrong password for unprotecting shows the engine message and keeps the tab protected', async () => {
    const h = harness({
      tab: makeTab({ password: 'secreto' }),
      engine: { decrypt_pdf: new Error('Contraseña incorrecta.') },
    });
    await h.ops.dialogCallbacks.onDecrypt('otra');
    expect(h.toasts).toEqual([['Contraseña incorrecta.', 'err']]);
    expect(h.tab?.password).toBe('secreto');
    expect(h.tab?.revision).toBe(1);
  });
});

describe('files written elsewhere', () => {
  it.each([
    [true, 'png', 150, [3], 'Se exportaron 1 imagen(es) PNG correctamente.', 1],
    [false, 'jpg', 300, null, 'Se exportaron 5 imagen(es) JPG correctamente.', 5],
  ] as const)('export, current page only %s', async (only, format, dpi, pages, toast, count) => {
    const h = harness({ picks: { folder: '/home/u/out' }, engine: { export_images: { count } } });
    await h.ops.dialogCallbacks.onExportImages(format, dpi, only);
    expect(h.engineCalls).toEqual([
      [
        'export_images',
        {
          path: '/tmp/zavro-pdf-work/doc_1.pdf',
          display_name: 'informe.pdf',
          output_dir: '/home/u/out',
          format,
          dpi,
          pages,
          base_name: 'informe.pdf',
        },
      ],
    ]);
    expect(h.toasts).toEqual([[toast, 'ok']]);
    expect(h.log).toEqual([`busy:Exportando páginas a ${format.toUpperCase()}…`, 'busy:none']);
    expect(h.tab?.revision).toBe(1);
  });

  it('export with the folder picker cancelled does nothing', async () => {
    const h = harness({ picks: { folder: null } });
    await h.ops.dialogCallbacks.onExportImages('png', 200, false);
    expect(h.engineCalls).toEqual([]);
    expect(h.toasts).toEqual([]);
    expect(h.log).toEqual([]);
  });

  it('converts to Word proposing the name without ".PDF" and reports pages and size', async () => {
    const h = harness({
      tab: makeTab({ name: 'informe.PDF' }),
      picks: { word: '/home/u/informe.docx' },
      engine: { pdf_to_word: { pages: 3, size_bytes: 46285 } },
    });
    await h.ops.convertToWord();
    expect(h.dialogs).toEqual([['word', 'informe.docx']]);
    expect(h.engineCalls[0]).toEqual([
      'pdf_to_word',
      { path: '/tmp/zavro-pdf-work/doc_1.pdf', display_name: 'informe.PDF', output_path: '/home/u/informe.docx' },
    ]);
    expect(h.toasts).toEqual([['Convertido a Word: informe.docx (3 pág., 45.2 KB).', 'ok']]);
    expect(h.log).toEqual(['busy:Convirtiendo PDF a Word (.docx)…', 'busy:none']);
  });

  it('wraps a Word conversion failure in its own message', async () => {
    const h = harness({ picks: { word: '/o.docx' }, engine: { pdf_to_word: new Error('sin memoria') } });
    await h.ops.convertToWord();
    expect(h.toasts).toEqual([['Error al convertir a Word: sin memoria', 'err']]);
    expect(h.log.at(-1)).toBe('busy:none');
  });

  it.each([
    [{ text: 'Hola\nmundo' }, 'Hola\nmundo'],
    [{ text: '' }, '(No se encontró texto seleccionable en este PDF)'],
    [{}, '(No se encontró texto seleccionable en este PDF)'],
  ])('extracts text %j and shows %j in the dialog', async (result, shown) => {
    const h = harness({ engine: { extract_text: result } });
    await h.ops.extractText();
    expect(h.extracted).toBe(shown);
    expect(h.log).toEqual(['busy:Extrayendo texto…', 'busy:none']);
  });

  it("a failed extraction asks the engine to name the user's file, shows the error and no dialog", async () => {
    const h = harness({
      engine: { extract_text: new Error('El archivo informe.pdf no es un PDF válido o está dañado.') },
    });
    await h.ops.extractText();
    expect(h.engineCalls[0][1]).toMatchObject({ display_name: 'informe.pdf' });
    expect(h.extracted).toBeNull();
    expect(h.toasts).toEqual([['El archivo informe.pdf no es un PDF válido o está dañado.', 'err']]);
  });

  it.each([
    ['with a tab named a.PDF', makeTab({ name: 'a.PDF' }), 'a.txt'],
    ['without a tab', null, 'documento.txt'],
  ])('saves extracted text %s proposing %s, with no busy label', async (_label, tab, proposal) => {
    const h = harness({ tab, picks: { text: '/home/u/t.txt' } });
    await h.ops.dialogCallbacks.onSaveExtractedText('texto');
    expect(h.dialogs).toEqual([['text', proposal]]);
    expect(h.log).toEqual(['write:/home/u/t.txt:texto']);
    expect(h.toasts).toEqual([['Texto guardado en .TXT.', 'ok']]);
  });

  it('a failed text write shows the host message; a cancelled dialog writes nothing', async () => {
    const failing = harness({
      picks: { text: '/ro/t.txt' },
      engine: { write_text_file: new Error('Permiso denegado (os error 13)') },
    });
    await failing.ops.dialogCallbacks.onSaveExtractedText('x');
    expect(failing.toasts).toEqual([['Permiso denegado (os error 13)', 'err']]);

    const cancelled = harness({ picks: { text: null } });
    await cancelled.ops.dialogCallbacks.onSaveExtractedText('x');
    expect(cancelled.log).toEqual([]);
    expect(cancelled.toasts).toEqual([]);
  });
});

describe('operations that read the working copy hold it', () => {
  const reads = [
    ['export', (h: ReturnType<typeof harness>) => h.ops.dialogCallbacks.onExportImages('png', 150, false)],
    ['Word', (h: ReturnType<typeof harness>) => h.ops.convertToWord()],
    ['text', (h: ReturnType<typeof harness>) => h.ops.extractText()],
    ['extraction', (h: ReturnType<typeof harness>) => h.ops.extractPagesToTab([1])],
  ] as const;
  const picks = { folder: '/out', word: '/o.docx' };

  it.each(reads)('%s does nothing while another step holds the working copy', async (_label, run) => {
    const h = harness({ picks });
    h.held.add('/tmp/zavro-pdf-work/doc_1.pdf');
    await run(h);
    expect(h.engineCalls).toEqual([]);
    expect(h.log.filter((l) => l !== 'busy:none' && l.startsWith('busy:'))).toEqual([]);
  });

  it.each(reads)('%s releases the working copy after a failure', async (_label, run) => {
    const boom = new Error('falla');
    const h = harness({
      picks,
      engine: { export_images: boom, pdf_to_word: boom, extract_text: boom, extract_pages: boom },
    });
    await run(h);
    expect(h.engineCalls).toHaveLength(1);
    expect(h.held.size).toBe(0);
  });
});

describe('formatting helpers', () => {
  it.each([
    [{ before_bytes: 1536, after_bytes: 1024, saved_percent: 42.5 }, 'PDF comprimido: 1.5 KB → 1.0 KB (42.5% menos).'],
    [{ before_bytes: 2048, after_bytes: 2048, saved_percent: 0 }, 'PDF comprimido: 2.0 KB → 2.0 KB (0% menos).'],
    [{}, 'PDF comprimido: 0 B → 0 B (0% menos).'],
    [
      { before_bytes: 2048, after_bytes: 1024, saved_percent: 50, skipped_pages: [3] },
      'PDF comprimido: 2.0 KB → 1.0 KB (50% menos). Se omitió la página 3 (dañada).',
    ],
    [
      { before_bytes: 2048, after_bytes: 1024, saved_percent: 50, skipped_pages: [3, 7] },
      'PDF comprimido: 2.0 KB → 1.0 KB (50% menos). Se omitieron las páginas 3, 7 (dañadas).',
    ],
  ])('compress message for %j', (result, text) => {
    expect(compressMessage(result)).toBe(text);
  });

  it.each([
    ['informe.pdf', '.docx', 'informe.docx'],
    ['informe.PdF', '.txt', 'informe.txt'],
    ['informe.pdf.bak', '.txt', 'informe.pdf.bak.txt'],
    ['sin_extension', '.docx', 'sin_extension.docx'],
  ] as const)('proposes %s → %s', (name, ext, expected) => {
    expect(proposedName(name, ext)).toBe(expected);
  });
});

describe('every dialog callback resolves after failure', () => {
  it('resolves when the engine, the picker and the edit step all fail', async () => {
    const boom = new Error('falla');
    const h = harness({
      picks: { folder: boom, text: boom },
      engine: { compress_pdf: boom, replace_text: boom, add_watermark: boom, encrypt_pdf: boom, decrypt_pdf: boom },
    });
    const cb = h.ops.dialogCallbacks;
    const settled = await Promise.allSettled([
      cb.onCompress('medium'),
      cb.onReplaceText('a', 'b', false),
      cb.onWatermark('W', '#000000', 0.5),
      cb.onEncrypt('p'),
      cb.onDecrypt('p'),
      cb.onExportImages('png', 200, false),
      cb.onSaveExtractedText('t'),
    ]);
    expect(settled.map((s) => s.status)).toEqual(Array(7).fill('fulfilled'));
    expect(h.toasts.every(([, kind]) => kind === 'err')).toBe(true);
    expect(h.toasts).toHaveLength(7);
  });
});
