import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { formatSpanishDate } from '../model/pdfDate';
import type { AnnotationList } from '../model/types';
import type { AnnotationInfo } from '../protocol/annotations';
import { annotationOf } from '../workspace/testing/annotations';
import { CommentsPanel, type CommentsPanelProps } from './CommentsPanel';
import { SidePanel } from './SidePanel';

afterEach(cleanup);

const highlight = annotationOf({ id: 'h', page: 2, kind: 'highlight', author: 'Luis Pérez', contents: '' });
const note = annotationOf({ id: 'n', page: 1, author: 'Ana Gómez', contents: 'Revisar esta cifra' });
const reply = annotationOf({ id: 'r', page: 2, reply_to: 'h', author: 'Ana Gómez', contents: 'De acuerdo' });
const link = annotationOf({ id: 'l', page: 1, kind: 'link', author: '', contents: '', editable: false });

const listOf = (...annotations: AnnotationInfo[]): AnnotationList => ({ tabId: 't1', revision: 1, annotations });

function panel(list: AnnotationList | null, overrides: Partial<CommentsPanelProps> = {}) {
  const props: CommentsPanelProps = {
    list,
    author: 'Marta',
    onAuthorChange: vi.fn(),
    onShow: vi.fn(),
    onReply: vi.fn(async () => undefined),
    onDelete: vi.fn(async () => undefined),
    ...overrides,
  };
  render(<CommentsPanel {...props} />);
  return props;
}

/** The ids of the entries shown, in order, replies after what they answer. */
const entries = () => [...document.querySelectorAll<HTMLElement>('[data-comment]')].map((li) => li.dataset.comment);

describe('the "Comentarios" panel', () => {
  it.each([
    ['while the engine reads them', null, 'Leyendo comentarios…'],
    [
      'when it could not',
      { ...listOf(), error: 'El archivo está dañado.' },
      'No se pudieron leer los comentarios: El archivo está dañado.',
    ],
    ['without any', listOf(), 'Este documento no tiene comentarios.'],
  ])('says so %s', (_name, list, text) => {
    panel(list);
    expect(screen.getByText(text)).toBeTruthy();
  });

  it('lists them by page with kind, author, date and text, replies under what they answer', () => {
    panel(listOf(highlight, note, reply, link));
    const pages = screen.getAllByRole('region').map((section) => section.getAttribute('aria-label'));
    expect(pages).toEqual(['Página 1', 'Página 2']);
    expect(entries()).toEqual(['n', 'l', 'h', 'r']);
    const first = within(document.querySelector<HTMLElement>('[data-comment="n"]')!);
    expect(first.getByTestId('comment-kind').textContent).toBe('Nota');
    expect(first.getByText(`Ana Gómez · ${formatSpanishDate(new Date(note.created))}`)).toBeTruthy();
    expect(first.getByText('Revisar esta cifra')).toBeTruthy();
    const answers = within(document.querySelector<HTMLElement>('[data-comment="h"]')!).getByRole('list', {
      name: 'Respuestas',
    });
    expect(within(answers).getByText('De acuerdo')).toBeTruthy();
  });

  it('filters by author and by kind, and says when nothing matches', () => {
    panel(listOf(highlight, note, reply, link));
    const byAuthor = screen.getByLabelText('Filtrar por autor') as HTMLSelectElement;
    const byKind = screen.getByLabelText('Filtrar por tipo') as HTMLSelectElement;
    expect([...byAuthor.options].map((o) => o.textContent)).toEqual([
      'Todos los autores',
      'Ana Gómez',
      'Luis Pérez',
      'Sin autor',
    ]);
    expect([...byKind.options].map((o) => o.textContent)).toEqual(['Todos los tipos', 'Nota', 'Resaltado', 'Enlace']);

    fireEvent.change(byAuthor, { target: { value: 'Luis Pérez' } });
    expect(entries()).toEqual(['h', 'r']);
    fireEvent.change(byKind, { target: { value: 'note' } });
    expect(screen.getByText('Ningún comentario coincide con los filtros.')).toBeTruthy();
    fireEvent.change(byAuthor, { target: { value: '' } });
    expect(entries()).toEqual(['n']);
  });

  it('leads to an annotation, answers it, and deletes only what can be deleted', async () => {
    const props = panel(listOf(note, link));
    const noteEntry = within(document.querySelector<HTMLElement>('[data-comment="n"]')!);
    const linkEntry = within(document.querySelector<HTMLElement>('[data-comment="l"]')!);
    fireEvent.click(noteEntry.getByTitle('Ver en la página 1'));
    expect(props.onShow).toHaveBeenCalledWith(note);

    expect(linkEntry.queryByText('Eliminar')).toBeNull();
    fireEvent.click(noteEntry.getByText('Eliminar'));
    expect(props.onDelete).toHaveBeenCalledWith(note);

    fireEvent.click(noteEntry.getByText('Responder'));
    const send = noteEntry.getByText('Enviar') as HTMLButtonElement;
    expect(send.disabled).toBe(true);
    fireEvent.change(noteEntry.getByLabelText('Respuesta'), { target: { value: 'Ya quedó' } });
    fireEvent.click(send);
    expect(props.onReply).toHaveBeenCalledWith(note, 'Ya quedó');
    expect(noteEntry.queryByLabelText('Respuesta')).toBeNull();

    fireEvent.click(noteEntry.getByText('Responder'));
    fireEvent.click(noteEntry.getByText('Cancelar'));
    expect(props.onReply).toHaveBeenCalledTimes(1);
  });

  it('edits the preference "Autor"', () => {
    const props = panel(listOf(note));
    const field = screen.getByLabelText('Autor:') as HTMLInputElement;
    expect(field.value).toBe('Marta');
    fireEvent.change(field, { target: { value: 'Marta Ruiz' } });
    expect(props.onAuthorChange).toHaveBeenCalledWith('Marta Ruiz');
  });

  it('stands as a tab of the side panel between "Marcadores" and "Firmas"', () => {
    const onSelectTab = vi.fn();
    render(
      <SidePanel
        tab="comments"
        onSelectTab={onSelectTab}
        pages={<div />}
        comments={<div data-testid="comments" />}
        signatures={<div />}
        pdfDoc={null}
        currentPage={1}
        onJump={vi.fn()}
      />,
    );
    const tabs = screen.getAllByRole('button').map((b) => [b.textContent, b.getAttribute('aria-pressed')]);
    expect(tabs).toEqual([
      ['Páginas', 'false'],
      ['Marcadores', 'false'],
      ['Comentarios', 'true'],
      ['Firmas', 'false'],
    ]);
    expect(screen.getByTestId('comments')).toBeTruthy();
    expect(screen.getByTestId('side-panel').style.width).toBe('280px');
  });
});
