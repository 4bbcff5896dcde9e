// PDF.js set-up: its worker and the character maps and standard fonts that
// real-world PDFs (CJK text, non-embedded fonts) need, all served from the
// app's own files; and reading a working copy from the app's scheme by parts.
import * as pdfjsLib from 'pdfjs-dist';
import workerUrl from 'pdfjs-dist/build/pdf.worker.min.mjs?url';
import { drawFontsWithoutOutlinesAsText, GLYPHS_AS_PATHS } from './glyphDrawing';
import type { PdfLoad, PdfOpener } from './pdfLoader';

pdfjsLib.GlobalWorkerOptions.workerSrc = workerUrl;

// Absolute URLs: the page is served from a custom scheme, where PDF.js reads
// these folders with XMLHttpRequest relative to nothing in particular.
function assetFolder(folder: string): string {
  return new URL(`./${folder}/`, document.baseURI).href;
}

const COMMON_OPTIONS = {
  isEvalSupported: false,
  ...GLYPHS_AS_PATHS,
  cMapUrl: assetFolder('cmaps'),
  cMapPacked: true,
  standardFontDataUrl: assetFolder('standard_fonts'),
} as const;

let sharedWorker: pdfjsLib.PDFWorker | null = null;

/**
 * The one PDF.js worker every document is read in. Left to itself PDF.js
 * starts a worker for each document and ends it with the document, so every
 * reload after an edit loaded and compiled the worker's script again.
 */
function pdfWorker(): pdfjsLib.PDFWorker {
  if (!sharedWorker || sharedWorker.destroyed) sharedWorker = new pdfjsLib.PDFWorker();
  return sharedWorker;
}

/** Starts the worker ahead of the first document, while its file is still being prepared. */
export function warmUpPdfWorker(): void {
  if (typeof Worker === 'undefined') return; // no workers here: PDF.js would fake one at load time
  try {
    pdfWorker();
  } catch {
    // The load itself will report what is wrong.
  }
}

function documentOptions() {
  return { ...COMMON_OPTIONS, worker: typeof Worker === 'undefined' ? undefined : pdfWorker() };
}

/**
 * How a working copy is read from the app's scheme. The first request asks
 * for one piece, whose answer also tells the file's size. A file up to
 * WHOLE_FILE_LIMIT is then read whole with at most one more request: PDF.js
 * would ask for most of it anyway, one turn at a time. A longer one is read
 * by PDF.js in pieces of RANGE_CHUNK_SIZE, only those the shown pages need.
 * Pieces are larger than PDF.js's 64 KiB because each request to the local
 * scheme costs more in turns than in bytes.
 */
export const RANGE_CHUNK_SIZE = 1 << 18;
export const WHOLE_FILE_LIMIT = 1 << 22;

/** One answered range: its bytes, where they start, the file's size and version. */
export interface RangeReply {
  begin: number;
  bytes: Uint8Array;
  total: number;
  version: string | null;
}

/**
 * Asks for bytes [begin, end) of `url`. `version` (the first answer's ETag)
 * makes the host refuse the request once the file has been replaced, so
 * pieces of two versions never make one document. A host that ignores the
 * range answers with the whole file, which is used as it is.
 */
