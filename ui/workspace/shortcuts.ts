// Keyboard shortcuts of the window: one key-down listener on the whole window,
// active while the workspace exists, also while dialogs are open. The keys
// are the commands' shortcuts in the command table; a key runs its command
// as the command's button would, where the command is offered.
//
// Usage (in the workspace):
//   useShortcuts(commandTable, commandContext, () => busyRef.current);
// The last argument reads the workspace's busy flag at the moment of the key
// press; it must be a synchronous value (a ref), not state from the last render.
import { useEffect, useLayoutEffect, useRef } from 'react';
import { isOffered, runCommand } from '../commands/command';
import { matchesShortcut, type ShortcutKey } from '../commands/shortcut';
import type { CommandTable } from '../commands/table';
import type { Command, CommandContext } from '../commands/types';

/** The command of a key press, or null when it is no shortcut. */
export function shortcutOf(event: ShortcutKey, table: CommandTable): Command | null {
  return table.commands.find((command) => command.shortcut && matchesShortcut(command.shortcut, event)) ?? null;
}

export interface KeyDownLike extends ShortcutKey {
  preventDefault(): void;
}

/**
 * Builds the key-down handler. A shortcut suppresses the key's own default
 * (the web view's find bar, its save and open, the undo of text fields)
 * unless its command keeps it (Escape). The busy overlay blocks the pointer
 * but not the keyboard, so an operation's key is ignored while the workspace
 * is busy, and also while an operation this handler started has not ended
 * yet — the busy flag is set only once an operation has passed its dialogs,
 * and a held key repeats faster than that.
 */
export function createShortcutHandler(
  getTable: () => CommandTable,
  getContext: () => CommandContext,
  isBusy: () => boolean,
): (event: KeyDownLike) => void {
  let running = false;

  const runExclusive = (operation: () => Promise<void> | void) => {
    running = true;
    Promise.resolve()
      .then(operation)
      .catch(() => undefined) // operations report their own failures
      .finally(() => {
        running = false;
      });
  };

  return (event) => {
    const command = shortcutOf(event, getTable());
    if (!command) return;
    if (!command.keepsDefault) event.preventDefault();
    const context = getContext();
    if (!isOffered(command, context)) return;
    if (!command.operation) {
      void runCommand(command, context);
      return;
    }
    if (running || isBusy()) return;
    runExclusive(() => runCommand(command, context));
  };
}

/** Installs the window's key-down listener for the life of the caller. */
export function useShortcuts(table: CommandTable, context: CommandContext, isBusy: () => boolean): void {
  const latest = useRef({ table, context, isBusy });
  // Updated on every commit, before the next key press can reach the listener.
  useLayoutEffect(() => {
    latest.current = { table, context, isBusy };
  });

  useEffect(() => {
    const onKeyDown = createShortcutHandler(
      () => latest.current.table,
      () => latest.current.context,
      () => latest.current.isBusy(),
    );
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, []);
}
