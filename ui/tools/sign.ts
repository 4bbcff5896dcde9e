// "Firmar": a press stamps the saved handwritten signature, with its caption,
// near the point; then the view returns to reading.
import { PenTool } from 'lucide-react';
import { signatureCaption } from '../model/savedSignature';
import { cornerBefore } from './placement';
import type { PageTool } from './types';

/** The stamp's size in page fractions. */
const SIGNATURE_WIDTH = 0.22;
const SIGNATURE_HEIGHT = 0.085;

export const signTool: PageTool = {
  id: 'sign',
  label: 'Firmar',
  icon: PenTool,
  hint: 'Modo Firma: haz clic en la página donde deseas estampar tu firma.',
  cursor: 'copy',
  group: 'signature',
  // Without a saved signature there is nothing to stamp yet: the button opens the editor that makes one.
  choose: ({ hasSavedSignature }) => (hasSavedSignature ? { activeTool: 'sign' } : { signatureEditorOpen: true }),
  gesture: {
    kind: 'place',
    // The press lands near the stamp's middle.
    place: (p, { hasSavedSignature }) => (hasSavedSignature ? cornerBefore(p, 0.11, 0.04) : null),
    async commit(ctx, { page, x, y }) {
      const signature = ctx.settings().savedSignature;
      if (!signature) return;
      await ctx.edit(
        'Estampando firma…',
        'add_image_stamp',
        {
          page,
          x,
          y,
          width: SIGNATURE_WIDTH,
          height: SIGNATURE_HEIGHT,
          image_base64: signature.dataUrl,
          caption: signatureCaption(signature, ctx.now()),
        },
        () => {
          ctx.chooseTool('pan');
          ctx.showToast('Firma estampada correctamente.');
        },
      );
    },
  },
};
