import { describe, expect, it } from 'vitest';
import { commandTable } from '../commands/table';
import { shortcutText } from '../commands/shortcut';
import { createToolRegistry, PAGE_TOOLS, TOOLS } from './registry';
import { chooseTool, editsContent, reads, takesPointer } from './rules';

describe('the tool registry', () => {
  it('finds every tool by its id, and none for an id no tool has', () => {
    expect(TOOLS.every((tool) => PAGE_TOOLS.get(tool.id) === tool)).toBe(true);
    expect(PAGE_TOOLS.get('lasso')).toBeUndefined();
  });

  it('refuses two tools with one id', () => {
    expect(() => createToolRegistry([...TOOLS, { ...TOOLS[2] }])).toThrow(/"text"/);
  });

  it.each([
    ['content', ['pan', 'edit-content', 'text', 'insert-image']],
    ['comment', ['note', 'freetext', 'ink', 'line', 'arrow', 'square', 'circle', 'underline', 'strikeout', 'squiggly']],
    ['markup', ['highlight', 'rect', 'redact']],
    ['signature', ['sign']],
  ] as const)('lists the "%s" group as %j', (group, ids) => {
    expect(PAGE_TOOLS.inGroup(group).map((tool) => tool.id)).toEqual(ids);
  });

  it('has a hint for every tool but pan', () => {
    expect(TOOLS.filter((tool) => tool.hint === null).map((tool) => tool.id)).toEqual(['pan']);
    expect(PAGE_TOOLS.get('sign')?.hint).toBe('Modo Firma: haz clic en la página donde deseas estampar tu firma.');
  });

  it.each([
    // [tool, reads, edits content, takes the pointer over the pages]
    ['pan', true, false, false],
    ['edit-content', false, true, false],
    ['text', false, false, true],
    ['insert-image', false, false, true],
    ['highlight', false, false, true],
    ['sign', false, false, true],
    ['signature-box', false, false, true],
    ['note', false, false, true],
    ['ink', false, false, true],
    ['arrow', false, false, true],
    ['freetext', false, false, true],
    ['lasso', false, false, false],
  ])('%s: reads %s, edits content %s, takes the pointer %s', (id, reading, editing, pointer) => {
    const tool = PAGE_TOOLS.get(id);
    expect([reads(tool), editsContent(tool), takesPointer(tool)]).toEqual([reading, editing, pointer]);
  });

  it.each([
    ['text', 'pan', false, { activeTool: 'text', toolColor: '#111827' }],
    ['redact', 'pan', false, { activeTool: 'redact' }],
    ['edit-content', 'pan', false, { activeTool: 'edit-content' }],
    ['edit-content', 'edit-content', false, { activeTool: 'pan' }],
    ['sign', 'pan', true, { activeTool: 'sign' }],
    ['sign', 'pan', false, { signatureEditorOpen: true }],
  ])('choosing %s while %s is active (saved signature: %s) sets %j', (id, activeTool, hasSavedSignature, choice) => {
    expect(chooseTool(PAGE_TOOLS.get(id)!, { activeTool, hasSavedSignature })).toEqual(choice);
  });
});

describe('the command table', () => {
  it('gives no two commands one shortcut', () => {
    const keys = commandTable(PAGE_TOOLS)
      .commands.flatMap((command) => (command.shortcut ? [shortcutText(command.shortcut)] : []))
      .sort();
    expect(new Set(keys).size).toBe(keys.length);
    expect(keys).toContain('Ctrl+P');
  });

  it('has a command for every tool with a ribbon button, and none for the signature box', () => {
    const table = commandTable(PAGE_TOOLS);
    const toolCommands = table.commands.filter((command) => command.id.startsWith('tool:')).map((c) => c.label);
    expect(toolCommands).toEqual([
      'Navegar',
      'Editar texto / imágenes',
      'Agregar texto',
      'Insertar imagen',
      'Nota',
      'Cuadro de texto',
      'Lápiz',
      'Línea',
      'Flecha',
      'Rectángulo',
      'Elipse',
      'Subrayar',
      'Tachar',
      'Ondulado',
      'Resaltar',
      'Recuadro',
      'Censurar',
      'Firmar',
    ]);
  });
});
