// What the tests of edit requests check of one edit over a FakeHost: the busy
// label it showed, the engine request it sent on the active document, the
// revision it made and the toast that followed.
import { expect } from 'vitest';
import type { WorkspaceCore } from '../workspaceStore';
import type { FakeHost } from './fakeHost';

export interface ExpectedEdit {
  readonly label: string;
  readonly action: string;
  /** The payload without the document's own keys. */
  readonly payload: Record<string, unknown>;
  readonly toast?: string;
}

/** The busy labels the workspace shows from now on, each once in a row. */
export function watchBusyLabels(core: WorkspaceCore): string[] {
  const labels: string[] = [];
  core.subscribe(() => {
    const label = core.getState().busyText;
    if (label && labels.at(-1) !== label) labels.push(label);
  });
  return labels;
}

/** The one edit made since the document was opened (revision 1, an engine answering size 50). */
export function expectOneEdit(core: WorkspaceCore, host: FakeHost, busyLabels: readonly string[], edit: ExpectedEdit) {
  const tab = core.activeTab()!;
  expect(busyLabels).toEqual([edit.label]);
  expect(host.engineCalls.at(-1)).toEqual({
    action: edit.action,
    payload: { path: tab.workPath, display_name: tab.name, ...edit.payload },
  });
  expect(tab).toMatchObject({ revision: 2, dirty: true, sizeBytes: 50 });
  expect(core.getState().toast).toEqual(edit.toast ? { text: edit.toast, kind: 'ok' } : null);
}
