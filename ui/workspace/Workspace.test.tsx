import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost, hostModuleOf } from './testing/fakeHost';
import { signatureOf } from './testing/signatures';
import type { PDFDocumentProxy } from '../model/types';

let host: FakeHost;
vi.mock('../protocol/host', async (importOriginal) => hostModuleOf(() => host, await importOriginal()));

// PDF.js stand-in: a document's content "locked:{password}" needs that password;
// content ending in "+slow" loads only when the test calls releaseSlowLoad.
let releaseSlowLoad: () => void = () => undefined;
vi.mock('./pdfjs', () => ({
  warmUpPdfWorker: () => undefined,
  startEarlyLoad: () => undefined,
  dropEarlyLoad: () => undefined,
  openPdfDocument: (bytes: Uint8Array, password: string | undefined) => {
    const content = new TextDecoder().decode(bytes);
    if (content.endsWith('+slow')) {
      const doc = { numPages: 3, destroy: () => Promise.resolve() } as unknown as PDFDocumentProxy;
      return { promise: new Promise((resolve) => (releaseSlowLoad = () => resolve(doc))), cancel: () => undefined };
    }
    const needed = content.startsWith('locked:') ? content.slice(7) : undefined;
    const promise =
      needed !== undefined && password !== needed
        ? Promise.reject(Object.assign(new Error('Incorrect Password'), { name: 'PasswordException' }))
        : Promise.resolve({ numPages: 2, destroy: () => Promise.resolve() } as unknown as PDFDocumentProxy);
    return { promise, cancel: () => undefined };
  },
}));

// The views draw with canvas, which jsdom lacks; the workspace only hands them values.
vi.mock('../view/DocumentView', () => ({
  DocumentView: (props: { pdfDoc: unknown; zoom: number }) => (
    <div data-testid="document-view" data-loaded={props.pdfDoc ? 'yes' : 'no'} data-zoom={props.zoom} />
  ),
}));
vi.mock('../view/PagesSidebar', () => ({ PagesSidebar: () => <div data-testid="pages-sidebar" /> }));
vi.mock('../dialogs/PageOrganizer', () => ({
  PageOrganizer: (props: { pdfDoc: { numPages: number } }) => (
    <div data-testid="organizer" data-pages={props.pdfDoc.numPages} />
  ),
}));

const { Workspace } = await import('./Workspace');

const prompt = () => within(screen.getByRole('dialog', { name: 'Documento protegido' }));
const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

function workCopies(): string[] {
  return [...host.files.keys()].filter((p) => p.startsWith('/tmp/zavro-pdf-work/'));
}

beforeEach(() => {
  host = new FakeHost();
  host.engine = (action, payload, fake) => {
    const content = fake.files.get(payload.path as string) ?? '';
    if (action === 'info') return { pages: 2, needs_pass: content.startsWith('locked:') };
    // Reading actions leave the working copy as it is; every other one is an edit.
    if (action === 'form_fields' || action === 'page_texts' || action === 'annotations') return {};
    fake.files.set(payload.path as string, `${content}+slow`);
    return {};
  };
  host.files.set('/docs/plain.pdf', 'plain');
  host.files.set('/docs/secret.pdf', 'locked:clave');
});

afterEach(cleanup);

