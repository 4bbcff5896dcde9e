// The record of a command of the window — one name (its id) for its ribbon
// or header button, its keyboard shortcut and its tooltip — and what running
// one is given: the state it reads, the change it can make, and the
// workspace's flows.
import type { LucideIcon } from 'lucide-react';
import type { ToolId, WorkspaceState } from '../model/types';
import type { PageTool } from '../tools/types';
import type { Shortcut } from './shortcut';

/** Commands that run a flow of the workspace of the same name (an operation, a dialog of the system, …). */
export type FlowId =
  | 'open'
  | 'save'
  | 'save-as'
  | 'undo'
  | 'redo'
  | 'print'
  | 'escape'
  | 'find-next'
  | 'find-previous'
  | 'back'
  | 'merge'
  | 'images-to-pdf'
  | 'insert-pdf'
  | 'rotate-page'
  | 'number-pages'
  | 'delete-page'
  | 'to-word'
  | 'extract-text'
  | 'sign-certificate'
  | 'flatten-form';

/** Commands that only change what the workspace shows (a panel, a dialog of the interface, a toggle). */
export type StateCommandId =
  | 'find'
  | 'properties'
  | 'thumbnails'
  | 'dark-canvas'
  | 'replace-text'
  | 'signature-settings'
  | 'organizer'
  | 'compress'
  | 'watermark'
  | 'encrypt'
  | 'decrypt'
  | 'export-images'
  | 'ocr';

export type CommandId = FlowId | StateCommandId;

/** The workspace fields commands and the ribbon set; the workspace merges them into its state. */
export type WorkspacePatch = Partial<
  Pick<
    WorkspaceState,
    | 'ribbonTab'
    | 'activeTool'
    | 'toolColor'
    | 'toolFill'
    | 'toolFontSize'
    | 'toolFontFamily'
    | 'toolBold'
    | 'toolItalic'
    | 'toolUnderline'
    | 'showThumbnails'
    | 'darkCanvas'
    | 'searchOpen'
    | 'modal'
    | 'organizerOpen'
    | 'signatureEditorOpen'
    | 'propertiesOpen'
  >
>;

/** What the window shows, as commands read it for being offered, pressed and run. */
export interface CommandState {
  readonly hasDocument: boolean;
  /** Pages of the active document; 0 without one. */
  readonly pageCount: number;
  readonly activeTool: ToolId;
  readonly showThumbnails: boolean;
  readonly searchOpen: boolean;
  readonly darkCanvas: boolean;
  readonly hasSavedSignature: boolean;
  /** The active document has form fields. */
  readonly hasFormFields: boolean;
}

export type Flow = () => void | Promise<void>;

/** The workspace's flows by command id; a command whose flow is not given is not offered. */
export type CommandFlows = { readonly [K in FlowId]?: Flow };

export interface CommandContext {
  readonly state: CommandState;
  patch(change: WorkspacePatch): void;
  readonly flows: CommandFlows;
  /** Marks the text selected on the pages with the tool; false when there is nothing it can mark. */
  markSelection?(tool: PageTool): boolean;
}

export interface Command {
  readonly id: string;
  /** The text on its button; absent for a button that shows only its icon (named by its title). */
  readonly label?: string;
  /** Its tooltip, before the shortcut, where it says more than the label. */
  readonly title?: string;
  readonly shortcut?: Shortcut;
  readonly icon?: LucideIcon;
  /** The icon where it shows the state (and `icon` is not given). */
  readonly stateIcon?: (state: CommandState) => LucideIcon;
  /** What it does; absent: it runs the workspace's flow of the same id. */
  readonly run?: (c: CommandContext) => void;
  /** What its button does instead, where a click differs from the key (a toggle the key only opens). */
  readonly click?: (c: CommandContext) => void;
  /** Its button is drawn pressed (and says so) in this state; absent: it is no toggle. */
  readonly pressed?: (state: CommandState) => boolean;
  /** Offered only with an active document. */
  readonly needsDocument?: boolean;
  /** Offered only when this holds (besides the document and its flow). */
  readonly shown?: (state: CommandState) => boolean;
  /**
   * Starts an operation on a document or on files: its key is ignored while
   * the workspace is busy, and while one it started has not ended.
   */
  readonly operation?: boolean;
  /** Its key keeps the web view's own default (every other shortcut suppresses it). */
  readonly keepsDefault?: boolean;
  /** Drawn as a destructive action. */
  readonly danger?: boolean;
  /** Drawn small and grey: a setting beside the buttons rather than an action. */
  readonly quiet?: boolean;
}
