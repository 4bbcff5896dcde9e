// Reading something of the active tab's shown revision from the engine once
// per revision (an edit, undo or redo: every step makes a new one), after the
// view has drawn the revision's first page, so the engine's run does not take
// the processor from the pages the reader waits for.
import type { DocumentTab } from '../model/types';
import { activeTabOf } from './tabs';
import type { WorkspaceCore } from './workspaceStore';

export interface RevisionReader<T> {
  /** What the value depends on; null when there is nothing to read for the tab. */
  keyOf(tab: DocumentTab | null): string | null;
  read(tab: DocumentTab): Promise<T>;
  /** The value read, for the tab it was read for (still the active one, at that revision). */
  show(value: T): void;
  /** The engine could not read it. */
  fail(tab: DocumentTab, error: unknown): void;
  /** A new revision is about to be read: what was shown of the last one may go. */
  forget?(): void;
}

/** The key most readers use: the tab, its working copy, its revision and its password. */
export function revisionKey(tab: DocumentTab): string {
  return `${tab.id}\n${tab.workPath}\n${tab.revision}\n${tab.password ?? ''}`;
}

/** Keeps what `reader` reads in step with the active tab; returns the stop. */
export function watchRevision<T>(
  core: WorkspaceCore,
  reader: RevisionReader<T>,
  waitForView: (doc: object) => Promise<void>,
): () => void {
  let asked: string | null = null;
  let stopped = false;
  let scheduled = false;
  const check = () => {
    scheduled = false;
    if (stopped) return;
    const state = core.getState();
    const tab = activeTabOf(state);
    if (!tab || state.loadingPages || !state.pdfDoc) return;
    const key = reader.keyOf(tab);
    if (key === asked) return;
    asked = key;
    reader.forget?.();
    if (key === null) return;
    const current = () => !stopped && reader.keyOf(core.activeTab()) === key;
    void waitForView(state.pdfDoc)
      .then(() => (current() ? reader.read(tab).then((value) => ({ value })) : null))
      .then(
        (answer) => {
          if (answer && current()) reader.show(answer.value);
        },
        (error: unknown) => {
          if (current()) reader.fail(tab, error);
        },
      );
  };
  // A task later, not at once: a new revision's load starts in a microtask
  // (documentSync.ts), and until then the document shown is the previous one.
  const schedule = () => {
    if (scheduled) return;
    scheduled = true;
    setTimeout(check, 0);
  };
  const unsubscribe = core.subscribe(schedule);
  schedule();
  return () => {
    stopped = true;
    unsubscribe();
  };
}
