// DocumentView — the central pane: every page of the active document in one
// scrolling column, drawn lazily, with the page tools and the content editing
// overlay laid over the pages.
//
// Usage (the workspace renders it while a document is active):
//   <DocumentView
//     pdfDoc={state.pdfDoc} zoom={tab.zoom} fitMode={tab.fitMode}
//     jumpToPageSignal={state.jumpToPageSignal} darkCanvas={state.darkCanvas}
//     onCurrentPageChange={(page) => …}          // called at most once per frame while scrolling
//     activeTool={state.activeTool} toolColor=… toolFontSize=… toolFontFamily=…
//     toolBold=… toolItalic=… toolUnderline=… savedSignature={state.savedSignature}
//     onAddText onAddBox onAddSignature onInsertImageAt   // page tools (positions: page fractions)
//     pageElements={state.pageElements} onEditTextBlock   // edit-content text blocks
//     onReplaceImage onDeleteImage onMoveImage           // edit-content images
//   />
// Give it a `key` that changes when a document becomes active after the
// welcome screen, so it starts at scroll offset 0; keep it mounted across tab
// switches so the pane keeps its offset.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type {
  ContentEditCallbacks,
  JumpSignal,
  PageElements,
  PageToolCallbacks,
  PDFDocumentProxy,
  SavedSignature,
} from '../model/types';
import { context2d, cropCanvasToDataUrl } from './canvas';
import type { PageController, TextToolLook } from './controller';
import {
  availableArea,
  canvasPixelRatio,
  computeLayout,
  pageAtReadingLine,
  type BoxExtent,
  type LayoutDocument,
  type PageSize,
} from './layout';
import { viewWillPaint } from './drawingPriority';
import { PageBox } from './PageBox';
import { PageRenderer, type RenderableDocument } from './pageRenderer';
import { pointerToFraction } from './pageTools';
import { useLiveState } from './useLiveState';
import {
  blockStyleOf,
  boxToHandOver,
  dragImage,
  dragTextBlock,
  isSelectedImage,
  moveBox,
  openBlockEdit,
  pressOnPage,
  selectImage,
  type BlockEdit,
  type BoxDrag,
  type ImageDrag,
  type ImageSelection,
  type TextDrag,
  type TextEntry,
} from './viewState';

export interface DocumentViewProps extends PageToolCallbacks, ContentEditCallbacks {
  pdfDoc: PDFDocumentProxy | null;
  zoom: number;
  /** "page" fits the whole first page; anything else fits the reading width. */
  fitMode: string;
  jumpToPageSignal: JumpSignal | null;
  darkCanvas: boolean;
  onCurrentPageChange: (page: number) => void;
  activeTool: string;
  toolColor: string;
  toolFontSize: number;
  toolFontFamily: string;
  toolBold: boolean;
  toolItalic: boolean;
  toolUnderline: boolean;
  savedSignature: SavedSignature | null;
  pageElements: PageElements;
}

interface Layout {
  readonly fitScale: number;
  /** The zoom the pages were laid out for; canvases are drawn at fitScale × zoom. */
  readonly zoom: number;
  readonly pages: readonly PageSize[];
}

const EMPTY_LAYOUT: Layout = { fitScale: 1, zoom: 1, pages: [] };

function sameLayout(a: Layout, b: Layout): boolean {
  if (a.fitScale !== b.fitScale || a.zoom !== b.zoom || a.pages.length !== b.pages.length) return false;
  return a.pages.every((p, i) => p.width === b.pages[i].width && p.height === b.pages[i].height);
}

