import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { SavedSignature } from '../model/types';
import { SignatureEditor } from './SignatureEditor';
import { installPointerEvents } from './testSupport';
import { canSaveSignature, imageToSave, padPoint } from './signaturePad';

const PAD_PNG = 'data:image/png;base64,UEFE';
const SAVED: SavedSignature = { dataUrl: 'data:image/png;base64,U0FWRUQ=', label: 'Ana', includeDate: false };

/** What the pad's canvas was asked to draw: one entry per stroke() with the colour in force. */
let strokes: Array<{ color: string; points: Array<[number, number]> }>;
let clears: number;

function recordingContext() {
  let current: Array<[number, number]> = [];
  const ctx = {
    strokeStyle: '',
    lineWidth: 0,
    lineCap: '',
    lineJoin: '',
    beginPath: () => {
      current = [];
    },
    moveTo: (x: number, y: number) => current.push([x, y]),
    lineTo: (x: number, y: number) => current.push([x, y]),
    stroke: () => strokes.push({ color: ctx.strokeStyle, points: [...current] }),
    clearRect: () => {
      clears += 1;
    },
  };
  return ctx;
}

beforeAll(() => {
  installPointerEvents();
  const ctx = recordingContext();
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(
    () => ctx as unknown as CanvasRenderingContext2D,
  );
  vi.spyOn(HTMLCanvasElement.prototype, 'toDataURL').mockImplementation(() => PAD_PNG);
  // The pad shown at half its pixel size, 10 px from the left and 20 px from the top.
  vi.spyOn(HTMLCanvasElement.prototype, 'getBoundingClientRect').mockImplementation(
    () => ({ left: 10, top: 20, width: 260, height: 80, right: 270, bottom: 100, x: 10, y: 20 }) as DOMRect,
  );
});
beforeEach(() => {
  strokes = [];
  clears = 0;
});
afterEach(cleanup);

function setup(existing: SavedSignature | null) {
  const onSave = vi.fn();
  const onClose = vi.fn();
  render(<SignatureEditor existing={existing} onSave={onSave} onClose={onClose} />);
  return { onSave, onClose };
}

const pad = () => screen.getByLabelText('Área de firma');
const saveButton = () => screen.getByRole('button', { name: 'Guardar y estampar en PDF' }) as HTMLButtonElement;
const caption = () => screen.getByPlaceholderText('Ej. Juan Pérez - Gerente') as HTMLInputElement;
const dateBox = () => screen.getByLabelText('Incluir fecha de hoy debajo') as HTMLInputElement;
const savedHint = () => screen.queryByText('Tienes una firma guardada lista para usar');

function strokeOnPad(points: Array<[number, number]>) {
  const [[x0, y0], ...rest] = points;
  fireEvent.pointerDown(pad(), { clientX: x0, clientY: y0, pointerId: 1 });
  for (const [x, y] of rest) fireEvent.pointerMove(pad(), { clientX: x, clientY: y, pointerId: 1 });
  fireEvent.pointerUp(pad(), { pointerId: 1 });
}

async function pickImage(type: string, bytes: string) {
  const file = new File([bytes], 'firma', { type });
  fireEvent.change(screen.getByTestId('signature-file'), { target: { files: [file] } });
  await waitFor(() => expect(screen.getByAltText('Firma')).toBeTruthy());
}

describe('signature rules', () => {
  const none = { uploaded: null, drawn: false, existing: null };
  // prettier-ignore
  it.each([
    { name: 'nothing at all', d: none, enabled: false, image: null },
    { name: 'a drawing', d: { ...none, drawn: true }, enabled: true, image: PAD_PNG },
    { name: 'the saved one', d: { ...none, existing: SAVED }, enabled: true, image: SAVED.dataUrl },
    { name: 'drawing over the saved one', d: { ...none, drawn: true, existing: SAVED }, enabled: true, image: PAD_PNG },
    { name: 'picked after drawing', d: { uploaded: 'data:image/jpeg;base64,x', drawn: true, existing: SAVED }, enabled: true, image: 'data:image/jpeg;base64,x' },
    { name: 'a record without image', d: { ...none, existing: { ...SAVED, dataUrl: '' } }, enabled: false, image: null },
  ])('$name', ({ d, enabled, image }) => {
    expect(canSaveSignature(d)).toBe(enabled);
    expect(imageToSave(d, () => PAD_PNG)).toBe(image);
  });

  it('falls back to the saved image when the pad cannot give one', () => {
    expect(imageToSave({ uploaded: null, drawn: true, existing: SAVED }, () => null)).toBe(SAVED.dataUrl);
  });

  it('maps pointer positions onto the 520 × 180 pad whatever its shown size', () => {
    const rect = { left: 10, top: 20, width: 260, height: 80 };
    expect(padPoint(10, 20, rect)).toEqual({ x: 0, y: 0 });
    expect(padPoint(140, 60, rect)).toEqual({ x: 260, y: 90 });
    expect(padPoint(270, 100, rect)).toEqual({ x: 520, y: 180 });
  });
});

