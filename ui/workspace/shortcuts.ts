// Keyboard shortcuts of the window: one key-down listener on the whole window,
// active while the workspace exists, also while dialogs are open.
//
// Usage (in the workspace):
//   useShortcuts({ openFiles, saveDocument, undoEdit, redoEdit, printDocument, openSearch, escape }, () => busyRef.current);
// `openSearch` opens the search box only with an active document (it never
// closes it); `escape` closes the search box and returns to the "pan" tool.
// The second argument reads the workspace's busy flag at the moment of the key
// press; it must be a synchronous value (a ref), not state from the last render.
import { useEffect, useLayoutEffect, useRef } from 'react';

export type ShortcutAction =
  'open' | 'save' | 'undo' | 'redo' | 'print' | 'find' | 'properties' | 'escape' | ReadingAction;

/** Keys of reading: F3 / Shift+F3 step through the matches, Alt+← returns from a link. */
type ReadingAction = 'find-next' | 'find-previous' | 'back';

export interface ShortcutKey {
  readonly key: string;
  readonly code?: string;
  readonly ctrlKey: boolean;
  readonly metaKey: boolean;
  readonly shiftKey?: boolean;
  readonly altKey?: boolean;
  readonly isComposing?: boolean;
}

const LETTER_ACTIONS: Readonly<Record<string, ShortcutAction>> = {
  o: 'open',
  s: 'save',
  z: 'undo', // Shift makes no difference: Ctrl+Shift+Z undoes as well
  y: 'redo',
  p: 'print',
  f: 'find',
  d: 'properties',
};

// The letter of a key press in lower case. With a keyboard layout whose keys
// give no Latin letters, the physical key ("KeyZ") stands in for it.
function letterOf(event: ShortcutKey): string | null {
  const key = event.key.toLowerCase();
  if (/^[a-z]$/.test(key)) return key;
  const match = /^Key([A-Z])$/.exec(event.code ?? '');
  return match ? match[1].toLowerCase() : null;
}

/** The action of a key press, or null when it is no shortcut. */
export function shortcutOf(event: ShortcutKey): ShortcutAction | null {
  if (event.isComposing) return null;
  if (event.key === 'Escape') return 'escape';
  if (event.key === 'F3' && !event.ctrlKey && !event.metaKey && !event.altKey)
    return event.shiftKey ? 'find-previous' : 'find-next';
  if (event.key === 'ArrowLeft' && event.altKey && !event.ctrlKey && !event.metaKey && !event.shiftKey) return 'back';
  if (!event.ctrlKey && !event.metaKey) return null;
  const letter = letterOf(event);
  return letter ? (LETTER_ACTIONS[letter] ?? null) : null;
}

/**
 * Every shortcut but Escape suppresses the key's own default: the web view's
 * find bar, its save and open, and the undo of text fields.
 */
export function suppressesDefault(action: ShortcutAction): boolean {
  return action !== 'escape';
}

/** Actions that start an operation on a document or open files. */
function startsOperation(action: ShortcutAction): boolean {
  return action === 'open' || action === 'save' || action === 'undo' || action === 'redo' || action === 'print';
}

export interface ShortcutHandlers {
  openFiles(): Promise<void> | void;
  saveDocument(): Promise<void> | void;
  undoEdit(): Promise<void> | void;
  redoEdit(): Promise<void> | void;
  /** Ctrl+P: the print dialog, with an active document. */
  printDocument?(): Promise<void> | void;
  openSearch(): void;
  /** Ctrl+D: the document's properties, with an active document. */
  openProperties?(): void;
  escape(): void;
  findNext?(): void;
  findPrevious?(): void;
  /** Returns to where the reader was before following a link. */
  goBack?(): void;
}

export interface KeyDownLike extends ShortcutKey {
  preventDefault(): void;
}

/**
 * Builds the key-down handler. The busy overlay blocks the pointer but not the
 * keyboard, so an operation shortcut is ignored while the workspace is busy,
 * and also while an operation this handler started has not ended yet — the
 * busy flag is set only once an operation has passed its dialogs, and a held
 * key repeats faster than that.
 */
export function createShortcutHandler(
  getHandlers: () => ShortcutHandlers,
  isBusy: () => boolean,
): (event: KeyDownLike) => void {
  let running = false;

  const runExclusive = (operation: () => Promise<void> | void) => {
    running = true;
    Promise.resolve()
      .then(operation)
      .catch(() => undefined) // operations report their own failures
      .finally(() => {
        running = false;
      });
  };

  return (event) => {
    const action = shortcutOf(event);
    if (!action) return;
    if (suppressesDefault(action)) event.preventDefault();
    const handlers = getHandlers();
    if (startsOperation(action)) {
      if (running || isBusy()) return;
      const operation = {
        open: handlers.openFiles,
        save: handlers.saveDocument,
        undo: handlers.undoEdit,
        redo: handlers.redoEdit,
        print: handlers.printDocument ?? (() => undefined),
      }[action as 'open' | 'save' | 'undo' | 'redo' | 'print'];
      runExclusive(operation);
      return;
    }
    if (action === 'find') handlers.openSearch();
    else if (action === 'properties') handlers.openProperties?.();
    else if (action === 'find-next') handlers.findNext?.();
    else if (action === 'find-previous') handlers.findPrevious?.();
    else if (action === 'back') handlers.goBack?.();
    else handlers.escape();
  };
}

/** Installs the window's key-down listener for the life of the caller. */
export function useShortcuts(handlers: ShortcutHandlers, isBusy: () => boolean): void {
  const handlersRef = useRef(handlers);
  const busyRef = useRef(isBusy);
  // Updated on every commit, before the next key press can reach the listener.
  useLayoutEffect(() => {
    handlersRef.current = handlers;
    busyRef.current = isBusy;
  });

  useEffect(() => {
    const onKeyDown = createShortcutHandler(
      () => handlersRef.current,
      () => busyRef.current(),
    );
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, []);
}
