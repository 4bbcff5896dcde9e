// "Flecha": a line dragged from its start to its head, in the tool colour.
import { MoveUpRight } from 'lucide-react';
import { segmentGesture } from './annotationGestures';
import type { PageTool } from './types';

export const arrowTool: PageTool = {
  id: 'arrow',
  label: 'Flecha',
  icon: MoveUpRight,
  hint: 'Modo Flecha: arrastra desde el inicio hasta la punta de la flecha.',
  cursor: 'crosshair',
  color: '#dc2626',
  style: 'colour',
  group: 'comment',
  gesture: segmentGesture('arrow'),
};
