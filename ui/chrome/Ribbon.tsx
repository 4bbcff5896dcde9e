// The 44 px ribbon: the five-tab selector, the buttons of the selected tab
// (icons only, then a "Más" menu, when the row is full: see ribbonFit), the text-style group of the
// text, highlight and box tools, and — with an active document — page
// navigation and zoom on the right.
//
// Usage:
//   <Ribbon ribbonTab={state.ribbonTab} activeTab={activeTab} activeTool={state.activeTool}
//           settings={state} showThumbnails={state.showThumbnails} darkCanvas={state.darkCanvas}
//           searchOpen={state.searchOpen} hasSavedSignature={state.savedSignature !== null}
//           onChange={(patch) => setState((s) => ({ ...s, ...patch }))}
//           onTabViewChange={(patch) => activeTab && updateTab(activeTab.id, patch)}
//           onGoToPage={goToPage} onOpenFiles={openFiles}
//           onMergeFiles={operations.mergeFiles} onImagesToPdf={operations.imagesToPdf}
//           onInsertPdf={operations.insertPdf} onRotateCurrentPage={operations.rotateCurrentPage}
//           onNumberPages={operations.numberPages} onDeleteCurrentPage={operations.deleteCurrentPage}
//           onConvertToWord={operations.convertToWord} onExtractText={operations.extractText}
//           onPrint={printDocument} />
// A button whose operation callback is not given is left out rather than
// shown doing nothing.
import {
  ChevronDown,
  ChevronUp,
  Combine,
  EyeOff,
  FileImage,
  FileKey,
  FilePlus2,
  FileText,
  FolderOpen,
  Hand,
  Hash,
  Highlighter,
  ImagePlus,
  Info,
  LayoutGrid,
  Lock,
  LockOpen,
  Maximize2,
  Minimize2,
  Moon,
  MousePointerClick,
  MoveHorizontal,
  PanelLeft,
  PenTool,
  Printer,
  Replace,
  RotateCw,
  ScanText,
  Search,
  Settings2,
  Square,
  Stamp,
  Sun,
  Trash2,
  Type,
  ZoomIn,
  ZoomOut,
  type LucideIcon,
} from 'lucide-react';
import type { ReactNode, WheelEvent } from 'react';
import { FONT_OPTIONS } from '../model/fonts';
import {
  TEXT_FONT_SIZES,
  type DocumentTab,
  type FitMode,
  type RibbonTabId,
  type TextToolSettings,
  type ToolDialogKind,
  type ToolId,
  type WorkspaceState,
} from '../model/types';
import { fitToggleTooltip, toggledFit, zoomIn, zoomLabel, zoomOut } from '../model/zoom';
import { MoreMenu, useRibbonFit } from './ribbonFit';

/** The workspace fields the ribbon sets; the workspace merges them into its state. */
export type RibbonStatePatch = Partial<
  Pick<
    WorkspaceState,
    | 'ribbonTab'
    | 'activeTool'
    | 'toolColor'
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

export interface RibbonProps {
  ribbonTab: RibbonTabId;
  activeTab: DocumentTab | null;
  activeTool: ToolId;
  settings: TextToolSettings;
  showThumbnails: boolean;
  darkCanvas: boolean;
  searchOpen: boolean;
  hasSavedSignature: boolean;
  onChange: (patch: RibbonStatePatch) => void;
  /** Zoom and fit of the active tab only. */
  onTabViewChange: (patch: { zoom: number; fitMode?: FitMode }) => void;
  onGoToPage: (page: number) => void;
  onOpenFiles: () => void;
  onMergeFiles?: () => void;
  onImagesToPdf?: () => void;
  onInsertPdf?: () => void;
  onRotateCurrentPage?: () => void;
  onNumberPages?: () => void;
  onDeleteCurrentPage?: () => void;
  onConvertToWord?: () => void;
  onExtractText?: () => void;
  onPrint?: () => void;
  /** Opens "Firmar con certificado". */
  onSignWithCertificate?: () => void;
  /** The active document has form fields: "Aplanar formulario" is offered. */
  hasFormFields?: boolean;
  onFlattenForm?: () => void;
}

