// The one module that talks to the host. Every command of the bridge has a
// typed wrapper here, built on the declaration in protocol.gen.ts; failures
// reject with an Error whose message is the host's Spanish text, unchanged,
// and whose `code` is the stable word to branch on.
import type {
  DragDropEvent,
  EngineActionName,
  EngineProgressEvent,
  ErrorCode,
  FileFilter,
  HostCommandName,
  HostCommands,
  LaunchOpening,
  PrintProgressEvent,
  PrintResult,
  WorkingCopyInfo,
} from './protocol.gen';
import { ERROR_CODES } from './protocol.gen';

interface ZavroBridge {
  postMessage(message: { cmd: string; args: Readonly<Record<string, unknown>> }): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { zavro?: ZavroBridge } };
    /** Asked by the host when the user closes the window; see answerWindowClose. */
    zavroCloseQuestion?: () => string;
    /** Set by the host before any script of the page runs when documents of the command line are coming. */
    zavroLaunchDocuments?: boolean;
  }
}

export const DRAG_DROP_EVENT = 'zavro-drag-drop';
export const ENGINE_PROGRESS_EVENT = 'zavro-engine-progress';
export const PRINT_PROGRESS_EVENT = 'zavro-print-progress';
const BRIDGE_MISSING = 'No hay conexión con la aplicación.';

/** A failure with its stable code; the message is the Spanish text shown to the user. */
export class BridgeError extends Error {
  constructor(
    message: string,
    readonly code: ErrorCode,
  ) {
    super(message);
    this.name = 'BridgeError';
  }
}

/** The text of any failure: an Error's message, a string as is. */
export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'string') return error;
  if (error && typeof error === 'object' && 'message' in error) return String((error as { message: unknown }).message);
  return String(error);
}

/** The code a failure carries, or null when it carries none (a fault of the interface itself). */
export function errorCode(error: unknown): ErrorCode | null {
  const code = error && typeof error === 'object' ? (error as { code?: unknown }).code : undefined;
  return typeof code === 'string' && (ERROR_CODES as readonly string[]).includes(code) ? (code as ErrorCode) : null;
}

/** Sends one command with its declared arguments and returns its result. */
export async function invoke<C extends HostCommandName>(
  cmd: C,
  args: HostCommands[C]['args'],
): Promise<HostCommands[C]['result']> {
  const bridge = typeof window !== 'undefined' ? window.webkit?.messageHandlers?.zavro : undefined;
  if (!bridge) throw new BridgeError(BRIDGE_MISSING, 'internal');
  try {
    return (await bridge.postMessage({ cmd, args })) as HostCommands[C]['result'];
  } catch (error) {
    // Keep the host's text as the message and its code, whatever shape the rejection has.
    if (error instanceof Error) throw error;
    throw new BridgeError(errorText(error), errorCode(error) ?? 'internal');
  }
}

function asBytes(value: unknown): number {
  const n = Number(value);
  return Number.isFinite(n) ? n : 0;
}

// ---- The commands -----------------------------------------------------------

export async function showMainWindow(): Promise<void> {
  await invoke('show_main_window', {});
}

/** Whether the host said, before the page's script ran, that documents of the command line are coming. */
export function launchDocumentsExpected(): boolean {
  return typeof window !== 'undefined' && window.zavroLaunchDocuments === true;
}

function isLaunchOpening(value: unknown): value is LaunchOpening {
  return !!value && typeof value === 'object' && typeof (value as { path?: unknown }).path === 'string';
}

/**
 * The files of the command line (and those handed over before the page
 * asked), each with what the host prepared of its opening: the working copy,
 * the engine's `info` of it and its first page drawn, as far as each was made.
 */
export async function getLaunchOpenings(): Promise<LaunchOpening[]> {
  const openings: unknown = await invoke('get_launch_openings', {});
  return Array.isArray(openings) ? openings.filter(isLaunchOpening) : [];
}

export function createWorkingCopy(sourcePath: string): Promise<WorkingCopyInfo> {
  return invoke('create_working_copy', { sourcePath });
}

export function getNewTempPdfPath(prefix?: string): Promise<string> {
  return invoke('get_new_temp_pdf_path', prefix === undefined ? {} : { prefix });
}

export function readPdfBase64(path: string): Promise<string> {
  return invoke('read_pdf_base64', { path });
}

export async function getFileSize(path: string): Promise<number> {
  return asBytes(await invoke('get_file_size', { path }));
}

export async function saveWorkingCopy(workPath: string, destPath: string): Promise<number> {
  return asBytes(await invoke('save_working_copy', { workPath, destPath }));
}

export function snapshotWorkingCopy(workPath: string): Promise<string> {
  return invoke('snapshot_working_copy', { workPath });
}

export async function restoreSnapshot(snapshotPath: string, workPath: string): Promise<number> {
  return asBytes(await invoke('restore_snapshot', { snapshotPath, workPath }));
}

