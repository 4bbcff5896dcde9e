// The edit requests of the document view, the pages sidebar and the page
// organizer: each one is a single `runEdit` with its busy label, action and
// payload, and what follows a success (toast, tool change).
import { signatureCaption } from '../model/savedSignature';
import { runEdit } from './editPipeline';
import type { ActionPayload } from '../protocol/engine';
import { askConfirm, pickImageFiles } from '../protocol/host';
import type {
  BlockStyle,
  BoxMode,
  ContentEditCallbacks,
  ImageElement,
  OrganizerCallbacks,
  PageCallbacks,
  PageToolCallbacks,
  TextElement,
} from '../model/types';
import type { WorkspaceCore } from './workspaceStore';

export const SIGNATURE_WIDTH = 0.22;
export const SIGNATURE_HEIGHT = 0.085;
export const INSERTED_IMAGE_WIDTH = 0.3;
export const INSERTED_IMAGE_HEIGHT = 0.22;

function isBlank(text: string): boolean {
  return text.trim() === '';
}

function elementBox(element: TextElement | ImageElement) {
  return { x0: element.x0, y0: element.y0, x1: element.x1, y1: element.y1 };
}

export type EditCallbacks = PageToolCallbacks &
  ContentEditCallbacks &
  PageCallbacks &
  Omit<OrganizerCallbacks, 'onExtractSelected'>;

export function createEditCallbacks(core: WorkspaceCore, now: () => Date = () => new Date()): EditCallbacks {
  const settings = () => core.getState();
  const setTool = (activeTool: 'pan' | 'edit-content' | 'sign') => core.setState((state) => ({ ...state, activeTool }));

  return {
    async onAddText(page, x, y, text) {
      const line = text.trim();
      if (line === '') return;
      const s = settings();
      await runEdit(core, 'Insertando texto…', 'add_text', {
        page,
        x,
        y,
        text: line,
        font_size: s.toolFontSize,
        font_family: s.toolFontFamily,
        bold: s.toolBold,
        italic: s.toolItalic,
        underline: s.toolUnderline,
        color: s.toolColor,
      });
    },

    async onAddBox(page, mode: BoxMode, x0, y0, x1, y1) {
      const label = mode === 'redact' ? 'Censurando área…' : 'Aplicando anotación…';
      await runEdit(core, label, 'add_box_annotation', {
        page,
        mode,
        x0,
        y0,
        x1,
        y1,
        color: settings().toolColor,
      });
    },

    async onAddSignature(page, x, y) {
      const signature = settings().savedSignature;
      if (!signature) return;
      await runEdit(
        core,
        'Estampando firma…',
        'add_image_stamp',
        {
          page,
          x,
          y,
          width: SIGNATURE_WIDTH,
          height: SIGNATURE_HEIGHT,
          image_base64: signature.dataUrl,
          caption: signatureCaption(signature, now()),
        },
        () => {
          setTool('pan');
          core.showToast('Firma estampada correctamente.');
        },
      );
    },

    async onInsertImageAt(page, x, y) {
      if (!core.activeTab()) return;
      const files = await pickImageFiles();
      if (files.length === 0) return;
      await runEdit(
        core,
        'Insertando imagen…',
        'insert_image_file',
        { page, x, y, width: INSERTED_IMAGE_WIDTH, height: INSERTED_IMAGE_HEIGHT, image_path: files[0] },
        () => {
          setTool('edit-content');
          core.showToast('Imagen insertada. Puedes moverla o cambiar su tamaño haciendo clic sobre ella.');
        },
      );
    },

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
