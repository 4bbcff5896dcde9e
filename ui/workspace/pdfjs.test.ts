import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// PDF.js stand-in: every load resolves to a document; destroying the task is recorded.
const loads: Array<{ password: string | undefined; destroyed: boolean }> = [];
vi.mock('pdfjs-dist', () => ({
  GlobalWorkerOptions: {},
  PDFWorker: class {},
  PDFDataRangeTransport: class {},
  getDocument: (options: { password?: string }) => {
    const record = { password: options.password, destroyed: false };
    loads.push(record);
    const doc = { getPage: () => Promise.resolve({}), destroy: () => Promise.resolve() };
    return {
      promise: Promise.resolve(doc),
      destroy: () => {
        record.destroyed = true;
        return Promise.resolve();
      },
    };
  },
}));
vi.mock('pdfjs-dist/build/pdf.worker.min.mjs?url', () => ({ default: 'worker.mjs' }));

/** The app's scheme answering every request with the whole (short) file. */
class WholeFileRequest {
  status = 200;
  response = new Uint8Array([37, 80, 68, 70]).buffer;
  onload: (() => void) | null = null;
  open() {}
  setRequestHeader() {}
  getResponseHeader(name: string) {
    return name === 'ETag' ? '"1"' : null;
  }
  send() {
    queueMicrotask(() => this.onload?.());
  }
  abort() {}
}

const { EARLY_LOAD_KEEP_MS, dropEarlyLoad, openPdfDocument, startEarlyLoad } = await import('./pdfjs');
const URL_1 = 'zavro://app/__document/%2Ftmp%2Fa.pdf?rev=1';

beforeEach(() => {
  loads.length = 0;
  vi.stubGlobal('XMLHttpRequest', WholeFileRequest);
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const settle = async () => {
  await vi.advanceTimersByTimeAsync(1);
};

describe('loading a new working copy ahead of its tab', () => {
  it("hands the early load to the tab's first load, once", async () => {
    startEarlyLoad(URL_1);
    await settle();
    const first = openPdfDocument({ url: URL_1 }, undefined);
    await first.promise;
    expect(loads).toHaveLength(1);
    // A later load of the same address (a reload) reads it anew.
    await openPdfDocument({ url: URL_1 }, undefined).promise;
    expect(loads).toHaveLength(2);
  });

  it('is not used by a load with a password', async () => {
    startEarlyLoad(URL_1);
    await settle();
    await openPdfDocument({ url: URL_1 }, 'secreto').promise;
    expect(loads.map((l) => l.password)).toEqual([undefined, 'secreto']);
    dropEarlyLoad(URL_1);
    expect(loads[0].destroyed).toBe(true);
  });

  it('is given up when no tab takes it over in time', async () => {
    startEarlyLoad(URL_1);
    await settle();
    await vi.advanceTimersByTimeAsync(EARLY_LOAD_KEEP_MS);
    expect(loads[0].destroyed).toBe(true);
    await openPdfDocument({ url: URL_1 }, undefined).promise;
    expect(loads).toHaveLength(2);
  });
});
