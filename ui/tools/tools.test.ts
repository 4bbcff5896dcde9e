import { beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost, hostModuleOf } from '../workspace/testing/fakeHost';
import { expectOneEdit, watchBusyLabels, type ExpectedEdit } from '../workspace/testing/editSteps';
import type { PageBoxArea, WorkspaceState } from '../model/types';
import type { ToolCommit, ToolContext } from './types';

let host: FakeHost;
vi.mock('../protocol/host', async (importOriginal) => hostModuleOf(() => host, await importOriginal()));

const { createWorkspaceStore } = await import('../workspace/workspaceStore');
const { initialWorkspaceState } = await import('../workspace/tabs');
const { openDocument } = await import('../workspace/openDocument');
const { createToolContext } = await import('../workspace/toolContext');
const { PAGE_TOOLS } = await import('./registry');
const { markSelection, runToolCommit } = await import('./rules');

function tool(id: string) {
  const found = PAGE_TOOLS.get(id);
  if (!found) throw new Error(`no tool ${id}`);
  return found;
}

describe('what a tool looks like', () => {
  it.each([
    ['pan', 'default'],
    ['edit-content', 'default'],
    ['text', 'text'],
    ['insert-image', 'copy'],
    ['sign', 'copy'],
    ['highlight', 'crosshair'],
    ['rect', 'crosshair'],
    ['redact', 'crosshair'],
    ['signature-box', 'crosshair'],
    ['note', 'copy'],
    ['ink', 'crosshair'],
    ['freetext', 'crosshair'],
  ])('%s uses the %s cursor', (id, cursor) => {
    expect(tool(id).cursor).toBe(cursor);
  });

  it.each([
    ['redact', { background: 'rgba(0,0,0,0.85)', border: '1px solid #ef4444' }],
    ['highlight', { background: '#facc1566', border: '1px dashed #facc15' }],
    ['rect', { background: 'transparent', border: '2px solid #facc15' }],
    ['square', { background: 'transparent', border: '2px solid #facc15' }],
    ['circle', { background: 'transparent', border: '2px solid #facc15' }],
    ['underline', { background: '#facc1522', border: '1px dashed #facc15' }],
    // The signature's box keeps its own look whatever the tool colour.
    ['signature-box', { background: 'rgba(37,99,235,0.08)', border: '2px dashed #2563eb' }],
  ])('%s previews its box as %j in the colour #facc15', (id, look) => {
    const gesture = tool(id).gesture;
    if (gesture.kind !== 'box') throw new Error(`${id} draws no box`);
    expect(gesture.look('#facc15')).toEqual(look);
  });
});

describe('where a press places', () => {
  const p = (x: number, y: number) => ({ x, y });
  it.each([
    ['sign near the corner is bounded at 0', 'sign', p(0.05, 0.02), true, { x: 0, y: 0 }],
    ['sign in the middle', 'sign', p(0.5, 0.5), true, { x: 0.39, y: 0.46 }],
    ['sign without a saved signature places nothing', 'sign', p(0.5, 0.5), false, null],
    ['insert-image in the middle', 'insert-image', p(0.5, 0.5), false, { x: 0.38, y: 0.42 }],
    ['insert-image near the corner', 'insert-image', p(0.1, 0.05), false, { x: 0, y: 0 }],
  ])('%s', (_name, id, point, hasSavedSignature, expected) => {
    const gesture = tool(id).gesture;
    if (gesture.kind !== 'place') throw new Error(`${id} places nothing`);
    const placed = gesture.place(point, { hasSavedSignature });
    if (expected === null) {
      expect(placed).toBeNull();
      return;
    }
    expect(placed?.x).toBeCloseTo(expected.x, 12);
    expect(placed?.y).toBeCloseTo(expected.y, 12);
  });
});

