// What the pointer and the keyboard do on the pages: the page tools' gestures
// (a press that places, a line typed, a box or a line dragged, a freehand
// stroke — handed to the tool's commit) and content editing (the text block editor, image selection,
// moving and resizing). Everything open here belongs to the tool and the
// document it was opened on.
import { useEffect, useLayoutEffect, useMemo, useRef } from 'react';
import type { ContentEditCallbacks, SavedSignature } from '../model/types';
import { takesPointer } from '../tools/rules';
import type { PageTool, ToolCommit } from '../tools/types';
import type { PageController } from './controller';
import { contentDragStep, NO_DRAG, type ContentDrag, type ContentDragEvent } from './dragState';
import type { PageSize } from './layout';
import { pointerToFraction } from './pageTools';
import { useLiveState } from './useLiveState';
import {
  blockStyleOf,
  extendStroke,
  isSelectedImage,
  moveBox,
  openBlockEdit,
  pressOnPage,
  releaseBox,
  selectImage,
  strokeToHandOver,
  typedLineOf,
  type BlockEdit,
  type BoxDrag,
  type ImageSelection,
  type StrokeDrag,
  type TextEntry,
} from './viewState';

export interface EditInteractionProps extends ContentEditCallbacks {
  readonly pdfDoc: object | null;
  readonly zoom: number;
  readonly fitMode: string;
  /** The active tool; undefined when its id names none. */
  readonly tool: PageTool | undefined;
  readonly savedSignature: SavedSignature | null;
  /** A tool's gesture is complete: the workspace runs the tool's commit. */
  readonly onToolCommit: (tool: PageTool, commit: ToolCommit) => Promise<void>;
}

/** The page controller's part about the tools' gestures and content editing. */
export type EditHandlers = Omit<PageController, 'registerBox' | 'registerCanvas' | 'selection'>;

export interface EditInteractions {
  readonly textEntry: TextEntry | null;
  readonly boxDrag: BoxDrag | null;
  readonly strokeDrag: StrokeDrag | null;
  readonly blockEdit: BlockEdit | null;
  readonly imageSelection: ImageSelection | null;
  readonly handlers: EditHandlers;
}

type FractionBox = { x0: number; y0: number; x1: number; y1: number };

function stepDrag(
  drag: { current: ContentDrag },
  event: ContentDragEvent,
): { before: ContentDrag; after: ContentDrag } {
  const before = drag.current;
  drag.current = contentDragStep(before, event);
  return { before, after: drag.current };
}

/**
 * `pageSize` and `previewOf` must keep their identity between renders: the
 * handlers, handed to every page box, change only when they do.
 */
