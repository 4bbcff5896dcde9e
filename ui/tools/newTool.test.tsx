// A tool the window does not have, registered in a registry of this test
// alone: its record is all it takes for the ribbon to show its button, the
// keyboard to answer its shortcut, the hint bar to explain it and the
// document view to hand its press to its commit.
import { act, cleanup, fireEvent, render, renderHook, screen, waitFor, within } from '@testing-library/react';
import { CalendarDays } from 'lucide-react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Ribbon } from '../chrome/Ribbon';
import { ToolHint } from '../chrome/ToolHint';
import { commandTable } from '../commands/table';
import { commandContext } from '../commands/testing/commandContext';
import { DocumentView, type DocumentViewProps } from '../view/DocumentView';
import { initialWorkspaceState } from '../workspace/tabs';
import { useShortcuts } from '../workspace/shortcuts';
import { ToolsContext } from './context';
import { createToolRegistry, PAGE_TOOLS, TOOLS, type ToolRegistry } from './registry';
import { runToolCommit } from './rules';
import type { PageTool, ToolContext } from './types';

/** "Fecha": a press writes the date of the day where it lands. */
const dateTool: PageTool = {
  id: 'date',
  label: 'Fecha',
  icon: CalendarDays,
  hint: 'Modo Fecha: haz clic donde quieras poner la fecha de hoy.',
  cursor: 'cell',
  group: 'markup',
  shortcut: { key: 'k', ctrl: true },
  gesture: {
    kind: 'place',
    place: (p) => p,
    async commit(ctx, { page, x, y }) {
      const s = ctx.settings();
      const today = ctx.now();
      await ctx.edit('Poniendo la fecha…', 'add_text', {
        page,
        x,
        y,
        text: `${today.getDate()}/${today.getMonth() + 1}/${today.getFullYear()}`,
        font_size: s.toolFontSize,
        color: s.toolColor,
      });
    },
  },
};

const registry = createToolRegistry([...TOOLS, dateTool]);

function withTools(tools: ToolRegistry, node: React.ReactNode) {
  return <ToolsContext.Provider value={tools}>{node}</ToolsContext.Provider>;
}

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('a tool registered in a registry of its own', () => {
  it('gets its button on the ribbon, after the tools of its group, with its shortcut in the tooltip', () => {
    // A document is shown (the context says so); the page controls it would bring are not the matter here.
    const commands = commandContext();
    render(
      withTools(
        registry,
        <Ribbon
          ribbonTab="edit"
          activeTab={null}
          settings={initialWorkspaceState()}
          commands={commands}
          onTabViewChange={vi.fn()}
          onGoToPage={vi.fn()}
        />,
      ),
    );
    const labels = within(screen.getByTestId('ribbon-buttons'))
      .getAllByRole('button')
      .map((b) => b.textContent);
    expect(labels.slice(labels.indexOf('Resaltar'), labels.indexOf('Firmar'))).toEqual([
      'Resaltar',
      'Recuadro',
      'Censurar',
      'Fecha',
    ]);
    const button = screen.getByText('Fecha').closest('button')!;
    expect(button.getAttribute('title')).toBe('Fecha (Ctrl+K)');
    fireEvent.click(button);
    expect(commands.patch).toHaveBeenCalledWith({ activeTool: 'date' });
  });

  it.each([
    ['its registry', registry, true],
    ["the window's own", PAGE_TOOLS, false],
  ])('answers its shortcut with %s', (_name, tools, answered) => {
    const commands = commandContext();
    renderHook(() => useShortcuts(commandTable(tools), commands, () => false));
    const event = new KeyboardEvent('keydown', { key: 'k', ctrlKey: true, cancelable: true });
    act(() => {
      window.dispatchEvent(event);
    });
    expect(event.defaultPrevented).toBe(answered);
    expect(vi.mocked(commands.patch).mock.calls).toEqual(answered ? [[{ activeTool: 'date' }]] : []);
  });

  it('is explained by the hint bar', () => {
    render(withTools(registry, <ToolHint activeTool="date" hasDocument onExit={vi.fn()} />));
    expect(screen.getByText('Modo Fecha: haz clic donde quieras poner la fecha de hoy.')).toBeTruthy();
  });

  describe('on a page', () => {
    beforeEach(() => {
      vi.spyOn(Element.prototype, 'getBoundingClientRect').mockReturnValue({
        left: 0,
        top: 0,
        width: 400,
        height: 500,
        right: 400,
        bottom: 500,
        x: 0,
        y: 0,
        toJSON: () => ({}),
      } as DOMRect);
    });

    it('lays its layer with its cursor and commits its press through its own record', async () => {
      const onToolCommit = vi.fn<DocumentViewProps['onToolCommit']>(async () => undefined);
      render(
        withTools(
          registry,
          <DocumentView
            pdfDoc={null}
            pageSizes={[{ width: 612, height: 792 }]}
            zoom={1}
            fitMode="width"
            jumpToPageSignal={null}
            darkCanvas
            onCurrentPageChange={vi.fn()}
            activeTool="date"
            onToolCommit={onToolCommit}
            toolColor="#111827"
            toolFontSize={14}
            toolFontFamily="sans"
            toolBold={false}
            toolItalic={false}
            toolUnderline={false}
            savedSignature={null}
            pageElements={{}}
            onEditTextBlock={vi.fn()}
            onReplaceImage={vi.fn()}
            onDeleteImage={vi.fn()}
            onMoveImage={vi.fn()}
          />,
        ),
      );
      const layer = await waitFor(() => screen.getByTestId('tool-layer-1'));
      expect(layer.style.cursor).toBe('cell');
      fireEvent.mouseDown(layer, { clientX: 100, clientY: 250, button: 0 });
      expect(onToolCommit).toHaveBeenCalledWith(dateTool, { kind: 'place', page: 1, x: 0.25, y: 0.5 });

      const edit = vi.fn<ToolContext['edit']>(async () => undefined);
      const ctx = {
        settings: () => initialWorkspaceState(),
        edit,
        now: () => new Date(2025, 0, 5),
      } as Partial<ToolContext> as ToolContext;
      await runToolCommit(dateTool, onToolCommit.mock.calls[0][1], ctx);
      expect(edit).toHaveBeenCalledWith('Poniendo la fecha…', 'add_text', {
        page: 1,
        x: 0.25,
        y: 0.5,
        text: '5/1/2025',
        font_size: 14,
        color: initialWorkspaceState().toolColor,
      });
    });
  });
});
