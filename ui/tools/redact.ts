// "Censurar": a dragged box is redacted — what it covers is removed from the
// page for good, so its preview is the black it will leave.
import { EyeOff } from 'lucide-react';
import { annotationBoxGesture } from './annotationBox';
import type { PageTool } from './types';

export const redactTool: PageTool = {
  id: 'redact',
  label: 'Censurar',
  icon: EyeOff,
  title: 'Borra definitivamente el texto cubierto',
  hint: 'Modo Censurar: arrastra sobre el dato confidencial para eliminarlo definitivamente.',
  cursor: 'crosshair',
  group: 'markup',
  gesture: annotationBoxGesture('redact', 'Censurando área…', () => ({
    background: 'rgba(0,0,0,0.85)',
    border: '1px solid #ef4444',
  })),
};
