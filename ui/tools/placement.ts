// Where something placed by a press goes: its top-left corner set back from
// the press by part of its size, so the press lands inside it, and never off
// the page's top or left edge.
import type { PagePoint } from './types';

export function cornerBefore(p: PagePoint, dx: number, dy: number): PagePoint {
  return { x: Math.max(0, p.x - dx), y: Math.max(0, p.y - dy) };
}
