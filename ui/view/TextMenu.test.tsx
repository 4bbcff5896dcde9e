import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { PAGE_TOOLS } from '../tools/registry';
import { TextMenu } from './TextMenu';

const markTools = PAGE_TOOLS.tools.filter((tool) => tool.marksText);

function shown(hasSelection: boolean) {
  const onMark = vi.fn();
  const onClose = vi.fn();
  render(
    <TextMenu
      menu={{ x: 10, y: 20, page: 2, hasSelection }}
      onCopy={vi.fn()}
      onSelectAll={vi.fn()}
      onClose={onClose}
      markTools={markTools}
      onMark={onMark}
    />,
  );
  return { onMark, onClose };
}

afterEach(cleanup);

const item = (name: string) => screen.getByRole('menuitem', { name });

describe('the text menu’s marks', () => {
  it('offers the tools that mark text, after "Copiar"', () => {
    shown(true);
    expect(screen.getAllByRole('menuitem').map((b) => b.textContent)).toEqual([
      'Copiar',
      'Subrayar',
      'Tachar',
      'Ondulado',
      'Resaltar',
      'Seleccionar todo',
    ]);
  });

  it.each(['Subrayar', 'Tachar', 'Ondulado', 'Resaltar'])('"%s" marks the selection with its tool', (label) => {
    const { onMark } = shown(true);
    // Its press keeps the selection, which its click then marks.
    expect(fireEvent.mouseDown(item(label))).toBe(false);
    fireEvent.click(item(label));
    expect(onMark).toHaveBeenCalledWith(expect.objectContaining({ label }));
  });

  it('marks nothing without a selection', () => {
    const { onMark } = shown(false);
    expect((item('Subrayar') as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(item('Subrayar'));
    expect(onMark).not.toHaveBeenCalled();
  });
});
