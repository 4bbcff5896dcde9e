// The pointer drags of edit-content mode as one state machine: moving a text
// block by its handle, moving or resizing an image, and the moment after an
// image was let go somewhere else, whose click must not select it again.
// Drags follow the pointer anywhere in the window, so they live beside the
// page boxes rather than in one of them.
import {
  dragImage,
  dragTextBlock,
  type BlockEdit,
  type ImageDrag,
  type ImageSelection,
  type TextDrag,
} from './viewState';

export type ContentDrag =
  | { readonly kind: 'idle' }
  | { readonly kind: 'text'; readonly drag: TextDrag }
  | { readonly kind: 'image'; readonly drag: ImageDrag }
  /** A moved image was let go; the click ending that press is still to come. */
  | { readonly kind: 'dropped'; readonly selection: ImageSelection };

export const NO_DRAG: ContentDrag = { kind: 'idle' };

/** Where the press happened and the pressed page's laid-out size. */
interface Press {
  readonly x: number;
  readonly y: number;
  readonly pageW: number;
  readonly pageH: number;
}

export type ContentDragEvent =
  | ({ readonly type: 'grab-text'; readonly edit: BlockEdit } & Press)
  | ({ readonly type: 'grab-image'; readonly mode: ImageDrag['kind']; readonly selection: ImageSelection } & Press)
  | { readonly type: 'move'; readonly x: number; readonly y: number }
  | { readonly type: 'release' }
  /** The block editor was applied or closed: its drag, if any, ends with it. */
  | { readonly type: 'end-text' }
  /** The click that ended a drop has passed. */
  | { readonly type: 'settle' }
  /** The tool or the document changed. */
  | { readonly type: 'reset' };

/** The next drag state; the same object when the event changes nothing. */
export function contentDragStep(state: ContentDrag, event: ContentDragEvent): ContentDrag {
  switch (event.type) {
    case 'grab-text': {
      const { x, y, pageW, pageH, edit } = event;
      return { kind: 'text', drag: { startX: x, startY: y, pageW, pageH, orig: edit, latest: edit } };
    }
    case 'grab-image': {
      const { x, y, pageW, pageH, mode, selection } = event;
      return {
        kind: 'image',
        drag: { kind: mode, startX: x, startY: y, pageW, pageH, orig: selection, latest: selection },
      };
    }
    case 'move': {
      if (state.kind === 'text') {
        return { kind: 'text', drag: { ...state.drag, latest: dragTextBlock(state.drag, event.x, event.y) } };
      }
      if (state.kind !== 'image') return state;
      const latest = dragImage(state.drag, event.x, event.y);
      return latest ? { kind: 'image', drag: { ...state.drag, latest } } : state;
    }
    case 'release':
      if (state.kind === 'text') return NO_DRAG;
      if (state.kind !== 'image') return state;
      return state.drag.latest.moved ? { kind: 'dropped', selection: state.drag.latest } : NO_DRAG;
    case 'end-text':
      return state.kind === 'text' ? NO_DRAG : state;
    case 'settle':
      return state.kind === 'dropped' ? NO_DRAG : state;
    case 'reset':
      // A drop still swallows its own click; it settles by itself.
      return state.kind === 'dropped' ? state : NO_DRAG;
  }
}
