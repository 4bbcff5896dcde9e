// An in-memory stand-in for the host, for tests of the workspace flows: files
// are strings in a map, so snapshots, restores and deletions can be checked
// by content. Used through vi.mock('../protocol/host', …) in the test files.
import type { WorkingCopyInfo } from '../../model/types';
import {
  ENGINE_ACTION_KEYS,
  HOST_COMMAND_KEYS,
  type EngineActionName,
  type LaunchOpening,
  type PrintProgressEvent,
  type PrintResult,
} from '../../protocol/protocol.gen';
import type { PrintRequest } from '../../protocol/host';

export type EnginePayload = Readonly<Record<string, unknown>>;
export type EngineResult = Readonly<Record<string, unknown>>;

/** Like the engine, the fake refuses a request outside the declaration: a contract fault of the caller. */
function contractFault(action: string, payload: EnginePayload): string | null {
  const spec = ENGINE_ACTION_KEYS[action as EngineActionName];
  if (!spec) return `Acción desconocida del motor PDF: ${action}`;
  const unknown = Object.keys(payload).filter((key) => !spec.payload.includes(key));
  if (unknown.length > 0) return `La solicitud al motor PDF lleva un dato desconocido: «${unknown[0]}».`;
  const missing = spec.required.filter((key) => payload[key] === undefined || payload[key] === null);
  if (missing.length > 0) return `Falta el dato «${missing[0]}» en la solicitud al motor PDF.`;
  return null;
}

/** A print request as the host received it, with the working copy's content at that moment. */
export interface PrintCall extends PrintRequest {
  readonly content: string;
}

export type PrintHandler = (request: PrintRequest, host: FakeHost) => PrintResult | Promise<PrintResult>;

export type EngineHandler = (
  action: string,
  payload: EnginePayload,
  host: FakeHost,
) => EngineResult | Promise<EngineResult>;

export class FakeHost {
  files = new Map<string, string>();
  engineCalls: { action: string; payload: EnginePayload }[] = [];
  commands: string[] = [];
  cleaned: string[] = [];
  engine: EngineHandler = () => ({});
  pickedPdfs: string[] = [];
  pickedImages: string[] = [];
  savePath: string | null = null;
  confirmAnswer = true;
  confirmQuestions: string[] = [];
  /** What the native question answers: a button's index, or null for a dialog closed without one. */
  questionAnswer: number | null = 0;
  questions: { message: string; buttons: readonly string[]; title?: string }[] = [];
  /** The roots trusted through the host, by fingerprint. */
  trustedRoots = new Map<string, string>();
  pickedCertificate: string | null = null;
  launchFiles: string[] = [];
  /** What the host prepared of the launch files; by default nothing but their paths. */
  launchOpenings: LaunchOpening[] | null = null;
  failNext = new Map<string, string>();
  printCalls: PrintCall[] = [];
  /** What the print dialog answers; by default the user closes it without printing. */
  print: PrintHandler = () => ({ printed: false, pages: 0 });
  printCancels = 0;
  private printListeners = new Set<(event: PrintProgressEvent) => void>();
  private counter = 0;

  private fresh(prefix: string): string {
    this.counter += 1;
    return `/tmp/zavro-pdf-work/${prefix}_${this.counter}.pdf`;
  }

  private step(command: string): void {
    this.commands.push(command);
    const failure = this.failNext.get(command);
    if (failure !== undefined) {
      this.failNext.delete(command);
      throw new Error(failure);
    }
  }

  private read(path: string, message: string): string {
    const content = this.files.get(path);
    if (content === undefined) throw new Error(message);
    return content;
  }

  async createWorkingCopy(sourcePath: string): Promise<WorkingCopyInfo> {
    this.step('create_working_copy');
    const content = this.read(sourcePath, `El archivo no existe: ${sourcePath}`);
    const work = this.fresh('doc');
    this.files.set(work, content);
    const name = sourcePath.split('/').pop() ?? '';
    return { work_path: work, original_path: sourcePath, name, size_bytes: content.length };
  }

  async getFileSize(path: string): Promise<number> {
    this.step('get_file_size');
    return this.read(path, 'No se pudo leer tamaño: no existe (os error 2)').length;
  }

  async snapshotWorkingCopy(workPath: string): Promise<string> {
    this.step('snapshot_working_copy');
    const content = this.read(workPath, 'Error creando respaldo undo: no existe (os error 2)');
    const snap = this.fresh('snap');
    this.files.set(snap, content);
    return snap;
  }

  async restoreSnapshot(snapshotPath: string, workPath: string): Promise<number> {
    this.step('restore_snapshot');
    const content = this.read(snapshotPath, 'Error restaurando versión anterior: no existe (os error 2)');
    this.files.set(workPath, content);
    return content.length;
  }

  async saveWorkingCopy(workPath: string, destPath: string): Promise<number> {
    this.step('save_working_copy');
    const content = this.read(workPath, 'No existe el archivo de trabajo para guardar.');
    this.files.set(destPath, content);
    return content.length;
  }

  async cleanupTempFiles(paths: readonly string[]): Promise<void> {
    this.step('cleanup_temp_files');
    for (const path of paths) {
      this.cleaned.push(path);
      this.files.delete(path);
    }
  }

