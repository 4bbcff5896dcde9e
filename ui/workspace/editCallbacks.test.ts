import { beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost, hostModuleOf } from './testing/fakeHost';
import { expectOneEdit, watchBusyLabels, type ExpectedEdit } from './testing/editSteps';
import type { ImageElement, TextElement } from '../model/types';

let host: FakeHost;
vi.mock('../protocol/host', async (importOriginal) => hostModuleOf(() => host, await importOriginal()));

const { createWorkspaceStore } = await import('./workspaceStore');
const { initialWorkspaceState } = await import('./tabs');
const { openDocument } = await import('./openDocument');
const { createEditCallbacks } = await import('./editCallbacks');

type Core = ReturnType<typeof createWorkspaceStore>;
type Callbacks = ReturnType<typeof createEditCallbacks>;

// The engine may report keys the interface does not know; they are never handed back.
const text = {
  id: 't1',
  text: 'Hola',
  x0: 0.1,
  y0: 0.2,
  x1: 0.5,
  y1: 0.25,
  baseline_y: 700.5,
  font_name: 'Helvetica',
  extra: 1,
} as TextElement;
const image: ImageElement = { id: 'i1', xref: 12, x0: 0.2, y0: 0.3, x1: 0.6, y1: 0.7 };
const style = { fontFamily: 'serif', fontSize: 12.5, color: '#ff0000', bold: true, italic: false, underline: true };
const box = { x0: 0.2, y0: 0.3, x1: 0.6, y1: 0.7 };

let core: Core;
let callbacks: Callbacks;
let busyLabels: string[];

beforeEach(async () => {
  host = new FakeHost();
  host.engine = (action) => (action === 'info' ? { pages: 3 } : { size_bytes: 50 });
  host.files.set('/docs/a.pdf', 'A');
  host.pickedImages = ['/img/logo.png', '/img/otra.png'];
  core = createWorkspaceStore(initialWorkspaceState());
  await openDocument(core, '/docs/a.pdf');
  callbacks = createEditCallbacks(core);
  busyLabels = watchBusyLabels(core);
});

interface Row extends ExpectedEdit {
  name: string;
  call: (c: Callbacks) => Promise<void>;
}

const rows: Row[] = [
  {
    name: 'onEditTextBlock unmoved',
    call: (c) => c.onEditTextBlock(1, text, 'Adiós ', style),
    label: 'Actualizando texto…',
    action: 'edit_text_block',
    payload: {
      page: 1,
      x0: 0.1,
      y0: 0.2,
      x1: 0.5,
      y1: 0.25,
      baseline_y: 700.5,
      font_name: 'Helvetica',
      text: 'Adiós ',
      font_family: 'serif',
      font_size: 12.5,
      color: '#ff0000',
      bold: true,
      italic: false,
      underline: true,
    },
    toast: 'Texto actualizado.',
  },
  {
    name: 'onEditTextBlock blank and moved',
    call: (c) => c.onEditTextBlock(1, text, '   ', { ...style, nx0: 0.3, ny0: 0.4 }),
    label: 'Eliminando texto…',
    action: 'edit_text_block',
    payload: {
      page: 1,
      x0: 0.1,
      y0: 0.2,
      x1: 0.5,
      y1: 0.25,
      baseline_y: 700.5,
      font_name: 'Helvetica',
      text: '   ',
      font_family: 'serif',
      font_size: 12.5,
      color: '#ff0000',
      bold: true,
      italic: false,
      underline: true,
      nx0: 0.3,
      ny0: 0.4,
    },
    toast: 'Texto eliminado.',
  },
  {
    name: 'onReplaceImage',
    call: (c) => c.onReplaceImage(2, image),
    label: 'Reemplazando imagen…',
    action: 'modify_image',
    payload: { page: 2, mode: 'replace', xref: 12, ...box, image_path: '/img/logo.png' },
    toast: 'Imagen reemplazada correctamente.',
  },
  {
    name: 'onDeleteImage',
    call: (c) => c.onDeleteImage(2, image),
    label: 'Eliminando imagen…',
    action: 'modify_image',
    payload: { page: 2, mode: 'delete', xref: 12, ...box },
    toast: 'Imagen eliminada del PDF.',
  },
  {
    name: 'onMoveImage',
    call: (c) => c.onMoveImage(2, image, 0.1, 0.1, 0.5, 0.5),
    label: 'Moviendo imagen…',
    action: 'modify_image',
    payload: { page: 2, mode: 'move', xref: 12, ...box, nx0: 0.1, ny0: 0.1, nx1: 0.5, ny1: 0.5 },
    toast: 'Posición/tamaño de imagen actualizado.',
  },
  {
    name: 'onRotatePage',
    call: (c) => c.onRotatePage(2),
    label: 'Rotando página…',
    action: 'rotate_pages',
    payload: { pages: [2], angle: 90 },
  },
  {
    name: 'onDeletePage',
    call: (c) => c.onDeletePage(2),
    label: 'Eliminando página…',
    action: 'delete_pages',
    payload: { pages: [2] },
  },
  {
    name: 'onApplyReorder',
    call: (c) => c.onApplyReorder([3, 1, 2]),
    label: 'Reordenando páginas…',
    action: 'reorder_pages',
    payload: { order: [3, 1, 2] },
    toast: 'Orden de páginas actualizado.',
  },
  {
    name: 'onRotateSelected',
    call: (c) => c.onRotateSelected([1, 3], 90),
    label: 'Rotando páginas…',
    action: 'rotate_pages',
    payload: { pages: [1, 3], angle: 90 },
    toast: 'Se rotaron 2 página(s).',
  },
  {
    name: 'onDeleteSelected',
    call: (c) => c.onDeleteSelected([2, 3]),
    label: 'Eliminando páginas…',
    action: 'delete_pages',
    payload: { pages: [2, 3] },
    toast: 'Se eliminaron 2 página(s).',
  },
];

describe('edit table', () => {
  it.each(rows)('$name: one edit with its label, payload and follow-up', async (row) => {
    core.setState((s) => ({ ...s, activeTool: 'highlight' }));
    await row.call(callbacks);
    expectOneEdit(core, host, busyLabels, row);
    expect(core.getState().activeTool).toBe('highlight');
  });

  it('onDeletePage asks "¿Eliminar la página {n}?" and sends nothing when declined', async () => {
    host.confirmAnswer = false;
    await callbacks.onDeletePage(3);
    expect(host.confirmQuestions).toEqual(['¿Eliminar la página 3?']);
    expect(host.commands).not.toContain('snapshot_working_copy');
  });

  it('a cancelled replacement picker adds nothing and says nothing', async () => {
    host.pickedImages = [];
    await callbacks.onReplaceImage(1, image);
    expect(host.commands).not.toContain('snapshot_working_copy');
    expect(core.getState().toast).toBeNull();
  });
});
