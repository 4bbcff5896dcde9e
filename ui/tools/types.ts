// The record of a page tool: what it is called and how it looks on its ribbon
// button, in the hint bar and under the pointer, and what a press or a drag
// on a page does with it — the preview the document view draws meanwhile and
// the request it commits. Each tool is one file beside this one; registry.ts
// lists them. The view knows only the gesture kinds below, never a tool by
// its id, and the workspace runs a commit through the ToolContext it gives.
import type { LucideIcon } from 'lucide-react';
import type { Shortcut } from '../commands/shortcut';
import type { PageBoxArea, SavedSignature, TextToolSettings, ToolId, WorkspaceState } from '../model/types';
import type { FractionBox, Quad } from '../protocol/annotations';
import type { ActionPayload, InPlaceAction } from '../protocol/engine';

/** A point on the displayed page: 0 at the left/top edge, 1 at the right/bottom. */
export interface PagePoint {
  readonly x: number;
  readonly y: number;
}

/** What a tool hands to the workspace once its gesture on a page is complete. */
export type ToolCommit =
  /** A press that placed something; the point is its top-left corner. */
  | { readonly kind: 'place'; readonly page: number; readonly x: number; readonly y: number }
  /** A line typed at a point (trimmed, never empty). */
  | { readonly kind: 'type'; readonly page: number; readonly x: number; readonly y: number; readonly text: string }
  /** A box with its corners as dragged: (x0, y0) where the press was. */
  | {
      readonly kind: 'box';
      readonly page: number;
      readonly x0: number;
      readonly y0: number;
      readonly x1: number;
      readonly y1: number;
    }
  /** A line dragged from (x0, y0), where the press was, to (x1, y1). */
  | {
      readonly kind: 'segment';
      readonly page: number;
      readonly x0: number;
      readonly y0: number;
      readonly x1: number;
      readonly y1: number;
    }
  /** A freehand stroke: the points the pointer passed, in order (at least two). */
  | { readonly kind: 'stroke'; readonly page: number; readonly points: readonly PagePoint[] }
  /** A box, its corners in order, and the line typed into it (trimmed, never empty). */
  | {
      readonly kind: 'typed-box';
      readonly page: number;
      readonly x0: number;
      readonly y0: number;
      readonly x1: number;
      readonly y1: number;
      readonly text: string;
    };

export type CommitOf<K extends ToolCommit['kind']> = Extract<ToolCommit, { readonly kind: K }>;

/** What the workspace does for a tool's commit: the requests and flows a tool can lead to. */
export interface ToolContext {
  /** The tool settings of this moment (colour and lettering) and the saved signature. */
  settings(): TextToolSettings & {
    readonly savedSignature: SavedSignature | null;
    /** The preference "Autor" as typed. */
    readonly annotationAuthor: string;
  };
  hasDocument(): boolean;
  /** One edit of the active document: its busy label, engine action and payload, and what follows a success. */
  edit<A extends InPlaceAction>(
    busyLabel: string,
    action: A,
    payload: ActionPayload<A>,
    onDone?: () => void,
  ): Promise<void>;
  /** The image files the user picks; empty when the dialog was cancelled. */
  pickImageFiles(): Promise<string[]>;
  chooseTool(tool: ToolId): void;
  showToast(text: string): void;
  now(): Date;
  /** The box of a signature made with a certificate was drawn (its corners in order). */
  signatureBoxDrawn(box: PageBoxArea): Promise<void>;
  /** The lines of the page's text inside the area, top to bottom; none where it has no text there. */
  textLines(page: number, area: FractionBox): Promise<readonly Quad[]>;
}

/** What a press may depend on besides the point. */
export interface PressContext {
  readonly hasSavedSignature: boolean;
}

/** The box being drawn as the view shows it. */
export interface PreviewLook {
  readonly background: string;
  readonly border: string;
}

/** Reading: the pages' text can be selected and copied and their links followed; nothing lies over the pages. */
export interface ReadGesture {
  readonly kind: 'read';
}

/** Editing the page's own text blocks and images where they are (the view's content layer). */
export interface ContentGesture {
  readonly kind: 'content';
}

