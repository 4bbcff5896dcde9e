// The blue strip under the ribbon that explains the active on-page tool (its
// hint in the tool registry).
//
// Usage: <ToolHint activeTool={state.activeTool} hasDocument={!!activeTab} onExit={flows.escape} />
import { tooltipOf } from '../commands/command';
import { windowCommand } from '../commands/table';
import type { ToolId } from '../model/types';
import { useTools } from '../tools/context';
import type { ToolRegistry } from '../tools/registry';

const EXIT = tooltipOf(windowCommand('escape'));

/** The hint of a tool; null for none (the bar is not shown). */
export function hintOf(tools: ToolRegistry, tool: ToolId): string | null {
  return tools.get(tool)?.hint ?? null;
}

export interface ToolHintProps {
  activeTool: ToolId;
  hasDocument: boolean;
  onExit: () => void;
}

export function ToolHint({ activeTool, hasDocument, onExit }: ToolHintProps) {
  const hint = hintOf(useTools(), activeTool);
  if (!hasDocument || hint === null) return null;
  return (
    // A fixed 32 px height: the search box moves down by exactly this much.
    <div className="flex h-8 shrink-0 items-center gap-3 border-b border-blue-400/30 bg-blue-600/90 px-4 text-xs text-white">
      <span className="min-w-0 flex-1 truncate" title={hint}>
        {hint}
      </span>
      <button
        type="button"
        className="shrink-0 rounded bg-white/15 px-2 py-0.5 font-medium hover:bg-white/25"
        onClick={onExit}
      >
        {EXIT}
      </button>
    </div>
  );
}
