import { describe, expect, it, vi } from 'vitest';
import { clickCommand, isOffered, runCommand, tooltipOf } from './command';
import { shortcutText, type Shortcut } from './shortcut';
import { PAGE_TOOLS } from '../tools/registry';
import { commandTable, toolCommandId, windowCommand } from './table';
import { commandContext as context } from './testing/commandContext';
import type { CommandFlows, CommandId, CommandState } from './types';

describe('shortcut text', () => {
  it.each<[Shortcut, string]>([
    [{ key: 'p', ctrl: true }, 'Ctrl+P'],
    [{ key: 'F3' }, 'F3'],
    [{ key: 'F3', shift: true }, 'Shift+F3'],
    [{ key: 'ArrowLeft', alt: true }, 'Alt+←'],
    [{ key: 'Escape', anyModifiers: true }, 'Esc'],
  ])('%j is written "%s"', (shortcut, text) => {
    expect(shortcutText(shortcut)).toBe(text);
  });
});

describe('tooltips', () => {
  it.each<[CommandId, string]>([
    ['print', 'Imprimir (Ctrl+P)'],
    ['find', 'Buscar en el PDF (Ctrl+F)'],
    ['properties', 'Propiedades del documento (Ctrl+D)'],
    ['open', 'Abrir PDF (Ctrl+O)'],
    ['undo', 'Deshacer (Ctrl+Z)'],
    ['redo', 'Rehacer (Ctrl+Y)'],
    ['save', 'Guardar (Ctrl+S)'],
    ['save-as', 'Guardar como…'],
    ['escape', 'Salir (Esc)'],
    ['thumbnails', 'Mostrar/ocultar miniaturas'],
    ['compress', 'Comprimir PDF'],
  ])('%s: "%s"', (id, tooltip) => {
    expect(tooltipOf(windowCommand(id))).toBe(tooltip);
  });

  it('names a command by the label it is given where it has no title of its own', () => {
    expect(tooltipOf(windowCommand('compress'), 'Comprimir')).toBe('Comprimir');
    expect(tooltipOf(windowCommand('print'), 'Otro')).toBe('Otro (Ctrl+P)');
  });
});

describe('when a command is offered', () => {
  const flow = vi.fn();
  it.each<[string, CommandId, Partial<CommandState>, CommandFlows, boolean]>([
    ['a flow that is given', 'print', {}, { print: flow }, true],
    ['a flow that is not given', 'print', {}, {}, false],
    ['a flow of a document, without one', 'print', { hasDocument: false }, { print: flow }, false],
    ['a flow of no document, without one', 'open', { hasDocument: false }, { open: flow }, true],
    ['a change of state', 'thumbnails', {}, {}, true],
    ['"Eliminar actual" on the last page left', 'delete-page', { pageCount: 1 }, { 'delete-page': flow }, false],
    ['"Eliminar actual" with pages to spare', 'delete-page', { pageCount: 2 }, { 'delete-page': flow }, true],
    ['"Aplanar formulario" without fields', 'flatten-form', {}, { 'flatten-form': flow }, false],
    ['"Aplanar formulario" with fields', 'flatten-form', { hasFormFields: true }, { 'flatten-form': flow }, true],
  ])('%s: %s is offered %s', (_name, id, state, flows, offered) => {
    expect(isOffered(windowCommand(id), context(state, flows))).toBe(offered);
  });
});

describe('running a command', () => {
  it('runs the flow of its id', async () => {
    const print = vi.fn();
    await runCommand(windowCommand('print'), context({}, { print }));
    expect(print).toHaveBeenCalledTimes(1);
  });

  it.each([
    // [search open, what the key sets, what the button sets]
    [false, { searchOpen: true }, { searchOpen: true }],
    [true, { searchOpen: true }, { searchOpen: false }],
  ])('"Buscar" with the box open %s: the key sets %j, the button %j', (searchOpen, byKey, byButton) => {
    const c = context({ searchOpen });
    void runCommand(windowCommand('find'), c);
    void clickCommand(windowCommand('find'), c);
    expect(vi.mocked(c.patch).mock.calls).toEqual([[byKey], [byButton]]);
  });
});

describe('a tool’s button while text is selected', () => {
  const table = commandTable(PAGE_TOOLS);
  const toolButton = (id: string) => table.get(toolCommandId(PAGE_TOOLS.get(id)!))!;

  it.each([
    // [tool, what markSelection answers (undefined: the window offers none), marking asked, what is set]
    ['underline', true, true, []],
    ['highlight', true, true, []],
    ['strikeout', false, true, [[{ activeTool: 'strikeout', toolColor: '#dc2626' }]]],
    ['squiggly', undefined, false, [[{ activeTool: 'squiggly', toolColor: '#dc2626' }]]],
    ['square', true, false, [[{ activeTool: 'square', toolColor: '#dc2626' }]]],
  ] as const)('%s with marking answering %s: marking asked %s, then sets %j', (id, answer, asked, patches) => {
    const c = context();
    const markSelection = vi.fn(() => answer === true);
    const given = answer === undefined ? c : { ...c, markSelection };
    void clickCommand(toolButton(id), given);
    expect(markSelection.mock.calls.length > 0).toBe(asked);
    expect(vi.mocked(c.patch).mock.calls).toEqual(patches);
  });
});
