import { describe, expect, it } from 'vitest';
import { fitToggleTooltip, toggledFit, zoomIn, zoomLabel, zoomOut } from './zoom';

function repeat(step: (z: number) => number, from: number, times: number): number[] {
  const seen: number[] = [];
  let z = from;
  for (let i = 0; i < times; i++) {
    z = step(z);
    seen.push(z);
  }
  return seen;
}

describe('zoom steps', () => {
  it('zooms out from 1 on the 0.15 grid down to the 0.5 floor and stays there', () => {
    expect(repeat(zoomOut, 1, 6)).toEqual([0.85, 0.7, 0.55, 0.5, 0.5, 0.5]);
  });

  it('zooms in from 1 through 2.95 to the 3 ceiling without floating drift', () => {
    const seen = repeat(zoomIn, 1, 15);
    expect(seen.slice(0, 3)).toEqual([1.15, 1.3, 1.45]);
    expect(seen[12]).toBe(2.95);
    expect(seen.slice(13)).toEqual([3, 3]);
    // every value is exactly on the two-decimal grid
    for (const z of seen) expect(Math.round(z * 100) / 100).toBe(z);
  });

  it.each([
    [1, '100%'],
    [0.5, '50%'],
    [3, '300%'],
    [0.85, '85%'],
    [1.155, '116%'],
  ])('labels zoom %s as %s', (zoom, label) => {
    expect(zoomLabel(zoom)).toBe(label);
  });
});

describe('fit toggle', () => {
  it('switches the mode, resets the zoom and names the mode it switches to', () => {
    expect(toggledFit('width')).toEqual({ fitMode: 'page', zoom: 1 });
    expect(toggledFit('page')).toEqual({ fitMode: 'width', zoom: 1 });
    expect(fitToggleTooltip('width')).toBe('Ajustar página completa');
    expect(fitToggleTooltip('page')).toBe('Ajustar ancho de lectura');
  });
});
