// Whole-document operations started from the ribbon, the tool dialogs and the
// page organizer. They fall into three groups:
//   - new documents opened in a new tab: merge, images to PDF, extract pages;
//   - in-place changes of the active document, each one `runEdit` step so it
//     can be undone: insert a PDF, rotate/number/delete pages, compress,
//     replace text, watermark, protect and unprotect;
//   - files written elsewhere, the document unchanged: export pages as
//     images, convert to Word, extract and save the text.
// Every operation resolves after success and after failure alike, having shown
// its own message, so a dialog awaiting it can always close.
//
// Usage (in the workspace), built once:
//   const operations = createOperations({
//     host: defaultOperationHost,
//     activeTab: store.activeTab, updateTab: store.updateTab,
//     runEdit (forwarding all five arguments), showToast: store.showToast, setBusy: store.setBusy,
//     openDocument,            // resolves true when the new tab was added
//     showExtractedText: (text) => store.setState((s) => ({ ...s, extractedText: text, modal: 'extracted-text' })),
//   });
// then operations.mergeFiles, operations.dialogCallbacks (for ToolDialog),
// operations.extractPagesToTab (the organizer's onExtractSelected), …
import { formatSize, fileNameOf } from '../model/format';
import {
  askConfirm,
  callEngine,
  cancelEngine,
  errorText,
  getNewTempPdfPath,
  pickFolder,
  pickImageFiles,
  pickPdfFiles,
  pickTextSavePath,
  pickWordSavePath,
  subscribeEngineProgress,
  writeTextFile,
} from '../protocol/host';
import type { EngineProgressEvent } from '../protocol/protocol.gen';
import {
  runFree,
  runOnDocument,
  type ActionPayload,
  type ActionResult,
  type DocumentAction,
  type EngineSender,
  type FreeAction,
  type InPlaceAction,
} from '../protocol/engine';
import type {
  CompressLevel,
  DocumentTab,
  ExportDpi,
  ExportImageFormat,
  OcrLanguages,
  ToastKind,
  ToolDialogCallbacks,
} from '../model/types';

/** The host calls the operations use; `defaultOperationHost` is the real one. */
export interface OperationHost {
  pickPdfFiles(multiple: boolean): Promise<string[]>;
  pickImageFiles(): Promise<string[]>;
  pickWordSavePath(proposedName: string): Promise<string | null>;
  pickTextSavePath(proposedName: string): Promise<string | null>;
  pickFolder(): Promise<string | null>;
  getNewTempPdfPath(prefix: string): Promise<string>;
  callEngine: EngineSender;
  writeTextFile(path: string, content: string): Promise<void>;
  /** The web view's standard confirm dialog. */
  confirm(message: string): boolean;
  /** Stops the running engine request (text recognition offers it). */
  cancelEngine?(): Promise<boolean>;
  /** The running engine request's progress; returns the unsubscribe. */
  subscribeEngineProgress?(handler: (event: EngineProgressEvent) => void): () => void;
}

export const defaultOperationHost: OperationHost = {
  pickPdfFiles,
  pickImageFiles,
  pickWordSavePath,
  pickTextSavePath,
  pickFolder,
  getNewTempPdfPath,
  callEngine,
  writeTextFile,
  confirm: askConfirm,
  cancelEngine,
  subscribeEngineProgress,
};

export interface OpenDocumentOptions {
  name?: string;
  dirty?: boolean;
  temporary?: boolean;
}

export type TabUpdate = Partial<DocumentTab> | ((tab: DocumentTab) => DocumentTab);

export interface OperationContext {
  host: OperationHost;
  /** The active tab as it is right now, or null. */
  activeTab(): DocumentTab | null;
  updateTab(tabId: string, change: TabUpdate): void;
  /**
   * The edit step. `options.tabChange` gives tab fields to write in the same
   * update as the new revision, so the reload that the revision starts
   * already sees them (the password after protecting or unprotecting).
   */
  runEdit<A extends InPlaceAction>(
    busyLabel: string,
    action: A,
    payload: ActionPayload<A>,
    onDone?: (result: ActionResult<A>) => void,
    options?: { tabChange?: (result: ActionResult<A>) => Partial<DocumentTab>; onCancel?: () => void },
  ): Promise<void>;
  showToast(text: string, kind?: ToastKind): void;
  setBusy(text: string | null, onCancel?: () => void): void;
  /** Opens a file in a new, active tab; never rejects; true when the tab was added. */
  openDocument(path: string, options: OpenDocumentOptions): Promise<boolean>;
  /** Stores the extracted text and shows the extracted-text dialog. */
  showExtractedText(text: string): void;
  /**
   * Holds a working copy for one step, as the edit step does; false when
   * another step holds it. The operations that only read the working copy
   * (export, Word, text, extraction) hold it too, so an undo started from the
   * keyboard cannot rewrite the file while the engine reads it.
   */
  claimWorkingCopy?(workPath: string): boolean;
  releaseWorkingCopy?(workPath: string): void;
}