export const RIBBON_TAB_LABELS: ReadonlyArray<readonly [RibbonTabId, string]> = [
  ['home', 'Inicio'],
  ['edit', 'Editar'],
  ['pages', 'Páginas'],
  ['protect', 'Proteger'],
  ['convert', 'Convertir'],
];

const TOOL_COLORS: Partial<Record<ToolId, string>> = {
  text: '#111827',
  highlight: '#facc15',
  rect: '#dc2626',
};

/**
 * What a tool button sets: the tool, and for three tools their colour.
 * "Editar texto / imágenes" pressed while active returns to "pan".
 */
export function toolButtonPatch(tool: ToolId, currentTool: ToolId): RibbonStatePatch {
  if (tool === 'edit-content' && currentTool === 'edit-content') return { activeTool: 'pan' };
  const color = TOOL_COLORS[tool];
  return color ? { activeTool: tool, toolColor: color } : { activeTool: tool };
}

/** "Firmar": the sign tool with a saved signature, otherwise the signature editor. */
export function signButtonPatch(hasSavedSignature: boolean): RibbonStatePatch {
  return hasSavedSignature ? { activeTool: 'sign' } : { signatureEditorOpen: true };
}

const STYLED_TOOLS: readonly ToolId[] = ['text', 'highlight', 'rect'];

export function Ribbon(props: RibbonProps) {
  const { rootRef, rowRef, hidden } = useRibbonFit();
  return (
    <div
      ref={rootRef}
      className="flex h-11 shrink-0 items-center gap-2 border-b border-black/30 bg-[#2b2d31] px-2 text-gray-200"
    >
      <TabSelector selected={props.ribbonTab} onSelect={(ribbonTab) => props.onChange({ ribbonTab })} />
      <div className="h-6 w-px shrink-0 bg-white/10" />
      <div
        ref={rowRef}
        className="flex min-w-0 flex-1 items-center gap-1 overflow-x-auto [scrollbar-width:none] [&::-webkit-scrollbar]:hidden"
        onWheel={scrollSideways}
        data-testid="ribbon-buttons"
      >
        <RibbonTabButtons {...props} />
      </div>
      <MoreMenu hidden={hidden} />
      {props.activeTab && (
        <PageAndZoom tab={props.activeTab} onGoToPage={props.onGoToPage} onTabViewChange={props.onTabViewChange} />
      )}
    </div>
  );
}

// The row has no visible scrollbar (it would cover the buttons in a 44 px
// ribbon), so the mouse wheel scrolls it sideways.
function scrollSideways(event: WheelEvent<HTMLDivElement>) {
  if (event.deltaY === 0 || event.deltaX !== 0) return;
  event.currentTarget.scrollLeft += event.deltaY;
}

function TabSelector({ selected, onSelect }: { selected: RibbonTabId; onSelect: (tab: RibbonTabId) => void }) {
  return (
    <div className="flex shrink-0 items-center gap-0.5" role="tablist" aria-label="Cinta de opciones">
      {RIBBON_TAB_LABELS.map(([id, label]) => (
        <button
          key={id}
          type="button"
          role="tab"
          aria-selected={selected === id}
          onClick={() => onSelect(id)}
          className={`h-7 rounded-md px-2.5 text-xs font-medium ${
            selected === id ? 'bg-blue-600 text-white' : 'text-gray-300 hover:bg-white/10'
          }`}
        >
          {label}
        </button>
      ))}
    </div>
  );
}

function RibbonTabButtons(props: RibbonProps) {
  switch (props.ribbonTab) {
    case 'home':
      return <HomeButtons {...props} />;
    case 'edit':
      return props.activeTab ? <EditButtons {...props} /> : null;
    case 'pages':
      return props.activeTab ? <PagesButtons {...props} /> : null;
    case 'protect':
      return props.activeTab ? <ProtectButtons {...props} /> : null;
    case 'convert':
      return <ConvertButtons {...props} />;
  }
}

function openModal(props: RibbonProps, modal: ToolDialogKind) {
  return () => props.onChange({ modal });
}

