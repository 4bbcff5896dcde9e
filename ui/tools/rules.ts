// What holds for every tool, whatever it is: what choosing it sets, whether it
// takes the pointer over the pages, and handing it the commit of its gesture.
import type { PageMarks } from '../model/selectionMarks';
import type { ChoiceState, PageTool, ToolChoice, ToolCommit, ToolContext } from './types';

/** Choosing a tool sets it, and the colour of a tool that draws in one of its own. */
export function chooseTool(tool: PageTool, state: ChoiceState): ToolChoice {
  if (tool.choose) return tool.choose(state);
  return tool.color ? { activeTool: tool.id, toolColor: tool.color } : { activeTool: tool.id };
}

/** Tools whose press or drag lands on a transparent layer over each page (not reading, not content editing). */
export function takesPointer(tool: PageTool | undefined): boolean {
  const kind = tool?.gesture.kind;
  return kind !== undefined && kind !== 'read' && kind !== 'content';
}

/** Reading: the pages' text layers take the pointer (selection, the text menu, links). */
export function reads(tool: PageTool | undefined): boolean {
  return tool?.gesture.kind === 'read';
}

/** The tool edits the page's own text and images: the workspace reads them while it is active. */
export function editsContent(tool: PageTool | undefined): boolean {
  return tool?.gesture.kind === 'content';
}

/** Hands a commit to the tool; a commit of another gesture than the tool's (the tool changed meanwhile) does nothing. */
export function runToolCommit(tool: PageTool, commit: ToolCommit, ctx: ToolContext): Promise<void> {
  const gesture = tool.gesture;
  if (gesture.kind === 'place' && commit.kind === 'place') return gesture.commit(ctx, commit);
  if (gesture.kind === 'type' && commit.kind === 'type') return gesture.commit(ctx, commit);
  if (gesture.kind === 'box' && commit.kind === 'box') return gesture.commit(ctx, commit);
  if (gesture.kind === 'segment' && commit.kind === 'segment') return gesture.commit(ctx, commit);
  if (gesture.kind === 'stroke' && commit.kind === 'stroke') return gesture.commit(ctx, commit);
  if (gesture.kind === 'typed-box' && commit.kind === 'typed-box') return gesture.commit(ctx, commit);
  return Promise.resolve();
}

/**
 * Marks the selected lines with a tool that marks text: one annotation per
 * page, in the colour choosing the tool would set (else the tool colour of
 * this moment), one after the other. Null when the tool marks no text or
 * there are no lines, so that pressing it then chooses it as usual.
 */
export function markSelection(tool: PageTool, marks: readonly PageMarks[], ctx: ToolContext): Promise<void> | null {
  const mark = tool.marksText;
  if (!mark || marks.length === 0) return null;
  const color = tool.color ?? ctx.settings().toolColor;
  return (async () => {
    for (const { page, quads } of marks) await mark(ctx, { page, quads, color });
  })();
}