/** A press places something at once. */
export interface PlaceGesture {
  readonly kind: 'place';
  /** The top-left corner of what a press at `p` places, or null when the press does nothing. */
  place(p: PagePoint, press: PressContext): PagePoint | null;
  commit(ctx: ToolContext, placed: CommitOf<'place'>): Promise<void>;
}

/** A press opens a one-line entry at the point, previewed in the tool's lettering; Enter commits the line. */
export interface TypeGesture {
  readonly kind: 'type';
  commit(ctx: ToolContext, typed: CommitOf<'type'>): Promise<void>;
}

/** A drag draws a box, previewed in the look the tool gives it; a box too small to mean anything is dropped. */
export interface BoxGesture {
  readonly kind: 'box';
  look(toolColor: string): PreviewLook;
  commit(ctx: ToolContext, box: CommitOf<'box'>): Promise<void>;
}

/** How a line being drawn looks: its colour, its width on screen in px, and a head at its end. */
export interface LineLook {
  readonly color: string;
  readonly width: number;
  readonly arrow?: boolean;
}

/** A drag draws a straight line from the press to the release; one too short to mean anything is dropped. */
export interface SegmentGesture {
  readonly kind: 'segment';
  look(toolColor: string): LineLook;
  commit(ctx: ToolContext, segment: CommitOf<'segment'>): Promise<void>;
}

/** A drag draws freehand, one stroke per press, handed over at the release. */
export interface StrokeGesture {
  readonly kind: 'stroke';
  look(toolColor: string): LineLook;
  commit(ctx: ToolContext, stroke: CommitOf<'stroke'>): Promise<void>;
}

/** A drag draws a box, then an entry in it takes a line of text; Enter commits both. */
export interface TypedBoxGesture {
  readonly kind: 'typed-box';
  look(toolColor: string): PreviewLook;
  commit(ctx: ToolContext, typed: CommitOf<'typed-box'>): Promise<void>;
}

export type ToolGesture =
  | ReadGesture
  | ContentGesture
  | PlaceGesture
  | TypeGesture
  | BoxGesture
  | SegmentGesture
  | StrokeGesture
  | TypedBoxGesture;

/**
 * The ribbon's style controls shown while the tool is active: the lettering
 * (font, styles, size), the colour alone, the colour and the fill of a shape,
 * or the colour and the size of a text box's letters.
 */
export type ToolStyle = 'lettering' | 'colour' | 'shape' | 'sized-text';

/** The groups of tool buttons on the ribbon's "Editar" tab (see chrome/ribbonLayout.ts). */
export type ToolGroup = 'content' | 'comment' | 'markup' | 'signature';

/** What choosing a tool sets in the workspace. */
export type ToolChoice = Partial<Pick<WorkspaceState, 'activeTool' | 'toolColor' | 'signatureEditorOpen'>>;

/** What choosing a tool may depend on. */
export interface ChoiceState {
  readonly activeTool: ToolId;
  readonly hasSavedSignature: boolean;
}

export interface PageTool {
  readonly id: ToolId;
  readonly label: string;
  readonly icon: LucideIcon;
  /** Its button's tooltip where it says more than the label. */
  readonly title?: string;
  /** The hint bar's text while the tool is active; null: no bar. */
  readonly hint: string | null;
  /** The pointer over the pages while the tool is active. */
  readonly cursor: string;
  /** The colour choosing the tool sets, for the tools that draw in a colour of their own. */
  readonly color?: string;
  readonly style?: ToolStyle;
  /** Where its button stands on the ribbon; absent for a tool entered from elsewhere. */
  readonly group?: ToolGroup;
  readonly shortcut?: Shortcut;
  /** What its button or key sets, where that is more than choosing the tool (and its colour). */
  readonly choose?: (state: ChoiceState) => ToolChoice;
  readonly gesture: ToolGesture;
  /**
   * The tool marks text: pressed while text is selected it marks those lines
   * at once (in its own colour), instead of becoming the active tool.
   */
  readonly marksText?: (ctx: ToolContext, mark: TextMark) => Promise<void>;
}

/** The lines of one page a text mark covers, and its colour. */
export interface TextMark {
  readonly page: number;
  readonly quads: readonly Quad[];
  readonly color: string;
}
