// "Insertar imagen": a press asks for an image file and places it around the
// point; then content editing takes over, so it can be moved or resized at once.
import { ImagePlus } from 'lucide-react';
import { cornerBefore } from './placement';
import type { PageTool } from './types';

/** The inserted image's size in page fractions. */
const INSERTED_IMAGE_WIDTH = 0.3;
const INSERTED_IMAGE_HEIGHT = 0.22;

export const insertImageTool: PageTool = {
  id: 'insert-image',
  label: 'Insertar imagen',
  icon: ImagePlus,
  hint: 'Modo Insertar imagen: haz clic en la página donde quieres colocar un logo, foto o sello PNG/JPG.',
  cursor: 'copy',
  group: 'content',
  gesture: {
    kind: 'place',
    place: (p) => cornerBefore(p, 0.12, 0.08),
    async commit(ctx, { page, x, y }) {
      if (!ctx.hasDocument()) return;
      const files = await ctx.pickImageFiles();
      if (files.length === 0) return;
      await ctx.edit(
        'Insertando imagen…',
        'insert_image_file',
        { page, x, y, width: INSERTED_IMAGE_WIDTH, height: INSERTED_IMAGE_HEIGHT, image_path: files[0] },
        () => {
          ctx.chooseTool('edit-content');
          ctx.showToast('Imagen insertada. Puedes moverla o cambiar su tamaño haciendo clic sobre ella.');
        },
      );
    },
  },
};
