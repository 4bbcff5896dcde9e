// "Resaltar": a dragged box becomes a highlight in the tool colour; selected
// text is highlighted line by line.
import { Highlighter } from 'lucide-react';
import { markText } from './annotationGestures';
import { annotationBoxGesture } from './annotationBox';
import type { PageTool } from './types';

export const highlightTool: PageTool = {
  id: 'highlight',
  label: 'Resaltar',
  icon: Highlighter,
  hint: 'Modo Resaltar: arrastra sobre el texto o área que deseas resaltar.',
  cursor: 'crosshair',
  color: '#facc15',
  style: 'colour',
  group: 'markup',
  marksText: markText('highlight'),
  gesture: annotationBoxGesture('highlight', 'Aplicando anotación…', (color) => ({
    background: `${color}66`,
    border: `1px dashed ${color}`,
  })),
};
