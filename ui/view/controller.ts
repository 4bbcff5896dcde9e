// What a page box asks of the document view. The view hands every page the
// same controller object, so page boxes that did not change need not redraw.
import type { MouseEvent as ReactMouseEvent, PointerEvent as ReactPointerEvent } from 'react';
import type { ImageElement, TextElement } from '../model/types';
import type { SelectionHandlers } from './useAnnotationSelection';
import type { BlockEdit } from './viewState';

export type BlockPatch = Partial<
  Pick<BlockEdit, 'value' | 'fontFamily' | 'fontSize' | 'color' | 'bold' | 'italic' | 'underline'>
>;

export interface PageController {
  registerBox(pageNumber: number, el: HTMLDivElement | null): void;
  registerCanvas(pageNumber: number, el: HTMLCanvasElement | null): void;

  toolDown(pageNumber: number, e: ReactMouseEvent<HTMLDivElement>): void;
  toolMove(pageNumber: number, e: ReactMouseEvent<HTMLDivElement>): void;
  toolUp(pageNumber: number, e: ReactMouseEvent<HTMLDivElement>): void;
  setEntryValue(value: string): void;
  commitEntry(): void;
  cancelEntry(): void;

  /** A click that reached the page box itself. */
  pageClick(pageNumber: number): void;
  openBlock(pageNumber: number, el: TextElement): void;
  updateBlock(patch: BlockPatch): void;
  applyBlock(deleteText: boolean): void;
  cancelBlock(): void;
  startTextDrag(e: ReactPointerEvent<HTMLElement>): void;

  imageClick(pageNumber: number, el: ImageElement): void;
  imagePress(pageNumber: number, el: ImageElement, e: ReactPointerEvent<HTMLElement>): void;
  startResize(e: ReactPointerEvent<HTMLElement>): void;
  replaceImage(): void;
  deleteImage(): void;

  /** The annotation selected while reading. */
  readonly selection: SelectionHandlers;
}