export function requestRange(
  url: string,
  begin: number,
  end: number,
  version: string | null,
): { promise: Promise<RangeReply>; abort(): void } {
  // XMLHttpRequest: fetch() does not read custom schemes in every engine.
  const xhr = new XMLHttpRequest();
  const promise = new Promise<RangeReply>((resolve, reject) => {
    xhr.open('GET', url);
    xhr.responseType = 'arraybuffer';
    xhr.setRequestHeader('Range', `bytes=${begin}-${end - 1}`);
    if (version) xhr.setRequestHeader('If-Match', version);
    xhr.onload = () => {
      const bytes = new Uint8Array(xhr.response as ArrayBuffer);
      const etag = xhr.getResponseHeader('ETag');
      if (xhr.status === 200) {
        resolve({ begin: 0, bytes, total: bytes.byteLength, version: etag });
        return;
      }
      const range = /^bytes (\d+)-(\d+)\/(\d+)$/.exec(xhr.getResponseHeader('Content-Range') ?? '');
      if (xhr.status !== 206 || !range || Number(range[2]) - Number(range[1]) + 1 !== bytes.byteLength) {
        reject(new Error(`Respuesta inesperada (${xhr.status}) al leer ${url}`));
        return;
      }
      resolve({ begin: Number(range[1]), bytes, total: Number(range[3]), version: etag });
    };
    xhr.onerror = () => reject(new Error(`No se pudo leer ${url}`));
    xhr.onabort = () => reject(new Error('Lectura cancelada'));
    xhr.send();
  });
  return { promise, abort: () => xhr.abort() };
}

/** Bytes [begin, end) out of a reply that may hold more. */
function sliceOf(reply: RangeReply, begin: number, end: number): Uint8Array {
  const from = begin - reply.begin;
  return from === 0 && reply.bytes.byteLength === end - begin
    ? reply.bytes
    : reply.bytes.slice(from, end - reply.begin);
}

/**
 * Hands PDF.js the pieces it asks for. PDF.js's own network reader sends
 * "Range" only for http(s) addresses, so for the app's scheme it would read
 * the whole file; this transport asks the scheme for each piece instead.
 * PDF.js has no way to hear that a piece failed: `fail` ends the load.
 */
class SchemeRangeTransport extends pdfjsLib.PDFDataRangeTransport {
  private readonly requests = new Set<() => void>();
  private aborted = false;

  private readonly version: string | null;

  constructor(
    first: RangeReply,
    private readonly url: string,
    private readonly fail: (error: unknown) => void,
  ) {
    super(first.total, first.bytes);
    this.version = first.version;
  }

  override requestDataRange(begin: number, end: number): void {
    const request = requestRange(this.url, begin, end, this.version);
    this.requests.add(request.abort);
    request.promise.then(
      (reply) => {
        this.requests.delete(request.abort);
        if (this.aborted) return;
        if (reply.begin > begin || reply.begin + reply.bytes.byteLength < end) {
          this.fail(new Error(`Respuesta incompleta al leer ${this.url}`));
          return;
        }
        try {
          this.onDataRange(begin, sliceOf(reply, begin, end));
        } catch {
          // PDF.js dropped its reader for this piece meanwhile (a cancelled page).
        }
      },
      (error: unknown) => {
        this.requests.delete(request.abort);
        if (!this.aborted) this.fail(error);
      },
    );
  }

  override abort(): void {
    this.aborted = true;
    for (const abort of this.requests) abort();
    this.requests.clear();
  }
}

/**
 * A document counts as loaded once its first page can be read: PDF.js opens
 * some damaged files (a page tree that loops, for one) whose pages it then
 * cannot fetch, which would leave an empty pane and no word about why.
 */
async function withReadableFirstPage(loading: Promise<pdfjsLib.PDFDocumentProxy>) {
  const doc = await loading;
  drawFontsWithoutOutlinesAsText(doc);
  try {
    await doc.getPage(1);
  } catch (error) {
    doc.destroy().catch(() => undefined);
    throw error;
  }
  return doc;
}

function fromBytes(bytes: Uint8Array, password: string | undefined): PdfLoad {
  const task = pdfjsLib.getDocument({ data: bytes, password, ...documentOptions() });
  return {
    promise: withReadableFirstPage(task.promise),
    cancel: () => {
      task.destroy().catch(() => undefined);
    },
  };
}

