// "Tachar": the lines of text in a dragged box are struck through in the tool colour.
import { Strikethrough } from 'lucide-react';
import { markText, textMarkGesture } from './annotationGestures';
import type { PageTool } from './types';

export const strikeoutTool: PageTool = {
  id: 'strikeout',
  label: 'Tachar',
  icon: Strikethrough,
  hint: 'Modo Tachar: arrastra sobre el texto que deseas tachar.',
  cursor: 'crosshair',
  color: '#dc2626',
  style: 'colour',
  group: 'comment',
  marksText: markText('strikeout'),
  gesture: textMarkGesture('strikeout', (color) => ({ background: `${color}22`, border: `1px dashed ${color}` })),
};
