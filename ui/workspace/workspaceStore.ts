// The workspace's single state owner outside React: one record, replaced on
// every change, plus the handful of actions every flow needs (tab updates,
// toasts with their timer, the busy label, page jumps). Workspace.tsx reads
// it through useSyncExternalStore; the flows and their tests use it directly.
import { activeTabOf, currentPageReportedIn, goToPageIn, updateTabIn, type TabChange } from './tabs';
import type { DocumentTab, ToastKind, WorkspaceState } from '../model/types';

export const TOAST_MS = 4200;

export interface WorkspaceCore {
  getState(): WorkspaceState;
  setState(update: (state: WorkspaceState) => WorkspaceState): void;
  subscribe(listener: () => void): () => void;
  activeTab(): DocumentTab | null;
  /** Returns true when a tab with that id existed and was replaced. */
  updateTab(tabId: string, change: TabChange): boolean;
  showToast(text: string, kind?: ToastKind): void;
  /** The busy label; `onCancel` offers a "Cancelar" that stops the operation. */
  setBusy(text: string | null, onCancel?: () => void): void;
  /** `top`: a position below the page's top edge in PDF units (a bookmark's or link's destination). */
  goToPage(page: number, top?: number | null): void;
  reportCurrentPage(page: number): void;
  /**
   * Claims a working copy for one step (edit, undo, redo, save). False when
   * another step holds it: the caller must then do nothing, so a shortcut
   * pressed under the busy overlay cannot start a second step on that file.
   */
  claimWorkingCopy(workPath: string): boolean;
  releaseWorkingCopy(workPath: string): void;
  /** Cancels pending timers; the store stays usable. */
  dispose(): void;
}

export function createWorkspaceStore(initial: WorkspaceState): WorkspaceCore {
  let state = initial;
  let jumpCounter = 0;
  let toastTimer: ReturnType<typeof setTimeout> | null = null;
  const listeners = new Set<() => void>();
  const claimedCopies = new Set<string>();

  const setState = (update: (current: WorkspaceState) => WorkspaceState) => {
    const next = update(state);
    if (next === state) return;
    state = next;
    listeners.forEach((listener) => listener());
  };

  const clearToastTimer = () => {
    if (toastTimer !== null) clearTimeout(toastTimer);
    toastTimer = null;
  };

  return {
    getState: () => state,
    setState,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    activeTab: () => activeTabOf(state),
    updateTab(tabId, change) {
      let found = false;
      setState((current) => {
        const next = updateTabIn(current, tabId, change);
        found = current.tabs.some((tab) => tab.id === tabId);
        return next;
      });
      return found;
    },
    showToast(text, kind = 'ok') {
      // A new toast replaces the shown one and gets its own full time.
      clearToastTimer();
      setState((current) => ({ ...current, toast: { text, kind } }));
      toastTimer = setTimeout(() => {
        toastTimer = null;
        setState((current) => ({ ...current, toast: null }));
      }, TOAST_MS);
    },
    setBusy(text, onCancel) {
      const cancel = text === null ? null : (onCancel ?? null);
      setState((current) =>
        current.busyText === text && (current.busyCancel ?? null) === cancel
          ? current
          : { ...current, busyText: text, busyCancel: cancel },
      );
    },
    goToPage(page, top) {
      if (!activeTabOf(state)) return;
      jumpCounter += 1;
      const seq = jumpCounter;
      setState((current) => goToPageIn(current, page, seq, top));
    },
    reportCurrentPage(page) {
      setState((current) => currentPageReportedIn(current, page));
    },
    claimWorkingCopy(workPath) {
      if (claimedCopies.has(workPath)) return false;
      claimedCopies.add(workPath);
      return true;
    },
    releaseWorkingCopy(workPath) {
      claimedCopies.delete(workPath);
    },
    dispose: clearToastTimer,
  };
}
