import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { PDFDocumentProxy } from '../model/types';
import { BookmarksPanel } from './BookmarksPanel';

afterEach(cleanup);

const ref = (num: number) => ({ num, gen: 0 });
const entry = (title: string, dest: unknown, items: unknown[] = []) => ({ title, dest, items });

/** A 10-page document whose page n is object 100 + n; every page is 800 points high. */
function fakePdf(outline: unknown) {
  return {
    numPages: 10,
    getOutline: vi.fn(async () => outline),
    getDestination: async (name: string) => (name === 'fin' ? [ref(110), { name: 'Fit' }] : null),
    getPageIndex: async ({ num }: { num: number }) => {
      if (num < 101 || num > 110) throw new Error('Invalid page');
      return num - 101;
    },
    getPage: async () => ({
      getViewport: () => ({ convertToViewportPoint: (x: number, y: number) => [x, 800 - y] }),
    }),
  } as unknown as PDFDocumentProxy;
}

const OUTLINE = [
  entry('Introducción', [ref(101), { name: 'Fit' }]),
  entry(
    'Capítulo 1: Señales',
    [ref(103), { name: 'Fit' }],
    [
      entry('1.1 Año cero', [ref(104), { name: 'XYZ' }, 0, 500, null]),
      entry('1.2 Perdido', [ref(999), { name: 'Fit' }]),
    ],
  ),
  entry('Final', 'fin'),
];

describe('bookmarks panel', () => {
  it('shows the tree, unfolds the section being read, jumps, and dims broken entries', async () => {
    const onJump = vi.fn();
    const pdf = fakePdf(OUTLINE);
    const view = render(<BookmarksPanel pdfDoc={pdf} currentPage={1} onJump={onJump} />);
    const tree = await screen.findByRole('tree', { name: 'Marcadores' });
    const titles = () =>
      within(tree)
        .getAllByRole('treeitem')
        .map((li) => li.textContent);
    expect(titles()).toEqual(['Introducción', 'Capítulo 1: Señales', 'Final']);
    await waitFor(() => expect(screen.getByRole('treeitem', { current: 'location' }).textContent).toBe('Introducción'));

    // Reading page 5 is in 1.1: its folded chapter is marked until the chapter is unfolded.
    view.rerender(<BookmarksPanel pdfDoc={pdf} currentPage={5} onJump={onJump} />);
    const marked = () => screen.getByRole('treeitem', { current: 'location' }).textContent;
    await waitFor(() => expect(marked()).toBe('Capítulo 1: Señales'));
    fireEvent.click(screen.getByRole('button', { name: 'Expandir' }));
    expect(titles()).toEqual(['Introducción', 'Capítulo 1: Señales', '1.1 Año cero', '1.2 Perdido', 'Final']);
    expect(marked()).toBe('1.1 Año cero');

    fireEvent.click(screen.getByRole('button', { name: '1.1 Año cero' }));
    expect(onJump).toHaveBeenLastCalledWith(4, 300);
    fireEvent.click(screen.getByRole('button', { name: 'Final' }));
    expect(onJump).toHaveBeenLastCalledWith(10, null);
    const broken = screen.getByRole<HTMLButtonElement>('button', { name: '1.2 Perdido' });
    expect(broken.disabled).toBe(true);

    // Folding hides the children again.
    fireEvent.click(screen.getByRole('button', { name: 'Contraer' }));
    expect(titles()).toEqual(['Introducción', 'Capítulo 1: Señales', 'Final']);
  });

  it.each([
    ['no outline', null],
    ['an outline of unreadable entries', [entry('', null), { bogus: true }]],
  ])('with %s says the document has none', async (_label, outline) => {
    render(<BookmarksPanel pdfDoc={fakePdf(outline)} currentPage={1} onJump={vi.fn()} />);
    expect(await screen.findByText('Este documento no tiene marcadores.')).toBeTruthy();
  });

  it('reads the outline again when the document is replaced', async () => {
    const first = fakePdf([entry('Antes', [ref(101), { name: 'Fit' }])]);
    const view = render(<BookmarksPanel pdfDoc={first} currentPage={1} onJump={vi.fn()} />);
    await screen.findByRole('button', { name: 'Antes' });
    view.rerender(
      <BookmarksPanel
        pdfDoc={fakePdf([entry('Después', [ref(101), { name: 'Fit' }])])}
        currentPage={1}
        onJump={vi.fn()}
      />,
    );
    await screen.findByRole('button', { name: 'Después' });
    expect(screen.queryByRole('button', { name: 'Antes' })).toBeNull();
  });
});