export const NO_SELECTABLE_TEXT = '(No se encontró texto seleccionable en este PDF)';

// ---- Small helpers ---------------------------------------------------------

/** A number of an engine result; missing or not a number counts as 0. */
function numberOf(value: unknown): number {
  const n = Number(value);
  return Number.isFinite(n) ? n : 0;
}

/** The tab's name with a final ".pdf" (any case) replaced by the extension. */
export function proposedName(name: string, extension: '.docx' | '.txt'): string {
  return name.replace(/\.pdf$/i, '') + extension;
}

/** " Se omitieron las páginas 3, 7 (dañadas)." when the engine left damaged pages out, else "". */
export function skippedNote(skipped: readonly number[] | undefined): string {
  if (!Array.isArray(skipped) || skipped.length === 0) return '';
  if (skipped.length === 1) return ` Se omitió la página ${skipped[0]} (dañada).`;
  return ` Se omitieron las páginas ${skipped.join(', ')} (dañadas).`;
}

export function compressMessage(result: Partial<ActionResult<'compress_pdf'>>): string {
  const before = formatSize(numberOf(result.before_bytes));
  const after = formatSize(numberOf(result.after_bytes));
  // The percentage is shown as the engine gives it: 42.5 stays 42.5, 42 stays 42.
  return (
    `PDF comprimido: ${before} → ${after} (${numberOf(result.saved_percent)}% menos).` +
    skippedNote(result.skipped_pages)
  );
}

/**
 * Runs one operation under a busy label, always clearing the label and
 * turning any failure into an "err" toast.
 */
async function underBusy(
  ctx: OperationContext,
  label: string | null,
  work: () => Promise<void>,
  failureText: (error: unknown) => string = errorText,
): Promise<void> {
  if (label !== null) ctx.setBusy(label);
  try {
    await work();
  } catch (error) {
    ctx.showToast(failureText(error), 'err');
  } finally {
    if (label !== null) ctx.setBusy(null);
  }
}

/** An engine action on the tab's working copy; the engine names the user's file in its failures. */
function engineOnTab<A extends DocumentAction>(
  ctx: OperationContext,
  tab: DocumentTab,
  action: A,
  payload: ActionPayload<A>,
): Promise<ActionResult<A>> {
  return runOnDocument(ctx.host.callEngine, tab, action, payload);
}

/** An engine action that makes a new file from files the user chose. */
function engineOnFiles<A extends FreeAction>(
  ctx: OperationContext,
  action: A,
  payload: ActionPayload<A>,
): Promise<ActionResult<A>> {
  return runFree(ctx.host.callEngine, action, payload);
}

/** Runs `work` while holding the tab's working copy; does nothing when it is held. */
async function whileHolding(ctx: OperationContext, tab: DocumentTab, work: () => Promise<void>): Promise<void> {
  if (ctx.claimWorkingCopy && !ctx.claimWorkingCopy(tab.workPath)) return;
  try {
    await work();
  } finally {
    ctx.releaseWorkingCopy?.(tab.workPath);
  }
}

// ---- New documents ----------------------------------------------------------

export async function mergeFiles(ctx: OperationContext): Promise<void> {
  const paths = await pickOrNothing(ctx, () => ctx.host.pickPdfFiles(true), []);
  if (paths.length === 0) return;
  if (paths.length === 1) {
    ctx.showToast('Selecciona al menos 2 PDFs para unirlos.', 'err');
    return;
  }
  const n = paths.length;
  await underBusy(ctx, `Uniendo ${n} PDFs…`, async () => {
    const outputPath = await ctx.host.getNewTempPdfPath('unido');
    const result = await engineOnFiles(ctx, 'merge_pdfs', { paths, output_path: outputPath });
    const opened = await ctx.openDocument(outputPath, { name: 'Documento_Unido.pdf', dirty: true, temporary: true });
    // A failed open has shown its own message; success would be a false report.
    if (opened) ctx.showToast(`Se unieron ${n} PDFs (${numberOf(result.pages)} páginas).`);
  });
}

