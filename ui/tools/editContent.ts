// "Editar texto / imágenes": the page's own text blocks and images are edited
// where they are. The view's content layer takes the pointer (ContentLayer,
// BlockEditor) and hands its changes to the workspace's content callbacks
// (editCallbacks.ts); the workspace reads the page's elements while it is on.
import { MousePointerClick } from 'lucide-react';
import type { PageTool } from './types';

export const editContentTool: PageTool = {
  id: 'edit-content',
  label: 'Editar texto / imágenes',
  icon: MousePointerClick,
  title: 'Haz clic directo sobre cualquier texto o imagen del PDF para editarlo',
  hint: 'Modo Editar contenido: pasa el mouse sobre cualquier texto (azul) o imagen (verde) del PDF y haz clic para modificar, mover, reemplazar o eliminar.',
  cursor: 'default',
  group: 'content',
  // A mode rather than a one-off tool: its button pressed again returns to reading.
  choose: ({ activeTool }) => ({ activeTool: activeTool === 'edit-content' ? 'pan' : 'edit-content' }),
  gesture: { kind: 'content' },
};
