// "Cuadro de texto": a dragged box, then a line typed into it; Enter writes
// the text in the box, in the tool colour at the ribbon's size.
import { TextCursorInput } from 'lucide-react';
import { drawnBy } from './annotationGestures';
import type { PageTool } from './types';

export const freeTextTool: PageTool = {
  id: 'freetext',
  label: 'Cuadro de texto',
  icon: TextCursorInput,
  hint: 'Modo Cuadro de texto: arrastra para dibujar el cuadro y luego escribe su texto.',
  cursor: 'crosshair',
  color: '#111827',
  style: 'sized-text',
  group: 'comment',
  gesture: {
    kind: 'typed-box',
    look: (color) => ({ background: 'rgba(255,255,255,0.6)', border: `1px dashed ${color}` }),
    async commit(ctx, { page, x0, y0, x1, y1, text }) {
      const contents = text.trim();
      if (contents === '') return;
      await ctx.edit('Agregando cuadro de texto…', 'add_annotation', {
        page,
        kind: 'freetext',
        ...drawnBy(ctx),
        x0,
        y0,
        x1,
        y1,
        font_size: ctx.settings().toolFontSize,
        contents,
      });
    },
  },
};
