// One page of the document view: a white box of the page's laid-out size with
// its canvas, and over it the layers of the active tool.
import { memo, useCallback } from 'react';
import type { PageElementsEntry, PageFlash, TextLook } from '../model/types';
import type { AnnotationInfo } from '../protocol/annotations';
import { editsContent, reads, takesPointer } from '../tools/rules';
import type { PageTool } from '../tools/types';
import { AnnotationSelectionBox } from './AnnotationSelectionBox';
import type { AnnotationSelection } from './annotationSelection';
import { BlockEditor } from './BlockEditor';
import { ContentLayer } from './ContentLayer';
import type { PageController } from './controller';
import { GesturePreview } from './DrawingPreview';
import { NoteIcons } from './NoteIcons';
import type { PageSize } from './layout';
import { boxPlacement } from './pageTools';
import { TextEntryBox, ToolLayer } from './ToolLayer';
import type { BlockEdit, BoxDrag, ImageSelection, StrokeDrag, TextEntry } from './viewState';

export interface PageBoxProps {
  page: PageSize;
  /** The active tool; undefined when its id names none. */
  tool: PageTool | undefined;
  look: TextLook;
  displayScale: number;
  controller: PageController;
  /** The following are given only to the page they lie on (null elsewhere). */
  textEntry: TextEntry | null;
  boxDrag: BoxDrag | null;
  strokeDrag: StrokeDrag | null;
  /** The annotation selected while reading. */
  selection: AnnotationSelection | null;
  /** The page's notes PDF.js draws nothing for (no appearance of their own). */
  notes: readonly AnnotationInfo[];
  elements: PageElementsEntry | null;
  blockEdit: BlockEdit | null;
  imageSelection: ImageSelection | null;
  /** A box shown briefly over the page (a signature found from the panel). */
  flash?: PageFlash | null;
  /**
   * The page has come within reach of the view (or is the reader's): its
   * canvas and layers exist. Until then the box is only its size, so a long
   * document's first frame does not build hundreds of pages' contents (70 ms
   * of the script's time on the 429-page corpus file).
   */
  live: boolean;
}

export const PageBox = memo(function PageBox({ live, flash, ...contents }: PageBoxProps) {
  const { page, tool, controller } = contents;
  const n = page.pageNumber;
  const boxRef = useCallback((el: HTMLDivElement | null) => controller.registerBox(n, el), [controller, n]);
  const reading = reads(tool);
  return (
    <div
      ref={boxRef}
      data-page={n}
      className="relative shrink-0 bg-white outline outline-1 outline-black/15"
      style={{ width: page.width, height: page.height }}
      onClick={
        editsContent(tool)
          ? () => controller.pageClick(n)
          : reading
            ? (e) => controller.selection.pageClick(n, e)
            : undefined
      }
      onDoubleClick={reading ? (e) => controller.selection.pageDoubleClick(n, e) : undefined}
    >
      {live && <PageContents {...contents} />}
      {/* Keyed by the request, so showing the same box again starts its fading again. */}
      {flash && <FlashBox key={flash.seq} flash={flash} />}
    </div>
  );
});

/** An outlined rectangle that fades out by itself (index.css), taking no pointer input. */
function FlashBox({ flash }: { flash: PageFlash }) {
  return (
    <div data-testid="page-flash" className="zavro-flash pointer-events-none absolute" style={boxPlacement(flash)} />
  );
}

function PageContents({
  page,
  tool,
  look,
  displayScale,
  controller,
  textEntry,
  boxDrag,
  strokeDrag,
  selection,
  notes,
  elements,
  blockEdit,
  imageSelection,
}: Omit<PageBoxProps, 'live'>) {
  const n = page.pageNumber;
  const canvasRef = useCallback((el: HTMLCanvasElement | null) => controller.registerCanvas(n, el), [controller, n]);
  const editing = editsContent(tool);
  return (
    <>
      <canvas
        ref={canvasRef}
        className="absolute left-0 top-0 block"
        style={{ width: page.width, height: page.height }}
      />
      {/* Filled by the reading layers once the page is drawn: text, search highlights, links. */}
      <div data-reading-layer className="zavro-reading" data-selectable={reads(tool)} />
      <NoteIcons notes={notes} />
      {tool && takesPointer(tool) && <ToolLayer pageNumber={n} cursor={tool.cursor} controller={controller} />}
      <GesturePreview
        tool={tool}
        color={look.color}
        size={page}
        boxDrag={boxDrag}
        strokeDrag={strokeDrag}
        entryBox={textEntry?.box ? { page: n, ...textEntry.box } : null}
      />
      {textEntry && <TextEntryBox entry={textEntry} look={look} displayScale={displayScale} controller={controller} />}
      {selection && <AnnotationSelectionBox selection={selection} handlers={controller.selection} />}
      {editing && elements && (
        <ContentLayer
          pageNumber={n}
          elements={elements}
          blockEdit={blockEdit}
          imageSelection={imageSelection}
          controller={controller}
        />
      )}
      {editing && blockEdit && <BlockEditor edit={blockEdit} displayScale={displayScale} controller={controller} />}
    </>
  );
}
