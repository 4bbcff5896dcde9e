import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Ribbon, type RibbonProps } from './Ribbon';
import { initialWorkspaceState } from '../workspace/tabs';
import { commandState } from '../commands/testing/commandContext';
import type { CommandFlows, CommandState } from '../commands/types';
import type { DocumentTab, RibbonTabId, TextToolSettings } from '../model/types';

afterEach(cleanup);

function makeTab(overrides: Partial<DocumentTab> = {}): DocumentTab {
  return {
    id: 't1',
    name: 'informe.pdf',
    originalPath: '/home/u/informe.pdf',
    workPath: '/tmp/w/doc_1.pdf',
    sizeBytes: 10,
    pageCount: 4,
    currentPage: 2,
    zoom: 1,
    fitMode: 'width',
    dirty: false,
    revision: 1,
    undoStack: [],
    redoStack: [],
    ...overrides,
  };
}

const operations = {
  open: vi.fn(),
  merge: vi.fn(),
  'images-to-pdf': vi.fn(),
  'insert-pdf': vi.fn(),
  'rotate-page': vi.fn(),
  'number-pages': vi.fn(),
  'delete-page': vi.fn(),
  'to-word': vi.fn(),
  'extract-text': vi.fn(),
  print: vi.fn(),
  'sign-certificate': vi.fn(),
} satisfies CommandFlows;

interface RibbonCase {
  ribbonTab?: RibbonTabId;
  activeTab?: DocumentTab | null;
  settings?: TextToolSettings;
  /** What the window shows besides the document. */
  state?: Partial<CommandState>;
  flows?: CommandFlows;
}

function renderRibbon(overrides: RibbonCase = {}) {
  const onChange = vi.fn();
  const onTabViewChange = vi.fn();
  const onGoToPage = vi.fn();
  const propsOf = (c: RibbonCase): RibbonProps => {
    const activeTab = c.activeTab === undefined ? makeTab() : c.activeTab;
    const state = commandState({
      hasDocument: activeTab !== null,
      pageCount: activeTab?.pageCount ?? 0,
      ...c.state,
    });
    return {
      ribbonTab: c.ribbonTab ?? 'home',
      activeTab,
      settings: c.settings ?? initialWorkspaceState(),
      commands: { state, patch: onChange, flows: c.flows ?? operations },
      onTabViewChange,
      onGoToPage,
    };
  };
  const view = render(<Ribbon {...propsOf(overrides)} />);
  const rerender = (more: RibbonCase) => view.rerender(<Ribbon {...propsOf({ ...overrides, ...more })} />);
  return { onChange, onTabViewChange, onGoToPage, rerender };
}

/** Labels (or tooltips of icon-only buttons) of the selected tab's buttons, in order. */
function buttonLabels(): string[] {
  return within(screen.getByTestId('ribbon-buttons'))
    .queryAllByRole('button')
    .map((b) => b.textContent || b.getAttribute('title') || '');
}

