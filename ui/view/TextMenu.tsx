// The right-click menu over a page while reading: copy the selection, mark
// it with one of the tools that mark text, or select the whole text of that
// page.
import { useCloseOnEscape } from '../model/useCloseOnEscape';
import type { PageTool } from '../tools/types';
import type { TextMenuState } from './useReadingLayers';

const ITEM =
  'block w-full px-3 py-1.5 text-left hover:bg-white/10 disabled:text-gray-500 disabled:hover:bg-transparent';

export function TextMenu({
  menu,
  onCopy,
  onSelectAll,
  onClose,
  markTools = [],
  onMark,
}: {
  menu: TextMenuState;
  onCopy: () => void;
  onSelectAll: (page: number) => void;
  onClose: () => void;
  /** The tools that mark text, offered for the selection. */
  markTools?: readonly PageTool[];
  onMark?: (tool: PageTool) => void;
}) {
  useCloseOnEscape(onClose);
  return (
    <>
      {/* Any press elsewhere closes the menu without doing anything else. */}
      <div
        className="fixed inset-0 z-40"
        onMouseDown={onClose}
        onContextMenu={(event) => {
          event.preventDefault();
          onClose();
        }}
      />
      <div
        role="menu"
        data-testid="text-menu"
        className="fixed z-50 min-w-40 rounded-md border border-white/15 bg-[#1f2125] py-1 text-xs text-gray-200 shadow-2xl"
        style={{ left: menu.x, top: menu.y }}
      >
        <button
          type="button"
          role="menuitem"
          disabled={!menu.hasSelection}
          // The press must not take the selection away before the copy.
          onMouseDown={(event) => event.preventDefault()}
          onClick={onCopy}
          className={ITEM}
        >
          Copiar
        </button>
        {markTools.map((tool) => (
          <button
            key={tool.id}
            type="button"
            role="menuitem"
            disabled={!menu.hasSelection}
            // The press must not take the selection away before it is marked.
            onMouseDown={(event) => event.preventDefault()}
            onClick={() => onMark?.(tool)}
            className={ITEM}
          >
            {tool.label}
          </button>
        ))}
        <button
          type="button"
          role="menuitem"
          onMouseDown={(event) => event.preventDefault()}
          onClick={() => onSelectAll(menu.page)}
          className={ITEM}
        >
          Seleccionar todo
        </button>
      </div>
    </>
  );
}