export function useEditInteractions(
  props: EditInteractionProps,
  pageSize: (pageNumber: number) => PageSize | undefined,
  previewOf: (pageNumber: number, box: FractionBox) => string | null,
): EditInteractions {
  const { pdfDoc, zoom, fitMode, tool } = props;
  // The handlers and listeners read the latest callbacks and tool; the layout
  // effect updates them on every commit, before any of those can run.
  const latest = useRef(props);
  useLayoutEffect(() => {
    latest.current = props;
  });

  const [textEntry, setTextEntry, textEntryRef] = useLiveState<TextEntry | null>(null);
  const [boxDrag, setBoxDrag, boxDragRef] = useLiveState<BoxDrag | null>(null);
  const [strokeDrag, setStrokeDrag, strokeDragRef] = useLiveState<StrokeDrag | null>(null);
  const [blockEdit, setBlockEdit, blockEditRef] = useLiveState<BlockEdit | null>(null);
  const [imageSelection, setImageSelection, imageSelectionRef] = useLiveState<ImageSelection | null>(null);
  const drag = useRef<ContentDrag>(NO_DRAG);

  // New text, boxes and strokes are placed in page fractions of the old layout.
  useEffect(() => {
    setTextEntry(null);
    setBoxDrag(null);
    setStrokeDrag(null);
  }, [pdfDoc, zoom, fitMode, setTextEntry, setBoxDrag, setStrokeDrag]);

  useEffect(() => {
    setTextEntry(null);
    setBoxDrag(null);
    setStrokeDrag(null);
    setBlockEdit(null);
    setImageSelection(null);
    stepDrag(drag, { type: 'reset' });
  }, [tool, pdfDoc, setTextEntry, setBoxDrag, setStrokeDrag, setBlockEdit, setImageSelection]);

  // Drags of a text block or an image follow the pointer anywhere in the window.
  useEffect(() => {
    const onMove = (e: PointerEvent) => {
      const { before, after } = stepDrag(drag, { type: 'move', x: e.clientX, y: e.clientY });
      if (after === before) return;
      if (after.kind === 'text') setBlockEdit(after.drag.latest);
      else if (after.kind === 'image') setImageSelection(after.drag.latest);
    };
    const onUp = () => {
      const { before, after } = stepDrag(drag, { type: 'release' });
      if (after === before || after.kind !== 'dropped') return;
      window.setTimeout(() => stepDrag(drag, { type: 'settle' }), 0);
      setImageSelection(null);
      const { page, item, nx0, ny0, nx1, ny1 } = after.selection;
      void latest.current.onMoveImage(page, item, nx0, ny0, nx1, ny1);
    };
    window.addEventListener('pointermove', onMove);
    window.addEventListener('pointerup', onUp);
    return () => {
      window.removeEventListener('pointermove', onMove);
      window.removeEventListener('pointerup', onUp);
    };
  }, [setBlockEdit, setImageSelection]);

  const handlers = useMemo<EditHandlers>(() => {
    return {
      toolDown(n, e) {
        const { tool: active, savedSignature } = latest.current;
        // Only a tool that takes the pointer lays the layer this comes from; the press is the tool's, done or not.
        if (!active || !takesPointer(active)) return;
        e.stopPropagation();
        e.preventDefault();
        const p = pointerToFraction(e.clientX, e.clientY, e.currentTarget.getBoundingClientRect());
        const press = pressOnPage(active, n, p, { hasSavedSignature: savedSignature != null });
        if (press.kind === 'open-entry') setTextEntry(press.entry);
        else if (press.kind === 'start-box') {
          // A new box drops the text still being typed into the last one.
          setTextEntry(null);
          setBoxDrag(press.box);
        } else if (press.kind === 'start-stroke') setStrokeDrag(press.stroke);
        else if (press.kind === 'commit') void latest.current.onToolCommit(active, press.commit);
      },
      toolMove(n, e) {
        const box = boxDragRef.current;
        const stroke = strokeDragRef.current;
        if (box?.page !== n && stroke?.page !== n) return;
        const p = pointerToFraction(e.clientX, e.clientY, e.currentTarget.getBoundingClientRect());
        if (box) setBoxDrag(moveBox(box, n, p));
        if (stroke) setStrokeDrag(extendStroke(stroke, n, p));
      },
      toolUp(n) {
        const active = latest.current.tool;
        const stroke = strokeDragRef.current;
        if (stroke?.page === n) {
          setStrokeDrag(null);
          const commit = strokeToHandOver(stroke, active);
          if (active && commit) void latest.current.onToolCommit(active, commit);
        }
        const box = boxDragRef.current;
        if (!box || box.page !== n) return;
        setBoxDrag(null);
        const release = releaseBox(box, active);
        if (release.kind === 'open-entry') setTextEntry(release.entry);
        else if (active && release.kind === 'commit') void latest.current.onToolCommit(active, release.commit);
      },
      setEntryValue(value) {
        const entry = textEntryRef.current;
        if (entry) setTextEntry({ ...entry, value });
      },
      commitEntry() {
        const entry = textEntryRef.current;
        if (!entry) return;
        setTextEntry(null);
        const active = latest.current.tool;
        const commit = typedLineOf(entry);
        if (active && commit) void latest.current.onToolCommit(active, commit);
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
        stepDrag(drag, { type: 'end-text' });
        void latest.current.onEditTextBlock(edit.page, edit.item, deleteText ? '' : edit.value, blockStyleOf(edit));
      },
      cancelBlock() {
        setBlockEdit(null);
        stepDrag(drag, { type: 'end-text' });
      },
      startTextDrag(e) {
        if (e.button !== 0) return;
        e.stopPropagation();
        e.preventDefault(); // the field keeps its focus
        const edit = blockEditRef.current;
        const size = edit ? pageSize(edit.page) : undefined;
        if (!edit || !size) return;
        stepDrag(drag, { type: 'grab-text', x: e.clientX, y: e.clientY, pageW: size.width, pageH: size.height, edit });
      },

      imageClick(n, el) {
        setBlockEdit(null);
        if (drag.current.kind === 'dropped') return;
        if (!isSelectedImage(imageSelectionRef.current, n, el)) setImageSelection(selectImage(n, el, previewOf(n, el)));
      },
      imagePress(n, el, e) {
        if (e.button !== 0) return;
        e.stopPropagation();
        setBlockEdit(null);
        stepDrag(drag, { type: 'end-text' });
        const current = imageSelectionRef.current;
        const selection = isSelectedImage(current, n, el) && current ? current : selectImage(n, el, previewOf(n, el));
        setImageSelection(selection);
        const size = pageSize(n);
        if (!size) return;
        stepDrag(drag, {
          type: 'grab-image',
          mode: 'move',
          x: e.clientX,
          y: e.clientY,
          pageW: size.width,
          pageH: size.height,
          selection,
        });
      },
      startResize(e) {
        e.stopPropagation();
        const selection = imageSelectionRef.current;
        const size = selection ? pageSize(selection.page) : undefined;
        if (!selection || !size) return;
        stepDrag(drag, {
          type: 'grab-image',
          mode: 'resize',
          x: e.clientX,
          y: e.clientY,
          pageW: size.width,
          pageH: size.height,
          selection,
        });
      },
      replaceImage() {
        const selection = imageSelectionRef.current;
        if (!selection) return;
        setImageSelection(null);
        void latest.current.onReplaceImage(selection.page, selection.item);
      },
      deleteImage() {
        const selection = imageSelectionRef.current;
        if (!selection) return;
        setImageSelection(null);
        void latest.current.onDeleteImage(selection.page, selection.item);
      },
    };
  }, [
    pageSize,
    previewOf,
    setTextEntry,
    textEntryRef,
    setBoxDrag,
    boxDragRef,
    setStrokeDrag,
    strokeDragRef,
    setBlockEdit,
    blockEditRef,
    setImageSelection,
    imageSelectionRef,
  ]);

  return { textEntry, boxDrag, strokeDrag, blockEdit, imageSelection, handlers };
}
