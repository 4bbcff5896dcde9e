// Fitting the ribbon's button row into the window's width without sideways
// scrolling: first every button with its label; where that does not fit, icons
// only with the label as tooltip; where even that does not fit, the buttons at
// the end go under "Más", a menu that presses the hidden button itself.
//
// Usage (inside the ribbon): const { rootRef, rowRef, hidden } = useRibbonFit();
//   <div ref={rootRef}>…<div ref={rowRef}>…buttons, labels in <span data-ribbon-label>…</div></div>
//   <MoreMenu hidden={hidden} />
// The row is measured in the DOM whenever its buttons or its width change; an
// element marked data-ribbon-keep (the text-style group) is never moved to the
// menu.
import { MoreHorizontal } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';

export interface HiddenButton {
  readonly label: string;
  readonly element: HTMLElement;
}

function labelOf(el: HTMLElement): string {
  const label = el.querySelector('[data-ribbon-label]')?.textContent;
  return label || el.getAttribute('aria-label') || el.getAttribute('title') || el.textContent || '';
}

/**
 * Sets the ribbon's density (on `root`, so the tab selector and the page
 * controls tighten too) and hides the row's last buttons while they still do
 * not fit; answers the hidden ones in order.
 */
export function fitRow(root: HTMLElement, row: HTMLElement): HTMLElement[] {
  const items = Array.from(row.children) as HTMLElement[];
  for (const item of items) item.style.display = '';
  root.dataset.ribbonCompact = 'false';
  if (row.scrollWidth <= row.clientWidth) return [];
  root.dataset.ribbonCompact = 'true';
  const moved: HTMLElement[] = [];
  for (let i = items.length - 1; i >= 0 && row.scrollWidth > row.clientWidth; i -= 1) {
    if (items[i].dataset.ribbonKeep !== undefined) continue;
    items[i].style.display = 'none';
    moved.unshift(items[i]);
  }
  return moved;
}

function sameHidden(a: readonly HiddenButton[], b: readonly HiddenButton[]): boolean {
  return a.length === b.length && a.every((x, i) => x.element === b[i].element && x.label === b[i].label);
}

export function useRibbonFit() {
  const rootRef = useRef<HTMLDivElement>(null);
  const rowRef = useRef<HTMLDivElement>(null);
  const [hidden, setHidden] = useState<readonly HiddenButton[]>([]);

  // Fitted again when the row changes width (window, page controls, "Más" itself) and when its
  // buttons change (another tab, tool or document).
  useEffect(() => {
    const row = rowRef.current;
    const root = rootRef.current;
    if (!row || !root) return;
    const refit = () => {
      const next = fitRow(root, row)
        .filter((el) => el.matches('button'))
        .map((element) => ({ element, label: labelOf(element) }));
      setHidden((prev) => (sameHidden(prev, next) ? prev : next));
    };
    let width = -1;
    const resized =
      typeof ResizeObserver === 'undefined'
        ? null
        : new ResizeObserver(() => {
            if (row.clientWidth === width) return;
            width = row.clientWidth;
            refit();
          });
    resized?.observe(row);
    // Hiding a button changes only its style, which this observer does not watch.
    const changed = typeof MutationObserver === 'undefined' ? null : new MutationObserver(refit);
    changed?.observe(row, { childList: true, subtree: true, characterData: true });
    return () => {
      resized?.disconnect();
      changed?.disconnect();
    };
  }, []);

  return { rootRef, rowRef, hidden };
}

/** "Más": the buttons that did not fit, pressed from a menu. */
export function MoreMenu({ hidden }: { hidden: readonly HiddenButton[] }) {
  const [open, setOpen] = useState(false);
  const wrapRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const close = (event: Event) => {
      if (event instanceof KeyboardEvent && event.key !== 'Escape') return;
      if (event instanceof MouseEvent && wrapRef.current?.contains(event.target as Node)) return;
      setOpen(false);
    };
    window.addEventListener('mousedown', close);
    window.addEventListener('keydown', close);
    return () => {
      window.removeEventListener('mousedown', close);
      window.removeEventListener('keydown', close);
    };
  }, [open]);
  if (hidden.length === 0) return null;
  return (
    <div ref={wrapRef} className="relative shrink-0">
      <button
        type="button"
        title="Más"
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen((v) => !v)}
        className="flex h-8 items-center gap-1 rounded-md px-2 text-xs text-gray-200 hover:bg-white/10"
      >
        <MoreHorizontal size={16} aria-hidden="true" />
        <span>Más</span>
      </button>
      {open && (
        <div
          role="menu"
          className="absolute right-0 top-9 z-30 flex min-w-48 flex-col rounded-lg border border-white/10 bg-[#2b2d31] py-1 shadow-xl"
        >
          {hidden.map(({ label, element }) => (
            <button
              key={label}
              type="button"
              role="menuitem"
              onClick={() => {
                setOpen(false);
                element.click();
              }}
              className="px-3 py-1.5 text-left text-xs text-gray-200 hover:bg-white/10"
            >
              {label}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