export async function imagesToPdf(ctx: OperationContext): Promise<void> {
  const paths = await pickOrNothing(ctx, () => ctx.host.pickImageFiles(), []);
  if (paths.length === 0) return;
  const n = paths.length;
  await underBusy(ctx, `Creando PDF desde ${n} imagen(es)…`, async () => {
    const outputPath = await ctx.host.getNewTempPdfPath('imagenes');
    await engineOnFiles(ctx, 'images_to_pdf', { paths, output_path: outputPath });
    const opened = await ctx.openDocument(outputPath, { name: 'Imagenes_a_PDF.pdf', dirty: true, temporary: true });
    if (opened) ctx.showToast(`PDF creado con ${n} imagen(es).`);
  });
}

/** The organizer's extraction: `pages` in ascending order. No busy label of its own. */
export async function extractPagesToTab(ctx: OperationContext, pages: readonly number[]): Promise<void> {
  const tab = ctx.activeTab();
  if (!tab || pages.length === 0) return;
  await whileHolding(ctx, tab, () =>
    underBusy(ctx, null, async () => {
      const outputPath = await ctx.host.getNewTempPdfPath('extraido');
      await engineOnTab(ctx, tab, 'extract_pages', { pages: [...pages], output_path: outputPath });
      const opened = await ctx.openDocument(outputPath, { name: `Extraido_${tab.name}`, dirty: true, temporary: true });
      if (opened) ctx.showToast(`Se extrajeron ${pages.length} página(s) a una nueva pestaña.`);
    }),
  );
}

// ---- In-place changes (one runEdit each) -------------------------------------

export async function insertPdf(ctx: OperationContext): Promise<void> {
  const tab = ctx.activeTab();
  if (!tab) return;
  const chosen = await pickOrNothing(ctx, () => ctx.host.pickPdfFiles(false), []);
  if (chosen.length === 0) return;
  await ctx.runEdit('Insertando páginas…', 'insert_pdf', { insert_path: chosen[0], after_page: tab.currentPage }, () =>
    ctx.showToast('Páginas insertadas correctamente.'),
  );
}

export async function rotateCurrentPage(ctx: OperationContext): Promise<void> {
  const tab = ctx.activeTab();
  if (!tab) return;
  await ctx.runEdit('Rotando página…', 'rotate_pages', { pages: [tab.currentPage], angle: 90 });
}

export async function numberPages(ctx: OperationContext): Promise<void> {
  if (!ctx.activeTab()) return;
  await ctx.runEdit('Numerando páginas…', 'add_page_numbers', { position: 'bottom-center' }, () =>
    ctx.showToast('Numeración de páginas agregada.'),
  );
}

export async function deleteCurrentPage(ctx: OperationContext): Promise<void> {
  const tab = ctx.activeTab();
  // A document never loses its last page: the button is offered only above one
  // page, and a shortcut or stale click must not get around that.
  if (!tab || tab.pageCount <= 1) return;
  const page = tab.currentPage;
  if (!ctx.host.confirm(`¿Eliminar la página ${page}?`)) return;
  await ctx.runEdit('Eliminando página…', 'delete_pages', { pages: [page] });
}

export async function compressPdf(ctx: OperationContext, level: CompressLevel): Promise<void> {
  if (!ctx.activeTab()) return;
  await ctx.runEdit('Comprimiendo PDF…', 'compress_pdf', { level }, (result) => ctx.showToast(compressMessage(result)));
}

export async function replaceText(
  ctx: OperationContext,
  find: string,
  replace: string,
  currentPageOnly: boolean,
): Promise<void> {
  const tab = ctx.activeTab();
  if (!tab || find.trim() === '') return;
  const payload = { find, replace, page: currentPageOnly ? tab.currentPage : null };
  await ctx.runEdit('Reemplazando texto…', 'replace_text', payload, (result) => {
    const replaced = numberOf(result.replaced);
    if (replaced > 0) ctx.showToast(`Se reemplazaron ${replaced} coincidencia(s).` + skippedNote(result.skipped_pages));
    else ctx.showToast('No se encontraron coincidencias para ese texto.', 'err');
  });
}

