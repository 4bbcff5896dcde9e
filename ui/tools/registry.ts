// The page tools. A new tool is one file beside this one and its line here;
// the ribbon, the hint bar, the document view and the keyboard find it here.
import { editContentTool } from './editContent';
import { highlightTool } from './highlight';
import { insertImageTool } from './insertImage';
import { panTool } from './pan';
import { rectTool } from './rect';
import { redactTool } from './redact';
import { signatureBoxTool } from './signatureBox';
import { signTool } from './sign';
import { textTool } from './text';
import type { PageTool, ToolGroup } from './types';

/** Every page tool; within a ribbon group their buttons stand in this order. */
export const TOOLS: readonly PageTool[] = [
  panTool,
  editContentTool,
  textTool,
  insertImageTool,
  highlightTool,
  rectTool,
  redactTool,
  signTool,
  signatureBoxTool,
];

export interface ToolRegistry {
  readonly tools: readonly PageTool[];
  /** The tool of an id; undefined for an id no tool has, which then acts as no tool at all. */
  get(id: string): PageTool | undefined;
  /** The tools whose buttons stand in a ribbon group, in order. */
  inGroup(group: ToolGroup): readonly PageTool[];
}

export function createToolRegistry(tools: readonly PageTool[]): ToolRegistry {
  const byId = new Map<string, PageTool>();
  for (const tool of tools) {
    if (byId.has(tool.id)) throw new Error(`two page tools have the id "${tool.id}"`);
    byId.set(tool.id, tool);
  }
  return {
    tools,
    get: (id) => byId.get(id),
    inGroup: (group) => tools.filter((tool) => tool.group === group),
  };
}

export const PAGE_TOOLS = createToolRegistry(TOOLS);
