// "Lápiz": each press draws one freehand stroke in the tool colour, added when the pointer is let go.
import { Pencil } from 'lucide-react';
import { ADDING_ANNOTATION, drawnBy, LINE_WIDTH } from './annotationGestures';
import type { PageTool } from './types';

export const inkTool: PageTool = {
  id: 'ink',
  label: 'Lápiz',
  icon: Pencil,
  hint: 'Modo Lápiz: mantén presionado el botón del mouse y dibuja a mano alzada.',
  cursor: 'crosshair',
  color: '#2563eb',
  style: 'colour',
  group: 'comment',
  gesture: {
    kind: 'stroke',
    look: (color) => ({ color, width: LINE_WIDTH }),
    async commit(ctx, { page, points }) {
      await ctx.edit(ADDING_ANNOTATION, 'add_annotation', {
        page,
        kind: 'ink',
        ...drawnBy(ctx),
        width: LINE_WIDTH,
        strokes: [points.map((p) => [p.x, p.y])],
      });
    },
  },
};
