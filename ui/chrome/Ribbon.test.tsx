import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Ribbon, type RibbonProps } from './Ribbon';
import { initialWorkspaceState } from '../workspace/tabs';
import type { DocumentTab, RibbonTabId } from '../model/types';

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
  onOpenFiles: vi.fn(),
  onMergeFiles: vi.fn(),
  onImagesToPdf: vi.fn(),
  onInsertPdf: vi.fn(),
  onRotateCurrentPage: vi.fn(),
  onNumberPages: vi.fn(),
  onDeleteCurrentPage: vi.fn(),
  onConvertToWord: vi.fn(),
  onExtractText: vi.fn(),
  onPrint: vi.fn(),
  onSignWithCertificate: vi.fn(),
};

function renderRibbon(overrides: Partial<RibbonProps> = {}) {
  const onChange = vi.fn();
  const onTabViewChange = vi.fn();
  const onGoToPage = vi.fn();
  const state = initialWorkspaceState();
  const props: RibbonProps = {
    ribbonTab: 'home',
    activeTab: makeTab(),
    activeTool: 'pan',
    settings: state,
    showThumbnails: true,
    darkCanvas: true,
    searchOpen: false,
    hasSavedSignature: false,
    onChange,
    onTabViewChange,
    onGoToPage,
    ...operations,
    ...overrides,
  };
  const view = render(<Ribbon {...props} />);
  const rerender = (more: Partial<RibbonProps>) => view.rerender(<Ribbon {...props} {...more} />);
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
    renderRibbon({ ribbonTab: 'convert', onConvertToWord: undefined, onExtractText: undefined });
    expect(buttonLabels()).toEqual(['PDF → Imágenes (PNG / JPG)', 'Reconocer texto (OCR)', 'Imágenes → PDF']);
  });
});

describe('what the buttons do', () => {
  it.each([
    ['home', 'Miniaturas', { showThumbnails: false }],
    ['home', 'Buscar', { searchOpen: true }],
    ['home', 'Comprimir', { modal: 'compress' }],
    ['home', 'Alternar fondo oscuro/claro', { darkCanvas: false }],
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

  it.each([
    ['home', 'Abrir', 'onOpenFiles'],
    ['home', 'Unir PDFs', 'onMergeFiles'],
    ['pages', 'Rotar actual 90°', 'onRotateCurrentPage'],
    ['pages', 'Insertar PDF', 'onInsertPdf'],
    ['pages', 'Unir varios PDFs', 'onMergeFiles'],
    ['pages', 'Numerar páginas', 'onNumberPages'],
    ['pages', 'Eliminar actual', 'onDeleteCurrentPage'],
    ['convert', 'PDF → Word (.docx)', 'onConvertToWord'],
    ['convert', 'Extraer texto (.TXT)', 'onExtractText'],
    ['convert', 'Imágenes → PDF', 'onImagesToPdf'],
    ['protect', 'Firmar con certificado', 'onSignWithCertificate'],
  ] as const)('on "%s", %s starts %s', (ribbonTab, label, callback) => {
    vi.clearAllMocks();
    renderRibbon({ ribbonTab });
    fireEvent.click(screen.getByText(label));
    expect(operations[callback]).toHaveBeenCalledTimes(1);
  });

  it('"Editar texto / imágenes" pressed while active returns to pan; "Firmar" with a signature picks the sign tool', () => {
    const { onChange } = renderRibbon({ ribbonTab: 'edit', activeTool: 'edit-content', hasSavedSignature: true });
    fireEvent.click(screen.getByText('Editar texto / imágenes'));
    fireEvent.click(screen.getByText('Firmar'));
    expect(onChange.mock.calls).toEqual([[{ activeTool: 'pan' }], [{ activeTool: 'sign' }]]);
  });

  it('draws the active tool pressed and the others not', () => {
    renderRibbon({ ribbonTab: 'edit', activeTool: 'redact' });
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
    renderRibbon({ ribbonTab: 'edit', activeTool });
    expect(screen.queryByTestId('style-group') !== null).toBe(group);
    expect(screen.queryByTitle('Fuente') !== null).toBe(textControls);
    expect(screen.queryByTitle('Negrita') !== null).toBe(textControls);
    expect(screen.queryByLabelText('Tamaño') !== null).toBe(textControls);
    expect(screen.queryByTitle('Color') !== null).toBe(group);
  });

  it('sets font id, toggles, colour and size', () => {
    const state = { ...initialWorkspaceState(), toolItalic: true };
    const { onChange } = renderRibbon({ ribbonTab: 'edit', activeTool: 'text', settings: state });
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
