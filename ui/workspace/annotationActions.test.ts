import { beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost, hostModuleOf } from './testing/fakeHost';
import { annotationOf } from './testing/annotations';
import { expectOneEdit, watchBusyLabels, type ExpectedEdit } from './testing/editSteps';
import type { AnnotationChange } from '../model/types';

let host: FakeHost;
vi.mock('../protocol/host', async (importOriginal) => hostModuleOf(() => host, await importOriginal()));

const { createWorkspaceStore } = await import('./workspaceStore');
const { initialWorkspaceState } = await import('./tabs');
const { openDocument } = await import('./openDocument');
const { undoEdit } = await import('./editPipeline');
const { createAnnotationActions } = await import('./annotationActions');
const { ANNOTATION_AUTHOR_KEY } = await import('../model/annotationAuthor');

type Core = ReturnType<typeof createWorkspaceStore>;

let core: Core;
let actions: ReturnType<typeof createAnnotationActions>;
let busyLabels: string[];

beforeEach(async () => {
  host = new FakeHost();
  host.engine = (action, payload, fake) => {
    if (action === 'info')
      return { pages: 3, page_sizes: Array.from({ length: 3 }, () => ({ width: 600, height: 800 })) };
    const path = payload.path as string;
    fake.files.set(path, `${fake.files.get(path)}+${action}`);
    // Every change names the annotation anew, as the engine does.
    return { size_bytes: 50, id: 'nuevo' };
  };
  host.files.set('/docs/a.pdf', 'A');
  core = createWorkspaceStore(initialWorkspaceState());
  await openDocument(core, '/docs/a.pdf');
  actions = createAnnotationActions(core);
  busyLabels = watchBusyLabels(core);
});

const target = annotationOf({ id: 'h1', page: 2, kind: 'highlight', color: '#22c55e' });

describe('changes of an annotation', () => {
  it.each<[string, AnnotationChange, ExpectedEdit]>([
    [
      'a new box, its corners in order',
      { box: { x0: 0.5, y0: 0.6, x1: 0.1, y1: 0.2 } },
      {
        label: 'Moviendo anotación…',
        action: 'update_annotation',
        payload: { id: 'h1', x0: 0.1, y0: 0.2, x1: 0.5, y1: 0.6 },
      },
    ],
    [
      'its text',
      { contents: 'Otra cifra' },
      { label: 'Cambiando el texto…', action: 'update_annotation', payload: { id: 'h1', contents: 'Otra cifra' } },
    ],
    [
      'its colour',
      { color: '#ff0000' },
      { label: 'Cambiando el color…', action: 'update_annotation', payload: { id: 'h1', color: '#ff0000' } },
    ],
    [
      'its opacity',
      { opacity: 0.5 },
      { label: 'Cambiando la opacidad…', action: 'update_annotation', payload: { id: 'h1', opacity: 0.5 } },
    ],
  ])('%s is one edit, answered with the id from now on', async (_name, change, edit) => {
    expect(await actions.onChangeAnnotation('h1', change)).toBe('nuevo');
    expectOneEdit(core, host, busyLabels, edit);
  });

  it('a change the engine refuses answers no id and leaves the document as it was', async () => {
    host.failNext.set('engine:update_annotation', 'Los enlaces no se pueden cambiar.');
    expect(await actions.onChangeAnnotation('l1', { contents: 'x' })).toBeNull();
    expect(core.activeTab()?.revision).toBe(1);
    expect(core.getState().toast).toEqual({ text: 'Los enlaces no se pueden cambiar.', kind: 'err' });
  });

  it('deleting is one edit that undo takes back', async () => {
    await actions.onDeleteAnnotation('h1');
    expectOneEdit(core, host, busyLabels, {
      label: 'Eliminando anotación…',
      action: 'delete_annotation',
      payload: { id: 'h1' },
    });
    const work = core.activeTab()!.workPath;
    await undoEdit(core);
    expect(host.files.get(work)).toBe('A');
  });
});

describe('answering', () => {
  it.each([
    ['in the colour of what it answers', target, ' De acuerdo ', '#22c55e'],
    ['in yellow when that has no colour', { ...target, color: '' }, 'Listo', '#facc15'],
  ])('answers %s, by the author of the preference, on its page', async (_name, answered, text, color) => {
    core.setState((s) => ({ ...s, annotationAuthor: 'Marta Ruiz' }));
    await actions.reply(answered, text);
    expectOneEdit(core, host, busyLabels, {
      label: 'Respondiendo…',
      action: 'add_annotation',
      payload: { page: 2, kind: 'note', author: 'Marta Ruiz', contents: text.trim(), color, reply_to: 'h1' },
    });
  });

  it('a blank answer adds nothing; a blank author is written as the default', async () => {
    await actions.reply(target, '   ');
    expect(host.commands).not.toContain('snapshot_working_copy');
    core.setState((s) => ({ ...s, annotationAuthor: '  ' }));
    await actions.reply(target, 'Sí');
    expect(host.engineCalls.at(-1)?.payload.author).toBe('Usuario');
  });
});

describe('the preference and the way to an annotation', () => {
  it('keeps the author as typed in the state and the storage', () => {
    actions.setAuthor('Ana ');
    expect(core.getState().annotationAuthor).toBe('Ana ');
    expect(window.localStorage.getItem(ANNOTATION_AUTHOR_KEY)).toBe('Ana ');
  });

  it('leads to the annotation: its page, with room above its box, and an outline over it', async () => {
    await actions.show(target);
    const state = core.getState();
    expect(state.jumpToPageSignal).toMatchObject({ page: 2, top: 0.1 * 800 - 24 });
    expect(state.pageFlash).toMatchObject({ page: 2, x0: 0.1, y0: 0.1, x1: 0.2, y1: 0.2, revision: 1 });
  });
});
