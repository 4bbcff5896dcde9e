// Pure rules of the page tools: pointer to page fractions, the box threshold,
// the stamp offsets and the look of the box preview and the text entry.
import type { BoxMode, ToolId } from '../model/types';

/** A point on the displayed page: 0 at the left/top edge, 1 at the right/bottom. */
export interface PagePoint {
  readonly x: number;
  readonly y: number;
}

export interface ScreenRect {
  readonly left: number;
  readonly top: number;
  readonly width: number;
  readonly height: number;
}

function clamp01(value: number): number {
  if (!(value > 0)) return 0; // also catches NaN from a zero-sized rect
  return value > 1 ? 1 : value;
}

/** Turns a pointer position into page fractions of the layer's rectangle, clamped to 0…1. */
export function pointerToFraction(clientX: number, clientY: number, rect: ScreenRect): PagePoint {
  return { x: clamp01((clientX - rect.left) / rect.width), y: clamp01((clientY - rect.top) / rect.height) };
}

/** Below this fraction of the page in either direction a box adds nothing. */
export const MIN_BOX_FRACTION = 0.008;

export function isBoxLargeEnough(x0: number, y0: number, x1: number, y1: number): boolean {
  return !(Math.abs(x1 - x0) < MIN_BOX_FRACTION || Math.abs(y1 - y0) < MIN_BOX_FRACTION);
}

export function isBoxTool(tool: string): tool is BoxMode {
  return tool === 'highlight' || tool === 'rect' || tool === 'redact';
}

/** Tools whose drag draws a box: the annotation boxes and a certificate signature's box. */
export function drawsBox(tool: string): tool is BoxMode | 'signature-box' {
  return isBoxTool(tool) || tool === 'signature-box';
}

/** Tools that lay the transparent tool layer over each page. */
export function hasToolLayer(tool: ToolId | string): boolean {
  return tool !== 'pan' && tool !== 'edit-content';
}

export function toolCursor(tool: ToolId | string): string {
  if (tool === 'text') return 'text';
  if (tool === 'insert-image' || tool === 'sign') return 'copy';
  if (drawsBox(tool)) return 'crosshair';
  return 'default';
}

/** Top-left corner of a signature stamp so the press lands near its middle. */
export function signatureOrigin(p: PagePoint): PagePoint {
  return { x: Math.max(0, p.x - 0.11), y: Math.max(0, p.y - 0.04) };
}

/** Top-left corner of an inserted image around the pressed point. */
export function insertImageOrigin(p: PagePoint): PagePoint {
  return { x: Math.max(0, p.x - 0.12), y: Math.max(0, p.y - 0.08) };
}

/** The box preview in percent of the page, whichever way it was dragged. */
export function boxPreviewPercent(x0: number, y0: number, x1: number, y1: number) {
  return {
    left: Math.min(x0, x1) * 100,
    top: Math.min(y0, y1) * 100,
    width: Math.abs(x1 - x0) * 100,
    height: Math.abs(y1 - y0) * 100,
  };
}

export interface PreviewLook {
  readonly background: string;
  readonly border: string;
}

export function boxPreviewLook(tool: BoxMode | 'signature-box', toolColor: string): PreviewLook {
  // The signature's box keeps one look: the tool colour belongs to the annotation tools.
  if (tool === 'signature-box') return { background: 'rgba(37,99,235,0.08)', border: '2px dashed #2563eb' };
  if (tool === 'redact') return { background: 'rgba(0,0,0,0.85)', border: '1px solid #ef4444' };
  if (tool === 'highlight') return { background: `${toolColor}66`, border: `1px dashed ${toolColor}` };
  return { background: 'transparent', border: `2px solid ${toolColor}` };
}

/** Maximum width of the text entry's holder, percent of the page width. */
export function textEntryMaxWidthPercent(x: number): number {
  return Math.max(18, 98 - 100 * x);
}

/** Visible width of the text field in characters (UTF-16 code units typed + 2, at least 12). */
export function textEntryChars(value: string): number {
  return Math.max(12, value.length + 2);
}

/** Lettering size of a preview on screen: points × display scale, at least `minimum` px. */
export function previewFontPx(points: number, displayScale: number, minimum: number): number {
  return Math.max(minimum, points * displayScale);
}
