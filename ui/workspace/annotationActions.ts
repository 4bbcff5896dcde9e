// What the annotation parts of the interface ask of the workspace: the
// "Comentarios" panel (show one where it lies, answer it, delete it, the
// preference "Autor") and the selection on the pages (move, resize, retype,
// recolour, delete). Every change is one edit of the edit step, so undo takes
// it back, and the new revision it makes has its list read again.
import { authorName, storeAnnotationAuthor } from '../model/annotationAuthor';
import type { AnnotationCallbacks, AnnotationChange } from '../model/types';
import { boxChange, type AnnotationInfo } from '../protocol/annotations';
import { runEdit } from './editPipeline';
import { createPageFlash } from './pageFlash';
import type { WorkspaceCore } from './workspaceStore';

/** A reply's colour when the annotation it answers has none. */
const REPLY_COLOR = '#facc15';

/** Runs an edit whose answer names the annotation; resolves with that name, or null when the edit failed. */
async function idAfter(edit: (onDone: (result: { readonly id: string }) => void) => Promise<void>) {
  let id: string | null = null;
  await edit((result) => {
    id = typeof result.id === 'string' && result.id !== '' ? result.id : null;
  });
  return id;
}

export function createAnnotationActions(core: WorkspaceCore) {
  const showBox = createPageFlash(core);
  const change: AnnotationCallbacks['onChangeAnnotation'] = (id: string, what: AnnotationChange) => {
    if ('box' in what)
      return idAfter((done) =>
        runEdit(core, 'Moviendo anotación…', 'update_annotation', boxChange(id, what.box), done),
      );
    if ('contents' in what)
      return idAfter((done) =>
        runEdit(core, 'Cambiando el texto…', 'update_annotation', { id, contents: what.contents }, done),
      );
    if ('color' in what)
      return idAfter((done) =>
        runEdit(core, 'Cambiando el color…', 'update_annotation', { id, color: what.color }, done),
      );
    return idAfter((done) =>
      runEdit(core, 'Cambiando la opacidad…', 'update_annotation', { id, opacity: what.opacity }, done),
    );
  };
  const remove = (id: string) => runEdit(core, 'Eliminando anotación…', 'delete_annotation', { id });
  return {
    onChangeAnnotation: change,
    onDeleteAnnotation: remove,
    show: (a: AnnotationInfo) => showBox({ page: a.page, x0: a.x0, y0: a.y0, x1: a.x1, y1: a.y1 }),
    /** Answers the annotation with a note of the text (trimmed; a blank answer adds nothing). */
    reply(target: AnnotationInfo, text: string): Promise<void> {
      const contents = text.trim();
      if (contents === '') return Promise.resolve();
      const state = core.getState();
      return runEdit(core, 'Respondiendo…', 'add_annotation', {
        page: target.page,
        kind: 'note',
        author: authorName(state.annotationAuthor),
        contents,
        color: /^#[0-9a-f]{6}$/i.test(target.color) ? target.color : REPLY_COLOR,
        reply_to: target.id,
      });
    },
    setAuthor(annotationAuthor: string): void {
      core.setState((s) => ({ ...s, annotationAuthor }));
      storeAnnotationAuthor(annotationAuthor);
    },
  };
}

export type AnnotationActions = ReturnType<typeof createAnnotationActions>;