describe('buttons shown per ribbon tab', () => {
  it.each<[RibbonTabId, string[]]>([
    ['home', ['Abrir', 'Unir PDFs']],
    ['edit', []],
    ['pages', []],
    ['protect', []],
    ['convert', ['Imágenes → PDF']],
  ])('without a document, "%s" shows %j', (ribbonTab, labels) => {
    renderRibbon({ ribbonTab, activeTab: null });
    expect(buttonLabels()).toEqual(labels);
    expect(screen.queryByTitle('Página anterior')).toBeNull();
  });

  it.each<[RibbonTabId, string[]]>([
    [
      'home',
      [
        'Abrir',
        'Unir PDFs',
        'Miniaturas',
        'Buscar',
        'Comprimir',
        'Imprimir',
        'Propiedades',
        'Alternar fondo oscuro/claro',
      ],
    ],
    [
      'edit',
      [
        'Navegar',
        'Editar texto / imágenes',
        'Agregar texto',
        'Insertar imagen',
        'Reemplazar todo',
        'Resaltar',
        'Recuadro',
        'Censurar',
        'Firmar',
        'Config. firma',
      ],
    ],
    [
      'review',
      ['Nota', 'Cuadro de texto', 'Lápiz', 'Línea', 'Flecha', 'Rectángulo', 'Elipse', 'Subrayar', 'Tachar', 'Ondulado'],
    ],
    [
      'pages',
      [
        'Organizador visual',
        'Rotar actual 90°',
        'Insertar PDF',
        'Unir varios PDFs',
        'Numerar páginas',
        'Eliminar actual',
      ],
    ],
    ['protect', ['Comprimir PDF', 'Marca de agua', 'Poner contraseña', 'Quitar contraseña', 'Firmar con certificado']],
    [
      'convert',
      [
        'PDF → Word (.docx)',
        'PDF → Imágenes (PNG / JPG)',
        'Extraer texto (.TXT)',
        'Reconocer texto (OCR)',
        'Imágenes → PDF',
      ],
    ],
  ])('with a document, "%s" shows %j in order', (ribbonTab, labels) => {
    renderRibbon({ ribbonTab });
    expect(buttonLabels()).toEqual(labels);
  });

  it('offers no "Eliminar actual" for a one-page document', () => {
    renderRibbon({ ribbonTab: 'pages', activeTab: makeTab({ pageCount: 1, currentPage: 1 }) });
    expect(screen.queryByText('Eliminar actual')).toBeNull();
  });

  it('leaves out buttons whose operation is not given instead of showing dead ones', () => {
    renderRibbon({ ribbonTab: 'convert', flows: { ...operations, 'to-word': undefined, 'extract-text': undefined } });
    expect(buttonLabels()).toEqual(['PDF → Imágenes (PNG / JPG)', 'Reconocer texto (OCR)', 'Imágenes → PDF']);
  });
});

describe('what the buttons do', () => {
  it.each([
    ['home', 'Miniaturas', { showThumbnails: false }],
    ['home', 'Buscar', { searchOpen: true }],
    ['home', 'Comprimir', { modal: 'compress' }],
    ['home', 'Alternar fondo oscuro/claro', { darkCanvas: false }],
    ['home', 'Propiedades', { propertiesOpen: true }],
    ['edit', 'Navegar', { activeTool: 'pan' }],
    ['edit', 'Editar texto / imágenes', { activeTool: 'edit-content' }],
    ['edit', 'Agregar texto', { activeTool: 'text', toolColor: '#111827' }],
    ['edit', 'Insertar imagen', { activeTool: 'insert-image' }],
    ['edit', 'Reemplazar todo', { modal: 'replace-text' }],
    ['edit', 'Resaltar', { activeTool: 'highlight', toolColor: '#facc15' }],
    ['edit', 'Recuadro', { activeTool: 'rect', toolColor: '#dc2626' }],
    ['edit', 'Censurar', { activeTool: 'redact' }],
    ['edit', 'Firmar', { signatureEditorOpen: true }],
    ['edit', 'Config. firma', { signatureEditorOpen: true }],
    ['pages', 'Organizador visual', { organizerOpen: true }],
    ['protect', 'Comprimir PDF', { modal: 'compress' }],
    ['protect', 'Marca de agua', { modal: 'watermark' }],
    ['protect', 'Poner contraseña', { modal: 'encrypt' }],
    ['protect', 'Quitar contraseña', { modal: 'decrypt' }],
    ['convert', 'PDF → Imágenes (PNG / JPG)', { modal: 'export-images' }],
    ['convert', 'Reconocer texto (OCR)', { modal: 'ocr' }],
    ['home', 'Inicio', { ribbonTab: 'home' }],
    ['home', 'Convertir', { ribbonTab: 'convert' }],
  ] as const)('on "%s", %s sets %j', (ribbonTab, label, patch) => {
    const { onChange } = renderRibbon({ ribbonTab });
    const button = screen.queryByText(label)?.closest('button') ?? screen.getByTitle(label);
    fireEvent.click(button);
    expect(onChange).toHaveBeenCalledWith(patch);
  });

  it.each<[RibbonTabId, string, keyof typeof operations]>([
    ['home', 'Abrir', 'open'],
    ['home', 'Unir PDFs', 'merge'],
    ['home', 'Imprimir', 'print'],
    ['pages', 'Rotar actual 90°', 'rotate-page'],
    ['pages', 'Insertar PDF', 'insert-pdf'],
    ['pages', 'Unir varios PDFs', 'merge'],
    ['pages', 'Numerar páginas', 'number-pages'],
    ['pages', 'Eliminar actual', 'delete-page'],
    ['convert', 'PDF → Word (.docx)', 'to-word'],
    ['convert', 'Extraer texto (.TXT)', 'extract-text'],
    ['convert', 'Imágenes → PDF', 'images-to-pdf'],
    ['protect', 'Firmar con certificado', 'sign-certificate'],
  ])('on "%s", %s starts %s', (ribbonTab, label, callback) => {
    vi.clearAllMocks();
    renderRibbon({ ribbonTab });
    fireEvent.click(screen.getByText(label));
    expect(operations[callback]).toHaveBeenCalledTimes(1);
  });

  it('"Editar texto / imágenes" pressed while active returns to pan; "Firmar" with a signature picks the sign tool', () => {
    const { onChange } = renderRibbon({
      ribbonTab: 'edit',
      state: { activeTool: 'edit-content', hasSavedSignature: true },
    });
    fireEvent.click(screen.getByText('Editar texto / imágenes'));
    fireEvent.click(screen.getByText('Firmar'));
    expect(onChange.mock.calls).toEqual([[{ activeTool: 'pan' }], [{ activeTool: 'sign' }]]);
  });

  it('"Buscar" closes the search box it opened', () => {
    const { onChange } = renderRibbon({ state: { searchOpen: true } });
    fireEvent.click(screen.getByText('Buscar'));
    expect(onChange).toHaveBeenCalledWith({ searchOpen: false });
  });

  it('shows each shortcut in its tooltip', () => {
    renderRibbon();
    const titles = within(screen.getByTestId('ribbon-buttons'))
      .getAllByRole('button')
      .map((b) => b.getAttribute('title'));
    expect(titles).toEqual([
      'Abrir PDF (Ctrl+O)',
      'Unir PDFs',
      'Mostrar/ocultar miniaturas',
      'Buscar en el PDF (Ctrl+F)',
      'Comprimir',
      'Imprimir (Ctrl+P)',
      'Propiedades del documento (Ctrl+D)',
      'Alternar fondo oscuro/claro',
    ]);
  });

  it('draws the active tool pressed and the others not', () => {
    renderRibbon({ ribbonTab: 'edit', state: { activeTool: 'redact' } });
    const pressed = within(screen.getByTestId('ribbon-buttons'))
      .getAllByRole('button')
      .filter((b) => b.getAttribute('aria-pressed') === 'true')
      .map((b) => b.textContent);
    expect(pressed).toEqual(['Censurar']);
  });
});

