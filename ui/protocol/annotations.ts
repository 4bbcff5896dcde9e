// The engine's annotation actions as the interface uses them: reading the
// annotations of a document (all pages, or some), and the shapes of the
// requests that add, change and remove one. Edits are sent through the edit
// step (workspace/editPipeline.ts) with the payloads built here, so every
// change of an annotation is one undoable step like any other edit.
import { runOnDocument, type ActionPayload, type EngineDocument, type EngineSender } from './engine';
import type { AnnotationInfo } from './protocol.gen';

export type { AnnotationInfo };

/** Every kind the engine reports. */
export type AnnotationKind = AnnotationInfo['kind'];
/** The kinds the interface can make. */
export type NewAnnotationKind = ActionPayload<'add_annotation'>['kind'];

/** A box in fractions of the displayed page, top-left origin. */
export interface FractionBox {
  readonly x0: number;
  readonly y0: number;
  readonly x1: number;
  readonly y1: number;
}

/** One line of marked text, [x0, y0, x1, y1] in page fractions. */
export type Quad = readonly [number, number, number, number];

function isAnnotation(value: unknown): value is AnnotationInfo {
  if (!value || typeof value !== 'object') return false;
  const a = value as Record<string, unknown>;
  return (
    typeof a.id === 'string' &&
    typeof a.page === 'number' &&
    typeof a.kind === 'string' &&
    ['x0', 'y0', 'x1', 'y1'].every((k) => typeof a[k] === 'number')
  );
}

/**
 * The annotations of the pages asked for (null: every page), in the engine's
 * order. An entry the engine answered without an id, a page or a box is left
 * out: nothing could be done with it.
 */
export async function readAnnotations(
  send: EngineSender,
  doc: EngineDocument,
  pages: readonly number[] | null = null,
): Promise<AnnotationInfo[]> {
  const result = await runOnDocument(send, doc, 'annotations', { pages });
  const list: readonly unknown[] = Array.isArray(result.annotations) ? result.annotations : [];
  return list.filter(isAnnotation);
}

/** The corners of a box in order, whichever way it was dragged. */
export function orderedBox(box: FractionBox): FractionBox {
  return {
    x0: Math.min(box.x0, box.x1),
    y0: Math.min(box.y0, box.y1),
    x1: Math.max(box.x0, box.x1),
    y1: Math.max(box.y0, box.y1),
  };
}

/** The change of an annotation's box (moved or resized): all four corners, as the engine wants them. */
export function boxChange(id: string, box: FractionBox) {
  const { x0, y0, x1, y1 } = orderedBox(box);
  return { id, x0, y0, x1, y1 } satisfies ActionPayload<'update_annotation'>;
}