export async function addWatermark(ctx: OperationContext, text: string, color: string, opacity: number): Promise<void> {
  if (!ctx.activeTab() || text.trim() === '') return;
  await ctx.runEdit('Aplicando marca de agua…', 'add_watermark', { text, color, opacity }, () =>
    ctx.showToast('Marca de agua aplicada a todas las páginas.'),
  );
}

export async function encryptPdf(ctx: OperationContext, newPassword: string): Promise<void> {
  const tab = ctx.activeTab();
  if (!tab || newPassword === '') return;
  const payload: ActionPayload<'encrypt_pdf'> = tab.password
    ? { user_password: newPassword, current_password: tab.password }
    : { user_password: newPassword };
  await ctx.runEdit(
    'Protegiendo con contraseña…',
    'encrypt_pdf',
    payload,
    () => ctx.showToast('PDF protegido con contraseña AES-256. Recuerda guardar los cambios.'),
    { tabChange: () => ({ password: newPassword }) },
  );
}

export async function decryptPdf(ctx: OperationContext, typedPassword: string): Promise<void> {
  const tab = ctx.activeTab();
  if (!tab || typedPassword === '') return;
  // A wrong password makes the engine fail: runEdit shows its message and the
  // tab keeps its password.
  await ctx.runEdit(
    'Quitando contraseña…',
    'decrypt_pdf',
    { password: typedPassword },
    () => {
      // The revision update has set the password to undefined; drop the key
      // itself so the payloads built from this tab never carry it.
      ctx.updateTab(tab.id, (current) => withoutPassword(current));
      ctx.showToast('Contraseña removida del PDF.');
    },
    { tabChange: () => ({ password: undefined }) },
  );
}

export function ocrBusyText(page: number, total: number): string {
  return `Reconociendo texto… página ${page} de ${total}`;
}

export function ocrMessage(result: Partial<ActionResult<'ocr_pages'>>): string {
  const recognized = numberOf(result.recognized);
  return recognized > 0 ? `Texto reconocido en ${recognized} página(s).` : 'Las páginas ya tenían texto.';
}

/**
 * Text recognition of scanned pages: one edit, with the page being read on
 * the busy overlay and a "Cancelar" that stops the engine (the edit then
 * fails with its message and the document stays as it was).
 */
export async function recognizeText(
  ctx: OperationContext,
  languages: OcrLanguages,
  currentPageOnly: boolean,
): Promise<void> {
  const tab = ctx.activeTab();
  if (!tab) return;
  const total = currentPageOnly ? 1 : Math.max(1, tab.pageCount);
  const cancel = () => {
    ctx.host.cancelEngine?.().catch((error: unknown) => ctx.showToast(errorText(error), 'err'));
  };
  // Events only come while the engine reads this document: the overlay is up then.
  const unsubscribe = ctx.host.subscribeEngineProgress?.((event) => {
    if (event.action !== 'ocr_pages') return;
    ctx.setBusy(ocrBusyText(Math.min(event.done + 1, event.total), event.total), cancel);
  });
  try {
    await ctx.runEdit(
      ocrBusyText(1, total),
      'ocr_pages',
      { languages, pages: currentPageOnly ? [tab.currentPage] : null },
      (result) => ctx.showToast(ocrMessage(result)),
      { onCancel: cancel },
    );
  } finally {
    unsubscribe?.();
  }
}

function withoutPassword(tab: DocumentTab): DocumentTab {
  if (!('password' in tab)) return tab;
  const copy = { ...tab };
  delete (copy as { password?: string }).password;
  return copy;
}

// ---- Files written elsewhere ------------------------------------------------

export async function exportImages(
  ctx: OperationContext,
  format: ExportImageFormat,
  dpi: ExportDpi,
  currentPageOnly: boolean,
): Promise<void> {
  const tab = ctx.activeTab();
  if (!tab) return;
  const folder = await pickOrNothing(ctx, () => ctx.host.pickFolder(), null);
  if (!folder) return;
  const upper = format.toUpperCase();
  await whileHolding(ctx, tab, () =>
    underBusy(ctx, `Exportando páginas a ${upper}…`, async () => {
      const result = await engineOnTab(ctx, tab, 'export_images', {
        output_dir: folder,
        format,
        dpi,
        pages: currentPageOnly ? [tab.currentPage] : null,
        base_name: tab.name,
      });
      ctx.showToast(`Se exportaron ${numberOf(result.count)} imagen(es) ${upper} correctamente.`);
    }),
  );
}

