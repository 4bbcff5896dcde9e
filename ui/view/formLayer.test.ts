import { describe, expect, it } from 'vitest';
import {
  addFormFields,
  formTextBeingTyped,
  fillableWidgets,
  type FormFieldCommit,
  type FormLayerFactory,
  type WidgetData,
} from './formLayer';
import type { ViewportLike } from './readingLayers';

const viewport: ViewportLike = {
  width: 612,
  height: 792,
  convertToViewportRectangle: (r) => r,
  convertToViewportPoint: (x, y) => [x, y],
};

const WIDGETS: WidgetData[] = [
  { id: '1R', annotationType: 20, fieldType: 'Tx', fieldName: 'persona.nombre', fieldValue: 'Ana' },
  { id: '2R', annotationType: 20, fieldType: 'Tx', fieldName: 'fijo', fieldValue: 'x', readOnly: true },
  {
    id: '3R',
    annotationType: 20,
    fieldType: 'Btn',
    checkBox: true,
    fieldName: 'acepta',
    fieldValue: 'Off',
    exportValue: 'Si',
  },
  {
    id: '4R',
    annotationType: 20,
    fieldType: 'Btn',
    radioButton: true,
    fieldName: 'color',
    fieldValue: 'rojo',
    buttonValue: 'rojo',
  },
  {
    id: '5R',
    annotationType: 20,
    fieldType: 'Btn',
    radioButton: true,
    fieldName: 'color',
    fieldValue: 'rojo',
    buttonValue: 'azul',
  },
  { id: '6R', annotationType: 20, fieldType: 'Ch', fieldName: 'ciudad', fieldValue: ['MAD'] },
];

/** Stands in for PDF.js: one element per widget, carrying its id as PDF.js's do. */
const fakeLayer: FormLayerFactory = async ({ div, annotations }) => {
  for (const w of annotations) {
    let element: HTMLElement;
    if (w.fieldType === 'Ch') {
      const select = document.createElement('select');
      for (const [value, text] of [
        ['MAD', 'Madrid'],
        ['BIO', 'Bilbao'],
      ]) {
        const option = document.createElement('option');
        option.value = value;
        option.textContent = text;
        option.selected = value === (w.fieldValue as string[])[0];
        select.append(option);
      }
      element = select;
    } else {
      const input = document.createElement('input');
      input.type = w.checkBox ? 'checkbox' : w.radioButton ? 'radio' : 'text';
      if (w.radioButton) input.name = w.fieldName!;
      input.value = typeof w.fieldValue === 'string' ? w.fieldValue : '';
      input.checked = w.radioButton ? w.fieldValue === w.buttonValue : false;
      element = input;
    }
    element.setAttribute('data-element-id', w.id);
    div.append(element);
  }
};

async function layerWith(annotations: unknown[]) {
  const div = document.createElement('div');
  document.body.append(div);
  const commits: FormFieldCommit[] = [];
  await addFormFields({
    doc: {},
    page: { getAnnotations: async () => annotations },
    viewport,
    div,
    stale: () => false,
    commit: (field) => commits.push(field),
    factory: fakeLayer,
  });
  const element = (id: string) => div.querySelector<HTMLInputElement & HTMLSelectElement>(`[data-element-id="${id}"]`)!;
  const change = (id: string, set: (e: HTMLInputElement & HTMLSelectElement) => void) => {
    set(element(id));
    element(id).dispatchEvent(new Event('change', { bubbles: true }));
  };
  return { div, commits, change };
}

describe('the live form fields of a page', () => {
  it('shows only fields that can be filled in', () => {
    const link = { id: '9R', annotationType: 2 };
    const push = { id: '8R', annotationType: 20, fieldType: 'Btn', pushButton: true, fieldName: 'enviar' };
    const signature = { id: '7R', annotationType: 20, fieldType: 'Sig', fieldName: 'firma' };
    const unnamed = { id: '6R', annotationType: 20, fieldType: 'Tx', fieldName: '' };
    expect(fillableWidgets([link, push, signature, unnamed, ...WIDGETS]).map((w) => w.id)).toEqual(
      WIDGETS.map((w) => w.id),
    );
  });

  it('hands on each changed value by full name, once', async () => {
    const { commits, change } = await layerWith(WIDGETS);
    change('1R', (e) => (e.value = 'Ana Núñez'));
    change('1R', () => undefined); // left again without a new value
    change('3R', (e) => (e.checked = true));
    change('3R', (e) => (e.checked = false));
    change('5R', (e) => (e.checked = true));
    change('4R', () => undefined); // the sibling turned off says nothing
    change('6R', (e) => (e.value = 'BIO'));
    change('2R', (e) => (e.value = 'otro')); // read-only
    expect(commits).toEqual([
      { name: 'persona.nombre', value: 'Ana Núñez' },
      { name: 'acepta', value: 'Si' },
      { name: 'acepta', value: 'Off' },
      { name: 'color', value: 'azul' },
      { name: 'ciudad', value: 'BIO' },
    ]);
  });

  it('gives a text still being typed back when the page is built again, and writes it once left', async () => {
    const first = await layerWith(WIDGETS);
    const box = first.div.querySelector<HTMLInputElement>('[data-element-id="1R"]')!;
    box.value = 'Ana M';
    box.dispatchEvent(new Event('input', { bubbles: true }));
    first.div.remove(); // the document is drawn again, after another field's fill

    const again = await layerWith(WIDGETS);
    const resumed = again.div.querySelector<HTMLInputElement>('[data-element-id="1R"]')!;
    expect(resumed.value).toBe('Ana M');
    expect(document.activeElement).toBe(resumed);
    expect(formTextBeingTyped()).toBe(true);
    resumed.blur();
    expect(formTextBeingTyped()).toBe(false);
    expect(again.commits).toEqual([{ name: 'persona.nombre', value: 'Ana M' }]);
    again.div.remove();
  });

  it('builds nothing on a page without fields', async () => {
    const { div, commits } = await layerWith([{ id: '9R', annotationType: 2 }]);
    expect(div.childElementCount).toBe(0);
    expect(commits).toEqual([]);
  });
});
