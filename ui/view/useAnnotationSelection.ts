// The annotation selection on the pages (annotationSelection.ts) wired to the
// pointer and the keyboard: clicks and double clicks on a page while
// reading, drags of the outline and its corners anywhere in the window, Supr
// and Escape; the changes its steps ask for go to the workspace.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef } from 'react';
import type { MouseEvent as ReactMouseEvent, PointerEvent as ReactPointerEvent } from 'react';
import type { AnnotationCallbacks } from '../model/types';
import type { AnnotationInfo } from '../protocol/annotations';
import {
  annotationAt,
  selectionStep,
  type GrabMode,
  type SelectionEvent,
  type SelectionState,
} from './annotationSelection';
import { pointerToFraction } from './pageTools';
import { useLiveState } from './useLiveState';

export interface SelectionHandlers {
  /** A click that reached a page box while reading. */
  pageClick(pageNumber: number, e: ReactMouseEvent<HTMLElement>): void;
  pageDoubleClick(pageNumber: number, e: ReactMouseEvent<HTMLElement>): void;
  /** A press on the selection's outline (move) or on one of its corners (resize). */
  grab(mode: GrabMode, e: ReactPointerEvent<HTMLElement>): void;
  editText(): void;
  typeText(value: string): void;
  confirmText(): void;
  recolor(color: string): void;
  setOpacity(opacity: number): void;
  remove(): void;
  cancel(): void;
}

export interface SelectionOptions {
  /** The annotations of the revision shown; null while they are being read. */
  readonly annotations: readonly AnnotationInfo[] | null;
  /** Null: nothing can be selected (not reading, or nobody to hand changes to). */
  readonly callbacks: AnnotationCallbacks | null;
  /** The page boxes, for turning the pointer into page fractions during a drag. */
  readonly boxOf: (pageNumber: number) => HTMLElement | undefined;
}

/** A click on these belongs to them (a form field, a button, the text bar), not to the page under them. */
const OWN_CLICKS = 'input, textarea, select, button, .annotationLayer, [data-annotation-selection]';

function typingIn(target: EventTarget | null): boolean {
  return (
    target instanceof HTMLElement && (target.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(target.tagName))
  );
}

function hasTextSelection(): boolean {
  const selected = window.getSelection?.();
  return !!selected && !selected.isCollapsed && selected.toString().trim() !== '';
}

export function useAnnotationSelection({ annotations, callbacks, boxOf }: SelectionOptions) {
  const [selection, setSelection, selectionRef] = useLiveState<SelectionState>(null);
  const latest = useRef({ annotations, callbacks, boxOf });
  useLayoutEffect(() => {
    latest.current = { annotations, callbacks, boxOf };
  });
  /** A drag just ended: the click that ends its press must not select what lies under the pointer. */
  const justDragged = useRef(false);

  /**
   * The pointer in fractions of the selected annotation's page. Not clamped:
   * the reducer keeps the box on the page, and a drag past the edge still
   * takes it to the edge.
   */
  const onSelectedPage = useCallback(
    (e: { clientX: number; clientY: number }) => {
      const page = selectionRef.current?.page;
      const box = page ? latest.current.boxOf(page) : undefined;
      if (!box) return null;
      const r = box.getBoundingClientRect();
      return { x: (e.clientX - r.left) / r.width, y: (e.clientY - r.top) / r.height };
    },
    [selectionRef],
  );

  const run = useCallback(
    function step(event: SelectionEvent): void {
      const { state, effect } = selectionStep(selectionRef.current, event);
      if (state !== selectionRef.current) setSelection(state);
      const given = latest.current.callbacks;
      if (!effect || !given) return;
      if (effect.kind === 'delete') {
        void given.onDeleteAnnotation(effect.id);
        return;
      }
      void given.onChangeAnnotation(effect.id, effect.change).then((id) => {
        // A failed change: the list still has the annotation as it was, and the outline goes back there.
        step(
          id ? { type: 'renamed', from: effect.id, to: id } : { type: 'sync', annotations: latest.current.annotations },
        );
      });
    },
    [selectionRef, setSelection],
  );

  const enabled = callbacks !== null;
  useEffect(() => {
    if (!enabled) setSelection(null);
  }, [enabled, setSelection]);
  useEffect(() => {
    run({ type: 'sync', annotations });
  }, [annotations, run]);

  useEffect(() => {
    const onMove = (e: PointerEvent) => {
      if (!selectionRef.current?.grab) return;
      const at = onSelectedPage(e);
      if (at) run({ type: 'drag', at });
    };
    const onUp = () => {
      const grab = selectionRef.current?.grab;
      if (!grab) return;
      if (grab.moved) {
        justDragged.current = true;
        window.setTimeout(() => {
          justDragged.current = false;
        }, 0);
      }
      run({ type: 'release' });
    };
    const onKey = (e: KeyboardEvent) => {
      if (!selectionRef.current || typingIn(e.target)) return;
      if (e.key === 'Delete') {
        e.preventDefault();
        run({ type: 'delete' });
      } else if (e.key === 'Escape') {
        run({ type: 'cancel' });
      }
    };
    window.addEventListener('pointermove', onMove);
    window.addEventListener('pointerup', onUp);
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('pointermove', onMove);
      window.removeEventListener('pointerup', onUp);
      window.removeEventListener('keydown', onKey);
    };
  }, [run, selectionRef, onSelectedPage]);

  const handlers = useMemo<SelectionHandlers>(() => {
    const hitOf = (n: number, e: ReactMouseEvent<HTMLElement>) => {
      const { annotations: list, callbacks: given } = latest.current;
      if (!given || !list || e.button !== 0) return undefined;
      if (e.target instanceof Element && e.target.closest(OWN_CLICKS)) return undefined;
      return annotationAt(list, n, pointerToFraction(e.clientX, e.clientY, e.currentTarget.getBoundingClientRect()));
    };
    return {
      pageClick(n, e) {
        if (justDragged.current || hasTextSelection()) return;
        const hit = hitOf(n, e);
        if (hit === undefined) return;
        run(hit ? { type: 'select', target: hit } : { type: 'cancel' });
      },
      pageDoubleClick(n, e) {
        const hit = hitOf(n, e);
        if (!hit) return;
        run({ type: 'select', target: hit });
        run({ type: 'edit-text' });
      },
      grab(mode, e) {
        if (e.button !== 0) return;
        e.stopPropagation();
        e.preventDefault();
        const at = onSelectedPage(e);
        if (at) run({ type: 'grab', mode, at });
      },
      editText: () => run({ type: 'edit-text' }),
      typeText: (value) => run({ type: 'type', value }),
      confirmText: () => run({ type: 'confirm-text' }),
      recolor: (color) => run({ type: 'recolor', color }),
      setOpacity: (opacity) => run({ type: 'set-opacity', opacity }),
      remove: () => run({ type: 'delete' }),
      cancel: () => run({ type: 'cancel' }),
    };
  }, [run, onSelectedPage]);

  return { selection: enabled ? selection : null, handlers };
}