describe('SignatureEditor', () => {
  it('with a saved signature, saving without drawing keeps its image and stores the new caption and date', () => {
    const { onSave, onClose } = setup(SAVED);
    expect(caption().value).toBe('Ana');
    expect(dateBox().checked).toBe(false);
    expect(savedHint()).toBeTruthy();
    fireEvent.change(caption(), { target: { value: '  Ana Ruiz - Gerente ' } });
    fireEvent.click(dateBox());
    fireEvent.click(saveButton());
    expect(onSave).toHaveBeenCalledWith({ dataUrl: SAVED.dataUrl, label: 'Ana Ruiz - Gerente', includeDate: true });
    expect(onClose).not.toHaveBeenCalled();
  });

  it('without one, saves the drawn pad as PNG once something is drawn', () => {
    const { onSave } = setup(null);
    expect(dateBox().checked).toBe(true);
    expect(saveButton().disabled).toBe(true);
    expect(screen.getByText('Traza tu firma aquí con el mouse o trackpad')).toBeTruthy();
    // prettier-ignore
    strokeOnPad([[140, 60], [150, 70]]);
    expect(screen.queryByText('Traza tu firma aquí con el mouse o trackpad')).toBeNull();
    fireEvent.change(caption(), { target: { value: '   ' } });
    fireEvent.click(saveButton());
    expect(onSave).toHaveBeenCalledWith({ dataUrl: PAD_PNG, label: '', includeDate: true });
  });

  it('opens a record stored without the date choice with the box ticked', () => {
    setup({ dataUrl: SAVED.dataUrl, label: 'A' } as SavedSignature);
    expect(dateBox().checked).toBe(true);
  });

  it('draws each stroke in the colour chosen when it began, at pad pixels, with capture', () => {
    const capture = vi.fn();
    HTMLCanvasElement.prototype.setPointerCapture = capture;
    setup(null);
    fireEvent.pointerDown(pad(), { clientX: 140, clientY: 60, pointerId: 7 });
    expect(capture).toHaveBeenCalledWith(7);
    fireEvent.click(screen.getByRole('button', { name: 'Color #1d4ed8' }));
    fireEvent.pointerMove(pad(), { clientX: 150, clientY: 70, pointerId: 7 });
    fireEvent.pointerUp(pad(), { pointerId: 7 });
    fireEvent.pointerMove(pad(), { clientX: 200, clientY: 90 }); // no stroke in progress: draws nothing
    // prettier-ignore
    strokeOnPad([[20, 30], [30, 40]]);
    // prettier-ignore
    expect(strokes).toEqual([
      { color: '#111827', points: [[260, 90], [280, 112.5]] },
      { color: '#1d4ed8', points: [[20, 22.5], [40, 45]] },
    ]);
    delete (HTMLCanvasElement.prototype as Partial<HTMLCanvasElement>).setPointerCapture;
  });

  it('ends a stroke when the pointer leaves the pad without capture', () => {
    setup(null);
    fireEvent.pointerDown(pad(), { clientX: 140, clientY: 60 });
    fireEvent.pointerLeave(pad());
    fireEvent.pointerMove(pad(), { clientX: 150, clientY: 70 });
    expect(strokes).toEqual([]);
  });

  it('a picked image is saved instead of the strokes; "Limpiar" discards both and the saved one serves again', async () => {
    const { onSave } = setup(SAVED);
    // prettier-ignore
    strokeOnPad([[140, 60], [150, 70]]);
    expect(savedHint()).toBeNull();
    await pickImage('image/webp', 'RIFF');
    expect((screen.getByAltText('Firma') as HTMLImageElement).src).toMatch(/^data:image\/webp;base64,/);
    fireEvent.click(saveButton());
    expect(onSave.mock.calls[0][0].dataUrl).toMatch(/^data:image\/webp;base64,/);

    fireEvent.click(screen.getByRole('button', { name: /Limpiar/ }));
    expect(screen.queryByAltText('Firma')).toBeNull();
    expect(clears).toBe(1);
    expect(savedHint()).toBeTruthy();
    expect(saveButton().disabled).toBe(false);
    fireEvent.click(saveButton());
    expect(onSave.mock.calls[1][0].dataUrl).toBe(SAVED.dataUrl);
  });

  it('without a saved signature, "Limpiar" disables saving again', async () => {
    setup(null);
    await pickImage('image/png', 'PNG');
    expect(saveButton().disabled).toBe(false);
    fireEvent.click(screen.getByRole('button', { name: /Limpiar/ }));
    expect(saveButton().disabled).toBe(true);
    expect(screen.getByText('Traza tu firma aquí con el mouse o trackpad')).toBeTruthy();
  });

  it('accepts only PNG, JPEG and WebP files', () => {
    setup(null);
    expect((screen.getByTestId('signature-file') as HTMLInputElement).accept).toBe('image/png,image/jpeg,image/webp');
  });

  it('closes by × and "Cancelar" without saving; no other key or click closes it', async () => {
    const { onSave, onClose } = setup(SAVED);
    fireEvent.keyDown(caption(), { key: 'Enter' });
    fireEvent.keyDown(screen.getByRole('dialog'), { key: 'Escape' });
    fireEvent.click(screen.getByRole('dialog').parentElement!);
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: 'Cancelar' }));
    fireEvent.click(screen.getByRole('button', { name: 'Cerrar' }));
    await act(async () => {});
    expect(onClose).toHaveBeenCalledTimes(2);
    expect(onSave).not.toHaveBeenCalled();
  });
});
