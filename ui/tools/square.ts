// "Rectángulo": a dragged box becomes a rectangle in the tool colour, filled when "Relleno" is on.
import { RectangleHorizontal } from 'lucide-react';
import { shapeGesture } from './annotationGestures';
import type { PageTool } from './types';

export const squareTool: PageTool = {
  id: 'square',
  label: 'Rectángulo',
  icon: RectangleHorizontal,
  hint: 'Modo Rectángulo: arrastra sobre la página para dibujar un rectángulo.',
  cursor: 'crosshair',
  color: '#dc2626',
  style: 'shape',
  group: 'comment',
  gesture: shapeGesture('square'),
};
