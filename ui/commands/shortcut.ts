// A keyboard shortcut as data: the key with its modifiers, the text tooltips
// show for it, and whether a key press is it.

export interface Shortcut {
  /** With `ctrl` a letter in lower case; otherwise a key name ('Escape', 'F3', 'ArrowLeft'). */
  readonly key: string;
  /**
   * Ctrl, or ⌘ on a Mac keyboard. Shift and Alt make no difference to a Ctrl
   * shortcut: Ctrl+Shift+Z undoes as Ctrl+Z does.
   */
  readonly ctrl?: boolean;
  readonly shift?: boolean;
  readonly alt?: boolean;
  /** The key counts whatever modifiers are held (Escape). */
  readonly anyModifiers?: boolean;
}

/** The parts of a key-down event a shortcut is read from. */
export interface ShortcutKey {
  readonly key: string;
  readonly code?: string;
  readonly ctrlKey: boolean;
  readonly metaKey: boolean;
  readonly shiftKey?: boolean;
  readonly altKey?: boolean;
  readonly isComposing?: boolean;
}

const KEY_TEXT: Readonly<Record<string, string>> = {
  Escape: 'Esc',
  ArrowLeft: '←',
  ArrowRight: '→',
  ArrowUp: '↑',
  ArrowDown: '↓',
};

/** The shortcut as tooltips write it: "Ctrl+P", "Shift+F3", "Alt+←", "Esc". */
export function shortcutText(shortcut: Shortcut): string {
  const modifiers = [shortcut.ctrl && 'Ctrl', shortcut.alt && 'Alt', shortcut.shift && 'Shift'].filter(Boolean);
  const key = KEY_TEXT[shortcut.key] ?? (shortcut.key.length === 1 ? shortcut.key.toUpperCase() : shortcut.key);
  return [...modifiers, key].join('+');
}

// The letter of a key press in lower case. With a keyboard layout whose keys
// give no Latin letters, the physical key ("KeyZ") stands in for it.
function letterOf(event: ShortcutKey): string | null {
  const key = event.key.toLowerCase();
  if (/^[a-z]$/.test(key)) return key;
  const match = /^Key([A-Z])$/.exec(event.code ?? '');
  return match ? match[1].toLowerCase() : null;
}

export function matchesShortcut(shortcut: Shortcut, event: ShortcutKey): boolean {
  if (event.isComposing) return false;
  if (shortcut.ctrl) return (event.ctrlKey || event.metaKey) && letterOf(event) === shortcut.key;
  if (event.key !== shortcut.key) return false;
  if (shortcut.anyModifiers) return true;
  return !event.ctrlKey && !event.metaKey && !!event.altKey === !!shortcut.alt && !!event.shiftKey === !!shortcut.shift;
}
