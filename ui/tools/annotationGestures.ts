// What the tools that add an annotation share: the keys every new annotation
// carries (its author, the tool colour, full opacity) and the gestures of
// the kinds that differ only by name — the text marks, drawn over the lines
// of text in a dragged box, the shapes drawn in one, and the straight lines.
import { authorName } from '../model/annotationAuthor';
import { orderedBox } from '../protocol/annotations';
import type { BoxGesture, PageTool, PreviewLook, SegmentGesture, TextMark, ToolContext } from './types';

/** The width of drawn lines and frames, in points. */
export const LINE_WIDTH = 2;

export const ADDING_ANNOTATION = 'Aplicando anotación…';

/** Who drew it and in what colour, read at the moment of the commit. */
export function drawnBy(ctx: ToolContext) {
  const s = ctx.settings();
  return { author: authorName(s.annotationAuthor), color: s.toolColor, opacity: 1 };
}

export type TextMarkKind = 'underline' | 'strikeout' | 'squiggly' | 'highlight';

/** One annotation of the kind over the lines of one page, whether they were dragged over or selected. */
export function markText(kind: TextMarkKind): NonNullable<PageTool['marksText']> {
  return async (ctx, { page, quads, color }: TextMark) => {
    await ctx.edit(ADDING_ANNOTATION, 'add_annotation', { page, kind, ...drawnBy(ctx), color, quads });
  };
}

/**
 * Underline, strikeout, squiggly: a box dragged over text marks the lines of
 * text inside it; where the page has no text there (a scan), the box itself.
 */
export function textMarkGesture(
  kind: Exclude<TextMarkKind, 'highlight'>,
  look: (toolColor: string) => PreviewLook,
): BoxGesture {
  const mark = markText(kind);
  return {
    kind: 'box',
    look,
    async commit(ctx, { page, ...dragged }) {
      const area = orderedBox(dragged);
      const lines = await ctx.textLines(page, area);
      const quads = lines.length > 0 ? lines : [[area.x0, area.y0, area.x1, area.y1] as const];
      await mark(ctx, { page, quads, color: ctx.settings().toolColor });
    },
  };
}

/** Rectangle, ellipse: drawn in the dragged box, filled when the ribbon's "Relleno" is on. */
export function shapeGesture(kind: 'square' | 'circle'): BoxGesture {
  return {
    kind: 'box',
    look: (color) => ({ background: 'transparent', border: `2px solid ${color}` }),
    async commit(ctx, { page, ...dragged }) {
      const fill = ctx.settings().toolFill;
      await ctx.edit(ADDING_ANNOTATION, 'add_annotation', {
        page,
        kind,
        ...drawnBy(ctx),
        width: LINE_WIDTH,
        ...orderedBox(dragged),
        ...(fill ? { fill } : {}),
      });
    },
  };
}

/** Line, arrow: from where the press was to where the pointer was let go (an arrow's head there). */
export function segmentGesture(kind: 'line' | 'arrow'): SegmentGesture {
  return {
    kind: 'segment',
    look: (color) => ({ color, width: LINE_WIDTH, arrow: kind === 'arrow' }),
    async commit(ctx, { page, x0, y0, x1, y1 }) {
      await ctx.edit(ADDING_ANNOTATION, 'add_annotation', {
        page,
        kind,
        ...drawnBy(ctx),
        width: LINE_WIDTH,
        start: [x0, y0],
        end: [x1, y1],
      });
    },
  };
}
