import { beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost, hostModuleOf } from './testing/fakeHost';
import type { PDFDocumentProxy } from '../model/types';
import type { PdfSource } from './pdfLoader';

let host: FakeHost;
vi.mock('../protocol/host', async (importOriginal) => hostModuleOf(() => host, await importOriginal()));

const { createWorkspaceStore } = await import('./workspaceStore');
const { initialWorkspaceState, addTabIn } = await import('./tabs');
const { ActiveDocumentLoader, documentUrlOf } = await import('./pdfLoader');
const { PageElementsRefresher } = await import('./pageElements');
const { watchActiveDocument } = await import('./documentSync');
const { newDocumentTab } = await import('./openDocument');

type Core = ReturnType<typeof createWorkspaceStore>;
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

interface FakeDoc {
  numPages: number;
  source: string;
  destroyed: boolean;
  destroy(): Promise<void>;
}

/**
 * A PDF.js stand-in whose loads finish only when the test says so. A load from
 * bytes is named by their text, a load from the app's scheme by "url:<address>".
 */
class FakePdfJs {
  loads: {
    source: string;
    password?: string;
    resolve: () => void;
    reject: (e: unknown) => void;
    cancelled: boolean;
  }[] = [];
  docs: FakeDoc[] = [];
  open = (from: PdfSource, password: string | undefined) => {
    const source = ArrayBuffer.isView(from) ? new TextDecoder().decode(from) : `url:${from.url}`;
    let resolve!: () => void;
    let reject!: (e: unknown) => void;
    const promise = new Promise<PDFDocumentProxy>((res, rej) => {
      resolve = () => {
        const doc: FakeDoc = {
          numPages: Number(source.split(':')[1] ?? 1),
          source,
          destroyed: false,
          destroy() {
            this.destroyed = true;
            return Promise.resolve();
          },
        };
        this.docs.push(doc);
        res(doc as unknown as PDFDocumentProxy);
      };
      reject = rej;
    });
    const load = { source, password, resolve, reject, cancelled: false };
    this.loads.push(load);
    return { promise, cancel: () => (load.cancelled = true) };
  };
}

function addTab(core: Core, workPath: string, content: string, pageCount = 3) {
  host.files.set(workPath, content);
  const tab = newDocumentTab(
    { workPath, originalPath: null, name: 'x.pdf', sizeBytes: 1 },
    { pages: pageCount },
    false,
  );
  core.setState((s) => addTabIn(s, tab));
  return tab.id;
}

function passwordError(): Error {
  const error = new Error('No password given');
  error.name = 'PasswordException';
  return error;
}

let pdfjs: FakePdfJs;
let core: Core;
let loader: InstanceType<typeof ActiveDocumentLoader>;
const shownDoc = () => core.getState().pdfDoc as unknown as FakeDoc | null;

beforeEach(() => {
  host = new FakeHost();
  pdfjs = new FakePdfJs();
  core = createWorkspaceStore(initialWorkspaceState());
  loader = new ActiveDocumentLoader(core, pdfjs.open);
});

