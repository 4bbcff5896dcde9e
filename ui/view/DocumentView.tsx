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
//     onToolCommit={(tool, commit) => runToolCommit(tool, commit, toolContext)}  // page tools (page fractions)
//     pageElements={state.pageElements} onEditTextBlock   // edit-content text blocks
//     onReplaceImage onDeleteImage onMoveImage           // edit-content images
//     annotations={currentAnnotations(state)}             // selected, moved and retyped while reading
//     onChangeAnnotation onDeleteAnnotation
//   />
// The active tool is looked up in the tool registry of the context (tools/context.ts).
// Give it a `key` that changes when a document becomes active after the
// welcome screen, so it starts at scroll offset 0; keep it mounted across tab
// switches so the pane keeps its offset.
import { useCallback, useLayoutEffect, useMemo, useRef, useState } from 'react';
import type {
  AnnotationCallbacks,
  ContentEditCallbacks,
  JumpSignal,
  PageElements,
  PageFlash,
  PDFDocumentProxy,
  SavedSignature,
  TextLook,
} from '../model/types';
import { notesWithoutAppearance } from '../model/annotations';
import type { AnnotationInfo } from '../protocol/annotations';
import { useTools } from '../tools/context';
import { editsContent, reads } from '../tools/rules';
import type { PageTool, ToolCommit } from '../tools/types';
import { cropCanvasToDataUrl } from './canvas';
import type { PageController } from './controller';
import { PageBox } from './PageBox';
import { useDocumentLayout } from './useDocumentLayout';
import { useEditInteractions } from './useEditInteractions';
import { useKeepPosition } from './useKeepPosition';
import { useKeyboardScroll } from './keyboardScroll';
import { usePageDrawing } from './usePageDrawing';
import { useReadingPosition } from './useReadingPosition';
import type { UnitSize } from './layout';
import { isPicturePage, pictureDocument, type PagePicture } from './pictureDrawing';
import type { PageDrawingListener } from './usePageDrawing';
import type { SearchMatch } from '../model/findMatches';
import { TextMenu } from './TextMenu';
import { useReadingLayers, type ReadingOptions } from './useReadingLayers';
import { useAnnotationSelection } from './useAnnotationSelection';

export interface DocumentViewProps extends ContentEditCallbacks, Partial<AnnotationCallbacks> {
  pdfDoc: PDFDocumentProxy | null;
  zoom: number;
  /** "page" fits the whole first page; anything else fits the reading width. */
  fitMode: string;
  jumpToPageSignal: JumpSignal | null;
  darkCanvas: boolean;
  onCurrentPageChange: (page: number) => void;
  activeTool: string;
  /** A page tool's gesture is complete (a press placed, a line typed, a box drawn). */
  onToolCommit: (tool: PageTool, commit: ToolCommit) => Promise<void>;
  /** A tool that marks text was chosen from the text menu: it marks the selection (false: nothing to mark). */
  onMarkSelection?: (tool: PageTool) => boolean;
  toolColor: string;
  toolFontSize: number;
  toolFontFamily: string;
  toolBold: boolean;
  toolItalic: boolean;
  toolUnderline: boolean;
  savedSignature: SavedSignature | null;
  pageElements: PageElements;
  /** The search's matches (highlighted on the drawn pages) and the current one. */
  searchMatches?: readonly SearchMatch[];
  searchIndex?: number;
  onOutsideLink?: ReadingOptions['onOutsideLink'];
  /** A form field was left with a new value (or a box, button or option chosen). */
  onFormCommit?: ReadingOptions['onFormCommit'];
  /** Every page's size at 100 %, laid out while there is no document yet (the engine's, of the revision coming). */
  pageSizes?: readonly UnitSize[] | null;
  /** Page 1 of the revision coming, drawn while there is no document yet (with pageSizes). */
  firstPagePicture?: PagePicture | null;
  /** A box to show briefly over its page (where a signature or an annotation is). */
  flash?: PageFlash | null;
  /** The annotations of the revision shown, which reading can select; null while they are being read. */
  annotations?: readonly AnnotationInfo[] | null;
}

const NO_MATCHES: readonly SearchMatch[] = [];
const NO_NOTES: readonly AnnotationInfo[] = [];

