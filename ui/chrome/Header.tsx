// The 40 px header: the app badge, the tab strip, "+" and, with an active
// document, undo, redo, save and save-as — commands of the command table,
// with its tooltips.
//
// Usage:
//   <Header tabs={state.tabs} activeTabId={state.activeTabId}
//           onSelectTab={(id) => setState({ activeTabId: id })} onCloseTab={closeTab}
//           commands={commandContext} />
import { FileText, Plus, X, type LucideIcon } from 'lucide-react';
import type { WheelEvent } from 'react';
import { iconOf, runCommand, tooltipOf } from '../commands/command';
import { windowCommand } from '../commands/table';
import { CommandIcon } from './CommandButton';
import type { CommandContext, CommandId } from '../commands/types';
import type { DocumentTab } from '../model/types';

export interface HeaderProps {
  tabs: readonly DocumentTab[];
  activeTabId: string | null;
  onSelectTab: (tabId: string) => void;
  onCloseTab: (tabId: string) => void;
  /** Runs "open", "undo", "redo", "save" and "save-as". */
  commands: CommandContext;
}

const ICON_BUTTON =
  'flex h-7 w-7 shrink-0 items-center justify-center rounded-md text-gray-300 hover:bg-white/10 hover:text-white disabled:cursor-default disabled:opacity-35 disabled:hover:bg-transparent';

export function Header(props: HeaderProps) {
  const { tabs, activeTabId } = props;
  const active = tabs.find((tab) => tab.id === activeTabId) ?? null;
  return (
    <header className="flex h-10 shrink-0 items-center gap-2 border-b border-white/5 bg-[#181a1d] px-2">
      <div className="flex shrink-0 items-center gap-1.5 pr-2 text-sm font-bold text-white">
        <FileText size={18} className="text-red-500" aria-hidden="true" />
        <span>ZAVRO PDF</span>
      </div>
      <div className="flex min-w-0 flex-1 items-center gap-2">
        <div
          className="flex min-w-0 items-center gap-1 overflow-x-auto [scrollbar-width:none] [&::-webkit-scrollbar]:hidden"
          role="tablist"
          onWheel={scrollSideways}
        >
          {tabs.map((tab) => (
            <TabItem
              key={tab.id}
              tab={tab}
              active={tab.id === activeTabId}
              onSelect={props.onSelectTab}
              onClose={props.onCloseTab}
            />
          ))}
        </div>
        {/* What it opens comes as new tabs: a "+" beside them rather than the ribbon's folder. */}
        <CommandIconButton id="open" icon={Plus} commands={props.commands} />
      </div>
      {active && <DocumentButtons tab={active} {...props} />}
    </header>
  );
}

// The strip hides its scrollbar (the header is only 40 px high); the mouse
// wheel scrolls it sideways instead.
function scrollSideways(event: WheelEvent<HTMLDivElement>) {
  if (event.deltaY === 0 || event.deltaX !== 0) return;
  event.currentTarget.scrollLeft += event.deltaY;
}

interface TabItemProps {
  tab: DocumentTab;
  active: boolean;
  onSelect: (tabId: string) => void;
  onClose: (tabId: string) => void;
}

function TabItem({ tab, active, onSelect, onClose }: TabItemProps) {
  return (
    <div
      role="tab"
      aria-selected={active}
      title={tab.originalPath ?? tab.name}
      onClick={() => onSelect(tab.id)}
      className={`group flex h-7 shrink-0 cursor-default items-center gap-1.5 rounded-md pr-1 pl-2.5 text-xs ${
        active ? 'bg-[#3a3d43] text-white' : 'text-gray-400 hover:bg-white/5 hover:text-gray-200'
      }`}
    >
      <span className="max-w-[220px] truncate">{tab.name}</span>
      {tab.dirty && (
        <span
          className="h-2 w-2 shrink-0 rounded-full bg-amber-400"
          title="Cambios sin guardar"
          data-testid="dirty-dot"
        />
      )}
      <button
        type="button"
        aria-label={`Cerrar ${tab.name}`}
        className="flex h-5 w-5 items-center justify-center rounded text-gray-400 hover:bg-white/15 hover:text-white"
        onClick={(event) => {
          // Closing must not make the tab active on its way out.
          event.stopPropagation();
          onClose(tab.id);
        }}
      >
        <X size={13} />
      </button>
    </div>
  );
}

function CommandIconButton(props: { id: CommandId; icon?: LucideIcon; disabled?: boolean; commands: CommandContext }) {
  const command = windowCommand(props.id);
  return (
    <button
      type="button"
      className={ICON_BUTTON}
      title={tooltipOf(command)}
      disabled={props.disabled}
      onClick={() => void runCommand(command, props.commands)}
    >
      <CommandIcon icon={props.icon ?? iconOf(command, props.commands.state)} size={16} />
    </button>
  );
}

function DocumentButtons({ tab, commands }: HeaderProps & { tab: DocumentTab }) {
  const save = windowCommand('save');
  return (
    <div className="flex shrink-0 items-center gap-1">
      <CommandIconButton id="undo" disabled={tab.undoStack.length === 0} commands={commands} />
      <CommandIconButton id="redo" disabled={tab.redoStack.length === 0} commands={commands} />
      <button
        type="button"
        title={tooltipOf(save)}
        onClick={() => void runCommand(save, commands)}
        data-dirty={tab.dirty}
        className={`ml-1 flex h-7 items-center gap-1.5 rounded-md px-3 text-xs font-medium ${
          tab.dirty ? 'bg-blue-600 text-white hover:bg-blue-500' : 'bg-white/10 text-gray-300 hover:bg-white/15'
        }`}
      >
        <CommandIcon icon={iconOf(save, commands.state)} size={14} />
        {save.label}
      </button>
      <CommandIconButton id="save-as" commands={commands} />
    </div>
  );
}
