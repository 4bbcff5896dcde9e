// Tells the layout when the pane has another size than the one it was laid
// out for (the window resized or maximised, the side panel shown or hidden).
// The observer's first report, of the size the layout already used, changes
// nothing, so opening a document lays it out once.
import { useCallback, useEffect, useRef, useState, type RefObject } from 'react';

function sizeKey(pane: HTMLElement): string {
  return `${pane.clientWidth}x${pane.clientHeight}`;
}

export function usePaneResize(paneRef: RefObject<HTMLElement | null>): {
  /** Grows whenever the pane's size differs from the one last measured. */
  resized: number;
  /** The layout notes the pane size it is computed for. */
  measured: (pane: HTMLElement | null) => void;
} {
  const [resized, setResized] = useState(0);
  const used = useRef<string | null>(null);
  const measured = useCallback((pane: HTMLElement | null) => {
    used.current = pane ? sizeKey(pane) : null;
  }, []);
  useEffect(() => {
    const pane = paneRef.current;
    if (!pane || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(() => {
      if (used.current !== null && sizeKey(pane) !== used.current) setResized((n) => n + 1);
    });
    observer.observe(pane);
    return () => observer.disconnect();
  }, [paneRef]);
  return { resized, measured };
}
