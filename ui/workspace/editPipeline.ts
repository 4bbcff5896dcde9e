// The edit step and its history: every change of an open document is one
// step of its working copy (snapshot, change in place, snapshot recorded in
// the history). An edit changes it with an engine action and pushes the
// snapshot on the undo stack; undo and redo restore a snapshot and push the
// one taken on the other stack.
//
// Snapshot files are deleted as soon as they are on neither stack (the oldest
// cut at 15 entries, a restored one, redo entries emptied by a new edit, the
// snapshot of a failed step), so the temporary folder does not grow with a
// long session.
import {
  askQuestion,
  callEngine,
  discardTempFiles,
  errorText,
  getFileSize,
  restoreSnapshot,
  snapshotWorkingCopy,
} from '../protocol/host';
import type { DocumentTab, PDFDocumentProxy, WorkspaceState } from '../model/types';
import type { ActionPayload, ActionResult, InPlaceAction } from '../protocol/engine';
import { isChangeDeclined, runKeepingSignaturesUnlessAgreed } from './signatureBreak';
import { commitTypedFormValues } from './formEntry';
import { markTime } from '../model/timing';
import { activeTabOf, updateTabIn } from './tabs';
import { turnsOf, withPagesTurned } from './turnedPages';
import type { WorkspaceCore } from './workspaceStore';

/** Undo and redo stacks together hold at most this many snapshots. */
export const HISTORY_LIMIT = 15;

export interface HistoryStep {
  readonly undoStack: readonly string[];
  readonly redoStack: readonly string[];
  /** Snapshot files that left both stacks with this step. */
  readonly dropped: readonly string[];
}

/** A new edit: the snapshot goes on top of the last 14 undo entries; redo empties. */
export function historyAfterEdit(tab: DocumentTab, snapshot: string): HistoryStep {
  const kept = tab.undoStack.slice(Math.max(0, tab.undoStack.length - (HISTORY_LIMIT - 1)));
  const cut = tab.undoStack.slice(0, tab.undoStack.length - kept.length);
  return { undoStack: [...kept, snapshot], redoStack: [], dropped: [...cut, ...tab.redoStack] };
}

/** Undo: the newest undo entry was restored; the pre-undo snapshot goes on redo. */
export function historyAfterUndo(tab: DocumentTab, snapshot: string): HistoryStep {
  const restored = tab.undoStack.slice(-1);
  return {
    undoStack: tab.undoStack.slice(0, -1),
    redoStack: [...tab.redoStack, snapshot],
    dropped: restored,
  };
}

/** Redo: the newest redo entry was restored; the pre-redo snapshot goes on undo. */
export function historyAfterRedo(tab: DocumentTab, snapshot: string): HistoryStep {
  const restored = tab.redoStack.slice(-1);
  return {
    undoStack: [...tab.undoStack, snapshot],
    redoStack: tab.redoStack.slice(0, -1),
    dropped: restored,
  };
}

function positiveNumber(value: unknown): number | null {
  const n = typeof value === 'number' ? value : Number(value);
  return Number.isFinite(n) && n > 0 ? n : null;
}

export interface RunEditOptions<A extends InPlaceAction> {
  /**
   * Extra tab fields written in the same update as the new revision, so the
   * reload that the revision starts already sees them (the password after
   * protecting or unprotecting).
   */
  tabChange?: (result: ActionResult<A>) => Partial<DocumentTab>;
  /** Offers "Cancelar" on the busy overlay; it must make the engine action fail, leaving the copy as it was. */
  onCancel?: () => void;
  /**
   * No busy overlay: the user goes on working while the step runs (a form
   * value written as its field is left, so the click that left it reaches
   * the next field). Its order with other steps is kept by the caller.
   */
  quiet?: boolean;
  /**
   * A failure the caller shows itself (a wrong certificate password keeps
   * its dialog open): true when it did, and no error toast is shown.
   */
  onFailure?: (error: unknown) => boolean;
}

type HistoryMove = (tab: DocumentTab, snapshot: string) => HistoryStep;

/** What a step did to the working copy, written in the tab with the new revision. */
interface ChangedCopy {
  readonly sizeBytes: number;
  readonly tabFields?: Partial<DocumentTab>;
  /** Runs once the tab shows the change; its failure is reported like the step's own. */
  readonly followUp?: () => void | Promise<void>;
}

/** One change of the working copy: an edit, an undo or a redo. */
interface WorkingCopyStep {
  readonly busyLabel: string;
  readonly quiet?: boolean;
  readonly onCancel?: () => void;
  readonly onFailure?: (error: unknown) => boolean;
  /** Prefix of the step's points in time (see timing.ts); none when absent. */
  readonly timeline?: string;
  /** False when the step has nothing to do on this tab (an empty history stack). */
  readonly applies?: (tab: DocumentTab) => boolean;
  /** Changes the working copy in place once its snapshot is taken. */
  readonly change: (tab: DocumentTab) => Promise<ChangedCopy>;
  /** Where the snapshot goes on the stacks. */
  readonly history: HistoryMove;
  /**
   * The change as the document already shown can show it, until the new
   * revision is read (see turnedPages.ts); none when only the new revision can.
   */
  readonly shownAtOnce?: (doc: PDFDocumentProxy) => PDFDocumentProxy;
}

