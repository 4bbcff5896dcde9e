// The window's commands: one record each, read by the ribbon and the header
// for their buttons and tooltips, and by the keyboard for the shortcuts. The
// page tools with a button or a key join them as commands that choose the
// tool (commandTable).
import {
  Combine,
  FileImage,
  FileKey,
  FilePlus2,
  FileText,
  FolderOpen,
  Hash,
  ImagePlus,
  Info,
  LayoutGrid,
  Lock,
  LockOpen,
  Minimize2,
  Moon,
  PanelLeft,
  Printer,
  Redo2,
  Replace,
  RotateCw,
  Save,
  SaveAll,
  ScanText,
  Search,
  Settings2,
  Stamp,
  Sun,
  Trash2,
  Undo2,
} from 'lucide-react';
import type { ToolDialogKind } from '../model/types';
import type { ToolRegistry } from '../tools/registry';
import { chooseTool } from '../tools/rules';
import type { PageTool } from '../tools/types';
import type { Command, CommandContext, CommandId, FlowId } from './types';

/** A flow's record leaves `run` out: running it is the workspace's flow of the same id. */
type CommandSpec<K extends CommandId> = Omit<Command, 'id' | 'run'> &
  (K extends FlowId ? { readonly run?: never } : { readonly run: (c: CommandContext) => void });

const openDialog = (modal: ToolDialogKind) => (c: CommandContext) => c.patch({ modal });

const COMMANDS: { readonly [K in CommandId]: CommandSpec<K> } = {
  open: { label: 'Abrir', title: 'Abrir PDF', shortcut: { key: 'o', ctrl: true }, icon: FolderOpen, operation: true },
  save: { label: 'Guardar', shortcut: { key: 's', ctrl: true }, icon: Save, operation: true, needsDocument: true },
  'save-as': { label: 'Guardar como…', icon: SaveAll, needsDocument: true },
  undo: { label: 'Deshacer', shortcut: { key: 'z', ctrl: true }, icon: Undo2, operation: true, needsDocument: true },
  redo: { label: 'Rehacer', shortcut: { key: 'y', ctrl: true }, icon: Redo2, operation: true, needsDocument: true },
  print: { label: 'Imprimir', shortcut: { key: 'p', ctrl: true }, icon: Printer, operation: true, needsDocument: true },
  // Closes the search box and returns to reading.
  escape: { label: 'Salir', shortcut: { key: 'Escape', anyModifiers: true }, keepsDefault: true },
  'find-next': { label: 'Resultado siguiente', shortcut: { key: 'F3' } },
  'find-previous': { label: 'Resultado anterior', shortcut: { key: 'F3', shift: true } },
  // Back to where the reader was before following a link.
  back: { label: 'Volver', shortcut: { key: 'ArrowLeft', alt: true } },
  find: {
    label: 'Buscar',
    title: 'Buscar en el PDF',
    shortcut: { key: 'f', ctrl: true },
    icon: Search,
    needsDocument: true,
    pressed: (s) => s.searchOpen,
    // The key opens the box (and never closes it); the button also closes it again.
    run: (c) => c.patch({ searchOpen: true }),
    click: (c) => c.patch({ searchOpen: !c.state.searchOpen }),
  },
  properties: {
    label: 'Propiedades',
    title: 'Propiedades del documento',
    shortcut: { key: 'd', ctrl: true },
    icon: Info,
    needsDocument: true,
    run: (c) => c.patch({ propertiesOpen: true }),
  },
  thumbnails: {
    label: 'Miniaturas',
    title: 'Mostrar/ocultar miniaturas',
    icon: PanelLeft,
    needsDocument: true,
    pressed: (s) => s.showThumbnails,
    run: (c) => c.patch({ showThumbnails: !c.state.showThumbnails }),
  },
  'dark-canvas': {
    title: 'Alternar fondo oscuro/claro',
    stateIcon: (s) => (s.darkCanvas ? Sun : Moon),
    needsDocument: true,
    run: (c) => c.patch({ darkCanvas: !c.state.darkCanvas }),
  },
  merge: { label: 'Unir PDFs', icon: Combine },
  'images-to-pdf': { label: 'Imágenes → PDF', icon: ImagePlus },
  'replace-text': { label: 'Reemplazar todo', icon: Replace, needsDocument: true, run: openDialog('replace-text') },
  'signature-settings': {
    label: 'Config. firma',
    title: 'Cambiar firma guardada',
    icon: Settings2,
    quiet: true,
    needsDocument: true,
    run: (c) => c.patch({ signatureEditorOpen: true }),
  },
  'flatten-form': {
    label: 'Aplanar formulario',
    title: 'Convierte los campos del formulario, con sus valores, en contenido fijo de la página',
    icon: Stamp,
    needsDocument: true,
    shown: (s) => s.hasFormFields,
  },
  organizer: {
    label: 'Organizador visual',
    icon: LayoutGrid,
    needsDocument: true,
    run: (c) => c.patch({ organizerOpen: true }),
  },
  'rotate-page': { label: 'Rotar actual 90°', icon: RotateCw, needsDocument: true },
  'insert-pdf': { label: 'Insertar PDF', icon: FilePlus2, needsDocument: true },
  'number-pages': { label: 'Numerar páginas', icon: Hash, needsDocument: true },
  // A document keeps at least one page.
  'delete-page': {
    label: 'Eliminar actual',
    icon: Trash2,
    danger: true,
    needsDocument: true,
    shown: (s) => s.pageCount > 1,
  },
  compress: { label: 'Comprimir PDF', icon: Minimize2, needsDocument: true, run: openDialog('compress') },
  watermark: { label: 'Marca de agua', icon: Stamp, needsDocument: true, run: openDialog('watermark') },
  encrypt: { label: 'Poner contraseña', icon: Lock, needsDocument: true, run: openDialog('encrypt') },
  decrypt: { label: 'Quitar contraseña', icon: LockOpen, needsDocument: true, run: openDialog('decrypt') },
  'sign-certificate': { label: 'Firmar con certificado', icon: FileKey, needsDocument: true },
  'to-word': { label: 'PDF → Word (.docx)', icon: FileText, needsDocument: true },
  'export-images': {
    label: 'PDF → Imágenes (PNG / JPG)',
    icon: FileImage,
    needsDocument: true,
    run: openDialog('export-images'),
  },
  'extract-text': { label: 'Extraer texto (.TXT)', icon: FileText, needsDocument: true },
  ocr: { label: 'Reconocer texto (OCR)', icon: ScanText, needsDocument: true, run: openDialog('ocr') },
};

