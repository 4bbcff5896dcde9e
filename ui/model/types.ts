// Shared records of the interface. Records are replaced, never changed in
// place, so every field is readonly.
import type { SearchMatch } from './findMatches';
import type { PDFDocumentProxy } from 'pdfjs-dist';
import type {
  AnnotationInfo,
  ImageElement,
  PageElementsEntry,
  PageSize,
  SignatureInfo,
  TextElement,
} from '../protocol/protocol.gen';

// Records that cross the boundary to the host and the engine are declared once, in the protocol.
export type {
  DragDropEvent,
  FileFilter,
  ImageElement,
  PageElementsEntry,
  SignatureInfo,
  TextElement,
  WorkingCopyInfo,
} from '../protocol/protocol.gen';

export type { PDFDocumentProxy };

/** Fit rule of the document view. */
export type FitMode = 'width' | 'page';

/** The ribbon tabs. */
export type RibbonTabId = 'home' | 'edit' | 'review' | 'pages' | 'protect' | 'convert';
export const RIBBON_TABS: readonly RibbonTabId[] = ['home', 'edit', 'review', 'pages', 'protect', 'convert'];

/**
 * The on-page tool, shared by all tabs: the id of a tool of the registry
 * (tools/registry.ts). An id no tool has acts as no tool at all.
 */
export type ToolId = string;

/** The tabs of the left panel. */
export type SidePanelTab = 'pages' | 'bookmarks' | 'signatures' | 'comments';

/** Modes of `add_box_annotation`, drawn by the box tools. */
export type BoxMode = 'highlight' | 'rect' | 'redact';

/** Which tool dialog is open (null: none). */
export type ToolDialogKind =
  'compress' | 'replace-text' | 'watermark' | 'encrypt' | 'decrypt' | 'export-images' | 'extracted-text' | 'ocr';

/** The languages text recognition reads, as the engine names them. */
export type OcrLanguages = 'spa' | 'eng' | 'spa+eng';

/** Font ids of the font list (see fonts.ts). */
export type FontId = 'sans' | 'serif' | 'calibri' | 'georgia' | 'segoe' | 'verdana' | 'tahoma' | 'mono';

/** Sizes offered for new text, in points. */
export const TEXT_FONT_SIZES: readonly number[] = [10, 12, 14, 16, 20, 24, 30];

export type ToastKind = 'ok' | 'err';
export interface Toast {
  readonly text: string;
  readonly kind: ToastKind;
}

/** One open document. */
export interface DocumentTab {
  readonly id: string;
  readonly name: string;
  /** The user's file Save overwrites; null for a document that exists only as a temporary file. */
  readonly originalPath: string | null;
  readonly workPath: string;
  readonly sizeBytes: number;
  readonly pageCount: number;
  readonly currentPage: number;
  readonly zoom: number;
  readonly fitMode: FitMode;
  readonly dirty: boolean;
  readonly revision: number;
  /** Snapshot paths, oldest first, newest last. */
  readonly undoStack: readonly string[];
  readonly redoStack: readonly string[];
  /** Absent when the document has no password. */
  readonly password?: string;
  /**
   * Every page's size at 100 % as the engine read it from one revision of the
   * working copy (the one opened); absent when it could not be read.
   */
  readonly pageSizes?: { readonly revision: number; readonly sizes: readonly PageSize[] };
  /**
   * The document held a digital signature at some revision since it was opened
   * (when it was opened, or signed here): its signatures are read again at
   * every revision, and the panel offers them.
   */
  readonly signed?: boolean;
  /** The user closed the bar about the document's signatures; it stays closed for this tab. */
  readonly signatureBarClosed?: boolean;
}

/** A page box in page fractions (0…1 from the top-left corner of the page as shown). */
export interface PageBoxArea {
  readonly page: number;
  readonly x0: number;
  readonly y0: number;
  readonly x1: number;
  readonly y1: number;
}

/** A box shown briefly over a page (where a signature is); `seq` always grows. */
export interface PageFlash extends PageBoxArea {
  readonly seq: number;
}