export function DocumentView(props: DocumentViewProps) {
  const { pdfDoc, zoom, fitMode, jumpToPageSignal, darkCanvas, activeTool, pageElements } = props;
  const containerRef = useRef<HTMLDivElement>(null);
  const boxes = useRef(new Map<number, HTMLDivElement>());
  const canvases = useRef(new Map<number, HTMLCanvasElement>());
  const [layout, setLayout] = useState<Layout>(EMPTY_LAYOUT);
  const layoutRef = useRef(layout);
  layoutRef.current = layout;
  const propsRef = useRef(props);
  propsRef.current = props;

  const [textEntry, setTextEntry, textEntryRef] = useLiveState<TextEntry | null>(null);
  const [boxDrag, setBoxDrag, boxDragRef] = useLiveState<BoxDrag | null>(null);
  const [blockEdit, setBlockEdit, blockEditRef] = useLiveState<BlockEdit | null>(null);
  const [imageSelection, setImageSelection, imageSelectionRef] = useLiveState<ImageSelection | null>(null);
  const textDrag = useRef<TextDrag | null>(null);
  const imageDrag = useRef<ImageDrag | null>(null);
  const swallowImageClick = useRef(false);

  const renderer = useMemo(
    () =>
      new PageRenderer({
        canvasOf: (n) => canvases.current.get(n),
        pixelRatio: () => canvasPixelRatio(window.devicePixelRatio),
        context2d,
      }),
    [],
  );
  useEffect(() => () => renderer.stop(), [renderer]);

  // Layout: on a new document, zoom or fit mode.
  useEffect(() => {
    setTextEntry(null);
    setBoxDrag(null);
    if (!pdfDoc) {
      setLayout((prev) => (prev.pages.length === 0 ? prev : EMPTY_LAYOUT));
      return;
    }
    let abandoned = false;
    viewWillPaint(pdfDoc);
    const pane = containerRef.current;
    const area = availableArea(pane ? { clientWidth: pane.clientWidth, clientHeight: pane.clientHeight } : null, window);
    computeLayout(pdfDoc as unknown as LayoutDocument, zoom, fitMode, area, () => abandoned).then(
      (result) => {
        if (!result || abandoned) return;
        const next: Layout = { fitScale: result.fitScale, zoom, pages: result.pages };
        setLayout((prev) => (sameLayout(prev, next) ? prev : next));
      },
      () => undefined, // a failed layout keeps the previous page list
    );
    return () => {
      abandoned = true;
    };
  }, [pdfDoc, zoom, fitMode, setTextEntry, setBoxDrag]);

  // Whatever is being edited belongs to the tool and the document it was opened on.
  useEffect(() => {
    setTextEntry(null);
    setBoxDrag(null);
    setBlockEdit(null);
    setImageSelection(null);
    textDrag.current = null;
    imageDrag.current = null;
  }, [activeTool, pdfDoc, setTextEntry, setBoxDrag, setBlockEdit, setImageSelection]);

  // Render pass: on a new document or a new layout.
  useEffect(() => {
    const pane = containerRef.current;
    if (!pdfDoc || layout.pages.length === 0 || !pane) return;
    const doc = pdfDoc as unknown as RenderableDocument;
    renderer.startPass(doc, layout.fitScale * layout.zoom);
    let observer: IntersectionObserver | null = null;
    if (typeof IntersectionObserver !== 'undefined') {
      observer = new IntersectionObserver(
        (entries) => {
          for (const entry of entries) {
            const n = Number((entry.target as HTMLElement).dataset.page);
            if (!(n > 0)) continue;
            renderer.setInRange(n, entry.isIntersecting);
            if (entry.isIntersecting) void renderer.draw(n);
          }
        },
        { root: pane, rootMargin: '500px 0px' },
      );
      for (const page of layout.pages) {
        const box = boxes.current.get(page.pageNumber);
        if (box) observer.observe(box);
      }
    }
    void renderer.draw(1);
    if (doc.numPages > 1) void renderer.draw(2);
    return () => observer?.disconnect();
  }, [pdfDoc, layout, renderer]);

  // Current page: the reading line at 35 % of the pane, once per frame while scrolling.
  useEffect(() => {
    const pane = containerRef.current;
    if (!pane || layout.pages.length === 0) return;
    let frame = 0;
    const evaluate = () => {
      frame = 0;
      const rect = pane.getBoundingClientRect();
      const extents: BoxExtent[] = [];
      for (const page of layout.pages) {
        const box = boxes.current.get(page.pageNumber);
        if (!box) continue;
        const r = box.getBoundingClientRect();
        extents.push({ pageNumber: page.pageNumber, top: r.top, bottom: r.bottom });
      }
      propsRef.current.onCurrentPageChange(pageAtReadingLine(rect.top, rect.height, extents));
    };
    const onScroll = () => {
      if (!frame) frame = requestAnimationFrame(evaluate);
    };
    pane.addEventListener('scroll', onScroll, { passive: true });
    return () => {
      pane.removeEventListener('scroll', onScroll);
      if (frame) cancelAnimationFrame(frame);
    };
  }, [layout]);

  // Jumps: every new signal scrolls its page to the top of the pane. The
  // signal present when the view is created is an old one and is not replayed.
  const lastJump = useRef(jumpToPageSignal);
  useEffect(() => {
    if (!jumpToPageSignal || jumpToPageSignal === lastJump.current) return;
    lastJump.current = jumpToPageSignal;
    boxes.current.get(jumpToPageSignal.page)?.scrollIntoView({ behavior: 'smooth', block: 'start', inline: 'nearest' });
  }, [jumpToPageSignal]);

  // Drags of a text block or an image follow the pointer anywhere in the window.
  useEffect(() => {
    const onMove = (e: PointerEvent) => {
      const td = textDrag.current;
      if (td) {
        td.latest = dragTextBlock(td, e.clientX, e.clientY);
        setBlockEdit(td.latest);
      }
      const id = imageDrag.current;
      if (id) {
        const next = dragImage(id, e.clientX, e.clientY);
        if (next) {
          id.latest = next;
          setImageSelection(next);
        }
      }
    };
    const onUp = () => {
      textDrag.current = null;
      const drag = imageDrag.current;
      if (!drag) return;
      imageDrag.current = null;
      if (!drag.latest.moved) return;
      // The click that ends this drag must not select the image again.
      swallowImageClick.current = true;
      window.setTimeout(() => {
        swallowImageClick.current = false;
      }, 0);
      setImageSelection(null);
      const { page, item, nx0, ny0, nx1, ny1 } = drag.latest;
      void propsRef.current.onMoveImage(page, item, nx0, ny0, nx1, ny1);
    };
    window.addEventListener('pointermove', onMove);
    window.addEventListener('pointerup', onUp);
    return () => {
      window.removeEventListener('pointermove', onMove);
      window.removeEventListener('pointerup', onUp);
    };
  }, [setBlockEdit, setImageSelection]);

  const pageSize = useCallback((n: number) => layoutRef.current.pages.find((p) => p.pageNumber === n), []);

  const controller = useMemo<PageController>(() => {
    const previewOf = (n: number, box: { x0: number; y0: number; x1: number; y1: number }) =>
      cropCanvasToDataUrl(canvases.current.get(n), box);
    return {
      registerBox(n, el) {
        if (el) boxes.current.set(n, el);
        else boxes.current.delete(n);
      },
      registerCanvas(n, el) {
        if (el) canvases.current.set(n, el);
        else {
          canvases.current.delete(n);
          renderer.forget(n);
        }
      },

      toolDown(n, e) {
        const p = pointerToFraction(e.clientX, e.clientY, e.currentTarget.getBoundingClientRect());
        const { activeTool: tool, savedSignature } = propsRef.current;
        const press = pressOnPage(tool, n, p, savedSignature != null);
        if (press.kind === 'none' && tool !== 'sign') return;
        e.stopPropagation();
        e.preventDefault();
        if (press.kind === 'open-entry') setTextEntry(press.entry);
        else if (press.kind === 'start-box') setBoxDrag(press.box);
        else if (press.kind === 'insert-image') void propsRef.current.onInsertImageAt(press.page, press.x, press.y);
        else if (press.kind === 'sign') void propsRef.current.onAddSignature(press.page, press.x, press.y);
      },
      toolMove(n, e) {
        const box = boxDragRef.current;
        if (!box || box.page !== n) return;
        const p = pointerToFraction(e.clientX, e.clientY, e.currentTarget.getBoundingClientRect());
        setBoxDrag(moveBox(box, n, p));
      },
      toolUp(n) {
        const box = boxDragRef.current;
        if (!box || box.page !== n) return;
        setBoxDrag(null);
        const handover = boxToHandOver(box, propsRef.current.activeTool);
        if (handover) {
          const { page, mode, x0, y0, x1, y1 } = handover;
          void propsRef.current.onAddBox(page, mode, x0, y0, x1, y1);
        }
      },
      setEntryValue(value) {
        const entry = textEntryRef.current;
        if (entry) setTextEntry({ ...entry, value });
      },
      commitEntry() {
        const entry = textEntryRef.current;
        if (!entry) return;
        setTextEntry(null);
        const text = entry.value.trim();
        if (text) void propsRef.current.onAddText(entry.page, entry.x, entry.y, text);
      },
      cancelEntry() {
        setTextEntry(null);
      },

      pageClick() {
        setImageSelection(null);
      },
      openBlock(n, el) {
        setImageSelection(null);
        setBlockEdit(openBlockEdit(n, el));
      },
      updateBlock(patch) {
        const edit = blockEditRef.current;
        if (edit) setBlockEdit({ ...edit, ...patch });
      },
      applyBlock(deleteText) {
        const edit = blockEditRef.current;
        if (!edit) return;
        setBlockEdit(null);
        textDrag.current = null;
        void propsRef.current.onEditTextBlock(edit.page, edit.item, deleteText ? '' : edit.value, blockStyleOf(edit));
      },
      cancelBlock() {
        setBlockEdit(null);
        textDrag.current = null;
      },
      startTextDrag(e) {
        if (e.button !== 0) return;
        e.stopPropagation();
        e.preventDefault(); // the field keeps its focus
        const edit = blockEditRef.current;
        const size = edit ? pageSize(edit.page) : undefined;
        if (!edit || !size) return;
        textDrag.current = {
          startX: e.clientX,
          startY: e.clientY,
          pageW: size.width,
          pageH: size.height,
          orig: edit,
          latest: edit,
        };
      },

      imageClick(n, el) {
        setBlockEdit(null);
        if (swallowImageClick.current) return;
        if (!isSelectedImage(imageSelectionRef.current, n, el)) setImageSelection(selectImage(n, el, previewOf(n, el)));
      },
      imagePress(n, el, e) {
        if (e.button !== 0) return;
        e.stopPropagation();
        setBlockEdit(null);
        textDrag.current = null;
        const current = imageSelectionRef.current;
        const selection = isSelectedImage(current, n, el) && current ? current : selectImage(n, el, previewOf(n, el));
        setImageSelection(selection);
        const size = pageSize(n);
        if (!size) return;
        imageDrag.current = {
          kind: 'move',
          startX: e.clientX,
          startY: e.clientY,
          pageW: size.width,
          pageH: size.height,
          orig: selection,
          latest: selection,
        };
      },
      startResize(e) {
        e.stopPropagation();
        const selection = imageSelectionRef.current;
        const size = selection ? pageSize(selection.page) : undefined;
        if (!selection || !size) return;
        imageDrag.current = {
          kind: 'resize',
          startX: e.clientX,
          startY: e.clientY,
          pageW: size.width,
          pageH: size.height,
          orig: selection,
          latest: selection,
        };
      },
      replaceImage() {
        const selection = imageSelectionRef.current;
        if (!selection) return;
        setImageSelection(null);
        void propsRef.current.onReplaceImage(selection.page, selection.item);
      },
      deleteImage() {
        const selection = imageSelectionRef.current;
        if (!selection) return;
        setImageSelection(null);
        void propsRef.current.onDeleteImage(selection.page, selection.item);
      },
    };
  }, [
    renderer,
    pageSize,
    setTextEntry,
    textEntryRef,
    setBoxDrag,
    boxDragRef,
    setBlockEdit,
    blockEditRef,
    setImageSelection,
    imageSelectionRef,
  ]);

  const look = useMemo<TextToolLook>(
    () => ({
      color: props.toolColor,
      fontSize: props.toolFontSize,
      fontFamily: props.toolFontFamily,
      bold: props.toolBold,
      italic: props.toolItalic,
      underline: props.toolUnderline,
    }),
    [props.toolColor, props.toolFontSize, props.toolFontFamily, props.toolBold, props.toolItalic, props.toolUnderline],
  );

  const displayScale = layout.fitScale * layout.zoom;
  const editing = activeTool === 'edit-content';
  return (
    <div
      ref={containerRef}
      data-testid="document-view"
      className="h-full w-full overflow-auto p-4"
      style={{ background: darkCanvas ? '#3e4247' : '#d8dce2' }}
    >
      <div className="flex w-max min-w-full flex-col items-center gap-4">
        {layout.pages.map((page) => {
          const n = page.pageNumber;
          return (
            <PageBox
              key={n}
              page={page}
              tool={activeTool}
              look={look}
              displayScale={displayScale}
              controller={controller}
              textEntry={textEntry?.page === n ? textEntry : null}
              boxDrag={boxDrag?.page === n ? boxDrag : null}
              elements={editing ? (pageElements?.[String(n)] ?? null) : null}
              blockEdit={editing && blockEdit?.page === n ? blockEdit : null}
              imageSelection={editing && imageSelection?.page === n ? imageSelection : null}
            />
          );
        })}
      </div>
    </div>
  );
}
