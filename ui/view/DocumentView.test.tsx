import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { ImageElement, PageElements, TextElement } from '../model/types';
import { DocumentView } from './DocumentView';
import {
  at,
  baseProps,
  box,
  fakePdf,
  layer,
  PAGE_H,
  PAGE_W,
  show,
  setUpDocumentViewTests,
  toolWithId,
} from './testing/documentView';
import { tellPageSizes } from './useDocumentLayout';

setUpDocumentViewTests();

describe('page layout and drawing', () => {
  it('lays every page out as a white box of its size and draws pages 1 and 2 at once', async () => {
    const { doc, rendered } = fakePdf(4);
    await show(baseProps(doc));
    const boxes = document.querySelectorAll<HTMLElement>('[data-page]');
    expect([...boxes].map((b) => b.dataset.page)).toEqual(['1', '2', '3', '4']);
    expect([boxes[0].style.width, boxes[0].style.height]).toEqual([`${PAGE_W}px`, `${PAGE_H}px`]);
    expect(boxes[0].firstElementChild?.tagName).toBe('CANVAS');
    expect(rendered.sort()).toEqual([1, 2]);
  });

  it('a one-page document draws page 1 and never asks for page 2', async () => {
    const { doc, fetched, rendered } = fakePdf(1);
    await show(baseProps(doc));
    expect(rendered).toEqual([1]);
    expect(fetched).not.toContain(2);
  });

  it("closing the document empties the pages; the next one never gets the closed one's page list", async () => {
    const props = baseProps(fakePdf(4).doc);
    const view = await show(props);
    view.rerender(<DocumentView {...props} pdfDoc={null} />);
    expect(document.querySelectorAll('[data-page]')).toHaveLength(0);

    const next = fakePdf(1);
    view.rerender(<DocumentView {...props} pdfDoc={next.doc} />);
    expect(document.querySelectorAll('[data-page]')).toHaveLength(0);
    await waitFor(() => expect(document.querySelectorAll('[data-page]')).toHaveLength(1));
    expect(next.fetched).not.toContain(2);
  });

  it.each([
    // [what the engine told, pages PDF.js is asked for]
    ['sizes that agree with the pages measured', { width: 612, height: 792 }, [1, 2]],
    ['sizes that do not', { width: 600, height: 792 }, Array.from({ length: 40 }, (_, i) => i + 1)],
  ])('with the engine’s page sizes, %s, every page is measured only when needed', async (_label, told, asked) => {
    const { doc, fetched, rendered } = fakePdf(40);
    tellPageSizes(
      doc,
      Array.from({ length: 40 }, () => told),
    );
    await show(baseProps(doc));
    await waitFor(() => expect(rendered).toContain(1));
    await act(async () => {
      await new Promise((r) => setTimeout(r, 20));
    });
    expect([...new Set(fetched)].sort((a, b) => a - b)).toEqual(asked);
    // The boxes are PDF.js's own sizes either way.
    expect(box(40).style.width).toBe(`${PAGE_W}px`);
  });

  it.each([
    [true, 'rgb(62, 66, 71)'],
    [false, 'rgb(216, 220, 226)'],
  ])('dark background %s', async (darkCanvas, colour) => {
    const { doc } = fakePdf(1);
    await show(baseProps(doc, { darkCanvas }));
    expect(screen.getByTestId('document-view').style.background).toBe(colour);
  });

  it('scrolls to a page for every new jump signal, never for the one present at start', async () => {
    const { doc } = fakePdf(3);
    const props = baseProps(doc, { jumpToPageSignal: { page: 3, seq: 4 } });
    const view = await show(props);
    const scroll = Element.prototype.scrollIntoView as ReturnType<typeof vi.fn>;
    expect(scroll).not.toHaveBeenCalled();

    view.rerender(<DocumentView {...props} jumpToPageSignal={{ page: 2, seq: 5 }} />);
    view.rerender(<DocumentView {...props} jumpToPageSignal={{ page: 2, seq: 6 }} />);
    expect(scroll).toHaveBeenCalledTimes(2);
    expect(scroll.mock.contexts[0]).toBe(box(2));
    expect(scroll).toHaveBeenCalledWith({ behavior: 'smooth', block: 'start', inline: 'nearest' });
  });
});