export async function convertToWord(ctx: OperationContext): Promise<void> {
  const tab = ctx.activeTab();
  if (!tab) return;
  const outputPath = await pickOrNothing(ctx, () => ctx.host.pickWordSavePath(proposedName(tab.name, '.docx')), null);
  if (!outputPath) return;
  await whileHolding(ctx, tab, () =>
    underBusy(
      ctx,
      'Convirtiendo PDF a Word (.docx)…',
      async () => {
        const result = await engineOnTab(ctx, tab, 'pdf_to_word', { output_path: outputPath });
        const pages = numberOf(result.pages);
        const size = formatSize(numberOf(result.size_bytes));
        ctx.showToast(
          `Convertido a Word: ${fileNameOf(outputPath)} (${pages} pág., ${size}).` + skippedNote(result.skipped_pages),
        );
      },
      (error) => `Error al convertir a Word: ${errorText(error)}`,
    ),
  );
}

export async function extractText(ctx: OperationContext): Promise<void> {
  const tab = ctx.activeTab();
  if (!tab) return;
  await whileHolding(ctx, tab, () =>
    underBusy(ctx, 'Extrayendo texto…', async () => {
      const result = await engineOnTab(ctx, tab, 'extract_text', {});
      const text = typeof result.text === 'string' && result.text !== '' ? result.text : NO_SELECTABLE_TEXT;
      ctx.showExtractedText(text);
      const note = skippedNote(result.skipped_pages);
      if (note) ctx.showToast(note.trim());
    }),
  );
}

/** Works without an active document too; writes no busy label (a short write). */
export async function saveExtractedText(ctx: OperationContext, text: string): Promise<void> {
  const base = ctx.activeTab()?.name ?? 'documento';
  const path = await pickOrNothing(ctx, () => ctx.host.pickTextSavePath(proposedName(base, '.txt')), null);
  if (!path) return;
  await underBusy(ctx, null, async () => {
    await ctx.host.writeTextFile(path, text);
    ctx.showToast('Texto guardado en .TXT.');
  });
}

/**
 * Asks a native dialog. A dialog that cannot be shown at all reports the
 * host's message and counts as cancelled, so the operation still resolves.
 */
async function pickOrNothing<T>(ctx: OperationContext, pick: () => Promise<T>, cancelled: T): Promise<T> {
  try {
    return await pick();
  } catch (error) {
    ctx.showToast(errorText(error), 'err');
    return cancelled;
  }
}

// ---- Bound set for the workspace --------------------------------------------

export interface Operations {
  mergeFiles(): Promise<void>;
  imagesToPdf(): Promise<void>;
  extractPagesToTab(pages: number[]): Promise<void>;
  insertPdf(): Promise<void>;
  rotateCurrentPage(): Promise<void>;
  numberPages(): Promise<void>;
  deleteCurrentPage(): Promise<void>;
  convertToWord(): Promise<void>;
  extractText(): Promise<void>;
  /** The callbacks of the tool dialog. */
  dialogCallbacks: ToolDialogCallbacks;
}

export function createOperations(ctx: OperationContext): Operations {
  return {
    mergeFiles: () => mergeFiles(ctx),
    imagesToPdf: () => imagesToPdf(ctx),
    extractPagesToTab: (pages) => extractPagesToTab(ctx, pages),
    insertPdf: () => insertPdf(ctx),
    rotateCurrentPage: () => rotateCurrentPage(ctx),
    numberPages: () => numberPages(ctx),
    deleteCurrentPage: () => deleteCurrentPage(ctx),
    convertToWord: () => convertToWord(ctx),
    extractText: () => extractText(ctx),
    dialogCallbacks: {
      onCompress: (level) => compressPdf(ctx, level),
      onReplaceText: (find, replace, currentPageOnly) => replaceText(ctx, find, replace, currentPageOnly),
      onWatermark: (text, color, opacity) => addWatermark(ctx, text, color, opacity),
      onEncrypt: (password) => encryptPdf(ctx, password),
      onDecrypt: (password) => decryptPdf(ctx, password),
      onExportImages: (format, dpi, currentPageOnly) => exportImages(ctx, format, dpi, currentPageOnly),
      onSaveExtractedText: (text) => saveExtractedText(ctx, text),
      onRecognizeText: (languages, currentPageOnly) => recognizeText(ctx, languages, currentPageOnly),
    },
  };
}
