// "Subrayar": the lines of text in a dragged box are underlined in the tool colour.
import { Underline } from 'lucide-react';
import { markText, textMarkGesture } from './annotationGestures';
import type { PageTool } from './types';

export const underlineTool: PageTool = {
  id: 'underline',
  label: 'Subrayar',
  icon: Underline,
  hint: 'Modo Subrayar: arrastra sobre el texto que deseas subrayar.',
  cursor: 'crosshair',
  color: '#2563eb',
  style: 'colour',
  group: 'comment',
  marksText: markText('underline'),
  gesture: textMarkGesture('underline', (color) => ({ background: `${color}22`, border: `1px dashed ${color}` })),
};