/**
 * The step's change on screen from the revision already loaded, when that is
 * what the view shows: the tab is the active one and no load of another
 * revision or tab is under way.
 */
function shownAtOnce(
  state: WorkspaceState,
  tabId: string,
  change: (doc: PDFDocumentProxy) => PDFDocumentProxy,
): WorkspaceState {
  if (!state.pdfDoc || state.loadingPages || activeTabOf(state)?.id !== tabId) return state;
  return { ...state, pdfDoc: change(state.pdfDoc) };
}

/**
 * Snapshots the active document's working copy, changes it, and records the
 * snapshot in the history. Never rejects: failures become an "err" toast and
 * leave the tab unchanged.
 */
async function stepWorkingCopy(core: WorkspaceCore, step: WorkingCopyStep): Promise<void> {
  const tab = core.activeTab();
  if (!tab || !(step.applies?.(tab) ?? true) || !core.claimWorkingCopy(tab.workPath)) return;
  if (!step.quiet) core.setBusy(step.busyLabel, step.onCancel);
  const mark = (point: string) => {
    if (step.timeline) markTime(`${step.timeline}-${point}`);
  };
  let pendingSnapshot: string | null = null;
  try {
    mark('start');
    pendingSnapshot = await snapshotWorkingCopy(tab.workPath);
    mark('snapshot-done');
    const changed = await step.change(tab);
    const snapshot = pendingSnapshot;
    let dropped: readonly string[] = [snapshot];
    // One update: no state shows the new revision without what can already be shown of it.
    core.setState((state) => {
      const next = updateTabIn(state, tab.id, (current) => {
        const history = step.history(current, snapshot);
        dropped = history.dropped;
        return {
          ...current,
          ...changed.tabFields,
          sizeBytes: changed.sizeBytes,
          dirty: true,
          revision: current.revision + 1,
          undoStack: history.undoStack,
          redoStack: history.redoStack,
        };
      });
      return step.shownAtOnce && next !== state ? shownAtOnce(next, tab.id, step.shownAtOnce) : next;
    });
    // When the tab was closed meanwhile, its snapshot is on no stack at all.
    pendingSnapshot = null;
    discardTempFiles(dropped);
    await changed.followUp?.();
  } catch (error) {
    if (pendingSnapshot) discardTempFiles([pendingSnapshot]);
    // Declined, the change was the user's choice not to make: nothing to report.
    if (!isChangeDeclined(error) && !step.onFailure?.(error)) core.showToast(errorText(error), 'err');
  } finally {
    core.releaseWorkingCopy(tab.workPath);
    if (!step.quiet) core.setBusy(null);
  }
}

/**
 * Applies one engine action to the active document. Never rejects: failures
 * become an "err" toast and leave the tab unchanged.
 */
export async function runEdit<A extends InPlaceAction>(
  core: WorkspaceCore,
  busyLabel: string,
  action: A,
  payload: ActionPayload<A>,
  onDone?: (result: ActionResult<A>) => void | Promise<void>,
  options: RunEditOptions<A> = {},
): Promise<void> {
  // A value still being typed into a form field is the document's before this change.
  if (action !== 'fill_form') await commitTypedFormValues();
  return stepWorkingCopy(core, {
    busyLabel,
    quiet: options.quiet,
    onCancel: options.onCancel,
    onFailure: options.onFailure,
    timeline: 'edit',
    change: async (tab) => {
      // Every change of a document comes this way: here a signed one is kept unless the user agrees.
      const result = await runKeepingSignaturesUnlessAgreed(callEngine, askQuestion, tab, action, payload);
      markTime('edit-engine-done');
      return {
        sizeBytes: positiveNumber(result.size_bytes) ?? (await getFileSize(tab.workPath)),
        tabFields: options.tabChange?.(result),
        followUp: onDone && (() => onDone(result)),
      };
    },
    history: historyAfterEdit,
    shownAtOnce: shownAtOnceOf(action, payload),
  });
}

/** How an action's change can be shown before its revision is read, if it can. */
function shownAtOnceOf<A extends InPlaceAction>(
  action: A,
  payload: ActionPayload<A>,
): ((doc: PDFDocumentProxy) => PDFDocumentProxy) | undefined {
  if (action !== 'rotate_pages') return undefined;
  const { pages, angle } = payload as ActionPayload<'rotate_pages'>;
  const turns = turnsOf(pages, angle ?? 90);
  return (doc) => withPagesTurned(doc, turns);
}

/** Undo or redo: the newest entry of `source` becomes the working copy again. */
async function moveInHistory(
  core: WorkspaceCore,
  busyLabel: string,
  source: (tab: DocumentTab) => readonly string[],
  history: HistoryMove,
): Promise<void> {
  await commitTypedFormValues();
  return stepWorkingCopy(core, {
    busyLabel,
    applies: (tab) => source(tab).length > 0,
    change: async (tab) => {
      const stack = source(tab);
      return { sizeBytes: await restoreSnapshot(stack[stack.length - 1], tab.workPath) };
    },
    history,
  });
}

export function undoEdit(core: WorkspaceCore): Promise<void> {
  return moveInHistory(core, 'Deshaciendo…', (tab) => tab.undoStack, historyAfterUndo);
}

export function redoEdit(core: WorkspaceCore): Promise<void> {
  return moveInHistory(core, 'Rehaciendo…', (tab) => tab.redoStack, historyAfterRedo);
}