  async callEngine(action: string, payload: EnginePayload): Promise<EngineResult> {
    this.step(`engine:${action}`);
    this.engineCalls.push({ action, payload });
    const fault = contractFault(action, payload);
    if (fault) throw Object.assign(new Error(fault), { code: 'invalid_request' });
    return this.engine(action, payload, this);
  }

  async printDocument(request: PrintRequest): Promise<PrintResult> {
    this.step('print_document');
    const declared: readonly string[] = HOST_COMMAND_KEYS.print_document;
    const unknown = Object.keys(request).filter((key) => !declared.includes(key));
    if (unknown.length > 0 || !Number.isInteger(request.currentPage) || request.currentPage < 1)
      throw Object.assign(new Error(`print_document: ${JSON.stringify(request)}`), { code: 'invalid_request' });
    const content = this.read(request.workPath, 'No se encontró el documento que se quería imprimir.');
    this.printCalls.push({ ...request, content });
    return this.print(request, this);
  }

  async cancelPrint(): Promise<boolean> {
    this.printCancels += 1;
    return true;
  }

  subscribePrintProgress(handler: (event: PrintProgressEvent) => void): () => void {
    this.printListeners.add(handler);
    return () => this.printListeners.delete(handler);
  }

  /** The host's progress event for the job being drawn. */
  reportPrintProgress(done: number, total: number): void {
    this.printListeners.forEach((listener) => listener({ done, total }));
  }

  get printListening(): boolean {
    return this.printListeners.size > 0;
  }

  async readPdfBytes(path: string): Promise<Uint8Array> {
    this.step('read_pdf_base64');
    return new TextEncoder().encode(this.read(path, 'No se pudo leer el PDF: no existe (os error 2)'));
  }

  async getLaunchOpenings(): Promise<LaunchOpening[]> {
    this.step('get_launch_openings');
    return this.launchOpenings ?? this.launchFiles.map((path) => ({ path }));
  }

  async showMainWindow(): Promise<void> {
    this.step('show_main_window');
  }

  async pickPdfFiles(): Promise<string[]> {
    return this.pickedPdfs;
  }

  async pickImageFiles(): Promise<string[]> {
    return this.pickedImages;
  }

  async pickPdfSavePath(proposed: string): Promise<string | null> {
    this.commands.push(`dialog_save:${proposed}`);
    return this.savePath;
  }

  askConfirm(question: string): boolean {
    this.confirmQuestions.push(question);
    return this.confirmAnswer;
  }

  async askQuestion(message: string, buttons: readonly string[], title?: string): Promise<number | null> {
    this.commands.push('dialog_message');
    this.questions.push({ message, buttons, title });
    return this.questionAnswer;
  }

  async trustRootCertificate(pem: string): Promise<string> {
    this.step('trust_root_certificate');
    const fingerprint = `huella-${this.trustedRoots.size + 1}`;
    this.trustedRoots.set(fingerprint, pem);
    return fingerprint;
  }

  async untrustRootCertificate(fingerprint: string): Promise<void> {
    this.step('untrust_root_certificate');
    this.trustedRoots.delete(fingerprint);
  }

  async pickCertificateFile(): Promise<string | null> {
    this.commands.push('dialog_open');
    return this.pickedCertificate;
  }

  /** Every path that holds a snapshot file right now. */
  snapshotFiles(): string[] {
    return [...this.files.keys()].filter((p) => p.includes('/snap_'));
  }
}

/** Module shape for vi.mock of '../protocol/host'. */
export function hostModuleOf(get: () => FakeHost, actual: Record<string, unknown>) {
  const h = () => get();
  return {
    ...actual,
    createWorkingCopy: (p: string) => h().createWorkingCopy(p),
    getFileSize: (p: string) => h().getFileSize(p),
    snapshotWorkingCopy: (p: string) => h().snapshotWorkingCopy(p),
    restoreSnapshot: (s: string, w: string) => h().restoreSnapshot(s, w),
    saveWorkingCopy: (w: string, d: string) => h().saveWorkingCopy(w, d),
    cleanupTempFiles: (paths: string[]) => h().cleanupTempFiles(paths),
    discardTempFiles: (paths: string[]) => {
      if (paths.length > 0)
        h()
          .cleanupTempFiles(paths)
          .catch(() => undefined);
    },
    callEngine: (a: string, p: EnginePayload) => h().callEngine(a, p),
    readPdfBytes: (p: string) => h().readPdfBytes(p),
    getLaunchOpenings: () => h().getLaunchOpenings(),
    showMainWindow: () => h().showMainWindow(),
    pickPdfFiles: () => h().pickPdfFiles(),
    pickImageFiles: () => h().pickImageFiles(),
    pickPdfSavePath: (n: string) => h().pickPdfSavePath(n),
    askConfirm: (q: string) => h().askConfirm(q),
    askQuestion: (m: string, b: readonly string[], t?: string) => h().askQuestion(m, b, t),
    trustRootCertificate: (pem: string) => h().trustRootCertificate(pem),
    untrustRootCertificate: (fingerprint: string) => h().untrustRootCertificate(fingerprint),
    pickCertificateFile: () => h().pickCertificateFile(),
    printDocument: (r: PrintRequest) => h().printDocument(r),
    cancelPrint: () => h().cancelPrint(),
    subscribePrintProgress: (handler: (event: PrintProgressEvent) => void) => h().subscribePrintProgress(handler),
  };
}