describe('text-style group', () => {
  it.each([
    ['text', true, true],
    ['highlight', false, true],
    ['rect', false, true],
    ['redact', false, false],
    ['pan', false, false],
  ] as const)('for %s: font/style/size %s, colour %s', (activeTool, textControls, group) => {
    renderRibbon({ ribbonTab: 'edit', state: { activeTool } });
    expect(screen.queryByTestId('style-group') !== null).toBe(group);
    expect(screen.queryByTitle('Fuente') !== null).toBe(textControls);
    expect(screen.queryByTitle('Negrita') !== null).toBe(textControls);
    expect(screen.queryByLabelText('Tamaño') !== null).toBe(textControls);
    expect(screen.queryByTitle('Color') !== null).toBe(group);
  });

  it('sets font id, toggles, colour and size', () => {
    const state = { ...initialWorkspaceState(), toolItalic: true };
    const { onChange } = renderRibbon({ ribbonTab: 'edit', state: { activeTool: 'text' }, settings: state });
    const font = screen.getByTitle('Fuente') as HTMLSelectElement;
    expect([...font.options].map((o) => o.textContent)).toEqual([
      'Arial',
      'Times New Roman',
      'Calibri',
      'Georgia',
      'Segoe UI',
      'Verdana',
      'Tahoma',
      'Courier New',
    ]);
    const size = screen.getByLabelText('Tamaño') as HTMLSelectElement;
    expect([...size.options].map((o) => o.textContent)).toEqual([
      '10 pt',
      '12 pt',
      '14 pt',
      '16 pt',
      '20 pt',
      '24 pt',
      '30 pt',
    ]);
    expect(size.value).toBe('14');

    fireEvent.change(font, { target: { value: 'mono' } });
    fireEvent.click(screen.getByTitle('Negrita'));
    fireEvent.click(screen.getByTitle('Cursiva'));
    fireEvent.change(screen.getByTitle('Color'), { target: { value: '#00ff00' } });
    fireEvent.change(size, { target: { value: '24' } });
    expect(onChange.mock.calls).toEqual([
      [{ toolFontFamily: 'mono' }],
      [{ toolBold: true }],
      [{ toolItalic: false }],
      [{ toolColor: '#00ff00' }],
      [{ toolFontSize: 24 }],
    ]);
  });

  it.each([
    // [tool, the size of letters, "Relleno"]
    ['freetext', true, false],
    ['square', false, true],
    ['circle', false, true],
    ['ink', false, false],
  ] as const)('for %s: size %s, fill %s, never the lettering', (activeTool, size, fill) => {
    renderRibbon({ ribbonTab: 'edit', state: { activeTool } });
    expect(screen.queryByTitle('Color')).not.toBeNull();
    expect(screen.queryByTitle('Fuente')).toBeNull();
    expect(screen.queryByLabelText('Tamaño') !== null).toBe(size);
    expect(screen.queryByLabelText('Relleno') !== null).toBe(fill);
  });

  it('turns the fill of shapes on with a light colour, changes it and turns it off', () => {
    const { onChange, rerender } = renderRibbon({ ribbonTab: 'edit', state: { activeTool: 'square' } });
    expect(screen.queryByTitle('Color de relleno')).toBeNull();
    fireEvent.click(screen.getByLabelText('Relleno'));
    const filled = { ...initialWorkspaceState(), toolFill: '#fef3c7' };
    rerender({ settings: filled });
    expect((screen.getByLabelText('Relleno') as HTMLInputElement).checked).toBe(true);
    fireEvent.change(screen.getByTitle('Color de relleno'), { target: { value: '#ABCDEF' } });
    fireEvent.click(screen.getByLabelText('Relleno'));
    expect(onChange.mock.calls).toEqual([[{ toolFill: '#fef3c7' }], [{ toolFill: '#abcdef' }], [{ toolFill: '' }]]);
  });
});