function HomeButtons(props: RibbonProps) {
  const { activeTab, onChange } = props;
  return (
    <>
      <RibbonButton icon={FolderOpen} label="Abrir" onClick={props.onOpenFiles} />
      <RibbonButton icon={Combine} label="Unir PDFs" onClick={props.onMergeFiles} />
      {activeTab && (
        <>
          <Separator />
          <RibbonButton
            icon={PanelLeft}
            label="Miniaturas"
            title="Mostrar/ocultar miniaturas"
            pressed={props.showThumbnails}
            onClick={() => onChange({ showThumbnails: !props.showThumbnails })}
          />
          <RibbonButton
            icon={Search}
            label="Buscar"
            title="Buscar en el PDF (Ctrl+F)"
            pressed={props.searchOpen}
            onClick={() => onChange({ searchOpen: !props.searchOpen })}
          />
          <RibbonButton icon={Minimize2} label="Comprimir" onClick={openModal(props, 'compress')} />
          <RibbonButton icon={Printer} label="Imprimir" title="Imprimir (Ctrl+P)" onClick={props.onPrint} />
          <RibbonButton
            icon={Info}
            label="Propiedades"
            title="Propiedades del documento (Ctrl+D)"
            onClick={() => onChange({ propertiesOpen: true })}
          />
          <RibbonButton
            icon={props.darkCanvas ? Sun : Moon}
            title="Alternar fondo oscuro/claro"
            onClick={() => onChange({ darkCanvas: !props.darkCanvas })}
          />
        </>
      )}
    </>
  );
}

interface ToolButtonSpec {
  tool: ToolId;
  icon: LucideIcon;
  label: string;
  title?: string;
}

const TOOLS_BEFORE_REPLACE: readonly ToolButtonSpec[] = [
  { tool: 'pan', icon: Hand, label: 'Navegar' },
  {
    tool: 'edit-content',
    icon: MousePointerClick,
    label: 'Editar texto / imágenes',
    title: 'Haz clic directo sobre cualquier texto o imagen del PDF para editarlo',
  },
  { tool: 'text', icon: Type, label: 'Agregar texto' },
  { tool: 'insert-image', icon: ImagePlus, label: 'Insertar imagen' },
];

const TOOLS_AFTER_REPLACE: readonly ToolButtonSpec[] = [
  { tool: 'highlight', icon: Highlighter, label: 'Resaltar' },
  { tool: 'rect', icon: Square, label: 'Recuadro' },
  { tool: 'redact', icon: EyeOff, label: 'Censurar', title: 'Borra definitivamente el texto cubierto' },
];

function EditButtons(props: RibbonProps) {
  const { activeTool, onChange } = props;
  const toolButton = (spec: ToolButtonSpec) => (
    <RibbonButton
      key={spec.tool}
      icon={spec.icon}
      label={spec.label}
      title={spec.title}
      pressed={activeTool === spec.tool}
      onClick={() => onChange(toolButtonPatch(spec.tool, activeTool))}
    />
  );
  return (
    <>
      {TOOLS_BEFORE_REPLACE.map(toolButton)}
      <RibbonButton icon={Replace} label="Reemplazar todo" onClick={openModal(props, 'replace-text')} />
      {TOOLS_AFTER_REPLACE.map(toolButton)}
      <RibbonButton
        icon={PenTool}
        label="Firmar"
        pressed={activeTool === 'sign'}
        onClick={() => onChange(signButtonPatch(props.hasSavedSignature))}
      />
      <button
        type="button"
        title="Cambiar firma guardada"
        className="flex h-8 shrink-0 items-center rounded-md px-1.5 text-[11px] text-gray-400 hover:bg-white/10 hover:text-gray-200"
        onClick={() => onChange({ signatureEditorOpen: true })}
      >
        <Settings2 size={14} aria-hidden="true" data-ribbon-icon-only />
        <span data-ribbon-label>Config. firma</span>
      </button>
      {props.hasFormFields && (
        <RibbonButton
          icon={Stamp}
          label="Aplanar formulario"
          title="Convierte los campos del formulario, con sus valores, en contenido fijo de la página"
          onClick={props.onFlattenForm}
        />
      )}
      {STYLED_TOOLS.includes(activeTool) && <StyleGroup {...props} />}
    </>
  );
}

