// The live form fields of a drawn page: PDF.js's annotation layer with its
// form elements (text boxes, check boxes, radio buttons, lists), showing the
// document's current values. The document's scripts never run. When a field
// is left with a value other than the document's (a box ticked, an option
// chosen), the value is handed on to be written into the document as one
// edit; the document is then drawn again from the file, with the new value.
import type { ViewportLike } from './readingLayers';

/** A field's new value, by the field's full name. */
export interface FormFieldCommit {
  readonly name: string;
  readonly value: string;
}

/** The part of a PDF.js widget annotation the layer reads. */
export interface WidgetData {
  readonly id: string;
  readonly annotationType: number;
  readonly fieldType?: string;
  readonly fieldName?: string;
  readonly fieldValue?: unknown;
  readonly readOnly?: boolean;
  readonly checkBox?: boolean;
  readonly radioButton?: boolean;
  readonly pushButton?: boolean;
  readonly exportValue?: string;
  readonly buttonValue?: string;
}

/** PDF.js's annotation type of a form field's widget. */
const WIDGET = 20;

/** Draws the widgets into `div`; the real one is PDF.js's AnnotationLayer. */
export type FormLayerFactory = (params: {
  div: HTMLElement;
  page: unknown;
  viewport: ViewportLike;
  annotations: WidgetData[];
  annotationStorage: unknown;
}) => Promise<void>;

/** Link handling is the reading layers' own; widgets never follow links here. */
const NO_LINKS = {
  pagesCount: 0,
  page: 1,
  rotation: 0,
  isInPresentationMode: false,
  externalLinkEnabled: false,
  eventBus: undefined,
  goToDestination: () => undefined,
  goToPage: () => undefined,
  goToXY: () => undefined,
  addLinkAttributes: () => undefined,
  getDestinationHash: () => '#',
  getAnchorUrl: () => '#',
  setHash: () => undefined,
  executeNamedAction: () => undefined,
  executeSetOCGState: () => undefined,
};

export const pdfjsFormLayer: FormLayerFactory = async ({ div, page, viewport, annotations, annotationStorage }) => {
  const { AnnotationLayer } = await import('pdfjs-dist');
  type Params = Parameters<InstanceType<typeof AnnotationLayer>['render']>[0];
  // As PDF.js's own viewer: the layer is laid out unflipped and turned by its CSS.
  const unflipped = (viewport as unknown as { clone(p: { dontFlip: boolean }): ViewportLike }).clone({
    dontFlip: true,
  });
  const layer = new AnnotationLayer({
    div,
    accessibilityManager: null,
    annotationCanvasMap: null,
    annotationEditorUIManager: null,
    page,
    viewport: unflipped,
    structTreeLayer: null,
  });
  await layer.render({
    viewport: unflipped,
    div,
    annotations,
    page,
    linkService: NO_LINKS,
    annotationStorage,
    renderForms: true,
    enableScripting: false,
    hasJSActions: false,
    fieldObjects: null,
  } as unknown as Params);
};

/** Form widgets the user can fill in here: no push buttons, no signatures. */
export function fillableWidgets(annotations: readonly unknown[]): WidgetData[] {
  return annotations.filter((a): a is WidgetData => {
    const w = a as WidgetData;
    if (!w || w.annotationType !== WIDGET || typeof w.fieldName !== 'string' || w.fieldName === '') return false;
    if (w.fieldType === 'Tx' || w.fieldType === 'Ch') return true;
    return w.fieldType === 'Btn' && (w.checkBox === true || w.radioButton === true);
  });
}

function firstOf(value: unknown): string {
  if (Array.isArray(value)) return typeof value[0] === 'string' ? value[0] : '';
  return typeof value === 'string' ? value : '';
}

/** The value a widget stands for in the document as loaded. */
export function documentValueOf(widget: WidgetData): string {
  if (widget.checkBox) return widget.fieldValue === widget.exportValue ? (widget.exportValue ?? 'Off') : 'Off';
  return firstOf(widget.fieldValue);
}

/**
 * The value an element of the layer now holds for its widget, or null when
 * the element says nothing of its field (a radio button turned off by its
 * sibling being chosen).
 */