describe('text tool', () => {
  async function typeAndCommit(value: string, commit: (input: HTMLElement) => void) {
    const { doc } = fakePdf(2);
    const props = baseProps(doc, { activeTool: 'text' });
    await show(props);
    fireEvent.mouseDown(layer(2), at(0.25, 0.5));
    const input = screen.getByPlaceholderText('Escribe aquí…');
    expect(document.activeElement).toBe(input);
    fireEvent.change(input, { target: { value } });
    commit(input);
    return props;
  }

  it.each([
    ['Enter', (input: HTMLElement) => fireEvent.keyDown(input, { key: 'Enter' })],
    ['the ✓ button', () => fireEvent.click(screen.getByText('✓'))],
  ])('commits the trimmed line with %s', async (_name, commit) => {
    const props = await typeAndCommit('  hola mundo  ', commit);
    expect(props.onToolCommit).toHaveBeenCalledWith(toolWithId('text'), {
      kind: 'type',
      page: 2,
      x: 0.25,
      y: 0.5,
      text: 'hola mundo',
    });
    expect(screen.queryByTestId('text-entry')).toBeNull();
  });

  it.each([
    ['a blank entry', '   ', (input: HTMLElement) => fireEvent.keyDown(input, { key: 'Enter' })],
    ['Escape', 'hola', (input: HTMLElement) => fireEvent.keyDown(input, { key: 'Escape' })],
    ['the ✕ button', 'hola', () => fireEvent.click(screen.getByText('✕'))],
  ])('%s closes the entry and adds nothing', async (_name, value, commit) => {
    const props = await typeAndCommit(value, commit);
    expect(props.onToolCommit).not.toHaveBeenCalled();
    expect(screen.queryByTestId('text-entry')).toBeNull();
  });

  it('keeps one entry: a press on page 3 replaces the entry on page 1 without adding it', async () => {
    const { doc } = fakePdf(3);
    const props = baseProps(doc, { activeTool: 'text' });
    await show(props);
    fireEvent.mouseDown(layer(1), at(0.1, 0.1));
    fireEvent.change(screen.getByPlaceholderText('Escribe aquí…'), { target: { value: 'uno' } });
    fireEvent.mouseDown(layer(3), at(0.2, 0.2, 2)); // the right button acts like the left
    expect(screen.getAllByTestId('text-entry')).toHaveLength(1);
    expect(within(box(3)).getByPlaceholderText('Escribe aquí…')).toHaveProperty('value', '');
    expect(props.onToolCommit).not.toHaveBeenCalled();
  });

  it.each([
    ['a zoom change', { zoom: 1.15 }],
    ['a tool change', { activeTool: 'rect' }],
    ['a new document', { pdfDoc: fakePdf(2).doc }],
  ])('%s drops the open entry', async (_name, change) => {
    const { doc } = fakePdf(2);
    const props = baseProps(doc, { activeTool: 'text' });
    const view = await show(props);
    fireEvent.mouseDown(layer(1), at(0.1, 0.1));
    expect(screen.getByTestId('text-entry')).toBeTruthy();
    view.rerender(<DocumentView {...props} {...change} />);
    expect(screen.queryByTestId('text-entry')).toBeNull();
  });

  it('previews the lettering of the tool settings at the display scale', async () => {
    const { doc } = fakePdf(1);
    await show(baseProps(doc, { activeTool: 'text', toolFontSize: 20, toolBold: true, toolColor: '#ff0000' }));
    fireEvent.mouseDown(layer(1), at(0.5, 0.5));
    const input = screen.getByPlaceholderText('Escribe aquí…');
    expect(input.style.fontSize).toBe(`${20 * (PAGE_W / 612)}px`);
    expect(input.style.fontWeight).toBe('700');
    expect(input.style.color).toBe('rgb(255, 0, 0)');
  });
});

describe('box, signature and image tools', () => {
  it('hands over a dragged box with its corners as drawn', async () => {
    const { doc } = fakePdf(1);
    const props = baseProps(doc, { activeTool: 'redact' });
    await show(props);
    fireEvent.mouseDown(layer(1), at(0.75, 0.5));
    fireEvent.mouseMove(layer(1), at(0.25, 0.25));
    expect(screen.getByTestId('box-preview').style.background).toBe('rgba(0, 0, 0, 0.85)');
    fireEvent.mouseUp(layer(1), at(0.25, 0.25));
    expect(props.onToolCommit).toHaveBeenCalledWith(toolWithId('redact'), {
      kind: 'box',
      page: 1,
      x0: 0.75,
      y0: 0.5,
      x1: 0.25,
      y1: 0.25,
    });
    expect(screen.queryByTestId('box-preview')).toBeNull();
  });

  it('a thin stroke adds nothing, and a box does not grow over another page', async () => {
    const { doc } = fakePdf(2);
    const props = baseProps(doc, { activeTool: 'highlight' });
    await show(props);
    fireEvent.mouseDown(layer(1), at(0.1, 0.5));
    fireEvent.mouseMove(layer(2), at(0.9, 0.9));
    fireEvent.mouseMove(layer(1), at(0.6, 0.502));
    fireEvent.mouseUp(layer(1), at(0.6, 0.502));
    expect(props.onToolCommit).not.toHaveBeenCalled();
  });

  it.each([
    ['sign with a saved signature', 'sign', true, [1, 0.39, 0.46]],
    ['insert-image', 'insert-image', false, [1, 0.38, 0.42]],
  ] as const)('%s hands over at once', async (_name, tool, saved, args) => {
    const { doc } = fakePdf(1);
    const signature = saved ? { dataUrl: 'data:image/png;base64,AA', label: '', includeDate: false } : null;
    const props = baseProps(doc, { activeTool: tool, savedSignature: signature });
    await show(props);
    fireEvent.mouseDown(layer(1), at(0.5, 0.5));
    const [committedBy, commit] = props.onToolCommit.mock.calls[0];
    expect(committedBy.id).toBe(tool);
    if (commit.kind !== 'place') throw new Error(`unexpected commit ${commit.kind}`);
    expect(commit.page).toBe(args[0]);
    expect(commit.x).toBeCloseTo(args[1], 10);
    expect(commit.y).toBeCloseTo(args[2], 10);
  });

  it('sign without a saved signature does nothing', async () => {
    const { doc } = fakePdf(1);
    const props = baseProps(doc, { activeTool: 'sign' });
    await show(props);
    fireEvent.mouseDown(layer(1), at(0.5, 0.5));
    expect(props.onToolCommit).not.toHaveBeenCalled();
  });
});

