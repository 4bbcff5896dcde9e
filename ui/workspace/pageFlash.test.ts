import { describe, expect, it } from 'vitest';
import type { DocumentTab, PDFDocumentProxy, WorkspaceState } from '../model/types';
import { createPageFlash, flashOf, landingTop } from './pageFlash';
import { initialWorkspaceState } from './tabs';
import { createWorkspaceStore } from './workspaceStore';

const tab: DocumentTab = {
  id: 't1',
  name: 'a.pdf',
  originalPath: '/docs/a.pdf',
  workPath: '/tmp/w.pdf',
  sizeBytes: 1,
  pageCount: 2,
  currentPage: 1,
  zoom: 1,
  fitMode: 'width',
  dirty: false,
  revision: 3,
  undoStack: [],
  redoStack: [],
};

/** A document whose pages PDF.js measures 1000 high. */
const doc = {
  getPage: async () => ({ getViewport: () => ({ width: 700, height: 1000 }) }),
} as unknown as PDFDocumentProxy;

function storeWith(fields: Partial<WorkspaceState> = {}) {
  return createWorkspaceStore({ ...initialWorkspaceState(), tabs: [tab], activeTabId: 't1', ...fields });
}

const area = { page: 2, x0: 0.1, y0: 0.5, x1: 0.3, y1: 0.6 };

describe('showing a box where it lies', () => {
  it.each([
    ['with room above it', 0.5, 800, 376],
    ['at the top edge', 0.01, 800, 0],
    ['without a known height', 0.5, null, null],
  ])('lands %s', (_name, y0, height, top) => {
    expect(landingTop({ ...area, y0 }, height)).toBe(top);
  });

  it("goes to the box's page and shows it, each time anew; the engine's sizes first, else PDF.js's", async () => {
    const core = storeWith({ pdfDoc: doc });
    const show = createPageFlash(core);
    await show(area);
    expect(core.getState().jumpToPageSignal).toMatchObject({ page: 2, top: 476 });
    await show(area);
    expect(flashOf(core.getState())).toMatchObject({ ...area, seq: 2, tabId: 't1', revision: 3 });

    core.updateTab('t1', {
      pageSizes: {
        revision: 3,
        sizes: [
          { width: 600, height: 800 },
          { width: 600, height: 800 },
        ],
      },
    });
    await show(area);
    expect(core.getState().jumpToPageSignal).toMatchObject({ page: 2, top: 376 });
  });

  it('shows nothing over another revision or another tab', async () => {
    const core = storeWith({ pdfDoc: doc });
    await createPageFlash(core)(area);
    core.updateTab('t1', { revision: 4 });
    expect(flashOf(core.getState())).toBeNull();
    core.setState((s) => ({ ...s, activeTabId: null }));
    await createPageFlash(core)(area);
    expect(core.getState().pageFlash?.revision).toBe(3);
  });
});
