import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { freshDialog, type SignOutcome } from '../workspace/certificateSigning';
import type { CertificateDialogState } from '../model/types';
import { CertificateSignDialog } from './CertificateSignDialog';

afterEach(cleanup);

const TOKEN_CERTIFICATES = [
  {
    id: 'SN42/01',
    token: 'ePass',
    label: 'firma',
    signer: 'Ana Gómez',
    organization: '',
    issuer: 'CA',
    not_after: '',
    can_sign: true,
  },
  {
    id: 'SN42/02',
    token: 'ePass',
    label: 'cifrado',
    signer: 'Ana Gómez (cifrado)',
    organization: '',
    issuer: 'CA',
    not_after: '',
    can_sign: false,
  },
];

function open(initial: CertificateDialogState, outcome: SignOutcome = 'signed') {
  const props = {
    onPickCertificate: vi.fn(async () => '/home/u/certificados/ana.p12'),
    onListTokens: vi.fn(async () => ({ certificates: TOKEN_CERTIFICATES, problem: '' })),
    onSign: vi.fn(async () => outcome),
    onDrawBox: vi.fn(),
    onClose: vi.fn(),
  };
  render(<CertificateSignDialog initial={initial} hasSavedSignature={false} {...props} />);
  return props;
}

const passwordField = () => screen.getByPlaceholderText('••••••••') as HTMLInputElement;
const mainButton = () => screen.getByRole('button', { name: /Dibujar el recuadro|Firmar documento|Firmando/ });

async function fillIn(password: string, placement: 'Firma visible' | 'Firma invisible') {
  await act(async () => fireEvent.click(screen.getByText('Elegir archivo…')));
  fireEvent.change(passwordField(), { target: { value: password } });
  fireEvent.change(screen.getByPlaceholderText('Ej. Bogotá'), { target: { value: 'Medellín' } });
  fireEvent.click(screen.getByText(placement));
}

const request = (password: string) => ({
  certificate: { kind: 'file', path: '/home/u/certificados/ana.p12' },
  password,
  reason: '',
  location: 'Medellín',
});

describe('Firmar con certificado', () => {
  it('asks for the password in a field that is hidden and never filled in by the web view', () => {
    open(freshDialog('t1'));
    expect(passwordField().type).toBe('password');
    expect(passwordField().autocomplete).toBe('off');
    // Nothing to sign with until a certificate is chosen.
    expect((mainButton() as HTMLButtonElement).disabled).toBe(true);
  });

  it('a visible signature hands the request over to draw its box', async () => {
    const props = open(freshDialog('t1'));
    await fillIn('clave', 'Firma visible');
    expect(screen.getByTestId('certificate-file').textContent).toBe('ana.p12');
    fireEvent.click(mainButton());
    expect(props.onDrawBox).toHaveBeenCalledWith(request('clave'));
    expect(props.onSign).not.toHaveBeenCalled();
  });

  it('an invisible signature is made at once and the dialog closes', async () => {
    const props = open(freshDialog('t1'));
    await fillIn('clave', 'Firma invisible');
    await act(async () => fireEvent.click(mainButton()));
    expect(props.onSign).toHaveBeenCalledWith(request('clave'), null);
    expect(props.onClose).toHaveBeenCalledTimes(1);
  });

  it('a wrong password keeps the dialog open with the message and an empty field', async () => {
    const props = open(freshDialog('t1'), 'wrong-password');
    await fillIn('mala', 'Firma invisible');
    await act(async () => fireEvent.click(mainButton()));
    expect(screen.getByRole('alert').textContent).toBe('La contraseña del certificado no es correcta.');
    expect(passwordField().value).toBe('');
    expect(props.onClose).not.toHaveBeenCalled();
  });

  it("signs with a token's certificate and its PIN; one that cannot sign is not offered", async () => {
    const props = open(freshDialog('t1'));
    await act(async () => fireEvent.click(screen.getByRole('radio', { name: 'Token o tarjeta' })));
    const list = screen.getByRole('combobox', { name: 'Certificado del token' }) as HTMLSelectElement;
    const offered = [...list.options].map((o) => [o.textContent, o.disabled]);
    expect(offered).toEqual([
      ['Elige un certificado', false],
      ['Ana Gómez · ePass', false],
      ['Ana Gómez (cifrado) · ePass (no sirve para firmar)', true],
    ]);
    fireEvent.change(list, { target: { value: 'SN42/01' } });
    expect(screen.getByText('PIN del token')).toBeTruthy();
    fireEvent.change(passwordField(), { target: { value: '1234' } });
    fireEvent.click(screen.getByText('Firma invisible'));
    await act(async () => fireEvent.click(mainButton()));
    expect(props.onSign).toHaveBeenCalledWith(
      {
        certificate: { kind: 'token', id: 'SN42/01', name: 'Ana Gómez · ePass' },
        password: '1234',
        reason: '',
        location: '',
      },
      null,
    );
  });

  it('opened again with the box already drawn, signs in it without drawing again', async () => {
    const box = { page: 3, x0: 0.1, y0: 0.2, x1: 0.3, y1: 0.3 };
    const props = open({
      ...freshDialog('t1'),
      certificate: { kind: 'file', path: '/home/u/certificados/ana.p12' },
      location: 'Medellín',
      box,
      error: 'La contraseña del certificado no es correcta.',
    });
    expect(screen.getByRole('alert')).toBeTruthy();
    expect(screen.getByText(/Se usará el recuadro que dibujaste en la página 3\./)).toBeTruthy();
    fireEvent.change(passwordField(), { target: { value: 'buena' } });
    await act(async () => fireEvent.click(mainButton()));
    expect(props.onSign).toHaveBeenCalledWith(request('buena'), box);
    expect(props.onDrawBox).not.toHaveBeenCalled();
  });
});
