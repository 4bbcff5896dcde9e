import { beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost, hostModuleOf } from './testing/fakeHost';
import type { ImageElement, TextElement, WorkspaceState } from '../model/types';

let host: FakeHost;
vi.mock('../protocol/host', async (importOriginal) => hostModuleOf(() => host, await importOriginal()));

const { createWorkspaceStore } = await import('./workspaceStore');
const { initialWorkspaceState } = await import('./tabs');
const { openDocument } = await import('./openDocument');
const { createEditCallbacks } = await import('./editCallbacks');

type Core = ReturnType<typeof createWorkspaceStore>;
type Callbacks = ReturnType<typeof createEditCallbacks>;

const TODAY = new Date(2025, 0, 5);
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
  core = createWorkspaceStore({
    ...initialWorkspaceState({ dataUrl: 'data:image/png;base64,AAAA', label: ' Ana Ruiz ', includeDate: true }),
    toolColor: '#111827',
    toolFontSize: 20,
    toolFontFamily: 'mono',
    toolItalic: true,
  });
  await openDocument(core, '/docs/a.pdf');
  callbacks = createEditCallbacks(core, () => TODAY);
  busyLabels = [];
  core.subscribe(() => {
    const label = core.getState().busyText;
    if (label && busyLabels.at(-1) !== label) busyLabels.push(label);
  });
});

interface Row {
  name: string;
  call: (c: Callbacks) => Promise<void>;
  label: string;
  action: string;
  payload: Record<string, unknown>;
  toast?: string;
  tool?: WorkspaceState['activeTool'];
}

const rows: Row[] = [
  {
    name: 'onAddText',
    call: (c) => c.onAddText(2, 0.1, 0.2, '  Hola  '),
    label: 'Insertando texto…',
    action: 'add_text',
    payload: {
      page: 2,
      x: 0.1,
      y: 0.2,
      text: 'Hola',
      font_size: 20,
      font_family: 'mono',
      bold: false,
      italic: true,
      underline: false,
      color: '#111827',
    },
  },
  {
    name: 'onAddBox redact',
    call: (c) => c.onAddBox(1, 'redact', 0.9, 0.8, 0.1, 0.2),
    label: 'Censurando área…',
    action: 'add_box_annotation',
    payload: { page: 1, mode: 'redact', x0: 0.9, y0: 0.8, x1: 0.1, y1: 0.2, color: '#111827' },
  },
  {
    name: 'onAddBox highlight',
    call: (c) => c.onAddBox(1, 'highlight', 0.1, 0.2, 0.3, 0.4),
    label: 'Aplicando anotación…',
    action: 'add_box_annotation',
    payload: { page: 1, mode: 'highlight', x0: 0.1, y0: 0.2, x1: 0.3, y1: 0.4, color: '#111827' },
  },
  {
    name: 'onAddSignature',
    call: (c) => c.onAddSignature(3, 0.4, 0.5),
    label: 'Estampando firma…',
    action: 'add_image_stamp',
    payload: {
      page: 3,
      x: 0.4,
      y: 0.5,
      width: 0.22,
      height: 0.085,
      image_base64: 'data:image/png;base64,AAAA',
      caption: 'Ana Ruiz · 5/1/2025',
    },
    toast: 'Firma estampada correctamente.',
    tool: 'pan',
  },
  {
    name: 'onInsertImageAt',
    call: (c) => c.onInsertImageAt(1, 0.05, 0.0),
    label: 'Insertando imagen…',
    action: 'insert_image_file',
    payload: { page: 1, x: 0.05, y: 0, width: 0.3, height: 0.22, image_path: '/img/logo.png' },
    toast: 'Imagen insertada. Puedes moverla o cambiar su tamaño haciendo clic sobre ella.',
    tool: 'edit-content',
  },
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
    const tab = core.activeTab()!;
    expect(busyLabels).toEqual([row.label]);
    expect(host.engineCalls.at(-1)).toEqual({
      action: row.action,
      payload: { path: tab.workPath, display_name: tab.name, ...row.payload },
    });
    expect(tab).toMatchObject({ revision: 2, dirty: true, sizeBytes: 50 });
    expect(core.getState().toast).toEqual(row.toast ? { text: row.toast, kind: 'ok' } : null);
    expect(core.getState().activeTool).toBe(row.tool ?? 'highlight');
  });

  it('onDeletePage asks "¿Eliminar la página {n}?" and sends nothing when declined', async () => {
    host.confirmAnswer = false;
    await callbacks.onDeletePage(3);
    expect(host.confirmQuestions).toEqual(['¿Eliminar la página 3?']);
    expect(host.commands).not.toContain('snapshot_working_copy');
  });

  it.each([
    ['a cancelled image picker', (c: Callbacks) => c.onInsertImageAt(1, 0.1, 0.1), true],
    ['a cancelled replacement picker', (c: Callbacks) => c.onReplaceImage(1, image), true],
    ['a blank new line', (c: Callbacks) => c.onAddText(1, 0.1, 0.1, '   '), false],
  ])('%s adds nothing and says nothing', async (_name, call, emptyPicker) => {
    if (emptyPicker) host.pickedImages = [];
    await call(callbacks);
    expect(host.commands).not.toContain('snapshot_working_copy');
    expect(core.getState().toast).toBeNull();
  });

  it('a sign click without a saved signature does nothing; the caption drops empty parts', async () => {
    core.setState((s) => ({ ...s, savedSignature: null }));
    await callbacks.onAddSignature(1, 0.5, 0.5);
    expect(host.commands).not.toContain('snapshot_working_copy');

    core.setState((s) => ({ ...s, savedSignature: { dataUrl: 'data:x', label: '  ', includeDate: false } }));
    await callbacks.onAddSignature(1, 0.5, 0.5);
    expect(host.engineCalls.at(-1)?.payload.caption).toBe('');
  });

  it('a failing action keeps the tool and shows the engine message', async () => {
    host.engine = () => {
      throw new Error('No se encontró la imagen en la página.');
    };
    core.setState((s) => ({ ...s, activeTool: 'insert-image' }));
    await callbacks.onInsertImageAt(1, 0.1, 0.1);
    expect(core.getState().activeTool).toBe('insert-image');
    expect(core.getState().toast).toEqual({ text: 'No se encontró la imagen en la página.', kind: 'err' });
    expect(core.activeTab()!.revision).toBe(1);
  });
});