describe('Workspace', () => {
  it('shows the window, then opens every launch file; the welcome screen gives way to the document', async () => {
    host.launchFiles = ['/docs/plain.pdf'];
    render(<Workspace />);
    await settle();
    await settle();
    expect(host.commands.slice(0, 2)).toEqual(['show_main_window', 'get_launch_openings']);
    expect(screen.getByTestId('document-view').dataset.loaded).toBe('yes');
    expect(screen.getAllByText('plain.pdf').length).toBeGreaterThan(0);
    expect(screen.queryByText('Cargando páginas del PDF…')).toBeNull();
  });

  it('opens only the PDFs of a drop', async () => {
    render(<Workspace />);
    await settle();
    act(() => {
      window.dispatchEvent(
        new CustomEvent('zavro-drag-drop', {
          detail: { type: 'drop', paths: ['/docs/notas.txt', '/docs/plain.pdf'], position: { x: 1, y: 1 } },
        }),
      );
    });
    await settle();
    await settle();
    expect(host.engineCalls.filter((c) => c.action === 'info')).toHaveLength(1);
    expect(screen.getByTestId('document-view')).toBeTruthy();
  });

  it('asks for a password, refuses a wrong one, opens with the right one; Escape leaves the prompt', async () => {
    host.launchFiles = ['/docs/secret.pdf'];
    render(<Workspace />);
    await settle();
    await settle();
    const field = screen.getByPlaceholderText('Contraseña') as HTMLInputElement;
    expect(document.activeElement).toBe(field);

    fireEvent.keyDown(window, { key: 'Escape' });
    fireEvent.keyDown(field, { key: 'Enter' }); // empty field: Enter does nothing
    expect(screen.getByText('Documento protegido')).toBeTruthy();

    fireEvent.change(field, { target: { value: 'mala' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    await settle();
    await settle();
    expect(screen.getByText('Contraseña incorrecta.')).toBeTruthy();
    expect((screen.getByPlaceholderText('Contraseña') as HTMLInputElement).value).toBe('');

    // Confirming the same wrong password again tries again rather than leaving a blank tab.
    fireEvent.change(screen.getByPlaceholderText('Contraseña'), { target: { value: 'mala' } });
    fireEvent.click(prompt().getByText('Abrir'));
    await settle();
    await settle();
    expect(screen.getByText('Contraseña incorrecta.')).toBeTruthy();

    fireEvent.change(screen.getByPlaceholderText('Contraseña'), { target: { value: 'clave' } });
    fireEvent.click(prompt().getByText('Abrir'));
    await settle();
    await settle();
    expect(screen.queryByText('Documento protegido')).toBeNull();
    expect(screen.getByTestId('document-view').dataset.loaded).toBe('yes');
  });

  it('"Cancelar" in the prompt closes the tab and deletes its working copy', async () => {
    host.launchFiles = ['/docs/secret.pdf'];
    render(<Workspace />);
    await settle();
    await settle();
    expect(workCopies()).toHaveLength(1);
    fireEvent.click(prompt().getByText('Cancelar'));
    await settle();
    expect(screen.queryByText('Documento protegido')).toBeNull();
    expect(screen.queryByTestId('document-view')).toBeNull();
    expect(workCopies()).toEqual([]);
  });

  it('shows the organizer only over the loaded current revision', async () => {
    host.launchFiles = ['/docs/plain.pdf'];
    render(<Workspace />);
    await settle();
    await settle();
    fireEvent.click(screen.getByRole('tab', { name: 'Páginas' }));
    fireEvent.click(screen.getByText('Organizador visual'));
    expect(screen.getByTestId('organizer').dataset.pages).toBe('2');

    fireEvent.click(screen.getByText('Rotar actual 90°')); // an edit: the new revision loads slowly
    await settle();
    await settle();
    expect(screen.getByText('Cargando páginas del PDF…')).toBeTruthy();
    expect(screen.queryByTestId('organizer')).toBeNull();

    await act(async () => releaseSlowLoad());
    await settle();
    expect(screen.getByTestId('organizer').dataset.pages).toBe('3');
  });

  it('Ctrl+P and "Imprimir" print the working copy as it is now, with the password of a protected document', async () => {
    host.launchFiles = ['/docs/secret.pdf'];
    render(<Workspace />);
    await settle();
    await settle();
    fireEvent.change(screen.getByPlaceholderText('Contraseña'), { target: { value: 'clave' } });
    fireEvent.click(prompt().getByText('Abrir'));
    await settle();
    await settle();
    // An unsaved edit: the working copy changes, the user's file does not.
    fireEvent.click(screen.getByRole('tab', { name: 'Páginas' }));
    fireEvent.click(screen.getByText('Rotar actual 90°'));
    await settle();
    await act(async () => releaseSlowLoad());
    await settle();

    fireEvent.keyDown(window, { key: 'p', ctrlKey: true });
    await settle();
    const [work] = workCopies();
    expect(host.printCalls).toEqual([
      { workPath: work, displayName: 'secret.pdf', password: 'clave', currentPage: 1, content: 'locked:clave+slow' },
    ]);

    host.print = () => ({ printed: true, pages: 3 });
    fireEvent.click(screen.getByRole('tab', { name: 'Inicio' }));
    fireEvent.click(screen.getByText('Imprimir'));
    await settle();
    expect(host.printCalls).toHaveLength(2);
    expect(screen.getByText('Se enviaron 3 páginas a la impresora.')).toBeTruthy();
    expect(host.files.get('/docs/secret.pdf')).toBe('locked:clave');
  });
});

describe('a signed document', () => {
  beforeEach(() => {
    host.files.set('/docs/firmado.pdf', 'firmado');
    host.engine = (action) => {
      if (action === 'info') return { pages: 2, needs_pass: false, signature_count: 1 };
      if (action === 'signatures')
        return { signatures: [signatureOf({ status: 'untrusted', certificate_trusted: false, page: 2 })] };
      return {};
    };
  });

  it('shows who signed over the pages; the bar opens "Firmas", and once closed stays closed for the tab', async () => {
    host.launchFiles = ['/docs/firmado.pdf'];
    render(<Workspace />);
    await settle();
    await settle();
    await settle();
    const bar = screen.getByTestId('signature-bar');
    expect(bar.textContent).toBe('Firmado por Ana Gómez · Certificado no verificado');
    expect(screen.getByRole('button', { name: 'Firmas' }).getAttribute('aria-pressed')).toBe('false');

    fireEvent.click(within(bar).getByText(/^Firmado por/));
    expect(screen.getByRole('button', { name: 'Firmas' }).getAttribute('aria-pressed')).toBe('true');
    expect(within(screen.getByRole('list', { name: 'Firmas' })).getByText('Ana Gómez')).toBeTruthy();

    fireEvent.click(within(bar).getByRole('button', { name: 'Cerrar la barra de firmas' }));
    expect(screen.queryByTestId('signature-bar')).toBeNull();
    fireEvent.click(screen.getByRole('tab', { name: 'Páginas' }));
    fireEvent.click(screen.getByText('Numerar páginas')); // a new revision, read again
    await settle();
    await settle();
    expect(host.engineCalls.filter((c) => c.action === 'signatures')).toHaveLength(2);
    expect(screen.queryByTestId('signature-bar')).toBeNull();
  });

  it('"Detalles" shows the summary and offers to trust the root of an unverified certificate', async () => {
    host.launchFiles = ['/docs/firmado.pdf'];
    render(<Workspace />);
    await settle();
    await settle();
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Firmas' }));
    fireEvent.click(screen.getByText('Detalles'));
    const details = within(screen.getByRole('dialog', { name: 'Detalles de la firma' }));
    expect(details.getByTestId('signature-summary').textContent).toContain('No se ha comprobado la revocación');
    await act(async () => fireEvent.click(details.getByText('Confiar en esta raíz')));
    await settle();
    expect([...host.trustedRoots.values()]).toEqual([signatureOf().root_pem]);
    expect(host.engineCalls.filter((c) => c.action === 'signatures')).toHaveLength(2);
  });
});
