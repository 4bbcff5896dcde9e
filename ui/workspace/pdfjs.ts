// PDF.js set-up: its worker and the character maps and standard fonts that
// real-world PDFs (CJK text, non-embedded fonts) need, all served from the
// app's own files.
import * as pdfjsLib from 'pdfjs-dist';
import workerUrl from 'pdfjs-dist/build/pdf.worker.min.mjs?url';
import type { PdfLoad, PdfOpener } from './pdfLoader';

pdfjsLib.GlobalWorkerOptions.workerSrc = workerUrl;

// Absolute URLs: the page is served from a custom scheme, where PDF.js reads
// these folders with XMLHttpRequest relative to nothing in particular.
function assetFolder(folder: string): string {
  return new URL(`./${folder}/`, document.baseURI).href;
}

/**
 * A document counts as loaded once its first page can be read: PDF.js opens
 * some damaged files (a page tree that loops, for one) whose pages it then
 * cannot fetch, which would leave an empty pane and no word about why.
 */
async function withReadableFirstPage(loading: Promise<pdfjsLib.PDFDocumentProxy>) {
  const doc = await loading;
  try {
    await doc.getPage(1);
  } catch (error) {
    doc.destroy().catch(() => undefined);
    throw error;
  }
  return doc;
}

/** Starts loading a document from bytes; never evaluates font programs as code. */
export const openPdfDocument: PdfOpener = (bytes, password): PdfLoad => {
  const task = pdfjsLib.getDocument({
    data: bytes,
    password,
    isEvalSupported: false,
    cMapUrl: assetFolder('cmaps'),
    cMapPacked: true,
    standardFontDataUrl: assetFolder('standard_fonts'),
  });
  return {
    promise: withReadableFirstPage(task.promise),
    cancel: () => {
      task.destroy().catch(() => undefined);
    },
  };
};
