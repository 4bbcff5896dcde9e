import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ToolDialogKind } from '../model/types';
import { ToolDialog } from './ToolDialog';

afterEach(cleanup);

/** A promise the test settles by hand. */
function deferred() {
  let resolve!: () => void;
  let reject!: (e: Error) => void;
  const promise = new Promise<void>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function callbacks() {
  return {
    onCompress: vi.fn(async () => {}),
    onReplaceText: vi.fn(async () => {}),
    onWatermark: vi.fn(async () => {}),
    onEncrypt: vi.fn(async () => {}),
    onDecrypt: vi.fn(async () => {}),
    onExportImages: vi.fn(async () => {}),
    onSaveExtractedText: vi.fn(async () => {}),
    onRecognizeText: vi.fn(async () => {}),
  };
}

let openKind: (kind: ToolDialogKind | null) => void;

/** Stands in for the workspace: one dialog kept mounted, closing sets the kind to none. */
function setup(initial: ToolDialogKind | null, cb = callbacks(), extractedText = '') {
  const onClose = vi.fn();
  function Harness() {
    const [modal, setModal] = useState<ToolDialogKind | null>(initial);
    openKind = setModal;
    return (
      <ToolDialog
        modal={modal}
        currentPage={7}
        extractedText={extractedText}
        onClose={() => {
          onClose();
          setModal(null);
        }}
        {...cb}
      />
    );
  }
  render(<Harness />);
  return { cb, onClose };
}

const button = (name: string | RegExp) => screen.getByRole('button', { name }) as HTMLButtonElement;
const flush = () => act(async () => {});

describe('ToolDialog', () => {
  it('shows nothing without a kind', () => {
    setup(null);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('runs, shows the busy text, and closes when the callback resolves', async () => {
    const cb = callbacks();
    const pending = deferred();
    cb.onCompress.mockReturnValueOnce(pending.promise);
    const { onClose } = setup('compress', cb);
    expect(screen.getByRole('dialog', { name: 'Comprimir PDF' })).toBeTruthy();
    expect((screen.getByRole('radio', { name: /Equilibrada/ }) as HTMLInputElement).checked).toBe(true);

    fireEvent.click(button('Comprimir ahora'));
    expect(button('Comprimiendo…').disabled).toBe(true);
    expect(cb.onCompress).toHaveBeenCalledWith('medium');
    expect(onClose).not.toHaveBeenCalled();

    await act(async () => pending.resolve());
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('stays open with its values and enabled again when the callback rejects', async () => {
    const cb = callbacks();
    const pending = deferred();
    cb.onEncrypt.mockReturnValueOnce(pending.promise);
    const { onClose } = setup('encrypt', cb);
    fireEvent.change(screen.getByPlaceholderText('••••••••'), { target: { value: 'clave' } });
    fireEvent.click(button('Proteger PDF'));
    await act(async () => pending.reject(new Error('x')));
    expect(onClose).not.toHaveBeenCalled();
    expect((screen.getByPlaceholderText('••••••••') as HTMLInputElement).value).toBe('clave');
    expect(button('Proteger PDF').disabled).toBe(false);
  });

  it('is dismissed only by × or "Cancelar"', () => {
    const { onClose } = setup('watermark');
    const dialog = screen.getByRole('dialog');
    fireEvent.keyDown(dialog, { key: 'Escape' });
    fireEvent.keyDown(screen.getByRole('textbox'), { key: 'Enter' });
    fireEvent.click(dialog.parentElement!);
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(button('Cancelar'));
    expect(onClose).toHaveBeenCalledTimes(1);
    act(() => openKind('watermark'));
    fireEvent.click(button('Cerrar'));
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it('closed while busy, still calls onClose when the callback ends', async () => {
    const cb = callbacks();
    const pending = deferred();
    cb.onWatermark.mockReturnValueOnce(pending.promise);
    const { onClose } = setup('watermark', cb);
    fireEvent.click(button('Aplicar marca de agua'));
    fireEvent.click(button('Cerrar'));
    expect(screen.queryByRole('dialog')).toBeNull();
    await act(async () => pending.resolve());
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});

describe('replace text', () => {
  it('needs a non-space search text, passes texts untrimmed and the page choice', async () => {
    const { cb } = setup('replace-text');
    const find = screen.getByPlaceholderText('Ej. 2025 o nombre anterior');
    expect(document.activeElement).toBe(find);
    const main = button('Reemplazar texto');
    expect(main.disabled).toBe(true);
    fireEvent.change(find, { target: { value: '   ' } });
    expect(main.disabled).toBe(true);
    fireEvent.change(find, { target: { value: ' 2025 ' } });
    expect(main.disabled).toBe(false);
    fireEvent.click(screen.getByLabelText('Solo en la página actual (pág. 7)'));
    fireEvent.click(main);
    await flush();
    expect(cb.onReplaceText).toHaveBeenCalledWith(' 2025 ', '', true);
  });
});

describe('watermark', () => {
  it('opens with its defaults and passes the slider value snapped to its steps', async () => {
    const { cb } = setup('watermark');
    expect((screen.getByLabelText('Texto diagonal') as HTMLInputElement).value).toBe('CONFIDENCIAL');
    expect((screen.getByLabelText('Color') as HTMLInputElement).value).toBe('#64748b');
    const slider = screen.getByLabelText('Opacidad (22%)') as HTMLInputElement;
    expect([slider.min, slider.max, slider.step]).toEqual(['0.08', '0.55', '0.02']);

    fireEvent.change(slider, { target: { value: '0.08' } });
    expect(screen.getByLabelText('Opacidad (8%)')).toBe(slider);
    fireEvent.change(slider, { target: { value: '0.55' } });
    expect(screen.getByLabelText('Opacidad (54%)')).toBe(slider);
    fireEvent.change(screen.getByLabelText('Color'), { target: { value: '#AA0011' } });

    fireEvent.click(button('Aplicar marca de agua'));
    await flush();
    expect(cb.onWatermark).toHaveBeenCalledWith('CONFIDENCIAL', '#aa0011', 0.54);
  });
});

describe('passwords', () => {
  it('accepts a single space, and the remove-password kind opens with the password last typed', async () => {
    const { cb } = setup('encrypt');
    const field = screen.getByPlaceholderText('••••••••') as HTMLInputElement;
    expect(field.type).toBe('password');
    expect(document.activeElement).toBe(field);
    expect(button('Proteger PDF').disabled).toBe(true);
    fireEvent.change(field, { target: { value: ' ' } });
    fireEvent.click(button('Proteger PDF'));
    await flush();
    expect(cb.onEncrypt).toHaveBeenCalledWith(' ');

    act(() => openKind('decrypt'));
    expect(screen.getByRole('dialog', { name: 'Quitar contraseña del PDF' })).toBeTruthy();
    expect((screen.getByLabelText('Contraseña actual del PDF') as HTMLInputElement).value).toBe(' ');
    fireEvent.click(button('Desbloquear PDF'));
    await flush();
    expect(cb.onDecrypt).toHaveBeenCalledWith(' ');
  });
});

describe('export images', () => {
  it('names the format on its button and keeps choices across openings', async () => {
    const { cb } = setup('export-images');
    expect(button('Elegir carpeta y exportar PNG')).toBeTruthy();
    fireEvent.click(button(/^JPG/));
    fireEvent.change(screen.getByLabelText('Calidad / Resolución'), { target: { value: '300' } });
    fireEvent.click(screen.getByLabelText('Exportar solo la página actual (pág. 7)'));
    fireEvent.click(button('Cancelar'));

    act(() => openKind('export-images'));
    fireEvent.click(button('Elegir carpeta y exportar JPG'));
    await flush();
    expect(cb.onExportImages).toHaveBeenCalledWith('jpg', 300, true);
  });
});

describe('text recognition', () => {
  it('reads Spanish on every page unless told otherwise, and passes the choices', async () => {
    const { cb } = setup('ocr');
    expect(screen.getByRole('dialog', { name: 'Reconocer texto (OCR)' })).toBeTruthy();
    const language = screen.getByLabelText('Idioma del texto') as HTMLSelectElement;
    expect([...language.options].map((o) => o.text)).toEqual(['Español', 'Inglés', 'Español + Inglés']);
    expect(language.value).toBe('spa');
    expect((screen.getByRole('radio', { name: 'Todas' }) as HTMLInputElement).checked).toBe(true);

    fireEvent.click(button('Reconocer'));
    await flush();
    expect(cb.onRecognizeText).toHaveBeenLastCalledWith('spa', false);

    act(() => openKind('ocr'));
    fireEvent.change(screen.getByLabelText('Idioma del texto'), { target: { value: 'spa+eng' } });
    fireEvent.click(screen.getByRole('radio', { name: 'Solo la página actual (pág. 7)' }));
    fireEvent.click(button('Reconocer'));
    await flush();
    expect(cb.onRecognizeText).toHaveBeenLastCalledWith('spa+eng', true);
  });
});

describe('extracted text', () => {
  it('copies everything and stays open', async () => {
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    const { onClose } = setup('extracted-text', callbacks(), 'línea 1\nlínea 2');
    expect((screen.getByRole('textbox') as HTMLTextAreaElement).value).toBe('línea 1\nlínea 2');
    expect(screen.queryByRole('button', { name: 'Cancelar' })).toBeNull();
    fireEvent.click(button('Copiar todo'));
    await flush();
    expect(writeText).toHaveBeenCalledWith('línea 1\nlínea 2');
    expect(onClose).not.toHaveBeenCalled();
  });

  it('"Guardar .TXT" is never disabled and each save closes when it ends', async () => {
    const cb = callbacks();
    const first = deferred();
    cb.onSaveExtractedText.mockReturnValueOnce(first.promise);
    const { onClose } = setup('extracted-text', cb, 'texto');
    fireEvent.click(button('Guardar .TXT'));
    expect(button('Guardar .TXT').disabled).toBe(false);
    fireEvent.click(button('Guardar .TXT'));
    expect(cb.onSaveExtractedText).toHaveBeenCalledTimes(2);
    expect(cb.onSaveExtractedText).toHaveBeenLastCalledWith('texto');
    await flush();
    expect(onClose).toHaveBeenCalledTimes(1);
    await act(async () => first.resolve());
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});
