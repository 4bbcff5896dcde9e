import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { ShieldAlert, ShieldCheck, ShieldQuestion, ShieldX } from 'lucide-react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { signatureOf } from '../workspace/testing/signatures';
import { shownDate } from '../model/signatures';
import type { SignatureList } from '../model/types';
import { SidePanel } from './SidePanel';
import { SignatureBar, CHECKING_SIGNATURES } from './SignatureBar';
import { SignaturesPanel } from './SignaturesPanel';
import { statusLook } from './signatureStatus';

afterEach(cleanup);

const listOf = (...signatures: ReturnType<typeof signatureOf>[]): SignatureList => ({
  tabId: 't1',
  revision: 1,
  signatures,
});

describe('the look of a signature state', () => {
  it.each([
    ['valid', 'Firma válida', ShieldCheck],
    ['changed', 'El documento cambió después de firmar', ShieldAlert],
    ['damaged', 'Firma dañada', ShieldX],
    ['untrusted', 'Certificado no verificado', ShieldQuestion],
  ] as const)('%s: "%s" with its own icon', (status, label, icon) => {
    expect(statusLook(status)).toMatchObject({ label, icon });
  });
});

describe('the signatures panel', () => {
  const ana = signatureOf();
  const luis = signatureOf({
    field: 'Firma2',
    signer: 'Luis Pérez',
    organization: '',
    reason: '',
    visible: false,
    page: 0,
    status: 'untrusted',
  });

  it('lists each signer with organization, date, reason and state; a visible one leads to it', () => {
    const onShow = vi.fn();
    const onDetails = vi.fn();
    render(<SignaturesPanel list={listOf(ana, luis)} onShow={onShow} onDetails={onDetails} />);
    const entries = within(screen.getByRole('list', { name: 'Firmas' })).getAllByRole('listitem');
    expect(entries.map((li) => li.dataset.signature)).toEqual(['Firma1', 'Firma2']);

    const first = within(entries[0]);
    for (const text of ['Ana Gómez', 'Constructora Andina S.A.S.', shownDate(ana.signed_at)!, 'Motivo: Apruebo'])
      expect(first.getByText(text)).toBeTruthy();
    expect(first.getByTestId('signature-state').textContent).toBe('Firma válida');
    fireEvent.click(first.getByTitle('Ver la firma en la página 1'));
    expect(onShow).toHaveBeenCalledWith(ana);

    const second = within(entries[1]);
    expect(second.getByTestId('signature-state').textContent).toBe('Certificado no verificado');
    expect(second.getByText('Firma invisible')).toBeTruthy();
    expect(second.queryByText(/^Motivo/)).toBeNull();
    const invisible = second.getByTitle('Esta firma no se ve en ninguna página.') as HTMLButtonElement;
    expect(invisible.disabled).toBe(true);
    fireEvent.click(second.getByText('Detalles'));
    expect(onDetails).toHaveBeenCalledWith(luis);
    expect(onShow).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['while reading', null, 'Leyendo firmas…'],
    ['with none', listOf(), 'Este documento no tiene firmas digitales.'],
    ['when the engine failed', { ...listOf(), error: 'El archivo está dañado.' }, /El archivo está dañado\./],
  ])('says so %s', (_label, list, text) => {
    render(<SignaturesPanel list={list} onShow={vi.fn()} onDetails={vi.fn()} />);
    expect(screen.getByText(text)).toBeTruthy();
    expect(screen.queryByRole('list')).toBeNull();
  });
});

describe('the bar over a signed document', () => {
  it('says who signed; its text opens the panel and × closes it', () => {
    const onOpenPanel = vi.fn();
    const onClose = vi.fn();
    render(
      <SignatureBar
        list={listOf(signatureOf(), signatureOf({ status: 'changed' }))}
        onOpenPanel={onOpenPanel}
        onClose={onClose}
      />,
    );
    const bar = screen.getByTestId('signature-bar');
    expect(bar.textContent).toBe('Firmado por Ana Gómez y 1 más · El documento cambió después de firmar (1 de 2)');
    fireEvent.click(within(bar).getByText(/^Firmado por/));
    fireEvent.click(within(bar).getByRole('button', { name: 'Cerrar la barra de firmas' }));
    expect([onOpenPanel.mock.calls.length, onClose.mock.calls.length]).toEqual([1, 1]);
  });

  it('holds its place while the signatures are read, and goes when none is left', () => {
    const view = render(<SignatureBar list={null} onOpenPanel={vi.fn()} onClose={vi.fn()} />);
    expect(screen.getByTestId('signature-bar').textContent).toBe(CHECKING_SIGNATURES);
    view.rerender(<SignatureBar list={listOf()} onOpenPanel={vi.fn()} onClose={vi.fn()} />);
    expect(screen.queryByTestId('signature-bar')).toBeNull();
  });
});

describe('the side panel', () => {
  const panel = (tab: 'pages' | 'signatures', signatures: boolean, onSelectTab = vi.fn()) => (
    <SidePanel
      tab={tab}
      onSelectTab={onSelectTab}
      pages={<div data-testid="pages" />}
      signatures={signatures ? <div data-testid="signatures" /> : null}
      pdfDoc={null}
      currentPage={1}
      onJump={vi.fn()}
    />
  );
  const tabs = () => screen.getAllByRole('button').map((b) => [b.textContent, b.getAttribute('aria-pressed')]);

  it('offers "Firmas" only for a signed document, and shows the pages when it is not offered', () => {
    const onSelectTab = vi.fn();
    const view = render(panel('signatures', true, onSelectTab));
    expect(tabs()).toEqual([
      ['Páginas', 'false'],
      ['Marcadores', 'false'],
      ['Firmas', 'true'],
    ]);
    expect(screen.getByTestId('signatures')).toBeTruthy();
    fireEvent.click(screen.getByText('Marcadores'));
    expect(onSelectTab).toHaveBeenCalledWith('bookmarks');

    view.rerender(panel('signatures', false));
    expect(tabs()).toEqual([
      ['Páginas', 'true'],
      ['Marcadores', 'false'],
    ]);
    expect(screen.getByTestId('pages')).toBeTruthy();
  });
});