describe('what a commit asks of the workspace', () => {
  const TODAY = new Date(2025, 0, 5);
  type Core = ReturnType<typeof createWorkspaceStore>;
  let core: Core;
  let ctx: ToolContext;
  let busyLabels: string[];
  let drawnBoxes: PageBoxArea[];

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
    drawnBoxes = [];
    ctx = createToolContext(
      core,
      async (box) => {
        drawnBoxes.push(box);
      },
      () => TODAY,
    );
    busyLabels = watchBusyLabels(core);
  });

  const commit = (id: string, c: ToolCommit) => runToolCommit(tool(id), c, ctx);

  interface Row extends ExpectedEdit {
    name: string;
    tool: string;
    commit: ToolCommit;
    after?: WorkspaceState['activeTool'];
  }

  const rows: Row[] = [
    {
      name: 'text',
      tool: 'text',
      commit: { kind: 'type', page: 2, x: 0.1, y: 0.2, text: '  Hola  ' },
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
      name: 'redact',
      tool: 'redact',
      commit: { kind: 'box', page: 1, x0: 0.9, y0: 0.8, x1: 0.1, y1: 0.2 },
      label: 'Censurando área…',
      action: 'add_box_annotation',
      payload: { page: 1, mode: 'redact', x0: 0.9, y0: 0.8, x1: 0.1, y1: 0.2, color: '#111827' },
    },
    {
      name: 'highlight',
      tool: 'highlight',
      commit: { kind: 'box', page: 1, x0: 0.1, y0: 0.2, x1: 0.3, y1: 0.4 },
      label: 'Aplicando anotación…',
      action: 'add_box_annotation',
      payload: { page: 1, mode: 'highlight', x0: 0.1, y0: 0.2, x1: 0.3, y1: 0.4, color: '#111827' },
    },
    {
      name: 'rect',
      tool: 'rect',
      commit: { kind: 'box', page: 3, x0: 0.5, y0: 0.5, x1: 0.6, y1: 0.7 },
      label: 'Aplicando anotación…',
      action: 'add_box_annotation',
      payload: { page: 3, mode: 'rect', x0: 0.5, y0: 0.5, x1: 0.6, y1: 0.7, color: '#111827' },
    },
    {
      name: 'sign',
      tool: 'sign',
      commit: { kind: 'place', page: 3, x: 0.4, y: 0.5 },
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
      after: 'pan',
    },
    {
      name: 'insert-image',
      tool: 'insert-image',
      commit: { kind: 'place', page: 1, x: 0.05, y: 0.0 },
      label: 'Insertando imagen…',
      action: 'insert_image_file',
      payload: { page: 1, x: 0.05, y: 0, width: 0.3, height: 0.22, image_path: '/img/logo.png' },
      toast: 'Imagen insertada. Puedes moverla o cambiar su tamaño haciendo clic sobre ella.',
      after: 'edit-content',
    },
  ];

  // Every annotation drawn here is by the preference "Autor" (the default: nobody wrote one), in the tool colour.
  const drawn = { author: 'Usuario', color: '#111827', opacity: 1 };
  rows.push(
    {
      name: 'note',
      tool: 'note',
      commit: { kind: 'type', page: 2, x: 0.5, y: 0.01, text: ' Revisar ' },
      label: 'Agregando nota…',
      action: 'add_annotation',
      payload: { page: 2, kind: 'note', ...drawn, contents: 'Revisar', x0: 0.485, y0: 0, x1: 0.515, y1: 0.025 },
    },
    {
      name: 'freetext',
      tool: 'freetext',
      commit: { kind: 'typed-box', page: 1, x0: 0.1, y0: 0.2, x1: 0.4, y1: 0.3, text: 'Aprobado' },
      label: 'Agregando cuadro de texto…',
      action: 'add_annotation',
      payload: {
        page: 1,
        kind: 'freetext',
        ...drawn,
        x0: 0.1,
        y0: 0.2,
        x1: 0.4,
        y1: 0.3,
        font_size: 20,
        contents: 'Aprobado',
      },
    },
    {
      name: 'ink',
      tool: 'ink',
      commit: {
        kind: 'stroke',
        page: 3,
        points: [
          { x: 0.1, y: 0.2 },
          { x: 0.15, y: 0.25 },
          { x: 0.2, y: 0.2 },
        ],
      },
      label: 'Aplicando anotación…',
      action: 'add_annotation',
      payload: {
        page: 3,
        kind: 'ink',
        ...drawn,
        width: 2,
        strokes: [
          [
            [0.1, 0.2],
            [0.15, 0.25],
            [0.2, 0.2],
          ],
        ],
      },
    },
    ...(['line', 'arrow'] as const).map((kind) => ({
      name: kind,
      tool: kind,
      commit: { kind: 'segment', page: 1, x0: 0.7, y0: 0.8, x1: 0.2, y1: 0.3 } as const,
      label: 'Aplicando anotación…',
      action: 'add_annotation',
      // A line goes from the press to the release: an arrow's head is where it was let go.
      payload: { page: 1, kind, ...drawn, width: 2, start: [0.7, 0.8], end: [0.2, 0.3] },
    })),
    ...(['square', 'circle'] as const).map((kind) => ({
      name: `${kind} without fill`,
      tool: kind,
      commit: { kind: 'box', page: 2, x0: 0.6, y0: 0.5, x1: 0.2, y1: 0.1 } as const,
      label: 'Aplicando anotación…',
      action: 'add_annotation',
      payload: { page: 2, kind, ...drawn, width: 2, x0: 0.2, y0: 0.1, x1: 0.6, y1: 0.5 },
    })),
    ...(['underline', 'strikeout', 'squiggly'] as const).map((kind) => ({
      // The test's document has no text PDF.js has read: the box dragged stands for the line.
      name: `${kind} over no text`,
      tool: kind,
      commit: { kind: 'box', page: 1, x0: 0.5, y0: 0.3, x1: 0.1, y1: 0.2 } as const,
      label: 'Aplicando anotación…',
      action: 'add_annotation',
      payload: { page: 1, kind, ...drawn, quads: [[0.1, 0.2, 0.5, 0.3]] },
    })),
  );

  it.each(rows)('$name: one edit with its label, payload and follow-up', async (row) => {
    core.setState((s) => ({ ...s, activeTool: row.tool }));
    await commit(row.tool, row.commit);
    expectOneEdit(core, host, busyLabels, row);
    expect(core.getState().activeTool).toBe(row.after ?? row.tool);
  });

  it.each([
    ['a cancelled image picker', 'insert-image', { kind: 'place', page: 1, x: 0.1, y: 0.1 }, true],
    ['a blank new line', 'text', { kind: 'type', page: 1, x: 0.1, y: 0.1, text: '   ' }, false],
    ['a commit of another gesture than the tool’s', 'rect', { kind: 'place', page: 1, x: 0.1, y: 0.1 }, false],
  ] as const)('%s adds nothing and says nothing', async (_name, id, c, emptyPicker) => {
    if (emptyPicker) host.pickedImages = [];
    await commit(id, c);
    expect(host.commands).not.toContain('snapshot_working_copy');
    expect(core.getState().toast).toBeNull();
  });

  it('a text mark covers the lines of text in the box, by the author of the preference', async () => {
    const asked: unknown[] = [];
    const lines = [[0.1, 0.2, 0.5, 0.22] as const, [0.1, 0.23, 0.4, 0.25] as const];
    const reading: ToolContext = {
      ...ctx,
      textLines: async (page, area) => {
        asked.push([page, area]);
        return lines;
      },
    };
    core.setState((s) => ({ ...s, annotationAuthor: ' Marta Ruiz ' }));
    await runToolCommit(tool('underline'), { kind: 'box', page: 2, x0: 0.6, y0: 0.3, x1: 0.05, y1: 0.15 }, reading);
    expect(asked).toEqual([[2, { x0: 0.05, y0: 0.15, x1: 0.6, y1: 0.3 }]]);
    expectOneEdit(core, host, busyLabels, {
      label: 'Aplicando anotación…',
      action: 'add_annotation',
      payload: { page: 2, kind: 'underline', author: 'Marta Ruiz', color: '#111827', opacity: 1, quads: lines },
    });
  });

  describe('marking selected text', () => {
    const marks = [
      { page: 1, quads: [[0.1, 0.9, 0.5, 0.92] as const] },
      { page: 2, quads: [[0.1, 0.05, 0.4, 0.07] as const, [0.1, 0.08, 0.3, 0.1] as const] },
    ];

    it.each([
      ['underline', '#2563eb'],
      ['strikeout', '#dc2626'],
      ['squiggly', '#dc2626'],
      ['highlight', '#facc15'],
    ])(
      '%s: one annotation per page over its lines, in the tool’s own colour, the tool not chosen',
      async (id, color) => {
        core.setState((s) => ({ ...s, annotationAuthor: 'Marta Ruiz' }));
        const marking = markSelection(tool(id), marks, ctx);
        expect(marking).not.toBeNull();
        await marking;
        const added = host.engineCalls.filter((call) => call.action === 'add_annotation');
        const tab = core.activeTab()!;
        expect(added.map((call) => call.payload)).toEqual(
          marks.map(({ page, quads }) => ({
            path: tab.workPath,
            display_name: tab.name,
            page,
            kind: id,
            author: 'Marta Ruiz',
            color,
            opacity: 1,
            quads,
          })),
        );
        expect(tab.revision).toBe(3);
        expect(core.getState().activeTool).toBe('pan');
      },
    );

    it.each([
      ['a tool that marks no text', 'rect', marks],
      ['no lines selected', 'underline', []],
    ])('%s: nothing to do, so the tool is chosen as usual', (_name, id, given) => {
      expect(markSelection(tool(id), given, ctx)).toBeNull();
      expect(host.engineCalls.some((call) => call.action === 'add_annotation')).toBe(false);
    });
  });

  it('fills a rectangle or an ellipse with the fill of the ribbon', async () => {
    core.setState((s) => ({ ...s, toolFill: '#fef3c7' }));
    await commit('circle', { kind: 'box', page: 1, x0: 0.1, y0: 0.1, x1: 0.3, y1: 0.2 });
    expect(host.engineCalls.at(-1)?.payload).toMatchObject({ kind: 'circle', fill: '#fef3c7' });
  });

  it.each([
    ['a blank note', 'note', { kind: 'type', page: 1, x: 0.1, y: 0.1, text: '  ' }],
    ['a blank text box', 'freetext', { kind: 'typed-box', page: 1, x0: 0.1, y0: 0.1, x1: 0.3, y1: 0.2, text: ' ' }],
    ['a box handed to the pencil', 'ink', { kind: 'box', page: 1, x0: 0.1, y0: 0.1, x1: 0.3, y1: 0.2 }],
  ] as const)('%s adds nothing', async (_name, id, c) => {
    await commit(id, c);
    expect(host.commands).not.toContain('snapshot_working_copy');
  });

  it('a stamp without a saved signature does nothing; the caption drops empty parts', async () => {
    core.setState((s) => ({ ...s, savedSignature: null }));
    await commit('sign', { kind: 'place', page: 1, x: 0.5, y: 0.5 });
    expect(host.commands).not.toContain('snapshot_working_copy');

    core.setState((s) => ({ ...s, savedSignature: { dataUrl: 'data:x', label: '  ', includeDate: false } }));
    await commit('sign', { kind: 'place', page: 1, x: 0.5, y: 0.5 });
    expect(host.engineCalls.at(-1)?.payload.caption).toBe('');
  });

  it('a failing action keeps the tool and shows the engine message', async () => {
    host.engine = () => {
      throw new Error('No se encontró la imagen en la página.');
    };
    core.setState((s) => ({ ...s, activeTool: 'insert-image' }));
    await commit('insert-image', { kind: 'place', page: 1, x: 0.1, y: 0.1 });
    expect(core.getState().activeTool).toBe('insert-image');
    expect(core.getState().toast).toEqual({ text: 'No se encontró la imagen en la página.', kind: 'err' });
    expect(core.activeTab()!.revision).toBe(1);
  });

  it("hands a signature's box to the signing flow with its corners in order, and never as an annotation", async () => {
    await commit('signature-box', { kind: 'box', page: 2, x0: 0.8, y0: 0.9, x1: 0.3, y1: 0.4 });
    expect(drawnBoxes).toEqual([{ page: 2, x0: 0.3, y0: 0.4, x1: 0.8, y1: 0.9 }]);
    expect(host.commands).not.toContain('snapshot_working_copy');
  });
});
