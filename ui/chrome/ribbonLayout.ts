// What each ribbon tab shows, in order: commands of the table (some under a
// label of their own there), the buttons of a group of page tools, the
// style controls of the active tool, and separators. Whether an entry is
// shown is the command's or the tool's own rule; a separator shows only
// between two shown entries; the tabs about a document show nothing
// without one.
import { isOffered } from '../commands/command';
import { toolCommandId, type CommandTable } from '../commands/table';
import type { Command, CommandContext, CommandId } from '../commands/types';
import type { RibbonTabId } from '../model/types';
import type { ToolRegistry } from '../tools/registry';
import type { ToolGroup, ToolStyle } from '../tools/types';

export const RIBBON_TAB_LABELS: ReadonlyArray<readonly [RibbonTabId, string]> = [
  ['home', 'Inicio'],
  ['edit', 'Editar'],
  ['review', 'Revisar'],
  ['pages', 'Páginas'],
  ['protect', 'Proteger'],
  ['convert', 'Convertir'],
];

type RibbonEntry =
  | { readonly command: CommandId; readonly label?: string }
  | { readonly tools: ToolGroup }
  | { readonly separator: true }
  | { readonly styleControls: true };

const SEPARATOR = { separator: true } as const;

const RIBBON_LAYOUT: Readonly<Record<RibbonTabId, readonly RibbonEntry[]>> = {
  home: [
    { command: 'open' },
    { command: 'merge' },
    SEPARATOR,
    { command: 'thumbnails' },
    { command: 'find' },
    { command: 'compress', label: 'Comprimir' },
    { command: 'print' },
    { command: 'properties' },
    { command: 'dark-canvas' },
  ],
  edit: [
    { tools: 'content' },
    { command: 'replace-text' },
    { tools: 'markup' },
    { tools: 'signature' },
    { command: 'signature-settings' },
    { command: 'flatten-form' },
    { styleControls: true },
  ],
  // The review tools have a tab of their own: beside the editing tools and their text styles
  // they would not fit a 1280 px window.
  review: [{ tools: 'comment' }, { styleControls: true }],
  pages: [
    { command: 'organizer' },
    { command: 'rotate-page' },
    { command: 'insert-pdf' },
    { command: 'merge', label: 'Unir varios PDFs' },
    { command: 'number-pages' },
    { command: 'delete-page' },
  ],
  protect: [
    { command: 'compress' },
    { command: 'watermark' },
    { command: 'encrypt' },
    { command: 'decrypt' },
    { command: 'sign-certificate' },
  ],
  convert: [
    { command: 'to-word' },
    { command: 'export-images' },
    { command: 'extract-text' },
    { command: 'ocr' },
    SEPARATOR,
    { command: 'images-to-pdf' },
  ],
};

export type RibbonItem =
  | { readonly kind: 'command'; readonly command: Command; readonly label?: string }
  | { readonly kind: 'separator' }
  | { readonly kind: 'style'; readonly style: ToolStyle };

function entryItems(entry: RibbonEntry, table: CommandTable, tools: ToolRegistry, c: CommandContext): RibbonItem[] {
  if ('separator' in entry) return [{ kind: 'separator' }];
  if ('styleControls' in entry) {
    const style = tools.get(c.state.activeTool)?.style;
    return style ? [{ kind: 'style', style }] : [];
  }
  const commands =
    'tools' in entry
      ? tools.inGroup(entry.tools).map((tool) => table.get(toolCommandId(tool)))
      : [table.get(entry.command)];
  const label = 'command' in entry ? entry.label : undefined;
  return commands
    .filter((command): command is Command => command !== undefined && isOffered(command, c))
    .map((command) => ({ kind: 'command', command, label: label ?? command.label }));
}

const DOCUMENT_TABS: ReadonlySet<RibbonTabId> = new Set(['edit', 'review', 'pages', 'protect']);

/** The items a ribbon tab shows in this state, in order. */
export function ribbonItems(
  tab: RibbonTabId,
  table: CommandTable,
  tools: ToolRegistry,
  c: CommandContext,
): RibbonItem[] {
  if (DOCUMENT_TABS.has(tab) && !c.state.hasDocument) return [];
  const items = RIBBON_LAYOUT[tab].flatMap((entry) => entryItems(entry, table, tools, c));
  return items.filter(
    (item, i) =>
      item.kind !== 'separator' ||
      (i > 0 && i < items.length - 1 && items[i - 1].kind !== 'separator' && items[i + 1].kind !== 'separator'),
  );
}