describe('loading the active document', () => {
  it('shows the newest load only; an overtaken one is cancelled and its document released', async () => {
    const a = addTab(core, '/w/a.pdf', 'A:3');
    const first = loader.load();
    await flush();
    addTab(core, '/w/b.pdf', 'B:2');
    const second = loader.load();
    await flush();
    expect(pdfjs.loads.map((l) => l.source)).toEqual(['A:3', 'B:2']);
    expect(pdfjs.loads[0].cancelled).toBe(true);

    pdfjs.loads[1].resolve();
    await second;
    pdfjs.loads[0].resolve(); // the overtaken load still delivers a document
    await first;
    expect(shownDoc()?.source).toBe('B:2');
    expect(pdfjs.docs.find((d) => d.source === 'A:3')?.destroyed).toBe(true);
    expect(core.getState().loadingPages).toBe(false);
    expect(core.getState().tabs.find((t) => t.id === a)?.pageCount).toBe(3);
  });

  it('replacing a document releases the one shown before and corrects the page count', async () => {
    const id = addTab(core, '/w/a.pdf', 'A:3', 0);
    const first = loader.load();
    await flush();
    pdfjs.loads[0].resolve();
    await first;
    const old = shownDoc()!;
    expect(core.getState().tabs.find((t) => t.id === id)?.pageCount).toBe(3);

    host.files.set('/w/a.pdf', 'A2:7');
    const second = loader.load();
    await flush();
    expect(shownDoc()).toBe(old); // the old one stays under the overlay meanwhile
    expect(core.getState().loadingPages).toBe(true);
    pdfjs.loads[1].resolve();
    await second;
    expect(old.destroyed).toBe(true);
    expect(core.getState().tabs.find((t) => t.id === id)?.pageCount).toBe(7);
  });

  it.each([
    ['no password yet', undefined, ''],
    ['a wrong password', 'malo', 'Contraseña incorrecta.'],
  ])('a password failure with %s opens the prompt', async (_title, password, message) => {
    const id = addTab(core, '/w/a.pdf', 'A:3');
    if (password) core.updateTab(id, { password });
    const run = loader.load();
    await flush();
    expect(pdfjs.loads[0].password).toBe(password);
    pdfjs.loads[0].reject(passwordError());
    await run;
    expect(core.getState().pdfDoc).toBeNull();
    expect(core.getState().passwordPrompt).toEqual({ tabId: id, password: '', error: message });
    expect(core.getState().toast).toBeNull();
  });

  it('a load that needs the password keeps what is already typed in the prompt shown at opening', async () => {
    const id = addTab(core, '/w/a.pdf', 'A:3');
    core.setState((s) => ({ ...s, passwordPrompt: { tabId: id, password: 'cla', error: '' } }));
    const run = loader.load();
    await flush();
    pdfjs.loads[0].reject(passwordError());
    await run;
    expect(core.getState().passwordPrompt).toEqual({ tabId: id, password: 'cla', error: '' });
  });

  it('any other failure shows "Error al renderizar PDF" with the error name', async () => {
    addTab(core, '/w/a.pdf', 'A:3');
    const run = loader.load();
    await flush();
    const error = new Error('Invalid PDF structure.');
    error.name = 'InvalidPDFException';
    pdfjs.loads[0].reject(error);
    await run;
    expect(core.getState().toast).toEqual({
      text: 'Error al renderizar PDF: InvalidPDFException: Invalid PDF structure.',
      kind: 'err',
    });
    expect(core.getState().loadingPages).toBe(false);
  });
});

describe('watching the active document', () => {
  it('a revision and a password changed in one run start a single load that uses both', async () => {
    const id = addTab(core, '/w/a.pdf', 'A:3');
    const refresher = new PageElementsRefresher(core);
    const stop = watchActiveDocument(core, loader, refresher);
    await flush();
    expect(pdfjs.loads).toHaveLength(1);

    core.updateTab(id, (t) => ({ ...t, revision: t.revision + 1 }));
    core.updateTab(id, { password: 'nueva' });
    await flush();
    expect(pdfjs.loads).toHaveLength(2);
    expect(pdfjs.loads[1].password).toBe('nueva');

    core.updateTab(id, { zoom: 2, currentPage: 3 }); // view settings load nothing
    await flush();
    expect(pdfjs.loads).toHaveLength(2);
    stop();
  });

  it('fetches page elements only in edit-content mode and drops an overtaken answer', async () => {
    const id = addTab(core, '/w/a.pdf', 'A:3');
    const answers: ((value: unknown) => void)[] = [];
    host.engine = (action) =>
      action === 'page_elements' ? new Promise((resolve) => answers.push(resolve)).then((pages) => ({ pages })) : {};
    const stop = watchActiveDocument(core, loader, new PageElementsRefresher(core));
    await flush();
    expect(host.engineCalls).toEqual([]);

    core.setState((s) => ({ ...s, activeTool: 'edit-content' }));
    await flush();
    core.updateTab(id, (t) => ({ ...t, revision: t.revision + 1 }));
    await flush();
    expect(answers).toHaveLength(2);
    answers[1]({ '1': { texts: [], images: [] } });
    await flush();
    answers[0]({ stale: true });
    await flush();
    expect(core.getState().pageElements).toEqual({ '1': { texts: [], images: [] } });

    core.setState((s) => ({ ...s, activeTool: 'pan' }));
    await flush();
    expect(core.getState().pageElements).toEqual({});
    stop();
  });
});

