// The 44 px ribbon: the five-tab selector, the buttons of the selected tab
// (icons only, then a "Más" menu, when the row is full: see ribbonFit), the
// style controls of the active tool, and — with an active document — page
// navigation and zoom on the right. What each tab shows is data
// (ribbonLayout.ts): commands of the command table and the page tools'
// buttons, each shown by its own rule.
//
// Usage:
//   <Ribbon ribbonTab={state.ribbonTab} activeTab={activeTab} settings={state}
//           commands={commandContext} onTabViewChange={(patch) => activeTab && updateTab(activeTab.id, patch)}
//           onGoToPage={goToPage} />
// A command whose flow the context does not give is left out rather than
// shown doing nothing.
import { ChevronDown, ChevronUp, Maximize2, MoveHorizontal, ZoomIn, ZoomOut } from 'lucide-react';
import type { ReactNode, WheelEvent } from 'react';
import { useCommandTable } from '../commands/useCommandTable';
import type { CommandContext } from '../commands/types';
import type { DocumentTab, FitMode, RibbonTabId, TextToolSettings } from '../model/types';
import { fitToggleTooltip, toggledFit, zoomIn, zoomLabel, zoomOut } from '../model/zoom';
import { useTools } from '../tools/context';
import { CommandButton } from './CommandButton';
import { RIBBON_TAB_LABELS, ribbonItems } from './ribbonLayout';
import { MoreMenu, useRibbonFit } from './ribbonFit';
import { StyleGroup } from './StyleGroup';

export interface RibbonProps {
  ribbonTab: RibbonTabId;
  activeTab: DocumentTab | null;
  settings: TextToolSettings;
  /** The state the buttons read, the change they make, and the workspace's flows. */
  commands: CommandContext;
  /** Zoom and fit of the active tab only. */
  onTabViewChange: (patch: { zoom: number; fitMode?: FitMode }) => void;
  onGoToPage: (page: number) => void;
}

export function Ribbon(props: RibbonProps) {
  const { rootRef, rowRef, hidden } = useRibbonFit();
  const { commands } = props;
  return (
    <div
      ref={rootRef}
      className="flex h-11 shrink-0 items-center gap-2 border-b border-black/30 bg-[#2b2d31] px-2 text-gray-200"
    >
      <TabSelector selected={props.ribbonTab} onSelect={(ribbonTab) => commands.patch({ ribbonTab })} />
      <div className="h-6 w-px shrink-0 bg-white/10" />
      <div
        ref={rowRef}
        className="flex min-w-0 flex-1 items-center gap-1 overflow-x-auto [scrollbar-width:none] [&::-webkit-scrollbar]:hidden"
        onWheel={scrollSideways}
        data-testid="ribbon-buttons"
      >
        <RibbonTabButtons {...props} />
      </div>
      <MoreMenu hidden={hidden} />
      {props.activeTab && (
        <PageAndZoom tab={props.activeTab} onGoToPage={props.onGoToPage} onTabViewChange={props.onTabViewChange} />
      )}
    </div>
  );
}

// The row has no visible scrollbar (it would cover the buttons in a 44 px
// ribbon), so the mouse wheel scrolls it sideways.
function scrollSideways(event: WheelEvent<HTMLDivElement>) {
  if (event.deltaY === 0 || event.deltaX !== 0) return;
  event.currentTarget.scrollLeft += event.deltaY;
}

function TabSelector({ selected, onSelect }: { selected: RibbonTabId; onSelect: (tab: RibbonTabId) => void }) {
  return (
    <div className="flex shrink-0 items-center gap-0.5" role="tablist" aria-label="Cinta de opciones">
      {RIBBON_TAB_LABELS.map(([id, label]) => (
        <button
          key={id}
          type="button"
          role="tab"
          aria-selected={selected === id}
          onClick={() => onSelect(id)}
          className={`h-7 rounded-md px-2.5 text-xs font-medium ${
            selected === id ? 'bg-blue-600 text-white' : 'text-gray-300 hover:bg-white/10'
          }`}
        >
          {label}
        </button>
      ))}
    </div>
  );
}

function RibbonTabButtons({ ribbonTab, settings, commands }: RibbonProps) {
  const table = useCommandTable();
  const tools = useTools();
  return ribbonItems(ribbonTab, table, tools, commands).map((item, i) => {
    if (item.kind === 'separator') return <Separator key={`separator-${i}`} />;
    if (item.kind === 'style')
      return <StyleGroup key="style" style={item.style} settings={settings} onChange={commands.patch} />;
    return <CommandButton key={item.command.id} command={item.command} label={item.label} context={commands} />;
  });
}

function PageAndZoom({
  tab,
  onGoToPage,
  onTabViewChange,
}: {
  tab: DocumentTab;
  onGoToPage: (page: number) => void;
  onTabViewChange: RibbonProps['onTabViewChange'];
}) {
  const FitIcon = tab.fitMode === 'width' ? Maximize2 : MoveHorizontal;
  return (
    <div className="flex shrink-0 items-center gap-0.5 border-l border-white/10 pl-2 text-xs">
      <IconButton
        title="Página anterior"
        disabled={tab.currentPage <= 1}
        onClick={() => onGoToPage(tab.currentPage - 1)}
      >
        <ChevronUp size={16} />
      </IconButton>
      <span
        className="min-w-[4.5rem] text-center tabular-nums text-gray-300"
        data-testid="page-indicator"
        data-ribbon-shrink
      >
        {tab.currentPage} / {tab.pageCount === 0 ? '?' : tab.pageCount}
      </span>
      <IconButton
        title="Página siguiente"
        disabled={tab.currentPage >= tab.pageCount}
        onClick={() => onGoToPage(tab.currentPage + 1)}
      >
        <ChevronDown size={16} />
      </IconButton>
      <div className="mx-1 h-5 w-px bg-white/10" />
      <IconButton title="Alejar" onClick={() => onTabViewChange({ zoom: zoomOut(tab.zoom) })}>
        <ZoomOut size={16} />
      </IconButton>
      <span className="w-11 text-center tabular-nums text-gray-300" data-testid="zoom-label">
        {zoomLabel(tab.zoom)}
      </span>
      <IconButton title="Acercar" onClick={() => onTabViewChange({ zoom: zoomIn(tab.zoom) })}>
        <ZoomIn size={16} />
      </IconButton>
      <IconButton title={fitToggleTooltip(tab.fitMode)} onClick={() => onTabViewChange(toggledFit(tab.fitMode))}>
        <FitIcon size={16} />
      </IconButton>
    </div>
  );
}

function IconButton(props: { title: string; disabled?: boolean; onClick: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      title={props.title}
      disabled={props.disabled}
      onClick={props.onClick}
      className="flex h-7 w-7 items-center justify-center rounded-md text-gray-300 hover:bg-white/10 hover:text-white disabled:cursor-default disabled:opacity-35 disabled:hover:bg-transparent"
    >
      {props.children}
    </button>
  );
}

function Separator() {
  return <div className="mx-1 h-6 w-px shrink-0 bg-white/10" role="separator" />;
}
