// The edit requests of content editing in the document view, the pages
// sidebar and the page organizer: each one is a single `runEdit` with its busy
// label, action and payload, and what follows a success (a toast). The page
// tools' own requests are in their records (tools/).
import { runEdit } from './editPipeline';
import type { ActionPayload } from '../protocol/engine';
import { askConfirm, pickImageFiles } from '../protocol/host';
import type {
  BlockStyle,
  ContentEditCallbacks,
  ImageElement,
  OrganizerCallbacks,
  PageCallbacks,
  TextElement,
} from '../model/types';
import type { WorkspaceCore } from './workspaceStore';

function isBlank(text: string): boolean {
  return text.trim() === '';
}

function elementBox(element: TextElement | ImageElement) {
  return { x0: element.x0, y0: element.y0, x1: element.x1, y1: element.y1 };
}

export type EditCallbacks = ContentEditCallbacks & PageCallbacks & Omit<OrganizerCallbacks, 'onExtractSelected'>;

export function createEditCallbacks(core: WorkspaceCore): EditCallbacks {
  return {
    async onEditTextBlock(page, element: TextElement, text: string, style: BlockStyle) {
      const removing = isBlank(text);
      // A key the interface does not have is left out, not sent as null.
      const payload: ActionPayload<'edit_text_block'> = {
        page,
        ...elementBox(element),
        ...(element.baseline_y !== undefined ? { baseline_y: element.baseline_y } : {}),
        ...(element.font_name !== undefined ? { font_name: element.font_name } : {}),
        text,
        font_family: style.fontFamily,
        font_size: style.fontSize,
        color: style.color,
        bold: style.bold,
        italic: style.italic,
        underline: style.underline,
        ...(style.nx0 !== undefined && style.ny0 !== undefined ? { nx0: style.nx0, ny0: style.ny0 } : {}),
      };
      await runEdit(core, removing ? 'Eliminando texto…' : 'Actualizando texto…', 'edit_text_block', payload, () =>
        core.showToast(removing ? 'Texto eliminado.' : 'Texto actualizado.'),
      );
    },

    async onReplaceImage(page, element: ImageElement) {
      if (!core.activeTab()) return;
      const files = await pickImageFiles();
      if (files.length === 0) return;
      await runEdit(
        core,
        'Reemplazando imagen…',
        'modify_image',
        { page, mode: 'replace', xref: element.xref, ...elementBox(element), image_path: files[0] },
        () => core.showToast('Imagen reemplazada correctamente.'),
      );
    },

    async onDeleteImage(page, element: ImageElement) {
      await runEdit(
        core,
        'Eliminando imagen…',
        'modify_image',
        { page, mode: 'delete', xref: element.xref, ...elementBox(element) },
        () => core.showToast('Imagen eliminada del PDF.'),
      );
    },

    async onMoveImage(page, element: ImageElement, nx0, ny0, nx1, ny1) {
      await runEdit(
        core,
        'Moviendo imagen…',
        'modify_image',
        { page, mode: 'move', xref: element.xref, ...elementBox(element), nx0, ny0, nx1, ny1 },
        () => core.showToast('Posición/tamaño de imagen actualizado.'),
      );
    },

    async onRotatePage(page) {
      await runEdit(core, 'Rotando página…', 'rotate_pages', { pages: [page], angle: 90 });
    },

    async onDeletePage(page) {
      if (!core.activeTab()) return;
      if (!askConfirm(`¿Eliminar la página ${page}?`)) return;
      await runEdit(core, 'Eliminando página…', 'delete_pages', { pages: [page] });
    },

    async onApplyReorder(order) {
      await runEdit(core, 'Reordenando páginas…', 'reorder_pages', { order: [...order] }, () =>
        core.showToast('Orden de páginas actualizado.'),
      );
    },

    async onRotateSelected(pages, angle) {
      await runEdit(core, 'Rotando páginas…', 'rotate_pages', { pages: [...pages], angle }, () =>
        core.showToast(`Se rotaron ${pages.length} página(s).`),
      );
    },

    async onDeleteSelected(pages) {
      await runEdit(core, 'Eliminando páginas…', 'delete_pages', { pages: [...pages] }, () =>
        core.showToast(`Se eliminaron ${pages.length} página(s).`),
      );
    },
  };
}
