// The document view in a test: jsdom's missing pointer events, every page box
// laid out at 320 × 414 CSS px at the top-left of the screen, a PDF.js
// stand-in that counts the pages it is asked for and draws, and the props and
// events the tests give it.
import { act, cleanup, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, expect, vi } from 'vitest';
import type { PDFDocumentProxy } from '../../model/types';
import { DocumentView, type DocumentViewProps } from '../DocumentView';

/** The setup of every test of the view in a file: call it once at the file's top level. */
export function setUpDocumentViewTests() {
  beforeAll(installPointerEvents);
  beforeEach(stubPageGeometry);
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
  });
}

/** jsdom has no PointerEvent; React listens to the pointer events by name. */
function installPointerEvents() {
  if (!('PointerEvent' in window)) {
    class PointerEventShim extends MouseEvent {
      readonly pointerId: number;
      constructor(type: string, init: PointerEventInit = {}) {
        super(type, init);
        this.pointerId = init.pointerId ?? 1;
      }
    }
    Object.assign(window, { PointerEvent: PointerEventShim });
  }
}

// Every laid-out page is 320 × 414 CSS px here: jsdom panes measure 0, so the
// fit uses the 320 px minimum width on letter pages.
export const PAGE_W = 320;
export const PAGE_H = 414;

/** Canvas drawing that does nothing and every box at the screen's top-left. */
function stubPageGeometry() {
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(
    () => ({ drawImage: vi.fn() }) as unknown as CanvasRenderingContext2D,
  );
  vi.spyOn(HTMLCanvasElement.prototype, 'toDataURL').mockReturnValue('data:image/png;base64,UFJF');
  // Each page box (and the layers covering it) sits at the top-left of the screen.
  vi.spyOn(Element.prototype, 'getBoundingClientRect').mockReturnValue({
    left: 0,
    top: 0,
    width: PAGE_W,
    height: PAGE_H,
    right: PAGE_W,
    bottom: PAGE_H,
    x: 0,
    y: 0,
    toJSON: () => ({}),
  } as DOMRect);
  Element.prototype.scrollIntoView = vi.fn();
}

export function fakePdf(numPages: number) {
  const fetched: number[] = [];
  const rendered: number[] = [];
  const doc = {
    numPages,
    getPage: async (n: number) => {
      fetched.push(n);
      return {
        getViewport: ({ scale }: { scale: number }) => ({ width: 612 * scale, height: 792 * scale }),
        render: () => {
          rendered.push(n);
          return { promise: Promise.resolve(), cancel: () => undefined };
        },
        cleanup: () => true,
      };
    },
  };
  return { doc: doc as unknown as PDFDocumentProxy, fetched, rendered };
}

export function callbacks() {
  return {
    onCurrentPageChange: vi.fn<DocumentViewProps['onCurrentPageChange']>(),
    onToolCommit: vi.fn<DocumentViewProps['onToolCommit']>(async () => undefined),
    onEditTextBlock: vi.fn<DocumentViewProps['onEditTextBlock']>(async () => undefined),
    onReplaceImage: vi.fn<DocumentViewProps['onReplaceImage']>(async () => undefined),
    onDeleteImage: vi.fn<DocumentViewProps['onDeleteImage']>(async () => undefined),
    onMoveImage: vi.fn<DocumentViewProps['onMoveImage']>(async () => undefined),
  };
}

export type TestProps = DocumentViewProps & ReturnType<typeof callbacks>;

export function baseProps(doc: PDFDocumentProxy | null, overrides: Partial<DocumentViewProps> = {}): TestProps {
  return {
    pdfDoc: doc,
    zoom: 1,
    fitMode: 'width',
    jumpToPageSignal: null,
    darkCanvas: true,
    activeTool: 'pan',
    toolColor: '#2563eb',
    toolFontSize: 14,
    toolFontFamily: 'sans',
    toolBold: false,
    toolItalic: false,
    toolUnderline: false,
    savedSignature: null,
    pageElements: {},
    ...callbacks(),
    ...overrides,
  } as TestProps;
}

export async function show(props: DocumentViewProps) {
  const view = render(<DocumentView {...props} />);
  await waitFor(() => expect(document.querySelector('[data-page]')).not.toBeNull());
  await act(async () => {
    await new Promise((r) => setTimeout(r, 0));
  });
  return view;
}

export const box = (n: number) => document.querySelector<HTMLElement>(`[data-page="${n}"]`)!;
export const layer = (n: number) => screen.getByTestId(`tool-layer-${n}`);
/** A mouse event at page fractions (x, y) of the 320 × 414 page. */
export const at = (x: number, y: number, button = 0) => ({ clientX: x * PAGE_W, clientY: y * PAGE_H, button });
/** The tool of that id, as the commit names it. */
export const toolWithId = (id: string) => expect.objectContaining({ id });