const WINDOW_COMMANDS: readonly Command[] = Object.entries(COMMANDS).map(([id, spec]) => ({ id, ...spec }));
const WINDOW_COMMAND_BY_ID = new Map(WINDOW_COMMANDS.map((command) => [command.id, command]));

/** A command of the window by its id (the page tools' commands are in the table only). */
export function windowCommand(id: CommandId): Command {
  return WINDOW_COMMAND_BY_ID.get(id)!;
}

/** The id of the command that chooses a tool, apart from the window's own. */
export function toolCommandId(tool: PageTool): string {
  return `tool:${tool.id}`;
}

function toolCommand(tool: PageTool): Command {
  return {
    id: toolCommandId(tool),
    label: tool.label,
    title: tool.title,
    icon: tool.icon,
    shortcut: tool.shortcut,
    needsDocument: true,
    pressed: (s) => s.activeTool === tool.id,
    // A tool that marks text marks the selected text at once, and is not chosen for that.
    run: (c) => {
      if (tool.marksText && c.markSelection?.(tool)) return;
      c.patch(chooseTool(tool, c.state));
    },
  };
}

export interface CommandTable {
  readonly commands: readonly Command[];
  get(id: string): Command | undefined;
}

/** The window's commands and those of the tools with a button or a key. */
export function commandTable(tools: ToolRegistry): CommandTable {
  const commands = [...WINDOW_COMMANDS, ...tools.tools.filter((tool) => tool.group || tool.shortcut).map(toolCommand)];
  const byId = new Map(commands.map((command) => [command.id, command]));
  return { commands, get: (id) => byId.get(id) };
}
