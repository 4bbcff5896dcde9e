// What a page tool's gesture shows while it is under way, before the engine
// draws the result: the box being dragged (or the box a text goes into), a
// straight line (with its head for an arrow) and a freehand stroke. Lines
// are drawn in the page's pixels, so a head keeps its shape whatever the
// page's proportions.
import type { ReactNode } from 'react';
import type { FractionBox } from '../protocol/annotations';
import type { LineLook, PagePoint, PageTool } from '../tools/types';
import { arrowHeadPoints } from './pageTools';
import { BoxPreview } from './ToolLayer';
import type { BoxDrag, StrokeDrag } from './viewState';

/** An arrow's head on screen, in px. */
const HEAD_PX = 12;

interface PagePixels {
  readonly width: number;
  readonly height: number;
}

function Drawing({ size, children }: { size: PagePixels; children: ReactNode }) {
  return (
    <svg
      data-testid="drawing-preview"
      className="pointer-events-none absolute left-0 top-0"
      width={size.width}
      height={size.height}
      viewBox={`0 0 ${size.width} ${size.height}`}
    >
      {children}
    </svg>
  );
}

function Polyline({ points, look }: { points: readonly PagePoint[]; look: LineLook }) {
  return (
    <polyline
      points={points.map((p) => `${p.x},${p.y}`).join(' ')}
      fill="none"
      stroke={look.color}
      strokeWidth={look.width}
      strokeLinecap="round"
      strokeLinejoin="round"
    />
  );
}

/** The preview of the active tool's gesture on one page; nothing when none is under way there. */
export function GesturePreview({
  tool,
  color,
  size,
  boxDrag,
  strokeDrag,
  entryBox,
}: {
  tool: PageTool | undefined;
  /** The tool colour. */
  color: string;
  size: PagePixels;
  boxDrag: BoxDrag | null;
  strokeDrag: StrokeDrag | null;
  /** The box of a text being typed into it. */
  entryBox: (FractionBox & { readonly page: number }) | null;
}) {
  const gesture = tool?.gesture;
  if (gesture?.kind === 'stroke')
    return strokeDrag && <StrokePreview stroke={strokeDrag} look={gesture.look(color)} size={size} />;
  if (gesture?.kind === 'segment')
    return boxDrag && <SegmentPreview drag={boxDrag} look={gesture.look(color)} size={size} />;
  if (gesture?.kind !== 'box' && gesture?.kind !== 'typed-box') return null;
  const box = boxDrag ?? (gesture.kind === 'typed-box' ? entryBox : null);
  return box && <BoxPreview box={box} look={gesture.look(color)} />;
}

export function SegmentPreview({ drag, look, size }: { drag: BoxDrag; look: LineLook; size: PagePixels }) {
  const [x0, y0, x1, y1] = [drag.x0 * size.width, drag.y0 * size.height, drag.x1 * size.width, drag.y1 * size.height];
  const head = look.arrow ? arrowHeadPoints(x0, y0, x1, y1, HEAD_PX) : null;
  return (
    <Drawing size={size}>
      <line x1={x0} y1={y0} x2={x1} y2={y1} stroke={look.color} strokeWidth={look.width} strokeLinecap="round" />
      {head && <Polyline points={[head[0], { x: x1, y: y1 }, head[1]]} look={look} />}
    </Drawing>
  );
}

export function StrokePreview({ stroke, look, size }: { stroke: StrokeDrag; look: LineLook; size: PagePixels }) {
  const points = stroke.points.map((p) => ({ x: p.x * size.width, y: p.y * size.height }));
  return (
    <Drawing size={size}>
      <Polyline points={points} look={look} />
    </Drawing>
  );
}
