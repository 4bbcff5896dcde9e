// "Ondulado": the lines of text in a dragged box get a wavy line under them in the tool colour.
import { Waves } from 'lucide-react';
import { markText, textMarkGesture } from './annotationGestures';
import type { PageTool } from './types';

export const squigglyTool: PageTool = {
  id: 'squiggly',
  label: 'Ondulado',
  icon: Waves,
  hint: 'Modo Ondulado: arrastra sobre el texto que deseas marcar con una línea ondulada.',
  cursor: 'crosshair',
  color: '#dc2626',
  style: 'colour',
  group: 'comment',
  marksText: markText('squiggly'),
  gesture: textMarkGesture('squiggly', (color) => ({ background: `${color}22`, border: `1px dashed ${color}` })),
};