/** A request that the document view scroll a page into view; `seq` always grows. */
export interface JumpSignal {
  readonly page: number;
  readonly seq: number;
  /** How far below the page's top edge to land, in PDF units as shown; absent: the page's top. */
  readonly top?: number | null;
}

export interface PasswordPrompt {
  readonly tabId: string;
  readonly password: string;
  /** Message under the field; empty for none. */
  readonly error: string;
}

/** Keyed by the page number written in decimal ("1", "2", …). */
export type PageElements = Readonly<Record<string, PageElementsEntry>>;

/** The one saved signature, kept in local storage. */
export interface SavedSignature {
  readonly dataUrl: string;
  readonly label: string;
  readonly includeDate: boolean;
}

/** The lettering of text: a font id (see fonts.ts), the size in points, the colour and the styles. */
export interface TextLook {
  readonly fontFamily: string;
  readonly fontSize: number;
  readonly color: string;
  readonly bold: boolean;
  readonly italic: boolean;
  readonly underline: boolean;
}

/** Style handed with an edited text block; `nx0`/`ny0` only when the block was moved. */
export interface BlockStyle extends TextLook {
  readonly nx0?: number;
  readonly ny0?: number;
}

/** Settings of the text tool and the box tools' colour. */
export interface TextToolSettings {
  readonly toolColor: string;
  /** The inside of the rectangles and ellipses drawn, #rrggbb; "" for none. */
  readonly toolFill: string;
  readonly toolFontSize: number;
  readonly toolFontFamily: string;
  readonly toolBold: boolean;
  readonly toolItalic: boolean;
  readonly toolUnderline: boolean;
}

export interface WorkspaceState extends TextToolSettings {
  readonly tabs: readonly DocumentTab[];
  readonly activeTabId: string | null;
  readonly ribbonTab: RibbonTabId;
  readonly activeTool: ToolId;
  readonly showThumbnails: boolean;
  readonly darkCanvas: boolean;
  readonly pdfDoc: PDFDocumentProxy | null;
  readonly loadingPages: boolean;
  readonly busyText: string | null;
  /** Stops the running operation from the busy overlay; only some operations can be stopped. */
  readonly busyCancel?: (() => void) | null;
  readonly toast: Toast | null;
  readonly organizerOpen: boolean;
  readonly signatureEditorOpen: boolean;
  readonly propertiesOpen: boolean;
  readonly savedSignature: SavedSignature | null;
  readonly modal: ToolDialogKind | null;
  readonly extractedText: string;
  readonly pageElements: PageElements;
  readonly searchOpen: boolean;
  readonly searchQuery: string;
  /** Every occurrence of the query found so far. */
  readonly searchResults: readonly SearchMatch[];
  readonly searchIndex: number;
  /** The search is still reading pages: the count may grow. */
  readonly searchRunning: boolean;
  readonly jumpToPageSignal: JumpSignal | null;
  readonly passwordPrompt: PasswordPrompt | null;
  /** The form fields of the active document's shown revision; absent until the engine has answered. */
  readonly formInfo?: FormInfo | null;
  /** The tab of the left panel shown. */
  readonly sidePanelTab: SidePanelTab;
  /** The signatures of the active document's shown revision; absent until the engine has answered. */
  readonly signatures?: SignatureList | null;
  /** The field of the signature whose details are shown, or null. */
  readonly signatureDetails?: string | null;
  /** Where a box (a signature's, an annotation's) is being shown over its page, for the tab and revision it was asked on. */
  readonly pageFlash?: (PageFlash & { readonly tabId: string; readonly revision: number }) | null;
  /** The annotations of the active document's shown revision; absent until the engine has answered. */
  readonly annotations?: AnnotationList | null;
  /** The preference "Autor": who the annotations made here are by. */
  readonly annotationAuthor: string;
  /** The dialog "Firmar con certificado", while it is open. */
  readonly certificateDialog?: CertificateDialogState | null;
}