describe('content editing overlay', () => {
  const text: TextElement = {
    id: 't1',
    text: 'Factura',
    x0: 0.1,
    y0: 0.1,
    x1: 0.4,
    y1: 0.13,
    font_family: 'serif',
    font_size: 12,
    color: '#333333',
    bold: false,
    italic: true,
    baseline_y: 80,
    font_name: 'Times-Roman',
  };
  const image: ImageElement = { id: 'i1', xref: 9, x0: 0.5, y0: 0.5, x1: 0.75, y1: 0.75 };
  const elements: PageElements = { '1': { texts: [text], images: [image] } };

  async function showEditing() {
    const { doc } = fakePdf(2);
    const props = baseProps(doc, { activeTool: 'edit-content', pageElements: elements });
    const view = await show(props);
    return { props, view };
  }

  it('puts targets only on pages that have elements', async () => {
    await showEditing();
    expect(within(box(1)).getAllByTestId('text-target')).toHaveLength(1);
    expect(within(box(1)).getByTitle('Clic para editar: Factura')).toBeTruthy();
    expect(within(box(2)).queryByTestId('text-target')).toBeNull();
  });

  it('applies a block as typed with its style, without a corner when not moved', async () => {
    const { props } = await showEditing();
    fireEvent.click(screen.getByTestId('text-target'));
    const field = screen.getByLabelText('Texto del bloque');
    expect(field).toHaveProperty('value', 'Factura');
    fireEvent.change(field, { target: { value: ' Factura 2 ' } });
    fireEvent.click(screen.getByTitle('Negrita'));
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(props.onEditTextBlock).toHaveBeenCalledWith(1, text, ' Factura 2 ', {
      fontFamily: 'serif',
      fontSize: 12,
      color: '#333333',
      bold: true,
      italic: true,
      underline: false,
    });
    expect(screen.queryByTestId('block-editor')).toBeNull();
  });

  it('deleting a moved block hands over empty text and the new corner', async () => {
    const { props } = await showEditing();
    fireEvent.click(screen.getByTestId('text-target'));
    fireEvent.pointerDown(screen.getByText('✥ Mover'), { clientX: 100, clientY: 100, button: 0 });
    fireEvent.pointerMove(window, { clientX: 132, clientY: 141.4 });
    fireEvent.pointerUp(window, { clientX: 132, clientY: 141.4 });
    expect(screen.getByTestId('block-cover')).toBeTruthy();
    fireEvent.click(screen.getByTitle('Borrar texto'));
    const [page, item, value, style] = props.onEditTextBlock.mock.calls[0];
    expect([page, item, value]).toEqual([1, text, '']);
    expect(style.nx0).toBeCloseTo(0.2, 10);
    expect(style.ny0).toBeCloseTo(0.2, 10);
  });

  it('Escape closes the editor and hands nothing over', async () => {
    const { props } = await showEditing();
    fireEvent.click(screen.getByTestId('text-target'));
    fireEvent.keyDown(screen.getByLabelText('Texto del bloque'), { key: 'Escape' });
    expect(screen.queryByTestId('block-editor')).toBeNull();
    expect(props.onEditTextBlock).not.toHaveBeenCalled();
  });

  it('the size field gives 11 when cleared and takes a typed value unchanged', async () => {
    const { props } = await showEditing();
    fireEvent.click(screen.getByTestId('text-target'));
    const size = screen.getByTitle('Tamaño (pt)');
    fireEvent.change(size, { target: { value: '' } });
    expect(size).toHaveProperty('value', '11');
    fireEvent.change(size, { target: { value: '100' } });
    fireEvent.click(screen.getByTitle('Aplicar (Enter)'));
    expect(props.onEditTextBlock.mock.calls[0][3]).toMatchObject({ fontSize: 100 });
  });

  it('a press on an image moved less than 3 px selects it and hands nothing over', async () => {
    const { props } = await showEditing();
    const target = screen.getByTestId('image-target');
    fireEvent.pointerDown(target, { clientX: 200, clientY: 250, button: 0 });
    fireEvent.pointerMove(window, { clientX: 202, clientY: 252 });
    fireEvent.pointerUp(window, { clientX: 202, clientY: 252 });
    fireEvent.click(target);
    expect(screen.getByTestId('image-selected')).toBeTruthy();
    expect(screen.getByText('Reemplazar')).toBeTruthy();
    expect(props.onMoveImage).not.toHaveBeenCalled();
  });

  it('dragging an image far right hands over a box on the right edge of its size', async () => {
    const { props } = await showEditing();
    fireEvent.pointerDown(screen.getByTestId('image-target'), { clientX: 200, clientY: 250, button: 0 });
    fireEvent.pointerMove(window, { clientX: 2000, clientY: 250 });
    expect(screen.getByTestId('image-cover')).toBeTruthy();
    expect(screen.getByTestId('image-selected').querySelector('img')?.src).toBe('data:image/png;base64,UFJF');
    fireEvent.pointerUp(window, { clientX: 2000, clientY: 250 });
    const [page, item, nx0, ny0, nx1, ny1] = props.onMoveImage.mock.calls[0];
    expect([page, item]).toEqual([1, image]);
    expect([nx0, ny0, nx1, ny1].map((v) => Number(v.toFixed(10)))).toEqual([0.75, 0.5, 1, 0.75]);
    expect(screen.queryByTestId('image-selected')).toBeNull();
  });

  it('resizing by the corner handle keeps the shape', async () => {
    const { props } = await showEditing();
    fireEvent.click(screen.getByTestId('image-target'));
    fireEvent.pointerDown(screen.getByTestId('image-resize-handle'), { clientX: 240, clientY: 310, button: 0 });
    fireEvent.pointerMove(window, { clientX: 240 - 0.125 * PAGE_W, clientY: 310 });
    fireEvent.pointerUp(window, { clientX: 240 - 0.125 * PAGE_W, clientY: 310 });
    const [, , nx0, ny0, nx1, ny1] = props.onMoveImage.mock.calls[0];
    expect(nx0).toBe(0.5);
    expect(ny0).toBe(0.5);
    expect(nx1).toBeCloseTo(0.625, 10);
    expect(ny1).toBeCloseTo(0.625, 10);
  });

  it.each([
    ['Reemplazar', 'onReplaceImage'],
    ['Eliminar', 'onDeleteImage'],
  ] as const)('%s clears the selection and hands over the element', async (label, callback) => {
    const { props } = await showEditing();
    fireEvent.click(screen.getByTestId('image-target'));
    fireEvent.click(screen.getByText(label));
    expect(props[callback]).toHaveBeenCalledWith(1, image);
    expect(screen.queryByTestId('image-selected')).toBeNull();
  });

  it('keeps one of block editor and image selection open; a page click clears only the image', async () => {
    await showEditing();
    fireEvent.click(screen.getByTestId('text-target'));
    fireEvent.pointerDown(screen.getByTestId('image-target'), { clientX: 1, clientY: 1, button: 0 });
    fireEvent.pointerUp(window, { clientX: 1, clientY: 1 });
    expect(screen.queryByTestId('block-editor')).toBeNull();
    expect(screen.getByTestId('image-selected')).toBeTruthy();

    fireEvent.click(screen.getByTestId('text-target'));
    expect(screen.queryByTestId('image-selected')).toBeNull();
    fireEvent.click(box(1));
    expect(screen.getByTestId('block-editor')).toBeTruthy();

    fireEvent.click(screen.getByTestId('image-target'));
    fireEvent.click(box(1));
    expect(screen.queryByTestId('image-selected')).toBeNull();
  });

  it('a new document drops the editor; a zoom change keeps it with its typed text', async () => {
    const { props, view } = await showEditing();
    fireEvent.click(screen.getByTestId('text-target'));
    fireEvent.change(screen.getByLabelText('Texto del bloque'), { target: { value: 'nuevo' } });
    view.rerender(<DocumentView {...props} zoom={1.3} />);
    expect(screen.getByLabelText('Texto del bloque')).toHaveProperty('value', 'nuevo');
    view.rerender(<DocumentView {...props} zoom={1.3} pdfDoc={fakePdf(2).doc} />);
    expect(screen.queryByTestId('block-editor')).toBeNull();
    expect(props.onEditTextBlock).not.toHaveBeenCalled();
  });
});
