import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { BusyOverlay } from './BusyOverlay';
import { shellMajorFromUserAgent, StatusBar, statusText } from './StatusBar';
import { ToastView } from './ToastView';
import { ToolHint } from './ToolHint';
import { commandContext } from '../commands/testing/commandContext';
import type { DocumentTab } from '../model/types';
import { Welcome } from './Welcome';

afterEach(cleanup);

const tab = (overrides: Partial<DocumentTab> = {}): DocumentTab => ({
  id: 't',
  name: 'a.pdf',
  originalPath: '/home/u/a.pdf',
  workPath: '/tmp/w/doc.pdf',
  sizeBytes: 1536,
  pageCount: 1,
  currentPage: 1,
  zoom: 1,
  fitMode: 'width',
  dirty: false,
  revision: 1,
  undoStack: [],
  redoStack: [],
  ...overrides,
});

describe('StatusBar', () => {
  it.each([
    [null, 'Listo · Motor MuPDF + WebKitGTK 2'],
    [tab(), '/home/u/a.pdf · 1.5 KB'],
    [tab({ originalPath: null, sizeBytes: 0 }), 'Documento nuevo sin guardar · 0 B'],
  ])('reads %j as "%s"', (t, text) => {
    expect(statusText(t)).toBe(text);
  });

  it('shows "Sin guardar" only while the active tab is unsaved, and the version always', () => {
    render(<StatusBar activeTab={tab({ dirty: true })} />);
    expect(screen.getByText('Sin guardar')).toBeTruthy();
    expect(screen.getByText('ZAVRO PDF v1.0')).toBeTruthy();
    cleanup();
    render(<StatusBar activeTab={tab()} shellMajor={3} />);
    expect(screen.queryByText('Sin guardar')).toBeNull();
    cleanup();
    render(<StatusBar activeTab={null} shellMajor={3} />);
    expect(screen.getByTestId('status-text').textContent).toBe('Listo · Motor MuPDF + WebKitGTK 3');
  });

  it.each([
    [
      'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 Safari/605.1.15 WebKitGTK/2.50.6',
      2,
    ],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 Safari/605.1.15', null],
  ])('reads the shell major from %s', (agent, major) => {
    expect(shellMajorFromUserAgent(agent)).toBe(major);
  });
});

describe('ToolHint', () => {
  it('shows only with a document and a hinted tool; "Salir (Esc)" exits', () => {
    const onExit = vi.fn();
    const { rerender } = render(<ToolHint activeTool="pan" hasDocument onExit={onExit} />);
    expect(screen.queryByText('Salir (Esc)')).toBeNull();
    rerender(<ToolHint activeTool="rect" hasDocument={false} onExit={onExit} />);
    expect(screen.queryByText('Salir (Esc)')).toBeNull();
    rerender(<ToolHint activeTool="rect" hasDocument onExit={onExit} />);
    expect(screen.getByText('Modo Recuadro: arrastra sobre la página para dibujar un borde.')).toBeTruthy();
    fireEvent.click(screen.getByText('Salir (Esc)'));
    expect(onExit).toHaveBeenCalledTimes(1);
  });
});

describe('Welcome', () => {
  it('runs each card, and leaves out a card without its operation', () => {
    const open = vi.fn();
    const merge = vi.fn();
    const images = vi.fn();
    const noDocument = { hasDocument: false, pageCount: 0 };
    render(<Welcome commands={commandContext(noDocument, { open, merge, 'images-to-pdf': images })} />);
    fireEvent.click(screen.getByText('Abrir PDF'));
    fireEvent.click(screen.getByText('Unir PDFs'));
    fireEvent.click(screen.getByText('Imágenes a PDF'));
    expect([open, merge, images].map((f) => f.mock.calls.length)).toEqual([1, 1, 1]);
    cleanup();
    render(<Welcome commands={commandContext(noDocument, { open })} />);
    expect(screen.getAllByRole('button').map((b) => b.textContent)).toEqual([
      'Abrir PDFAbre uno o varios PDFs en pestañas (Ctrl+O)',
    ]);
  });
});

describe('overlays', () => {
  it('busy overlay shows the label and nothing without one', () => {
    const { rerender, container } = render(<BusyOverlay text={null} />);
    expect(container.innerHTML).toBe('');
    rerender(<BusyOverlay text="Comprimiendo PDF…" />);
    expect(screen.getByText('Comprimiendo PDF…')).toBeTruthy();
  });

  it('toast is red for errors, green for success, and lies above the busy overlay', () => {
    const { rerender } = render(<ToastView toast={{ text: 'Hecho', kind: 'ok' }} />);
    expect(screen.getByRole('status').className).toContain('emerald');
    rerender(<ToastView toast={{ text: 'Falló', kind: 'err' }} />);
    const toast = screen.getByRole('alert');
    expect(toast.className).toContain('red');
    render(<BusyOverlay text="x" />);
    const z = (el: Element) => Number(/z-\[(\d+)\]/.exec(el.className)?.[1]);
    expect(z(toast)).toBeGreaterThan(z(screen.getByRole('alertdialog')));
  });
});