describe('page navigation and zoom', () => {
  it.each([
    [1, 4, '1 / 4', true, false],
    [4, 4, '4 / 4', false, true],
    [1, 0, '1 / ?', true, true],
  ])(
    'page %i of %i shows "%s"; previous disabled %s, next disabled %s',
    (currentPage, pageCount, text, prevOff, nextOff) => {
      renderRibbon({ activeTab: makeTab({ currentPage, pageCount }) });
      expect(screen.getByTestId('page-indicator').textContent).toBe(text);
      expect((screen.getByTitle('Página anterior') as HTMLButtonElement).disabled).toBe(prevOff);
      expect((screen.getByTitle('Página siguiente') as HTMLButtonElement).disabled).toBe(nextOff);
    },
  );

  it('steps pages and zoom of the active tab', () => {
    const { onGoToPage, onTabViewChange } = renderRibbon({ activeTab: makeTab({ currentPage: 2, zoom: 0.55 }) });
    expect(screen.getByTestId('zoom-label').textContent).toBe('55%');
    fireEvent.click(screen.getByTitle('Página anterior'));
    fireEvent.click(screen.getByTitle('Página siguiente'));
    fireEvent.click(screen.getByTitle('Alejar'));
    fireEvent.click(screen.getByTitle('Acercar'));
    expect(onGoToPage.mock.calls).toEqual([[1], [3]]);
    expect(onTabViewChange.mock.calls).toEqual([[{ zoom: 0.5 }], [{ zoom: 0.7 }]]);
  });

  it('toggles the fit mode with the tooltip of the mode it switches to, resetting zoom', () => {
    const { onTabViewChange, rerender } = renderRibbon({ activeTab: makeTab({ fitMode: 'width', zoom: 2 }) });
    fireEvent.click(screen.getByTitle('Ajustar página completa'));
    rerender({ activeTab: makeTab({ fitMode: 'page', zoom: 2 }) });
    fireEvent.click(screen.getByTitle('Ajustar ancho de lectura'));
    expect(onTabViewChange.mock.calls).toEqual([[{ fitMode: 'page', zoom: 1 }], [{ fitMode: 'width', zoom: 1 }]]);
  });
});
