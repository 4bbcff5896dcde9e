// The box of a visible signature made with a certificate. The dialog
// "Firmar con certificado" enters this tool (workspace/certificateSigning.ts),
// so it has no button; the box drawn goes back to that flow, which signs.
import { FileKey } from 'lucide-react';
import type { PageTool } from './types';

export const signatureBoxTool: PageTool = {
  id: 'signature-box',
  label: 'Recuadro de la firma',
  icon: FileKey,
  hint: 'Dibuja en la página el recuadro de la firma.',
  cursor: 'crosshair',
  gesture: {
    kind: 'box',
    // One look of its own: the tool colour belongs to the annotation tools.
    look: () => ({ background: 'rgba(37,99,235,0.08)', border: '2px dashed #2563eb' }),
    // The signature's rectangle wants its corners in order, whichever way the box was dragged.
    commit: (ctx, { page, x0, y0, x1, y1 }) =>
      ctx.signatureBoxDrawn({
        page,
        x0: Math.min(x0, x1),
        y0: Math.min(y0, y1),
        x1: Math.max(x0, x1),
        y1: Math.max(y0, y1),
      }),
  },
};
