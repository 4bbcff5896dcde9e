// "Elipse": a dragged box becomes the ellipse inscribed in it, in the tool colour, filled when "Relleno" is on.
import { Circle } from 'lucide-react';
import { shapeGesture } from './annotationGestures';
import type { PageTool } from './types';

export const circleTool: PageTool = {
  id: 'circle',
  label: 'Elipse',
  icon: Circle,
  hint: 'Modo Elipse: arrastra sobre la página para dibujar una elipse.',
  cursor: 'crosshair',
  color: '#dc2626',
  style: 'shape',
  group: 'comment',
  gesture: shapeGesture('circle'),
};
