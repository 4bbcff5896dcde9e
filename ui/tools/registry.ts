// The page tools. A new tool is one file beside this one and its line here;
// the ribbon, the hint bar, the document view and the keyboard find it here.
import { arrowTool } from './arrow';
import { circleTool } from './circle';
import { editContentTool } from './editContent';
import { freeTextTool } from './freeText';
import { highlightTool } from './highlight';
import { inkTool } from './ink';
import { insertImageTool } from './insertImage';
import { lineTool } from './line';
import { noteTool } from './note';
import { panTool } from './pan';
import { rectTool } from './rect';
import { redactTool } from './redact';
import { signatureBoxTool } from './signatureBox';
import { signTool } from './sign';
import { squareTool } from './square';
import { squigglyTool } from './squiggly';
import { strikeoutTool } from './strikeout';
import { textTool } from './text';
import { underlineTool } from './underline';
import type { PageTool, ToolGroup } from './types';

/** Every page tool; within a ribbon group their buttons stand in this order. */
export const TOOLS: readonly PageTool[] = [
  panTool,
  editContentTool,
  textTool,
  insertImageTool,
  noteTool,
  freeTextTool,
  inkTool,
  lineTool,
  arrowTool,
  squareTool,
  circleTool,
  underlineTool,
  strikeoutTool,
  squigglyTool,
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