function StyleGroup({ activeTool, settings, onChange }: RibbonProps) {
  const isText = activeTool === 'text';
  return (
    <div
      className="flex shrink-0 items-center gap-1.5 border-l border-white/10 pl-2"
      data-testid="style-group"
      data-ribbon-keep
    >
      {isText && (
        <>
          <select
            title="Fuente"
            value={settings.toolFontFamily}
            onChange={(event) => onChange({ toolFontFamily: event.target.value })}
            data-ribbon-shrink
            className="h-7 rounded-md border border-white/10 bg-[#2b2e33] px-1.5 text-xs text-gray-200"
          >
            {FONT_OPTIONS.map((font) => (
              <option key={font.id} value={font.id}>
                {font.label}
              </option>
            ))}
          </select>
          <StyleToggle
            label="B"
            title="Negrita"
            on={settings.toolBold}
            className="font-bold"
            onToggle={() => onChange({ toolBold: !settings.toolBold })}
          />
          <StyleToggle
            label="I"
            title="Cursiva"
            on={settings.toolItalic}
            className="italic"
            onToggle={() => onChange({ toolItalic: !settings.toolItalic })}
          />
          <StyleToggle
            label="U"
            title="Subrayado"
            on={settings.toolUnderline}
            className="underline"
            onToggle={() => onChange({ toolUnderline: !settings.toolUnderline })}
          />
        </>
      )}
      <input
        type="color"
        title="Color"
        value={settings.toolColor}
        onChange={(event) => onChange({ toolColor: event.target.value.toLowerCase() })}
        className="h-7 w-8 cursor-pointer rounded border border-white/10 bg-transparent p-0.5"
      />
      {isText && (
        <select
          value={settings.toolFontSize}
          onChange={(event) => onChange({ toolFontSize: Number(event.target.value) })}
          className="h-7 rounded-md border border-white/10 bg-[#2b2e33] px-1.5 text-xs text-gray-200"
          aria-label="Tamaño"
        >
          {TEXT_FONT_SIZES.map((size) => (
            <option key={size} value={size}>
              {`${size} pt`}
            </option>
          ))}
        </select>
      )}
    </div>
  );
}

function StyleToggle(props: { label: string; title: string; on: boolean; className: string; onToggle: () => void }) {
  return (
    <button
      type="button"
      title={props.title}
      aria-pressed={props.on}
      onClick={props.onToggle}
      className={`h-7 w-7 rounded-md text-xs ${props.className} ${
        props.on ? 'bg-blue-600 text-white' : 'text-gray-300 hover:bg-white/10'
      }`}
    >
      {props.label}
    </button>
  );
}

function PagesButtons(props: RibbonProps) {
  const tab = props.activeTab!;
  return (
    <>
      <RibbonButton
        icon={LayoutGrid}
        label="Organizador visual"
        onClick={() => props.onChange({ organizerOpen: true })}
      />
      <RibbonButton icon={RotateCw} label="Rotar actual 90°" onClick={props.onRotateCurrentPage} />
      <RibbonButton icon={FilePlus2} label="Insertar PDF" onClick={props.onInsertPdf} />
      <RibbonButton icon={Combine} label="Unir varios PDFs" onClick={props.onMergeFiles} />
      <RibbonButton icon={Hash} label="Numerar páginas" onClick={props.onNumberPages} />
      {tab.pageCount > 1 && (
        <RibbonButton icon={Trash2} label="Eliminar actual" danger onClick={props.onDeleteCurrentPage} />
      )}
    </>
  );
}

function ProtectButtons(props: RibbonProps) {
  return (
    <>
      <RibbonButton icon={Minimize2} label="Comprimir PDF" onClick={openModal(props, 'compress')} />
      <RibbonButton icon={Stamp} label="Marca de agua" onClick={openModal(props, 'watermark')} />
      <RibbonButton icon={Lock} label="Poner contraseña" onClick={openModal(props, 'encrypt')} />
      <RibbonButton icon={LockOpen} label="Quitar contraseña" onClick={openModal(props, 'decrypt')} />
      <RibbonButton icon={FileKey} label="Firmar con certificado" onClick={props.onSignWithCertificate} />
    </>
  );
}