export function elementValueOf(widget: WidgetData, element: Element): string | null {
  if (element instanceof HTMLInputElement && element.type === 'checkbox') {
    return element.checked ? (widget.exportValue ?? 'Off') : 'Off';
  }
  if (element instanceof HTMLInputElement && element.type === 'radio') {
    return element.checked ? (widget.buttonValue ?? null) : null;
  }
  if (element instanceof HTMLSelectElement) {
    const chosen = Array.from(element.selectedOptions).find((o) => !o.hidden);
    return chosen ? chosen.value : '';
  }
  if (element instanceof HTMLInputElement || element instanceof HTMLTextAreaElement) return element.value;
  return null;
}

/**
 * The text being typed into a field that was not yet left. The page's layer
 * is built again when the document is drawn again (after the fill of the
 * field left before it); the new layer gives the text, and the focus, back.
 */
let typing: { name: string; value: string } | null = null;

/** A text typed into a field that was not left yet: closing the window now would lose it. */
export function formTextBeingTyped(): boolean {
  return typing !== null;
}

export interface FormLayerParams {
  doc: object;
  page: { getAnnotations?(params?: { intent?: string }): Promise<unknown[]> };
  viewport: ViewportLike;
  div: HTMLElement;
  stale: () => boolean;
  commit: (field: FormFieldCommit) => void;
  factory?: FormLayerFactory;
}

/** Builds the page's live fields in `div`; nothing when the page has none. */
export async function addFormFields(params: FormLayerParams): Promise<void> {
  const { page, viewport, div, stale, commit } = params;
  if (!page.getAnnotations) return;
  const annotations = await page.getAnnotations({ intent: 'display' });
  const widgets = fillableWidgets(annotations);
  // Every widget goes to the layer, as in PDF.js's viewer: the page's canvas leaves out the
  // widgets the layer draws (a field without a name too), so only the layer shows them.
  const shown = annotations.filter((a) => (a as WidgetData | null)?.annotationType === WIDGET) as WidgetData[];
  if (stale() || shown.length === 0) return;
  const byId = new Map(widgets.map((w) => [w.id, w]));
  // What the document holds per field; a value is written only when it differs.
  const held = new Map<string, string>();
  for (const w of widgets) {
    if (!w.radioButton || w.fieldValue === w.buttonValue) held.set(w.fieldName!, documentValueOf(w));
  }
  const widgetOf = (event: Event) => {
    const element = event.target instanceof Element ? event.target : null;
    const id = element?.getAttribute('data-element-id');
    const widget = id ? byId.get(id) : undefined;
    return element && widget && !widget.readOnly ? { element, widget } : null;
  };
  const onChange = (event: Event) => {
    const found = widgetOf(event);
    if (!found) return;
    const value = elementValueOf(found.widget, found.element);
    const name = found.widget.fieldName!;
    if (typing?.name === name) typing = null;
    if (value === null || held.get(name) === value) return;
    held.set(name, value);
    commit({ name, value });
  };
  const onInput = (event: Event) => {
    const found = widgetOf(event);
    if (found && found.widget.fieldType === 'Tx') {
      typing = { name: found.widget.fieldName!, value: elementValueOf(found.widget, found.element) ?? '' };
    }
  };
  // A text box tells its change when it is left; a box, button or list at once.
  div.addEventListener('change', onChange);
  div.addEventListener('focusout', onChange);
  div.addEventListener('input', onInput);
  await (params.factory ?? pdfjsFormLayer)({
    div,
    page,
    viewport,
    annotations: shown,
    annotationStorage: (params.doc as { annotationStorage?: unknown }).annotationStorage,
  });
  if (stale() || !typing) return;
  const resumed = typing;
  const box = Array.from(div.querySelectorAll<HTMLInputElement | HTMLTextAreaElement>('input, textarea')).find(
    (e) => byId.get(e.getAttribute('data-element-id') ?? '')?.fieldName === resumed.name && !e.disabled,
  );
  if (!box || held.get(resumed.name) === resumed.value) return;
  box.value = resumed.value;
  box.dispatchEvent(new Event('input', { bubbles: true }));
  box.focus();
}
