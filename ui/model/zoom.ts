// Zoom and fit rules of the ribbon's right-hand controls. The zoom factor is
// applied on top of the document view's fit scale, so it stays a plain number.

import type { FitMode } from './types';

export const ZOOM_MIN = 0.5;
export const ZOOM_MAX = 3;
export const ZOOM_STEP = 0.15;

// Two decimals keep repeated steps on the grid 1, 0.85, 0.7 … instead of
// collecting floating-point drift (0.7 - 0.15 is 0.5499999…).
function roundToHundredths(value: number): number {
  return Math.round(value * 100) / 100;
}

export function zoomOut(zoom: number): number {
  return Math.max(ZOOM_MIN, roundToHundredths(zoom - ZOOM_STEP));
}

export function zoomIn(zoom: number): number {
  return Math.min(ZOOM_MAX, roundToHundredths(zoom + ZOOM_STEP));
}

export function zoomLabel(zoom: number): string {
  return `${Math.round(zoom * 100)}%`;
}

// Switching the fit rule always starts again from the plain fit scale.
export function toggledFit(fitMode: FitMode): { fitMode: FitMode; zoom: number } {
  return { fitMode: fitMode === 'width' ? 'page' : 'width', zoom: 1 };
}

export function fitToggleTooltip(fitMode: FitMode): string {
  return fitMode === 'width' ? 'Ajustar página completa' : 'Ajustar ancho de lectura';
}
