import { beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost, hostModuleOf } from './testing/fakeHost';
import type { PDFDocumentProxy } from '../model/types';

let host: FakeHost;
vi.mock('../protocol/host', async (importOriginal) => hostModuleOf(() => host, await importOriginal()));

const { createWorkspaceStore } = await import('./workspaceStore');
const { initialWorkspaceState, addTabIn } = await import('./tabs');
const { ActiveDocumentLoader } = await import('./pdfLoader');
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

/** A PDF.js stand-in whose loads finish only when the test says so. */
class FakePdfJs {
  loads: {
    source: string;
    password?: string;
    resolve: () => void;
    reject: (e: unknown) => void;
    cancelled: boolean;
  }[] = [];
  docs: FakeDoc[] = [];
  open = (bytes: Uint8Array, password: string | undefined) => {
    const source = new TextDecoder().decode(bytes);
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