/** Reads a working copy from the app's scheme: whole if short, else by ranges. */
function fromUrl(url: string, password: string | undefined): PdfLoad {
  let cancelled = false;
  let request = requestRange(url, 0, RANGE_CHUNK_SIZE, null);
  let task: pdfjsLib.PDFDocumentLoadingTask | null = null;
  const cancel = () => {
    cancelled = true;
    request.abort();
    task?.destroy().catch(() => undefined);
  };
  const promise = request.promise.then(async (reply) => {
    if (cancelled) throw new Error('Lectura cancelada');
    if (reply.begin !== 0) throw new Error(`Respuesta inesperada al leer ${url}`);
    if (reply.bytes.byteLength < reply.total && reply.total <= WHOLE_FILE_LIMIT) {
      request = requestRange(url, reply.bytes.byteLength, reply.total, reply.version);
      const rest = await request.promise;
      if (cancelled) throw new Error('Lectura cancelada');
      if (rest.begin !== reply.bytes.byteLength || rest.begin + rest.bytes.byteLength !== reply.total) {
        throw new Error(`Respuesta incompleta al leer ${url}`);
      }
      const whole = new Uint8Array(reply.total);
      whole.set(reply.bytes);
      whole.set(rest.bytes, rest.begin);
      reply = { ...reply, bytes: whole };
    }
    if (reply.bytes.byteLength >= reply.total) {
      task = pdfjsLib.getDocument({ data: reply.bytes, password, ...documentOptions() });
      return withReadableFirstPage(task.promise);
    }
    let fail: (error: unknown) => void = () => undefined;
    const failed = new Promise<never>((_resolve, reject) => (fail = reject));
    // A piece failing after the load has ended stays unanswered: the page
    // waits for the reload that a replaced working copy always brings.
    failed.catch(() => undefined);
    const transport = new SchemeRangeTransport(reply, url, (error) => fail(error));
    task = pdfjsLib.getDocument({
      range: transport,
      password,
      rangeChunkSize: RANGE_CHUNK_SIZE,
      // Only the pieces a shown page needs; never the rest in the background.
      disableAutoFetch: true,
      disableStream: true,
      ...documentOptions(),
    });
    const loading = withReadableFirstPage(task.promise);
    try {
      return await Promise.race([loading, failed]);
    } catch (error) {
      cancel();
      loading.then((doc) => doc.destroy()).catch(() => undefined);
      throw error;
    }
  });
  return { promise, cancel };
}

/**
 * Loads started while a new tab was still being made, by address. Opening a
 * file asks the engine about it (pages, a password) before the tab exists;
 * reading the working copy into PDF.js meanwhile takes that time off the way
 * to the first page. The tab's first load takes its early load over.
 */
const earlyLoads = new Map<string, PdfLoad>();

/** How long an early load waits to be taken over before it is given up. */
export const EARLY_LOAD_KEEP_MS = 10_000;

/** Starts reading a fresh working copy, without a password, ahead of its tab's first load. */
export function startEarlyLoad(url: string): void {
  if (earlyLoads.has(url)) return;
  const load = fromUrl(url, undefined);
  earlyLoads.set(url, load);
  // A protected or unreadable file: the tab's own load tries again and says why.
  load.promise.catch(() => {
    if (earlyLoads.get(url) === load) earlyLoads.delete(url);
  });
  setTimeout(() => dropEarlyLoad(url, load), EARLY_LOAD_KEEP_MS);
}

/** Gives up an early load that no tab will take over (the opening failed). */
export function dropEarlyLoad(url: string, load: PdfLoad | undefined = earlyLoads.get(url)): void {
  if (!load || earlyLoads.get(url) !== load) return;
  earlyLoads.delete(url);
  load.cancel();
}

function takeEarlyLoad(url: string): PdfLoad | undefined {
  const load = earlyLoads.get(url);
  earlyLoads.delete(url);
  return load;
}

/** Starts loading a document; never evaluates font programs as code. */
export const openPdfDocument: PdfOpener = (source, password): PdfLoad => {
  if (ArrayBuffer.isView(source)) return fromBytes(source, password);
  return (password === undefined ? takeEarlyLoad(source.url) : undefined) ?? fromUrl(source.url, password);
};
