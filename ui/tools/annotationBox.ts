// The gesture of the three annotation boxes (highlight, frame, redaction):
// a dragged box becomes one `add_box_annotation` of the tool's mode, in the
// tool colour of that moment.
import type { BoxMode } from '../model/types';
import type { BoxGesture, PreviewLook } from './types';

export function annotationBoxGesture(
  mode: BoxMode,
  busyLabel: string,
  look: (toolColor: string) => PreviewLook,
): BoxGesture {
  return {
    kind: 'box',
    look,
    async commit(ctx, { page, x0, y0, x1, y1 }) {
      await ctx.edit(busyLabel, 'add_box_annotation', {
        page,
        mode,
        x0,
        y0,
        x1,
        y1,
        color: ctx.settings().toolColor,
      });
    },
  };
}
