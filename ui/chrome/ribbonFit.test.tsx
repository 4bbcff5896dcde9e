import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fitRow, MoreMenu } from './ribbonFit';

afterEach(cleanup);

/**
 * A ribbon whose row is `width` px wide (or as wide as `width()` says). Each item is [label, full width,
 * compact width]; jsdom lays nothing out, so the row's scrollWidth is summed
 * from the items shown at the density the root has.
 */
function ribbon(width: number | (() => number), items: Array<[string, number, number, boolean?]>) {
  const root = document.createElement('div');
  const row = document.createElement('div');
  root.append(row);
  for (const [label, full, compact, keep] of items) {
    const el = document.createElement(keep ? 'div' : 'button');
    el.textContent = label;
    el.dataset.full = String(full);
    el.dataset.compact = String(compact);
    if (keep) el.dataset.ribbonKeep = '';
    row.append(el);
  }
  Object.defineProperty(row, 'clientWidth', { get: () => (typeof width === 'number' ? width : width()) });
  Object.defineProperty(row, 'scrollWidth', {
    get: () =>
      (Array.from(row.children) as HTMLElement[])
        .filter((el) => el.style.display !== 'none')
        .reduce(
          (sum, el) => sum + Number(root.dataset.ribbonCompact === 'true' ? el.dataset.compact : el.dataset.full),
          0,
        ),
  });
  return { root, row };
}

const ITEMS: Array<[string, number, number, boolean?]> = [
  ['Navegar', 80, 30],
  ['Agregar texto', 110, 30],
  ['Resaltar', 80, 30],
  ['Estilo', 100, 100, true],
  ['Firmar', 70, 30],
];

describe('fitting the ribbon row', () => {
  it.each<[number, string, string[]]>([
    [600, 'false', []], // everything with its label
    [300, 'true', []], // icons only
    [170, 'true', ['Resaltar', 'Firmar']], // the last buttons go under "Más"; the style group stays
    [10, 'true', ['Navegar', 'Agregar texto', 'Resaltar', 'Firmar']],
  ])('a %i px row: compact %s, moved %j', (width, compact, moved) => {
    const { root, row } = ribbon(width, ITEMS);
    expect(fitRow(root, row).map((el) => el.textContent)).toEqual(moved);
    expect(root.dataset.ribbonCompact).toBe(compact);
    const shown = (Array.from(row.children) as HTMLElement[]).filter((el) => el.style.display !== 'none');
    expect(shown.map((el) => el.textContent)).toEqual(ITEMS.map(([l]) => l).filter((l) => !moved.includes(l)));
  });

  it('a wider window brings the moved buttons back', () => {
    let width = 170;
    const { root, row } = ribbon(() => width, ITEMS);
    expect(fitRow(root, row)).toHaveLength(2);
    width = 600;
    expect(fitRow(root, row)).toEqual([]);
    expect(Array.from(row.children).every((el) => (el as HTMLElement).style.display === '')).toBe(true);
  });

  it('"Más" presses the hidden button itself', () => {
    const hiddenButton = document.createElement('button');
    const pressed = vi.fn();
    hiddenButton.addEventListener('click', pressed);
    render(<MoreMenu hidden={[{ label: 'Firmar', element: hiddenButton }]} />);
    fireEvent.click(screen.getByTitle('Más'));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Firmar' }));
    expect(pressed).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('shows nothing when everything fits', () => {
    const { container } = render(<MoreMenu hidden={[]} />);
    expect(container.innerHTML).toBe('');
  });
});