/** Deletes temporary files; never sends an empty list. */
export async function cleanupTempFiles(paths: readonly string[]): Promise<void> {
  if (paths.length === 0) return;
  await invoke('cleanup_temp_files', { paths: [...paths] });
}

/**
 * Deletes temporary files in the background: nothing waits for it and its
 * outcome is ignored (a leftover file is harmless, a crash is not).
 */
export function discardTempFiles(paths: readonly string[]): void {
  cleanupTempFiles(paths).catch(() => undefined);
}

export async function writeTextFile(path: string, content: string): Promise<void> {
  await invoke('write_text_file', { path, content });
}

/**
 * Runs one engine action as it is; the typed calls of ./engine.ts build the
 * payload and read the result.
 */
export function callEngine(action: EngineActionName, payload: Readonly<Record<string, unknown>>): Promise<unknown> {
  return invoke('run_pdf_engine', { action, payload });
}

// ---- Bytes ----------------------------------------------------------------

/** Decodes standard Base64 (with padding) into bytes. */
export function decodeBase64(text: string): Uint8Array {
  const native = (Uint8Array as unknown as { fromBase64?: (s: string) => Uint8Array }).fromBase64;
  if (native) return native(text);
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export async function readPdfBytes(path: string): Promise<Uint8Array> {
  return decodeBase64(await readPdfBase64(path));
}

// ---- Native dialogs -------------------------------------------------------

const PDF_OPEN_FILTER: FileFilter = { name: 'Documentos PDF', extensions: ['pdf'] };
const IMAGE_FILTER: FileFilter = { name: 'Imágenes', extensions: ['png', 'jpg', 'jpeg', 'webp', 'bmp'] };
const PDF_SAVE_FILTER: FileFilter = { name: 'Documento PDF', extensions: ['pdf'] };
const TEXT_SAVE_FILTER: FileFilter = { name: 'Archivo de texto', extensions: ['txt'] };
const WORD_SAVE_FILTER: FileFilter = { name: 'Documento de Word (.docx)', extensions: ['docx'] };
const CERTIFICATE_FILTER: FileFilter = { name: 'Certificado digital', extensions: ['p12', 'pfx'] };

interface OpenOptions {
  multiple?: boolean;
  directory?: boolean;
  filters?: readonly FileFilter[];
  title?: string;
}

interface SaveOptions {
  defaultPath?: string;
  filters?: readonly FileFilter[];
  title?: string;
}

function asPathList(result: unknown): string[] {
  if (typeof result === 'string') return result ? [result] : [];
  if (Array.isArray(result)) return result.filter((p): p is string => typeof p === 'string' && p !== '');
  return [];
}

function asPath(result: unknown): string | null {
  if (typeof result === 'string' && result !== '') return result;
  if (Array.isArray(result) && typeof result[0] === 'string' && result[0] !== '') return result[0];
  return null;
}

export async function openDialog(options: OpenOptions): Promise<string[]> {
  return asPathList(await invoke('dialog_open', { ...options }));
}

export async function saveDialog(options: SaveOptions): Promise<string | null> {
  return asPath(await invoke('dialog_save', { ...options }));
}

export async function messageDialog(
  message: string,
  title?: string,
  kind?: 'info' | 'warning' | 'error',
): Promise<void> {
  await invoke('dialog_message', kind === undefined ? { message, title } : { message, title, kind });
}

/**
 * A native question with the given buttons (the first one is the safe answer
 * and has the focus); the index of the button chosen, null when the dialog
 * was closed without one.
 */
export async function askQuestion(message: string, buttons: readonly string[], title?: string): Promise<number | null> {
  const answer = await invoke('dialog_message', { message, title, kind: 'info', buttons: [...buttons] });
  return typeof answer === 'number' && Number.isInteger(answer) && answer >= 0 && answer < buttons.length
    ? answer
    : null;
}

/** Opens a web or mail address with the desktop's own program (the host refuses any other kind). */
export async function openExternalLink(url: string): Promise<void> {
  await invoke('open_external_link', { url });
}

/** Several PDFs (or one); empty when cancelled. */
export function pickPdfFiles(multiple: boolean): Promise<string[]> {
  return openDialog({ multiple, filters: [PDF_OPEN_FILTER] });
}

export function pickImageFiles(): Promise<string[]> {
  return openDialog({ multiple: true, filters: [IMAGE_FILTER] });
}

export function pickPdfSavePath(proposedName: string): Promise<string | null> {
  return saveDialog({ defaultPath: proposedName, filters: [PDF_SAVE_FILTER] });
}

export function pickTextSavePath(proposedName: string): Promise<string | null> {
  return saveDialog({ defaultPath: proposedName, filters: [TEXT_SAVE_FILTER] });
}

export function pickWordSavePath(proposedName: string): Promise<string | null> {
  return saveDialog({ defaultPath: proposedName, filters: [WORD_SAVE_FILTER] });
}

/** A certificate file with its private key (PKCS #12); null when cancelled. */
export async function pickCertificateFile(): Promise<string | null> {
  return asPath(
    await invoke('dialog_open', {
      multiple: false,
      filters: [CERTIFICATE_FILTER],
      title: 'Elegir certificado digital',
    }),
  );
}

export async function pickFolder(): Promise<string | null> {
  return asPath(await invoke('dialog_open', { directory: true, multiple: false }));
}

/** The web view's standard confirm dialog (OK / Cancel). */
export function askConfirm(message: string): boolean {
  return window.confirm(message);
}

// ---- Trusted roots of signatures ---------------------------------------------

/**
 * Adds a root certificate (PEM) to those the user chose to trust, kept by the
 * host in the user's configuration folder; resolves its fingerprint.
 */
export async function trustRootCertificate(pem: string): Promise<string> {
  return String(await invoke('trust_root_certificate', { pem }));
}

/** Removes a root the user had chosen to trust, by its fingerprint. */
export async function untrustRootCertificate(fingerprint: string): Promise<void> {
  await invoke('untrust_root_certificate', { fingerprint });
}

// ---- Drag and drop --------------------------------------------------------

/** Subscribes to the host's drag-and-drop events; returns the unsubscribe. */
export function subscribeDragDrop(handler: (event: DragDropEvent) => void): () => void {
  const listener = (event: Event) => {
    const detail = (event as CustomEvent<DragDropEvent>).detail;
    if (!detail || typeof detail !== 'object') return;
    handler({
      type: detail.type,
      paths: Array.isArray(detail.paths) ? detail.paths.filter((p) => typeof p === 'string') : [],
      position: detail.position ?? { x: 0, y: 0 },
    });
  };
  window.addEventListener(DRAG_DROP_EVENT, listener);
  return () => window.removeEventListener(DRAG_DROP_EVENT, listener);
}

/**
 * Lets the host ask, when the user closes the window, what closing would lose:
 * the question to put to the user, or "" to close at once. The host asks
 * through this function rather than the page's beforeunload, which the web
 * view skips when the page is slow to answer.
 */
export function answerWindowClose(question: () => string | null): () => void {
  const ask = () => question() ?? '';
  window.zavroCloseQuestion = ask;
  return () => {
    if (window.zavroCloseQuestion === ask) delete window.zavroCloseQuestion;
  };
}

// ---- The running engine -------------------------------------------------------

/**
 * Stops the engine request running now; it then fails with the code
 * `cancelled` and its document is as it was. Handled at once, not queued
 * behind the running request. Resolves true when one was running.
 */
export async function cancelEngine(): Promise<boolean> {
  return (await invoke('cancel_engine', {})) === true;
}

/** Subscribes to the progress the running engine request reports; returns the unsubscribe. */
export function subscribeEngineProgress(handler: (event: EngineProgressEvent) => void): () => void {
  const listener = (event: Event) => {
    const detail = (event as CustomEvent<EngineProgressEvent>).detail;
    if (!detail || typeof detail !== 'object') return;
    const done = Number(detail.done);
    const total = Number(detail.total);
    if (!Number.isInteger(done) || !Number.isInteger(total) || total <= 0) return;
    handler({ action: String(detail.action), done, total });
  };
  window.addEventListener(ENGINE_PROGRESS_EVENT, listener);
  return () => window.removeEventListener(ENGINE_PROGRESS_EVENT, listener);
}

// ---- Printing -------------------------------------------------------------------

export interface PrintRequest {
  /** The tab's working copy: what is printed is the document as it is now, unsaved changes included. */
  readonly workPath: string;
  /** The job's name in the printer's queue. */
  readonly displayName: string;
  readonly password?: string;
  /** 1-based; the dialog's "Página actual". */
  readonly currentPage: number;
}

/**
 * Opens the system's print dialog "Imprimir" for a working copy and prints
 * what the user chooses. Resolves {printed: false} when the user closes the
 * dialog without printing; rejects with the failure (code `cancelled` when
 * the job was stopped while being drawn).
 */
export async function printDocument(request: PrintRequest): Promise<PrintResult> {
  const { workPath, displayName, password, currentPage } = request;
  const result = await invoke('print_document', { workPath, displayName, password: password ?? '', currentPage });
  return { printed: result?.printed === true, pages: Number(result?.pages) || 0 };
}

/** Stops the print job being drawn; resolves true when one was. */
export async function cancelPrint(): Promise<boolean> {
  return (await invoke('cancel_print', {})) === true;
}

/** Subscribes to the pages drawn of the running print job; returns the unsubscribe. */
export function subscribePrintProgress(handler: (event: PrintProgressEvent) => void): () => void {
  const listener = (event: Event) => {
    const detail = (event as CustomEvent<PrintProgressEvent>).detail;
    if (!detail || typeof detail !== 'object') return;
    const done = Number(detail.done);
    const total = Number(detail.total);
    if (!Number.isInteger(done) || !Number.isInteger(total) || total <= 0 || done < 0) return;
    handler({ done: Math.min(done, total), total });
  };
  window.addEventListener(PRINT_PROGRESS_EVENT, listener);
  return () => window.removeEventListener(PRINT_PROGRESS_EVENT, listener);
}
