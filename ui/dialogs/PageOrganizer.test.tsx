import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { PDFDocumentProxy } from '../model/types';
import { PageOrganizer } from './PageOrganizer';
import { fakePdfDoc, installPointerEvents } from './testSupport';

// Cards laid out on one row: 100 px wide, 150 px high, 14 px apart.
const CARD_W = 100;
const PITCH = 114;

beforeAll(() => {
  installPointerEvents();
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(
    () => ({}) as unknown as CanvasRenderingContext2D,
  );
  vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
    const idx = Number(this.getAttribute('data-display-index') ?? -1);
    const left = idx * PITCH;
    return { left, right: left + CARD_W, top: 0, bottom: 150, x: left, y: 0, width: CARD_W, height: 150 } as DOMRect;
  });
});
beforeEach(() => vi.useRealTimers());
afterEach(cleanup);

function deferred() {
  let resolve!: () => void;
  let reject!: (e: Error) => void;
  const promise = new Promise<void>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function setup(doc: PDFDocumentProxy) {
  const props = {
    onClose: vi.fn(),
    onApplyReorder: vi.fn(async (_order: number[]) => {}),
    onRotateSelected: vi.fn(async (_pages: number[], _angle: number) => {}),
    onDeleteSelected: vi.fn(async (_pages: number[]) => {}),
    onExtractSelected: vi.fn(async (_pages: number[]) => {}),
  };
  const view = render(<PageOrganizer pdfDoc={doc} {...props} />);
  return { props, view };
}

/** Original page numbers in display order, read from the cards. */
const shownOrder = () =>
  screen
    .getAllByTestId(/^organizer-card-/)
    .sort((a, b) => Number(a.style.order) - Number(b.style.order))
    .map((el) => Number(el.dataset.testid!.replace('organizer-card-', '')));
const card = (page: number) => screen.getByTestId(`organizer-card-${page}`);
const button = (name: string | RegExp) => screen.getByRole('button', { name }) as HTMLButtonElement;
const queryButton = (name: string | RegExp) => screen.queryByRole('button', { name }) as HTMLButtonElement | null;
const isSelected = (page: number) => within(card(page)).queryByLabelText('Seleccionada') !== null;
const flush = () => act(async () => {});

/** Press on a card's centre, move the pointer by dx along the row, release. */
function drag(page: number, dx: number) {
  const el = card(page);
  const x = Number(el.dataset.displayIndex) * PITCH + CARD_W / 2;
  fireEvent.pointerDown(el, { button: 0, clientX: x, clientY: 75 });
  fireEvent.pointerMove(window, { clientX: x + dx, clientY: 75 });
  fireEvent.pointerUp(window, { clientX: x + dx, clientY: 75 });
}

describe('PageOrganizer', () => {
  it('opens with every page in order and draws each thumbnail at 148 px wide', async () => {
    const { doc, getPage, pages } = fakePdfDoc(5, [3]);
    setup(doc);
    await flush();
    expect(shownOrder()).toEqual([1, 2, 3, 4, 5]);
    expect(screen.getAllByText(/^Pág\. \d$/).map((e) => e.textContent)).toEqual([
      'Pág. 1',
      'Pág. 2',
      'Pág. 3',
      'Pág. 4',
      'Pág. 5',
    ]);
    expect(getPage.mock.calls.map(([n]) => n).sort()).toEqual([1, 2, 3, 4, 5]);
    const canvas = card(1).querySelector('canvas')!;
    expect([canvas.width, canvas.height]).toEqual([148, 197]);
    expect(pages.get(1)!.render).toHaveBeenCalledTimes(1);
    // Page 3 could not be drawn: its card stays blank and still works.
    fireEvent.click(card(3));
    expect(isSelected(3)).toBe(true);
    expect(queryButton('Guardar nuevo orden')).toBeNull();
  });

  it('moves with the arrows, marks moved pages, and hides the save button when back in order', () => {
    setup(fakePdfDoc(3).doc);
    expect(within(card(1)).getByRole('button', { name: 'Mover antes' })).toHaveProperty('disabled', true);
    expect(within(card(3)).getByRole('button', { name: 'Mover después' })).toHaveProperty('disabled', true);

    fireEvent.click(within(card(1)).getByRole('button', { name: 'Mover después' }));
    expect(shownOrder()).toEqual([2, 1, 3]);
    expect(within(card(1)).getByText('Pág. 2')).toBeTruthy();
    expect(within(card(1)).getByText('Antes #1')).toBeTruthy();
    expect(within(card(3)).queryByText(/Antes #/)).toBeNull();
    expect(isSelected(1)).toBe(false); // the arrow click did not reach the card
    expect(button('Guardar nuevo orden').disabled).toBe(false);

    fireEvent.click(within(card(1)).getByRole('button', { name: 'Mover antes' }));
    expect(shownOrder()).toEqual([1, 2, 3]);
    expect(queryButton('Guardar nuevo orden')).toBeNull();
  });

  it('drags a card onto another and saves the new order, then closes', async () => {
    const { props } = setup(fakePdfDoc(5).doc);
    const domOrder = () => screen.getAllByTestId(/^organizer-card-/);
    const before = domOrder();
    drag(1, 3 * PITCH); // from index 0 onto index 3
    expect(shownOrder()).toEqual([2, 3, 4, 1, 5]);
    // The grid places the cards; no element moves, so no drawn canvas is taken out of the page.
    expect(domOrder()).toEqual(before);
    drag(1, -3 * PITCH); // from index 3 back onto index 0
    expect(shownOrder()).toEqual([1, 2, 3, 4, 5]);
    drag(4, -3 * PITCH);
    expect(shownOrder()).toEqual([4, 1, 2, 3, 5]);

    fireEvent.click(button('Guardar nuevo orden'));
    await flush();
    expect(props.onApplyReorder).toHaveBeenCalledWith([4, 1, 2, 3, 5]);
    expect(props.onClose).toHaveBeenCalledTimes(1);
  });

  it.each([
    { name: 'over the gap between cards', dx: CARD_W / 2 + 7 },
    { name: 'outside the grid', dx: 10 * PITCH },
    { name: 'over the dragged card itself', dx: 20 },
  ])('a drag released $name moves nothing and toggles nothing', ({ dx }) => {
    vi.useFakeTimers();
    setup(fakePdfDoc(5).doc);
    drag(1, dx);
    fireEvent.click(card(1)); // the click that follows the release
    expect(shownOrder()).toEqual([1, 2, 3, 4, 5]);
    expect(isSelected(1)).toBe(false);
    // Shortly after, clicks toggle again.
    act(() => vi.advanceTimersByTime(60));
    fireEvent.click(card(1));
    expect(isSelected(1)).toBe(true);
  });

  it('a 7 px wobble is still a click; 8 px starts a drag; other buttons start nothing', () => {
    setup(fakePdfDoc(3).doc);
    drag(2, 7);
    fireEvent.click(card(2));
    expect(isSelected(2)).toBe(true);
    drag(2, 8);
    fireEvent.click(card(2));
    expect(isSelected(2)).toBe(true);

    fireEvent.pointerDown(card(1), { button: 2, clientX: 50, clientY: 75 });
    fireEvent.pointerMove(window, { clientX: 50 + 2 * PITCH, clientY: 75 });
    fireEvent.pointerUp(window);
    expect(shownOrder()).toEqual([1, 2, 3]);
  });

  it('shows the dragged card and the drop target while dragging', () => {
    setup(fakePdfDoc(4).doc);
    fireEvent.pointerDown(card(1), { button: 0, clientX: 50, clientY: 75 });
    fireEvent.pointerMove(window, { clientX: 50 + 2 * PITCH, clientY: 75 });
    expect(card(1).className).toContain('opacity-45');
    expect(card(3).className).toContain('ring-indigo-400');
    expect(card(2).className).not.toContain('indigo');
    fireEvent.pointerUp(window);
    expect(card(1).className).not.toContain('opacity-45');
  });

  it('acts on selected pages by original numbers, ascending, without applying a built order', async () => {
    const { props } = setup(fakePdfDoc(9).doc);
    fireEvent.click(within(card(1)).getByRole('button', { name: 'Mover después' }));
    for (const p of [5, 2, 9]) fireEvent.click(card(p));
    expect(button('Rotar 90° (3)').disabled).toBe(false);
    fireEvent.click(button('Rotar 90° (3)'));
    await flush();
    expect(props.onRotateSelected).toHaveBeenCalledWith([2, 5, 9], 90);
    expect(props.onApplyReorder).not.toHaveBeenCalled();
    expect(props.onClose).toHaveBeenCalledTimes(1);
  });

  it.each([
    { pages: 1, select: [1], remove: false, arrows: false },
    { pages: 4, select: [1, 2, 3, 4], remove: false, arrows: true },
    { pages: 4, select: [2], remove: true, arrows: true },
  ])('$pages pages with $select selected: delete $remove', ({ pages, select, remove }) => {
    setup(fakePdfDoc(pages).doc);
    expect(button('Rotar 90° (0)').disabled).toBe(true);
    expect(button('Extraer a nuevo PDF').disabled).toBe(true);
    for (const p of select) fireEvent.click(card(p));
    expect(button(`Rotar 90° (${select.length})`).disabled).toBe(false);
    expect(button('Extraer a nuevo PDF').disabled).toBe(false);
    expect(button('Eliminar seleccionadas').disabled).toBe(!remove);
  });

  it('select all, then deselect all with the same button', () => {
    setup(fakePdfDoc(3).doc);
    fireEvent.click(button('Seleccionar todas'));
    expect([1, 2, 3].every(isSelected)).toBe(true);
    fireEvent.click(button('Deseleccionar todas'));
    expect([1, 2, 3].some(isSelected)).toBe(false);
  });

  it('is busy while a callback runs and stays open, enabled again, when it rejects', async () => {
    const { doc } = fakePdfDoc(3);
    const { props } = setup(doc);
    const pending = deferred();
    props.onExtractSelected.mockReturnValueOnce(pending.promise);
    fireEvent.click(card(2));
    fireEvent.click(button('Extraer a nuevo PDF'));
    expect(props.onExtractSelected).toHaveBeenCalledWith([2]);
    expect(button('Extraer a nuevo PDF').disabled).toBe(true);
    expect(button('Eliminar seleccionadas').disabled).toBe(true);
    await act(async () => pending.reject(new Error('x')));
    expect(props.onClose).not.toHaveBeenCalled();
    expect(button('Eliminar seleccionadas').disabled).toBe(false);
    fireEvent.click(button('Eliminar seleccionadas'));
    await flush();
    expect(props.onDeleteSelected).toHaveBeenCalledWith([2]);
    expect(props.onClose).toHaveBeenCalledTimes(1);
  });

  it('starts over from a reloaded document: new page count, order and selection reset, thumbnails redrawn', async () => {
    const first = fakePdfDoc(4);
    const { props, view } = setup(first.doc);
    fireEvent.click(within(card(1)).getByRole('button', { name: 'Mover después' }));
    fireEvent.click(card(4));
    const second = fakePdfDoc(3);
    view.rerender(<PageOrganizer pdfDoc={second.doc} {...props} />);
    await flush();
    expect(shownOrder()).toEqual([1, 2, 3]);
    expect([1, 2, 3].some(isSelected)).toBe(false);
    expect(queryButton('Guardar nuevo orden')).toBeNull();
    expect(second.getPage.mock.calls.map(([n]) => n).sort()).toEqual([1, 2, 3]);
  });

  it('draws nothing for a card that went away before its page arrived', async () => {
    const { doc, getPage } = fakePdfDoc(2);
    const page = { getViewport: () => ({ width: 600, height: 800 }), render: vi.fn() };
    const arrival = deferred();
    getPage.mockImplementation(async () => {
      await arrival.promise;
      return page;
    });
    const { view } = setup(doc);
    view.unmount();
    await act(async () => arrival.resolve());
    expect(getPage).toHaveBeenCalled();
    expect(page.render).not.toHaveBeenCalled();
  });

  it('closes only by ×', () => {
    const { props } = setup(fakePdfDoc(2).doc);
    fireEvent.keyDown(screen.getByRole('dialog'), { key: 'Escape' });
    fireEvent.click(screen.getByRole('dialog').parentElement!);
    expect(props.onClose).not.toHaveBeenCalled();
    fireEvent.click(button('Cerrar'));
    expect(props.onClose).toHaveBeenCalledTimes(1);
  });
});
