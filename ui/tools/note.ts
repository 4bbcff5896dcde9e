// "Nota": a press opens an entry at the point; Enter leaves there a note with
// the line typed, in the tool colour.
import { StickyNote } from 'lucide-react';
import { drawnBy } from './annotationGestures';
import type { PageTool } from './types';

/** Half the side of the box a note's icon is centred in, in page fractions. */
const NOTE_HALF = 0.015;

const within = (value: number) => Math.min(1, Math.max(0, value));

export const noteTool: PageTool = {
  id: 'note',
  label: 'Nota',
  icon: StickyNote,
  hint: 'Modo Nota: haz clic donde quieras dejar una nota y escribe su texto.',
  cursor: 'copy',
  color: '#f59e0b',
  style: 'colour',
  group: 'comment',
  gesture: {
    kind: 'type',
    async commit(ctx, { page, x, y, text }) {
      const contents = text.trim();
      if (contents === '') return;
      await ctx.edit('Agregando nota…', 'add_annotation', {
        page,
        kind: 'note',
        ...drawnBy(ctx),
        contents,
        x0: within(x - NOTE_HALF),
        y0: within(y - NOTE_HALF),
        x1: within(x + NOTE_HALF),
        y1: within(y + NOTE_HALF),
      });
    },
  },
};
