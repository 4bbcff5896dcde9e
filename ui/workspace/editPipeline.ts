// The edit step and its history: every change of an open document is one
// `runEdit` (snapshot, engine action in place, snapshot pushed on the undo
// stack); undo and redo swap snapshots with the working copy.
//
// Snapshot files are deleted as soon as they are on neither stack (the oldest
// cut at 15 entries, a restored one, redo entries emptied by a new edit, the
// snapshot of a failed step), so the temporary folder does not grow with a
// long session.
import {
  callEngine,
  discardTempFiles,
  errorText,
  getFileSize,
  restoreSnapshot,
  snapshotWorkingCopy,
} from '../protocol/host';
import type { DocumentTab } from '../model/types';
import { runOnDocument, type ActionPayload, type ActionResult, type InPlaceAction } from '../protocol/engine';
import { markTime } from './timing';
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
  const tab = core.activeTab();
  if (!tab || !core.claimWorkingCopy(tab.workPath)) return;
  core.setBusy(busyLabel);
  let pendingSnapshot: string | null = null;
  try {
    markTime('edit-start');
    pendingSnapshot = await snapshotWorkingCopy(tab.workPath);
    markTime('edit-snapshot-done');
    const result = await runOnDocument(callEngine, tab, action, payload);
    markTime('edit-engine-done');
    const size = positiveNumber(result.size_bytes) ?? (await getFileSize(tab.workPath));
    const snapshot = pendingSnapshot;
    const extra = options.tabChange?.(result) ?? {};
    let dropped: readonly string[] = [snapshot];
    core.updateTab(tab.id, (current) => {
      const history = historyAfterEdit(current, snapshot);
      dropped = history.dropped;
      return {
        ...current,
        ...extra,
        sizeBytes: size,
        dirty: true,
        revision: current.revision + 1,
        undoStack: history.undoStack,
        redoStack: history.redoStack,
      };
    });
    // When the tab was closed meanwhile, its snapshot is on no stack at all.
    pendingSnapshot = null;
    discardTempFiles(dropped);
    await onDone?.(result);
  } catch (error) {
    if (pendingSnapshot) discardTempFiles([pendingSnapshot]);
    core.showToast(errorText(error), 'err');
  } finally {
    core.releaseWorkingCopy(tab.workPath);
    core.setBusy(null);
  }
}

type HistoryMove = (tab: DocumentTab, snapshot: string) => HistoryStep;

async function moveInHistory(
  core: WorkspaceCore,
  busyLabel: string,
  source: (tab: DocumentTab) => readonly string[],
  move: HistoryMove,
): Promise<void> {
  const tab = core.activeTab();
  if (!tab) return;
  const stack = source(tab);
  if (stack.length === 0 || !core.claimWorkingCopy(tab.workPath)) return;
  const target = stack[stack.length - 1];
  core.setBusy(busyLabel);
  let pendingSnapshot: string | null = null;
  try {
    pendingSnapshot = await snapshotWorkingCopy(tab.workPath);
    const size = await restoreSnapshot(target, tab.workPath);
    const snapshot = pendingSnapshot;
    let dropped: readonly string[] = [snapshot];
    core.updateTab(tab.id, (current) => {
      const history = move(current, snapshot);
      dropped = history.dropped;
      return {
        ...current,
        sizeBytes: size,
        dirty: true,
        revision: current.revision + 1,
        undoStack: history.undoStack,
        redoStack: history.redoStack,
      };
    });
    pendingSnapshot = null;
    discardTempFiles(dropped);
  } catch (error) {
    if (pendingSnapshot) discardTempFiles([pendingSnapshot]);
    core.showToast(errorText(error), 'err');
  } finally {
    core.releaseWorkingCopy(tab.workPath);
    core.setBusy(null);
  }
}

export function undoEdit(core: WorkspaceCore): Promise<void> {
  return moveInHistory(core, 'Deshaciendo…', (tab) => tab.undoStack, historyAfterUndo);
}

export function redoEdit(core: WorkspaceCore): Promise<void> {
  return moveInHistory(core, 'Rehaciendo…', (tab) => tab.redoStack, historyAfterRedo);
}