export interface SignatureList {
  readonly tabId: string;
  readonly revision: number;
  readonly signatures: readonly SignatureInfo[];
  /** Why the engine could not tell them; absent when it did. */
  readonly error?: string;
}

export interface AnnotationList {
  readonly tabId: string;
  readonly revision: number;
  readonly annotations: readonly AnnotationInfo[];
  /** Why the engine could not tell them; absent when it did. */
  readonly error?: string;
}

/** Where the signing certificate and its key are: a PKCS #12 file, or a USB token or smart card. */
export type CertificateSource =
  | { readonly kind: 'file'; readonly path: string }
  | { readonly kind: 'token'; readonly id: string; readonly name: string };

/**
 * What the dialog "Firmar con certificado" opens with. Never the
 * certificate's password or the token's PIN: that lives only in the open
 * dialog and the signing step that sends it.
 */
export interface CertificateDialogState {
  readonly tabId: string;
  /** Null until one is chosen. */
  readonly certificate: CertificateSource | null;
  readonly reason: string;
  readonly location: string;
  readonly visible: boolean;
  /** The box already drawn for a visible signature, kept when the password was wrong. */
  readonly box: PageBoxArea | null;
  /** Shown under the password; empty for none. */
  readonly error: string;
}

export interface FormInfo {
  readonly tabId: string;
  readonly revision: number;
  readonly hasFields: boolean;
  /** An XFA form with no field that can be filled in here. */
  readonly xfaOnly: boolean;
}

// ---- Callbacks handed to the views and dialogs --------------------------
// Every callback resolves when its step has ended, success or failure.

export interface ContentEditCallbacks {
  onEditTextBlock: (page: number, element: TextElement, text: string, style: BlockStyle) => Promise<void>;
  onReplaceImage: (page: number, element: ImageElement) => Promise<void>;
  onDeleteImage: (page: number, element: ImageElement) => Promise<void>;
  onMoveImage: (
    page: number,
    element: ImageElement,
    nx0: number,
    ny0: number,
    nx1: number,
    ny1: number,
  ) => Promise<void>;
}

/** A change of one annotation made on the page: its box moved or resized, its text, colour or opacity. */
export type AnnotationChange =
  | { readonly box: { readonly x0: number; readonly y0: number; readonly x1: number; readonly y1: number } }
  | { readonly contents: string }
  | { readonly color: string }
  | { readonly opacity: number };

export interface AnnotationCallbacks {
  /** Resolves with the annotation's id from now on (a change may give it a new one); null when it failed. */
  onChangeAnnotation: (id: string, change: AnnotationChange) => Promise<string | null>;
  onDeleteAnnotation: (id: string) => Promise<void>;
}

export interface PageCallbacks {
  onRotatePage: (page: number) => Promise<void>;
  onDeletePage: (page: number) => Promise<void>;
}

export interface OrganizerCallbacks {
  onApplyReorder: (order: number[]) => Promise<void>;
  onRotateSelected: (pages: number[], angle: number) => Promise<void>;
  onDeleteSelected: (pages: number[]) => Promise<void>;
  onExtractSelected: (pages: number[]) => Promise<void>;
}

export type CompressLevel = 'low' | 'medium' | 'high';
export type ExportImageFormat = 'png' | 'jpg';
export type ExportDpi = 150 | 200 | 300;

export interface ToolDialogCallbacks {
  onCompress: (level: CompressLevel) => Promise<void>;
  onReplaceText: (find: string, replace: string, currentPageOnly: boolean) => Promise<void>;
  onWatermark: (text: string, color: string, opacity: number) => Promise<void>;
  onEncrypt: (password: string) => Promise<void>;
  onDecrypt: (password: string) => Promise<void>;
  onExportImages: (format: ExportImageFormat, dpi: ExportDpi, currentPageOnly: boolean) => Promise<void>;
  onSaveExtractedText: (text: string) => Promise<void>;
  onRecognizeText: (languages: OcrLanguages, currentPageOnly: boolean) => Promise<void>;
}
