// "Navegar": reading. The pages' text can be selected and copied and their
// links followed, so nothing is laid over them.
import { Hand } from 'lucide-react';
import type { PageTool } from './types';

export const panTool: PageTool = {
  id: 'pan',
  label: 'Navegar',
  icon: Hand,
  hint: null,
  cursor: 'default',
  group: 'content',
  gesture: { kind: 'read' },
};