function ConvertButtons(props: RibbonProps) {
  return (
    <>
      {props.activeTab && (
        <>
          <RibbonButton icon={FileText} label="PDF → Word (.docx)" onClick={props.onConvertToWord} />
          <RibbonButton
            icon={FileImage}
            label="PDF → Imágenes (PNG / JPG)"
            onClick={openModal(props, 'export-images')}
          />
          <RibbonButton icon={FileText} label="Extraer texto (.TXT)" onClick={props.onExtractText} />
          <RibbonButton icon={ScanText} label="Reconocer texto (OCR)" onClick={openModal(props, 'ocr')} />
          <Separator />
        </>
      )}
      <RibbonButton icon={ImagePlus} label="Imágenes → PDF" onClick={props.onImagesToPdf} />
    </>
  );
}

function PageAndZoom({
  tab,
  onGoToPage,
  onTabViewChange,
}: {
  tab: DocumentTab;
  onGoToPage: (page: number) => void;
  onTabViewChange: RibbonProps['onTabViewChange'];
}) {
  const FitIcon = tab.fitMode === 'width' ? Maximize2 : MoveHorizontal;
  return (
    <div className="flex shrink-0 items-center gap-0.5 border-l border-white/10 pl-2 text-xs">
      <IconButton
        title="Página anterior"
        disabled={tab.currentPage <= 1}
        onClick={() => onGoToPage(tab.currentPage - 1)}
      >
        <ChevronUp size={16} />
      </IconButton>
      <span
        className="min-w-[4.5rem] text-center tabular-nums text-gray-300"
        data-testid="page-indicator"
        data-ribbon-shrink
      >
        {tab.currentPage} / {tab.pageCount === 0 ? '?' : tab.pageCount}
      </span>
      <IconButton
        title="Página siguiente"
        disabled={tab.currentPage >= tab.pageCount}
        onClick={() => onGoToPage(tab.currentPage + 1)}
      >
        <ChevronDown size={16} />
      </IconButton>
      <div className="mx-1 h-5 w-px bg-white/10" />
      <IconButton title="Alejar" onClick={() => onTabViewChange({ zoom: zoomOut(tab.zoom) })}>
        <ZoomOut size={16} />
      </IconButton>
      <span className="w-11 text-center tabular-nums text-gray-300" data-testid="zoom-label">
        {zoomLabel(tab.zoom)}
      </span>
      <IconButton title="Acercar" onClick={() => onTabViewChange({ zoom: zoomIn(tab.zoom) })}>
        <ZoomIn size={16} />
      </IconButton>
      <IconButton title={fitToggleTooltip(tab.fitMode)} onClick={() => onTabViewChange(toggledFit(tab.fitMode))}>
        <FitIcon size={16} />
      </IconButton>
    </div>
  );
}

function IconButton(props: { title: string; disabled?: boolean; onClick: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      title={props.title}
      disabled={props.disabled}
      onClick={props.onClick}
      className="flex h-7 w-7 items-center justify-center rounded-md text-gray-300 hover:bg-white/10 hover:text-white disabled:cursor-default disabled:opacity-35 disabled:hover:bg-transparent"
    >
      {props.children}
    </button>
  );
}

interface RibbonButtonProps {
  icon: LucideIcon;
  label?: string;
  title?: string;
  pressed?: boolean;
  danger?: boolean;
  /** Without a callback the feature is not available and the button is left out. */
  onClick?: () => void;
}

function RibbonButton({ icon: Icon, label, title, pressed, danger, onClick }: RibbonButtonProps) {
  if (!onClick) return null;
  const tone = pressed
    ? 'bg-blue-600/25 text-blue-100 ring-1 ring-blue-500/60'
    : danger
      ? 'text-red-400 hover:bg-red-500/15 hover:text-red-300'
      : 'text-gray-200 hover:bg-white/10';
  return (
    <button
      type="button"
      title={title ?? label}
      aria-label={label ? undefined : title}
      aria-pressed={pressed === undefined ? undefined : pressed}
      onClick={onClick}
      data-ribbon-button
      className={`flex h-8 shrink-0 items-center gap-1.5 rounded-md px-2 text-xs whitespace-nowrap ${tone}`}
    >
      <Icon size={16} aria-hidden="true" />
      {label && <span data-ribbon-label>{label}</span>}
    </button>
  );
}

function Separator() {
  return <div className="mx-1 h-6 w-px shrink-0 bg-white/10" role="separator" />;
}