export function DocumentView(props: DocumentViewProps) {
  const { pdfDoc, zoom, fitMode, jumpToPageSignal, darkCanvas, activeTool, pageElements } = props;
  const tools = useTools();
  const tool = tools.get(activeTool);
  const containerRef = useRef<HTMLDivElement>(null);
  const [boxes] = useState(() => new Map<number, HTMLDivElement>());

  // The reader's place, for laying out a new revision around it before every page is measured.
  const currentPage = useRef(1);
  const { onCurrentPageChange } = props;
  const followCurrentPage = useCallback(
    (page: number) => {
      currentPage.current = page;
      onCurrentPageChange(page);
    },
    [onCurrentPageChange],
  );
  const nearPages = useCallback(() => {
    const around = [currentPage.current - 1, currentPage.current, currentPage.current + 1];
    return jumpToPageSignal ? [...around, jumpToPageSignal.page] : around;
  }, [jumpToPageSignal]);
  const sizesAhead = pdfDoc ? null : (props.pageSizes ?? null);
  const layout = useDocumentLayout(pdfDoc, zoom, fitMode, containerRef, nearPages, sizesAhead);
  // Read by the pointer handlers only, so it is brought up to date when the layout is committed.
  const layoutRef = useRef(layout);
  useLayoutEffect(() => {
    layoutRef.current = layout;
  });
  const reading = useReadingLayers({
    pdfDoc,
    layout,
    paneRef: containerRef,
    boxes,
    reading: reads(tool),
    searchMatches: props.searchMatches ?? NO_MATCHES,
    searchIndex: props.searchIndex ?? 0,
    onOutsideLink: props.onOutsideLink,
    onFormCommit: props.onFormCommit,
  });
  // Before PDF.js has read the document, its first page can be drawn from a picture.
  const picture = props.firstPagePicture ?? null;
  const earlyDoc = useMemo(
    () => (sizesAhead && picture ? pictureDocument(sizesAhead, picture) : null),
    [sizesAhead, picture],
  );
  // A page drawn from the picture alone has no text or links to lay over it yet.
  const drawingListener = useMemo<PageDrawingListener>(
    () => ({
      pageDrawn(n, page, scale) {
        if (!isPicturePage(page)) reading.listener.pageDrawn?.(n, page, scale);
      },
      pageReleased: reading.listener.pageReleased,
    }),
    [reading.listener],
  );
  // Pages whose box contents exist: those that came within range of the view,
  // pages 1 and 2 (every pass draws them first) and those around a page
  // jumped to (the first frame of a document must not wait for the observer).
  // They stay: a page's text and drawing are kept as before.
  const [reached, setReached] = useState<ReadonlySet<number>>(() => new Set());
  const pageReached = useCallback((n: number) => {
    setReached((known) => (known.has(n) ? known : new Set(known).add(n)));
  }, []);
  const readerPages = useMemo(() => {
    const jumped = jumpToPageSignal?.page;
    return new Set(jumped ? [1, 2, jumped - 1, jumped, jumped + 1] : [1, 2]);
  }, [jumpToPageSignal]);
  const { registerCanvas, canvasOf } = usePageDrawing(
    pdfDoc ?? earlyDoc,
    layout,
    containerRef,
    boxes,
    drawingListener,
    pageReached,
  );
  useReadingPosition(containerRef, boxes, layout, jumpToPageSignal, followCurrentPage);
  useKeepPosition(containerRef, boxes, layout);
  const lastPageBox = useCallback(() => boxes.get(layoutRef.current.pages.length) ?? null, [boxes]);
  useKeyboardScroll(containerRef, lastPageBox);

  const pageSize = useCallback((n: number) => layoutRef.current.pages.find((p) => p.pageNumber === n), []);
  const previewOf = useCallback(
    (n: number, box: { x0: number; y0: number; x1: number; y1: number }) => cropCanvasToDataUrl(canvasOf(n), box),
    [canvasOf],
  );
  const { textEntry, boxDrag, strokeDrag, blockEdit, imageSelection, handlers } = useEditInteractions(
    { ...props, tool },
    pageSize,
    previewOf,
  );
  const { onChangeAnnotation, onDeleteAnnotation } = props;
  const annotationCallbacks = useMemo(
    () => (reads(tool) && onChangeAnnotation && onDeleteAnnotation ? { onChangeAnnotation, onDeleteAnnotation } : null),
    [tool, onChangeAnnotation, onDeleteAnnotation],
  );
  const boxOf = useCallback((n: number) => boxes.get(n), [boxes]);
  const { selection, handlers: selectionHandlers } = useAnnotationSelection({
    annotations: props.annotations ?? null,
    callbacks: annotationCallbacks,
    boxOf,
  });

  const bareNotes = useMemo(() => notesWithoutAppearance(props.annotations ?? null), [props.annotations]);

  const controller = useMemo<PageController>(
    () => ({
      registerBox(n, el) {
        if (el) boxes.set(n, el);
        else boxes.delete(n);
      },
      registerCanvas,
      ...handlers,
      selection: selectionHandlers,
    }),
    [boxes, registerCanvas, handlers, selectionHandlers],
  );

  const look = useMemo<TextLook>(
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
  const editing = editsContent(tool);
  return (
    <div
      ref={containerRef}
      data-testid="document-view"
      // Whether PDF.js has read the document: its first page may show before.
      data-read={pdfDoc ? 'true' : 'false'}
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
              tool={tool}
              look={look}
              displayScale={displayScale}
              controller={controller}
              textEntry={textEntry?.page === n ? textEntry : null}
              boxDrag={boxDrag?.page === n ? boxDrag : null}
              strokeDrag={strokeDrag?.page === n ? strokeDrag : null}
              selection={selection?.page === n ? selection : null}
              notes={bareNotes.get(n) ?? NO_NOTES}
              elements={editing ? (pageElements?.[String(n)] ?? null) : null}
              blockEdit={editing && blockEdit?.page === n ? blockEdit : null}
              imageSelection={editing && imageSelection?.page === n ? imageSelection : null}
              flash={props.flash?.page === n ? props.flash : null}
              live={reached.has(n) || readerPages.has(n)}
            />
          );
        })}
      </div>
      {reading.menu && (
        <TextMenu
          menu={reading.menu}
          onCopy={reading.menuActions.copy}
          onSelectAll={reading.menuActions.selectAll}
          onClose={reading.menuActions.close}
          markTools={props.onMarkSelection ? tools.tools.filter((t) => t.marksText) : []}
          onMark={(markTool) => {
            reading.menuActions.close();
            props.onMarkSelection?.(markTool);
          }}
        />
      )}
    </div>
  );
}
