// "Recuadro": a dragged box becomes a frame in the tool colour.
import { Square } from 'lucide-react';
import { annotationBoxGesture } from './annotationBox';
import type { PageTool } from './types';

export const rectTool: PageTool = {
  id: 'rect',
  label: 'Recuadro',
  icon: Square,
  hint: 'Modo Recuadro: arrastra sobre la página para dibujar un borde.',
  cursor: 'crosshair',
  color: '#dc2626',
  style: 'colour',
  group: 'markup',
  gesture: annotationBoxGesture('rect', 'Aplicando anotación…', (color) => ({
    background: 'transparent',
    border: `2px solid ${color}`,
  })),
};
