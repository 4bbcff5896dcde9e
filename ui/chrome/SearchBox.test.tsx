import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { SearchBox, type SearchBoxProps } from './SearchBox';

afterEach(cleanup);

function renderBox(overrides: Partial<SearchBoxProps> = {}) {
  const props: SearchBoxProps = {
    query: 'contrato',
    results: [],
    index: 0,
    onQueryChange: vi.fn(),
    onSearch: vi.fn(),
    onShowResult: vi.fn(),
    onClose: vi.fn(),
    ...overrides,
  };
  render(<SearchBox {...props} />);
  return { props, field: screen.getByPlaceholderText('Buscar texto en el PDF…') as HTMLInputElement };
}

describe('SearchBox', () => {
  it('is focused when it opens and binds the query', () => {
    const { props, field } = renderBox();
    expect(document.activeElement).toBe(field);
    expect(field.value).toBe('contrato');
    fireEvent.change(field, { target: { value: 'factura' } });
    expect(props.onQueryChange).toHaveBeenCalledWith('factura');
  });

  it('searches on Enter and on "Ir"; Escape in the field closes; × closes', () => {
    const { props, field } = renderBox();
    fireEvent.keyDown(field, { key: 'Enter' });
    fireEvent.click(screen.getByText('Ir'));
    expect(props.onSearch).toHaveBeenCalledTimes(2);
    fireEvent.keyDown(field, { key: 'Escape' });
    fireEvent.click(screen.getByTitle('Cerrar búsqueda'));
    expect(props.onClose).toHaveBeenCalledTimes(2);
  });

  it('shows no result controls without results', () => {
    renderBox();
    expect(screen.queryByTestId('search-status')).toBeNull();
    expect(screen.queryByTitle('Resultado siguiente')).toBeNull();
  });

  it('counts occurrences and steps cyclically through them, Shift+Enter going back', () => {
    const results = [2, 5, 5, 9].map((page, i) => ({ page, start: i, end: i + 1 }));
    const { props, field } = renderBox({ results, index: 3 });
    expect(screen.getByTestId('search-status').textContent).toBe('4/4 (pág. 9)');
    fireEvent.click(screen.getByTitle('Resultado siguiente'));
    fireEvent.click(screen.getByTitle('Resultado anterior'));
    fireEvent.keyDown(field, { key: 'Enter', shiftKey: true });
    expect((props.onShowResult as ReturnType<typeof vi.fn>).mock.calls).toEqual([
      [0, 2],
      [2, 5],
      [2, 5],
    ]);
    expect(props.onSearch).not.toHaveBeenCalled();
  });

  it('shows that the count may still grow while pages are read', () => {
    renderBox({ results: [{ page: 1, start: 0, end: 1 }], searching: true });
    expect(screen.getByTestId('search-status').textContent).toBe('1/1 (pág. 1)');
    expect(screen.getByTestId('search-progress')).toBeTruthy();
  });
});
