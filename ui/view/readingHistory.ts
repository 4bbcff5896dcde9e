// The way back after following a link (Alt+←). The document view that shows
// the active document registers how to go back; the keyboard asks for it.
let backHandler: (() => boolean) | null = null;

export function setBackHandler(handler: (() => boolean) | null): void {
  backHandler = handler;
}

/** Returns to where the reader was before the last jump; false when there is none. */
export function goBackInDocument(): boolean {
  return backHandler?.() ?? false;
}
