// Rules of the password prompt, as pure state functions.
import type { WorkspaceState } from '../model/types';

export function typePassword(state: WorkspaceState, password: string): WorkspaceState {
  if (!state.passwordPrompt) return state;
  return { ...state, passwordPrompt: { ...state.passwordPrompt, password } };
}

/**
 * Stores the typed text as the tab's password and closes the prompt. `again`
 * is true when the password did not change, so no new load would start by
 * itself: the caller then reloads, and a wrong password brings the prompt
 * back instead of leaving the tab without a document.
 */
export function confirmPassword(state: WorkspaceState): { state: WorkspaceState; again: boolean } {
  const prompt = state.passwordPrompt;
  if (!prompt) return { state, again: false };
  const tab = state.tabs.find((t) => t.id === prompt.tabId);
  const closed = { ...state, passwordPrompt: null };
  if (!tab) return { state: closed, again: false };
  const again = (tab.password ?? '') === prompt.password && tab.password !== undefined;
  const tabs = state.tabs.map((t) => (t.id === tab.id ? { ...t, password: prompt.password } : t));
  return { state: { ...closed, tabs }, again };
}

/** Enter confirms only with something typed. */
export function enterConfirms(state: WorkspaceState): boolean {
  return !!state.passwordPrompt && state.passwordPrompt.password !== '';
}