describe('reading the working copy from the app scheme', () => {
  const PAGE = 'zavro://app/index.html';
  const urlOf = (path: string, revision = revisionOf(path)) =>
    `url:zavro://app/__document/${encodeURIComponent(path)}?rev=${revision}`;
  const revisionOf = (path: string) => core.getState().tabs.find((t) => t.workPath === path)!.revision;

  it.each([
    ['/tmp/zavro-pdf-work/doc_1.pdf', 0, PAGE],
    ['/tmp/zavro pdf/año #1?.pdf', 7, 'zavro://app/'],
    ['/tmp/w/100%/doc&x=1.pdf', 2, 'zavro://app/index.html?x#y'],
  ])('the address of %s names it whole, escaped, with its revision', (workPath, revision, page) => {
    const url = new URL(documentUrlOf({ workPath, revision }, page)!);
    expect(url.protocol).toBe('zavro:');
    expect(url.host).toBe('app');
    expect(url.pathname.startsWith('/__document/')).toBe(true);
    expect(url.pathname.slice('/__document/'.length)).not.toContain('/');
    expect(decodeURIComponent(url.pathname.slice('/__document/'.length))).toBe(workPath);
    expect(url.searchParams.get('rev')).toBe(String(revision));
  });

  it.each(['http://localhost:1420/', 'http://localhost:3000/', 'about:blank', 'not a url'])(
    'a page served from %s reads through the bridge',
    (page) => expect(documentUrlOf({ workPath: '/tmp/a.pdf', revision: 0 }, page)).toBeNull(),
  );

  beforeEach(() => {
    loader = new ActiveDocumentLoader(core, pdfjs.open, () => PAGE);
  });

  it('opens each revision by its own address and never reads the bytes through the bridge', async () => {
    const id = addTab(core, '/tmp/zavro-pdf-work/doc_1.pdf', 'A:3');
    const first = revisionOf('/tmp/zavro-pdf-work/doc_1.pdf');
    const stop = watchActiveDocument(core, loader, new PageElementsRefresher(core));
    await flush();
    pdfjs.loads[0].resolve();
    await flush();
    core.updateTab(id, (t) => ({ ...t, revision: t.revision + 1 }));
    await flush();
    pdfjs.loads[1].resolve();
    await flush();
    expect(pdfjs.loads.map((l) => l.source)).toEqual([
      urlOf('/tmp/zavro-pdf-work/doc_1.pdf', first),
      urlOf('/tmp/zavro-pdf-work/doc_1.pdf', first + 1),
    ]);
    expect(shownDoc()?.source).toBe(urlOf('/tmp/zavro-pdf-work/doc_1.pdf', first + 1));
    expect(pdfjs.docs[0].destroyed).toBe(true);
    expect(host.commands).not.toContain('read_pdf_base64');
    stop();
  });

  it('falls back to the bytes when the address fails for any reason but a password', async () => {
    addTab(core, '/docs/outside.pdf', 'B:2');
    const run = loader.load();
    await flush();
    pdfjs.loads[0].reject(new Error('Respuesta inesperada (403)'));
    await flush();
    expect(pdfjs.loads.map((l) => l.source)).toEqual([urlOf('/docs/outside.pdf'), 'B:2']);
    expect(core.getState().loadingPages).toBe(true);
    pdfjs.loads[1].resolve();
    await run;
    expect(shownDoc()?.source).toBe('B:2');
    expect(core.getState().toast).toBeNull();
    expect(core.getState().loadingPages).toBe(false);
  });

  it('a password failure from the address asks for the password without reading the bytes', async () => {
    const id = addTab(core, '/tmp/zavro-pdf-work/doc_2.pdf', 'C:1');
    const run = loader.load();
    await flush();
    pdfjs.loads[0].reject(passwordError());
    await run;
    expect(pdfjs.loads).toHaveLength(1);
    expect(host.commands).not.toContain('read_pdf_base64');
    expect(core.getState().passwordPrompt).toEqual({ tabId: id, password: '', error: '' });
  });

  it('when both ways fail the bytes failure is what the user reads', async () => {
    addTab(core, '/tmp/zavro-pdf-work/doc_3.pdf', 'D:1');
    const run = loader.load();
    await flush();
    pdfjs.loads[0].reject(new Error('No se pudo leer'));
    await flush();
    const error = new Error('Invalid PDF structure.');
    error.name = 'InvalidPDFException';
    pdfjs.loads[1].reject(error);
    await run;
    expect(core.getState().toast).toEqual({
      text: 'Error al renderizar PDF: InvalidPDFException: Invalid PDF structure.',
      kind: 'err',
    });
  });

  it('an overtaken load that fails reads nothing more', async () => {
    addTab(core, '/tmp/zavro-pdf-work/doc_4.pdf', 'E:1');
    const first = loader.load();
    await flush();
    addTab(core, '/tmp/zavro-pdf-work/doc_5.pdf', 'F:1');
    const second = loader.load();
    await flush();
    expect(pdfjs.loads[0].cancelled).toBe(true);
    pdfjs.loads[0].reject(new Error('Lectura cancelada'));
    await first;
    pdfjs.loads[1].resolve();
    await second;
    expect(pdfjs.loads).toHaveLength(2);
    expect(host.commands).not.toContain('read_pdf_base64');
    expect(shownDoc()?.source).toBe(urlOf('/tmp/zavro-pdf-work/doc_5.pdf'));
  });
});
