// Reading with the keyboard: PageDown/PageUp and Space/Shift+Space move one
// screen, Home/End go to the first/last page, the arrows scroll a line. The
// view moves the pane itself, at once, instead of leaving the keys to the web
// view's animated scrolling: a held key then moves steadily, each repeat one
// step further from where the last one aimed, with no animations piling up.
import { useEffect, type RefObject } from 'react';

export type ScrollMove = 'screen-down' | 'screen-up' | 'line-down' | 'line-up' | 'left' | 'right' | 'first' | 'last';

export interface ScrollKeyEvent {
  readonly key: string;
  readonly shiftKey: boolean;
  readonly ctrlKey: boolean;
  readonly altKey: boolean;
  readonly metaKey: boolean;
}

/** The move of a key press, or null when the key is no reading key. */
export function scrollMoveOf(event: ScrollKeyEvent): ScrollMove | null {
  if (event.altKey || event.metaKey) return null;
  // Ctrl+Home/End mean the same; any other Ctrl key is a shortcut.
  if (event.ctrlKey) return event.key === 'Home' ? 'first' : event.key === 'End' ? 'last' : null;
  switch (event.key) {
    case 'PageDown':
      return 'screen-down';
    case 'PageUp':
      return 'screen-up';
    case ' ':
    case 'Spacebar':
      return event.shiftKey ? 'screen-up' : 'screen-down';
    case 'ArrowDown':
      return 'line-down';
    case 'ArrowUp':
      return 'line-up';
    case 'ArrowLeft':
      return 'left';
    case 'ArrowRight':
      return 'right';
    case 'Home':
      return 'first';
    case 'End':
      return 'last';
    default:
      return null;
  }
}

/** What a line step moves, in CSS pixels. */
export const LINE_STEP_PX = 48;
/** A screen step keeps this share of the screen in view, so the reader does not lose the line. */
export const SCREEN_OVERLAP = 0.1;

export interface ScrollGeometry {
  /** Where the previous step aimed (or the pane's offset when there was none). */
  readonly from: number;
  /** The pane's visible extent along the move (height, or width for left/right). */
  readonly viewport: number;
  /** The largest offset the pane can take. */
  readonly max: number;
  /** The offset that shows the last page's top edge. */
  readonly lastPageTop: number;
}

/** The pane's offset after the move, within [0, max]. */
export function scrollTargetOf(move: ScrollMove, g: ScrollGeometry): number {
  const screen = Math.max(LINE_STEP_PX, Math.round(g.viewport * (1 - SCREEN_OVERLAP)));
  let target: number;
  switch (move) {
    case 'screen-down':
      target = g.from + screen;
      break;
    case 'screen-up':
      target = g.from - screen;
      break;
    case 'line-down':
    case 'right':
      target = g.from + LINE_STEP_PX;
      break;
    case 'line-up':
    case 'left':
      target = g.from - LINE_STEP_PX;
      break;
    case 'first':
      target = 0;
      break;
    case 'last':
      target = g.lastPageTop;
      break;
  }
  return Math.min(Math.max(0, g.max), Math.max(0, Math.round(target)));
}

/** Whether a key press belongs to what has the focus (a field, an editor, a dialog, a pressed button). */
export function keyBelongsToFocus(target: EventTarget | null, move: ScrollMove, key: string): boolean {
  const el = target instanceof Element ? target : null;
  if (!el) return false;
  if (el.closest('input, textarea, select, [contenteditable=""], [contenteditable="true"], [role="dialog"]')) {
    return true;
  }
  // Space on a focused button or link presses it.
  if ((key === ' ' || key === 'Spacebar') && el.closest('button, a[href], [role="button"]')) return true;
  return move === 'left' || move === 'right' ? el.closest('[role="tablist"], [role="tree"]') !== null : false;
}

/**
 * Installs the reading keys over the pane for the life of the caller. `lastPageBox`
 * answers the last page's box (for End); null while there are no pages.
 */
export function useKeyboardScroll(paneRef: RefObject<HTMLElement | null>, lastPageBox: () => HTMLElement | null): void {
  useEffect(() => {
    // Where the last steps aimed; a scroll from elsewhere (wheel, a jump) starts afresh.
    let aimed = { top: -1, left: -1 };
    const onKeyDown = (event: KeyboardEvent) => {
      const pane = paneRef.current;
      if (!pane || event.defaultPrevented || event.isComposing) return;
      const move = scrollMoveOf(event);
      if (!move || keyBelongsToFocus(event.target, move, event.key)) return;
      // A modal dialog over the view takes the keys, wherever the focus is.
      if (document.querySelector('[aria-modal="true"]')) return;
      event.preventDefault();
      const horizontal = move === 'left' || move === 'right';
      if (horizontal) {
        const from = Math.abs(pane.scrollLeft - aimed.left) <= 1 ? aimed.left : pane.scrollLeft;
        const left = scrollTargetOf(move, {
          from,
          viewport: pane.clientWidth,
          max: pane.scrollWidth - pane.clientWidth,
          lastPageTop: 0,
        });
        pane.scrollLeft = left;
        aimed = { ...aimed, left };
        return;
      }
      const from = Math.abs(pane.scrollTop - aimed.top) <= 1 ? aimed.top : pane.scrollTop;
      const last = lastPageBox();
      const lastPageTop = last
        ? last.getBoundingClientRect().top - pane.getBoundingClientRect().top + pane.scrollTop - 16
        : pane.scrollHeight;
      const top = scrollTargetOf(move, {
        from,
        viewport: pane.clientHeight,
        max: pane.scrollHeight - pane.clientHeight,
        lastPageTop,
      });
      pane.scrollTop = top;
      aimed = { ...aimed, top };
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [paneRef, lastPageBox]);
}
