// Form values typed into a page's fields reach the document as edits of
// their own (fill_form), one at a time and in the order they were left.
// Every other step of the working copy (an edit, undo, redo, saving,
// closing) first commits a value still being typed and waits for the
// queued fills, so nothing typed is lost or lands after a later change.

let queued: Promise<void> = Promise.resolve();

/** Runs `fill` after the fills queued before it; resolves once it has ended. */
export function queueFormFill(fill: () => Promise<void>): Promise<void> {
  queued = queued.then(fill, fill);
  return queued;
}

/**
 * Leaves a form field that has the focus (the field's change is then queued
 * as a fill) and waits until every queued fill has ended.
 */
export function commitTypedFormValues(): Promise<void> {
  const active = typeof document === 'undefined' ? null : document.activeElement;
  if (active instanceof HTMLElement && active.closest('.annotationLayer')) active.blur();
  return queued;
}
