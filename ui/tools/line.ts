// "Línea": a straight line dragged from its start to its end, in the tool colour.
import { Slash } from 'lucide-react';
import { segmentGesture } from './annotationGestures';
import type { PageTool } from './types';

export const lineTool: PageTool = {
  id: 'line',
  label: 'Línea',
  icon: Slash,
  hint: 'Modo Línea: arrastra desde el inicio hasta el final de la línea.',
  cursor: 'crosshair',
  color: '#dc2626',
  style: 'colour',
  group: 'comment',
  gesture: segmentGesture('line'),
};
