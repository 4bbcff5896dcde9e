// The annotation gestures on the pages, through the document view: the
// pencil's strokes, lines and arrows, text boxes, and the selection of an
// annotation while reading (move, resize, retype, recolour, delete).
import { act, fireEvent, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { AnnotationCallbacks } from '../model/types';
import { annotationOf } from '../workspace/testing/annotations';
import { DocumentView } from './DocumentView';
import { at, baseProps, box, fakePdf, layer, show, setUpDocumentViewTests, toolWithId } from './testing/documentView';

setUpDocumentViewTests();

describe('drawing annotations', () => {
  it('the pencil previews the stroke and hands it over when let go', async () => {
    const props = baseProps(fakePdf(1).doc, { activeTool: 'ink', toolColor: '#ff0000' });
    await show(props);
    fireEvent.mouseDown(layer(1), at(0.125, 0.125));
    fireEvent.mouseMove(layer(1), at(0.25, 0.25));
    fireEvent.mouseMove(layer(1), at(0.5, 0.25));
    const stroke = screen.getByTestId('drawing-preview').querySelector('polyline')!;
    expect(stroke.getAttribute('stroke')).toBe('#ff0000');
    expect(stroke.getAttribute('points')?.split(' ')).toHaveLength(3);
    fireEvent.mouseUp(layer(1), at(0.5, 0.25));
    expect(props.onToolCommit).toHaveBeenCalledWith(toolWithId('ink'), {
      kind: 'stroke',
      page: 1,
      points: [
        { x: 0.125, y: 0.125 },
        { x: 0.25, y: 0.25 },
        { x: 0.5, y: 0.25 },
      ],
    });
    expect(screen.queryByTestId('drawing-preview')).toBeNull();
  });

  it.each([
    ['line', 0],
    ['arrow', 1],
  ])('a %s is previewed with %i head and handed over from the press to the release', async (tool, heads) => {
    const props = baseProps(fakePdf(1).doc, { activeTool: tool });
    await show(props);
    fireEvent.mouseDown(layer(1), at(0.125, 0.75));
    fireEvent.mouseMove(layer(1), at(0.5, 0.25));
    const preview = screen.getByTestId('drawing-preview');
    expect(preview.querySelectorAll('line')).toHaveLength(1);
    expect(preview.querySelectorAll('polyline')).toHaveLength(heads);
    fireEvent.mouseUp(layer(1), at(0.5, 0.25));
    expect(props.onToolCommit).toHaveBeenCalledWith(toolWithId(tool), {
      kind: 'segment',
      page: 1,
      x0: 0.125,
      y0: 0.75,
      x1: 0.5,
      y1: 0.25,
    });
  });

  it('a text box keeps its box shown while its text is typed, and hands both over', async () => {
    const props = baseProps(fakePdf(1).doc, { activeTool: 'freetext' });
    await show(props);
    fireEvent.mouseDown(layer(1), at(0.5, 0.5));
    fireEvent.mouseMove(layer(1), at(0.25, 0.25));
    fireEvent.mouseUp(layer(1), at(0.25, 0.25));
    expect(props.onToolCommit).not.toHaveBeenCalled();
    expect(screen.getByTestId('box-preview')).toBeTruthy();
    const entry = screen.getByTestId('text-entry');
    expect([entry.style.left, entry.style.top]).toEqual(['25%', '25%']);
    const input = within(entry).getByPlaceholderText('Escribe aquí…');
    fireEvent.change(input, { target: { value: ' Aprobado ' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(props.onToolCommit).toHaveBeenCalledWith(toolWithId('freetext'), {
      kind: 'typed-box',
      page: 1,
      x0: 0.25,
      y0: 0.25,
      x1: 0.5,
      y1: 0.5,
      text: 'Aprobado',
    });
    expect(screen.queryByTestId('box-preview')).toBeNull();
  });

  it('a new box drops the text box still being typed', async () => {
    const props = baseProps(fakePdf(1).doc, { activeTool: 'freetext' });
    await show(props);
    const drag = (from: number, to: number) => {
      fireEvent.mouseDown(layer(1), at(from, from));
      fireEvent.mouseMove(layer(1), at(to, to));
      fireEvent.mouseUp(layer(1), at(to, to));
    };
    drag(0.5, 0.25);
    fireEvent.change(screen.getByPlaceholderText('Escribe aquí…'), { target: { value: 'Primero' } });
    fireEvent.mouseDown(layer(1), at(0.75, 0.75));
    expect(screen.queryByTestId('text-entry')).toBeNull();
    fireEvent.mouseMove(layer(1), at(0.875, 0.875));
    fireEvent.mouseUp(layer(1), at(0.875, 0.875));
    expect(screen.getByTestId('text-entry').style.left).toBe('75%');
    expect(props.onToolCommit).not.toHaveBeenCalled();
  });
});

describe('selecting an annotation while reading', () => {
  const square = annotationOf({ id: 's', kind: 'square', x0: 0.25, y0: 0.25, x1: 0.5, y1: 0.5, contents: '' });
  const note = annotationOf({ id: 'n', kind: 'note', x0: 0.625, y0: 0.125, x1: 0.75, y1: 0.25, contents: 'Hola' });
  const link = annotationOf({ id: 'l', kind: 'link', x0: 0, y0: 0.75, x1: 0.5, y1: 1, editable: false });

  function callbacks() {
    return {
      onChangeAnnotation: vi.fn<AnnotationCallbacks['onChangeAnnotation']>(async () => 'renombrada'),
      onDeleteAnnotation: vi.fn<AnnotationCallbacks['onDeleteAnnotation']>(async () => undefined),
    };
  }

  async function reading() {
    const given = callbacks();
    const props = baseProps(fakePdf(1).doc, { annotations: [square, note, link], ...given });
    const view = await show(props);
    return { ...given, props, view };
  }

  const selected = () => screen.queryByTestId('annotation-selection');
  const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

  it('a click selects what lies under it, never a link; a click elsewhere lets go', async () => {
    await reading();
    fireEvent.click(box(1), at(0.375, 0.375));
    expect(selected()?.dataset.annotation).toBe('s');
    expect(selected()?.querySelectorAll('[data-corner]')).toHaveLength(4);
    fireEvent.click(box(1), at(0.25, 0.875));
    expect(selected()).toBeNull();
    fireEvent.click(box(1), at(0.375, 0.375));
    fireEvent.click(box(1), at(0.875, 0.625));
    expect(selected()).toBeNull();
  });

  it('dragging the outline moves the annotation, and the click that ends the drag selects nothing else', async () => {
    const { onChangeAnnotation } = await reading();
    fireEvent.click(box(1), at(0.375, 0.375));
    fireEvent.pointerDown(selected()!, at(0.375, 0.375));
    fireEvent.pointerMove(window, at(0.5, 0.625));
    fireEvent.pointerUp(window, at(0.5, 0.625));
    fireEvent.click(box(1), at(0.5, 0.625));
    expect(onChangeAnnotation).toHaveBeenCalledWith('s', { box: { x0: 0.375, y0: 0.5, x1: 0.625, y1: 0.75 } });
    expect(selected()?.style.left).toBe('37.5%');
  });

  it('a corner resizes it; Supr deletes it by the name the engine gave', async () => {
    const { onChangeAnnotation, onDeleteAnnotation } = await reading();
    fireEvent.click(box(1), at(0.375, 0.375));
    const corner = selected()!.querySelector<HTMLElement>('[data-corner="se"]')!;
    fireEvent.pointerDown(corner, at(0.5, 0.5));
    fireEvent.pointerMove(window, at(0.75, 0.625));
    fireEvent.pointerUp(window, at(0.75, 0.625));
    expect(onChangeAnnotation).toHaveBeenCalledWith('s', { box: { x0: 0.25, y0: 0.25, x1: 0.75, y1: 0.625 } });
    await settle();
    fireEvent.keyDown(window, { key: 'Delete' });
    expect(onDeleteAnnotation).toHaveBeenCalledWith('renombrada');
  });

  it('a double click on a note retypes its text; Enter fixes it', async () => {
    const { onChangeAnnotation } = await reading();
    fireEvent.doubleClick(box(1), at(0.6875, 0.1875));
    const field = screen.getByLabelText('Texto de la anotación') as HTMLTextAreaElement;
    expect(field.value).toBe('Hola');
    fireEvent.change(field, { target: { value: 'Hola otra vez' } });
    // Supr in the field deletes letters, not the note.
    fireEvent.keyDown(field, { key: 'Delete' });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(onChangeAnnotation).toHaveBeenCalledWith('n', { contents: 'Hola otra vez' });
    expect(screen.queryByLabelText('Texto de la anotación')).toBeNull();
    expect(selected()?.dataset.annotation).toBe('n');
  });

  it('the bar over it changes its colour and opacity, and deletes it', async () => {
    const { onChangeAnnotation, onDeleteAnnotation } = await reading();
    fireEvent.click(box(1), at(0.375, 0.375));
    const bar = within(selected()!);
    fireEvent.change(bar.getByTitle('Color'), { target: { value: '#00FF00' } });
    fireEvent.change(bar.getByLabelText('Opacidad'), { target: { value: '0.5' } });
    expect(onChangeAnnotation.mock.calls).toEqual([
      ['s', { color: '#00ff00' }],
      ['s', { opacity: 0.5 }],
    ]);
    await settle();
    fireEvent.click(bar.getByTitle('Eliminar (Supr)'));
    expect(onDeleteAnnotation).toHaveBeenCalledWith('renombrada');
  });

  it('a failed move puts the outline back where the annotation still is', async () => {
    const { onChangeAnnotation } = await reading();
    onChangeAnnotation.mockResolvedValueOnce(null);
    fireEvent.click(box(1), at(0.375, 0.375));
    fireEvent.pointerDown(selected()!, at(0.375, 0.375));
    fireEvent.pointerMove(window, at(0.5, 0.5));
    fireEvent.pointerUp(window, at(0.5, 0.5));
    await settle();
    expect(selected()?.style.left).toBe('25%');
  });

  it.each([
    ['another tool', { activeTool: 'rect' }],
    ['the annotation gone from the list', { annotations: [note] }],
  ])('lets go with %s', async (_name, change) => {
    const { props, view } = await reading();
    fireEvent.click(box(1), at(0.375, 0.375));
    expect(selected()).not.toBeNull();
    view.rerender(<DocumentView {...props} {...change} />);
    expect(selected()).toBeNull();
  });

  it('selects nothing without somebody to hand the changes to', async () => {
    await show(baseProps(fakePdf(1).doc, { annotations: [square] }));
    fireEvent.click(box(1), at(0.375, 0.375));
    expect(selected()).toBeNull();
  });
});

describe('notes without an appearance of their own', () => {
  const bare = annotationOf({
    id: 'ajena',
    kind: 'note',
    has_appearance: false,
    color: '#22c55e',
    x0: 0.5,
    y0: 0.5,
    x1: 0.625,
    y1: 0.625,
    contents: 'Revisar la cifra',
  });
  const drawn = annotationOf({ id: 'propia', kind: 'note', has_appearance: true, x0: 0.1, y0: 0.1, x1: 0.2, y1: 0.2 });
  const square = annotationOf({ id: 'caja', kind: 'square', has_appearance: false });

  it('get an icon at their box, with their text as tooltip; a click on it selects the note', async () => {
    const props = baseProps(fakePdf(1).doc, {
      annotations: [bare, drawn, square],
      onChangeAnnotation: vi.fn(async () => 'ajena'),
      onDeleteAnnotation: vi.fn(async () => undefined),
    });
    await show(props);
    const icons = screen.getAllByTestId('note-icon');
    expect(icons.map((icon) => icon.dataset.annotation)).toEqual(['ajena']);
    const [icon] = icons;
    expect(icon.title).toBe('Revisar la cifra');
    expect([icon.style.left, icon.style.top, icon.style.width]).toEqual(['50%', '50%', '12.5%']);
    expect(icon.querySelector('svg')?.getAttribute('fill')).toBe('#22c55e');
    fireEvent.click(icon, at(0.55, 0.55));
    expect(screen.getByTestId('annotation-selection').dataset.annotation).toBe('ajena');
  });

  it('a note without a colour is drawn yellow and named "Nota" when it has no text', async () => {
    await show(baseProps(fakePdf(1).doc, { annotations: [{ ...bare, color: '', contents: '  ' }] }));
    const icon = screen.getByTestId('note-icon');
    expect(icon.title).toBe('Nota');
    expect(icon.querySelector('svg')?.getAttribute('fill')).toBe('#facc15');
  });
});
