// Loads the active tab's working copy into PDF.js. Only the newest load may
// change the shown document: an overtaken load is abandoned, its pending task
// cancelled and any document it still produces released at once.
//
// PDF.js reads the working copy from the app's own scheme, piece by piece, so
// a large file shows its first page without crossing the bridge whole. If that
// fails for any reason but a password, the whole file is read through the
// bridge as before, so nothing that opened that way stops opening.
import { errorText, readPdfBytes } from '../protocol/host';
import { activeTabOf, currentPageSizes, updateTabIn } from './tabs';
import type { DocumentTab, PDFDocumentProxy } from '../model/types';
import { markTime } from '../model/timing';
import { tellPageSizes } from '../view/useDocumentLayout';
import type { WorkspaceCore } from './workspaceStore';

/** A started PDF.js load that can be abandoned. */
export interface PdfLoad {
  readonly promise: Promise<PDFDocumentProxy>;
  cancel(): void;
}

/** The working copy as PDF.js reads it: its bytes, or its address on the app's scheme. */
export type PdfSource = Uint8Array | { readonly url: string };

export type PdfOpener = (source: PdfSource, password: string | undefined) => PdfLoad;

/** The document as shown for a tab, made from the one PDF.js read (which it then owns). */
export type DocumentDresser = (tab: DocumentTab, doc: PDFDocumentProxy) => PDFDocumentProxy;

/** The scheme the app's page is served from, which also serves working copies. */
const APP_PROTOCOL = 'zavro:';

/**
 * Where the app's scheme serves this revision of a tab's working copy; null
 * when the page does not come from that scheme (the development server, tests).
 * The revision is part of the address so an edited copy is never taken for
 * the one before it.
 */
export function documentUrlOf(tab: Pick<DocumentTab, 'workPath' | 'revision'>, pageUrl: string): string | null {
  let page: URL;
  try {
    page = new URL(pageUrl);
  } catch {
    return null;
  }
  if (page.protocol !== APP_PROTOCOL) return null;
  return `${APP_PROTOCOL}//${page.host}/__document/${encodeURIComponent(tab.workPath)}?rev=${tab.revision}`;
}

/** What starts a new load when it changes. */
export function loadKeyOf(tab: DocumentTab | null): string {
  if (!tab) return '';
  return JSON.stringify([tab.id, tab.workPath, tab.revision, tab.password ?? null]);
}

/** The message of a failed load: a PDF.js error as "{name}: {message}". */
export function loadErrorText(error: unknown): string {
  if (error instanceof Error && error.name && error.name !== 'Error') return `${error.name}: ${error.message}`;
  if (error && typeof error === 'object' && 'name' in error && 'message' in error) {
    const { name, message } = error as { name: unknown; message: unknown };
    if (typeof name === 'string' && name !== 'Error') return `${name}: ${String(message)}`;
  }
  return errorText(error);
}

function isPasswordError(error: unknown): boolean {
  return !!error && typeof error === 'object' && (error as { name?: unknown }).name === 'PasswordException';
}

export class ActiveDocumentLoader {
  private generation = 0;
  private pending: PdfLoad | null = null;

  constructor(
    private readonly core: WorkspaceCore,
    private readonly open: PdfOpener,
    private readonly pageUrl: () => string = () => window.location.href,
    private readonly dress: DocumentDresser = (_tab, doc) => doc,
  ) {}

  /** Replaces the shown document, releasing the one it replaces. */
  private showDocument(doc: PDFDocumentProxy | null): void {
    const previous = this.core.getState().pdfDoc;
    if (previous === doc) return;
    this.core.setState((state) => ({ ...state, pdfDoc: doc }));
    previous?.destroy().catch(() => undefined);
  }

  private abandonPending(): void {
    this.pending?.cancel();
    this.pending = null;
  }

  /** Loads the active tab as it is now; resolves when this load has ended. */
  async load(): Promise<void> {
    const generation = ++this.generation;
    this.abandonPending();
    const tab = activeTabOf(this.core.getState());
    if (!tab) {
      this.showDocument(null);
      this.core.setState((state) => (state.loadingPages ? { ...state, loadingPages: false } : state));
      return;
    }
    const isCurrent = () => generation === this.generation;
    this.core.setState((state) => ({ ...state, loadingPages: true }));
    const password = tab.password ? tab.password : undefined;
    const start = (source: PdfSource) => {
      const task = this.open(source, password);
      this.pending = task;
      return task.promise;
    };
    const fromScheme = async (): Promise<PDFDocumentProxy | null> => {
      const url = documentUrlOf(tab, this.pageUrl());
      if (!url) return null;
      try {
        return await start({ url });
      } catch (error) {
        if (!isCurrent() || isPasswordError(error)) throw error;
        markTime('url-failed');
        return null;
      }
    };
    const fromBridge = async (): Promise<PDFDocumentProxy | null> => {
      const bytes = await readPdfBytes(tab.workPath);
      markTime('bytes-read');
      return isCurrent() ? start(bytes) : null;
    };
    try {
      markTime('load-start');
      const read = (await fromScheme()) ?? (await fromBridge());
      if (!read) return;
      if (!isCurrent()) {
        read.destroy().catch(() => undefined);
        return;
      }
      const doc = this.dress(tab, read);
      this.pending = null;
      markTime('pdf-loaded');
      // The engine's sizes are those of the revision it read: this one, or none.
      const sizes = currentPageSizes(tab);
      if (sizes) tellPageSizes(doc, sizes);
      this.showDocument(doc);
      if (doc.numPages !== tab.pageCount) {
        this.core.setState((state) => updateTabIn(state, tab.id, { pageCount: doc.numPages }));
      }
    } catch (error) {
      if (!isCurrent()) return;
      this.pending = null;
      this.showDocument(null);
      if (isPasswordError(error)) {
        const message = tab.password ? 'Contraseña incorrecta.' : '';
        this.core.setState((state) => {
          if (!state.tabs.some((t) => t.id === tab.id)) return state;
          // The prompt shown at opening may already hold what the user is typing.
          if (!message && state.passwordPrompt?.tabId === tab.id) return state;
          return { ...state, passwordPrompt: { tabId: tab.id, password: '', error: message } };
        });
      } else {
        this.core.showToast(`Error al renderizar PDF: ${loadErrorText(error)}`, 'err');
      }
    } finally {
      if (isCurrent()) this.core.setState((state) => ({ ...state, loadingPages: false }));
    }
  }

  /** Abandons any load and releases the shown document. */
  dispose(): void {
    this.generation += 1;
    this.abandonPending();
    this.showDocument(null);
  }
}
