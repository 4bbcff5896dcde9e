import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Header, type HeaderProps } from './Header';
import { commandContext } from '../commands/testing/commandContext';
import type { DocumentTab } from '../model/types';

afterEach(cleanup);

function makeTab(id: string, overrides: Partial<DocumentTab> = {}): DocumentTab {
  return {
    id,
    name: `${id}.pdf`,
    originalPath: `/home/u/${id}.pdf`,
    workPath: `/tmp/w/doc_${id}.pdf`,
    sizeBytes: 10,
    pageCount: 3,
    currentPage: 1,
    zoom: 1,
    fitMode: 'width',
    dirty: false,
    revision: 1,
    undoStack: [],
    redoStack: [],
    ...overrides,
  };
}

function renderHeader(overrides: Partial<HeaderProps> = {}) {
  const flows = { open: vi.fn(), undo: vi.fn(), redo: vi.fn(), save: vi.fn(), 'save-as': vi.fn() };
  const props: HeaderProps = {
    tabs: [makeTab('a'), makeTab('b', { dirty: true, originalPath: null, name: 'Documento_Unido.pdf' })],
    activeTabId: 'a',
    onSelectTab: vi.fn(),
    onCloseTab: vi.fn(),
    commands: commandContext({}, flows),
    ...overrides,
  };
  render(<Header {...props} />);
  return { ...props, flows };
}

describe('tab strip', () => {
  it('shows each tab with its tooltip, the dirty dot only on unsaved tabs, and the active one selected', () => {
    renderHeader();
    const tabs = screen.getAllByRole('tab');
    expect(tabs.map((t) => t.textContent)).toEqual(['a.pdf', 'Documento_Unido.pdf']);
    expect(tabs.map((t) => t.getAttribute('title'))).toEqual(['/home/u/a.pdf', 'Documento_Unido.pdf']);
    expect(tabs.map((t) => t.getAttribute('aria-selected'))).toEqual(['true', 'false']);
    const dots = screen.getAllByTestId('dirty-dot');
    expect(dots).toHaveLength(1);
    expect(tabs[1].contains(dots[0])).toBe(true);
    expect(dots[0].getAttribute('title')).toBe('Cambios sin guardar');
  });

  it('activates a tab by click, and closes one without activating it', () => {
    const props = renderHeader();
    fireEvent.click(screen.getByText('Documento_Unido.pdf'));
    fireEvent.click(screen.getByLabelText('Cerrar a.pdf'));
    expect(props.onSelectTab).toHaveBeenCalledTimes(1);
    expect(props.onSelectTab).toHaveBeenCalledWith('b');
    expect(props.onCloseTab).toHaveBeenCalledWith('a');
  });

  it('"+" opens files', () => {
    const { flows } = renderHeader({ tabs: [], activeTabId: null });
    fireEvent.click(screen.getByTitle('Abrir PDF (Ctrl+O)'));
    expect(flows.open).toHaveBeenCalledTimes(1);
  });
});

describe('document buttons', () => {
  it('are absent without an active document', () => {
    renderHeader({ activeTabId: null });
    for (const title of ['Deshacer (Ctrl+Z)', 'Rehacer (Ctrl+Y)', 'Guardar (Ctrl+S)', 'Guardar como…']) {
      expect(screen.queryByTitle(title)).toBeNull();
    }
  });

  it.each([
    [[], [], true, true],
    [['/s1'], [], false, true],
    [[], ['/s2'], true, false],
  ])('undo stack %j, redo stack %j: undo disabled %s, redo disabled %s', (undoStack, redoStack, undoOff, redoOff) => {
    renderHeader({ tabs: [makeTab('a', { undoStack, redoStack })] });
    expect((screen.getByTitle('Deshacer (Ctrl+Z)') as HTMLButtonElement).disabled).toBe(undoOff);
    expect((screen.getByTitle('Rehacer (Ctrl+Y)') as HTMLButtonElement).disabled).toBe(redoOff);
  });

  it('runs undo, redo, save and save-as; "Guardar" is blue only while unsaved', () => {
    const { flows } = renderHeader({ tabs: [makeTab('a', { undoStack: ['/s'], redoStack: ['/r'], dirty: true })] });
    for (const title of ['Deshacer (Ctrl+Z)', 'Rehacer (Ctrl+Y)', 'Guardar (Ctrl+S)', 'Guardar como…']) {
      fireEvent.click(screen.getByTitle(title));
    }
    expect([flows.undo, flows.redo, flows.save, flows['save-as']].map((f) => f.mock.calls.length)).toEqual([
      1, 1, 1, 1,
    ]);
    expect(screen.getByTitle('Guardar (Ctrl+S)').className).toContain('bg-blue-600');
    cleanup();
    renderHeader({ tabs: [makeTab('a')] });
    expect(screen.getByTitle('Guardar (Ctrl+S)').className).not.toContain('bg-blue-600');
  });
});
