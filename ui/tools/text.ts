// "Agregar texto": a press opens a one-line entry at the point, in the
// lettering of the ribbon's style controls; Enter writes the line there.
import { Type } from 'lucide-react';
import type { PageTool } from './types';

export const textTool: PageTool = {
  id: 'text',
  label: 'Agregar texto',
  icon: Type,
  hint: 'Modo Texto nuevo: haz clic en cualquier punto del PDF para escribir.',
  cursor: 'text',
  color: '#111827',
  style: 'lettering',
  group: 'content',
  gesture: {
    kind: 'type',
    async commit(ctx, { page, x, y, text }) {
      const line = text.trim();
      if (line === '') return;
      const s = ctx.settings();
      await ctx.edit('Insertando texto…', 'add_text', {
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
  },
};
