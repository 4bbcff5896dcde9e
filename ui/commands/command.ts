// What every command does with its record: whether it is offered, what
// running or clicking it does, and its tooltip with the shortcut.
import type { LucideIcon } from 'lucide-react';
import { shortcutText } from './shortcut';
import type { Command, CommandContext, CommandState, Flow } from './types';

function flowOf(command: Command, c: CommandContext): Flow | undefined {
  return command.run ? undefined : (c.flows as Readonly<Record<string, Flow | undefined>>)[command.id];
}

/** Offered (shown on its button, answered on its key): its document, its condition and its flow are there. */
export function isOffered(command: Command, c: CommandContext): boolean {
  if (command.needsDocument && !c.state.hasDocument) return false;
  if (command.shown && !command.shown(c.state)) return false;
  return command.run !== undefined || flowOf(command, c) !== undefined;
}

/** What its key does. */
export function runCommand(command: Command, c: CommandContext): void | Promise<void> {
  if (command.run) return command.run(c);
  return flowOf(command, c)?.();
}

/** What its button does. */
export function clickCommand(command: Command, c: CommandContext): void | Promise<void> {
  return command.click ? command.click(c) : runCommand(command, c);
}

/** A text followed by the command's shortcut, if it has one: "Imprimir (Ctrl+P)". */
export function withShortcut(text: string, command: Command): string {
  return command.shortcut ? `${text} (${shortcutText(command.shortcut)})` : text;
}

/** The tooltip: its title (else the label shown), then the shortcut. */
export function tooltipOf(command: Command, label: string | undefined = command.label): string {
  return withShortcut(command.title ?? label ?? '', command);
}

export function iconOf(command: Command, state: CommandState): LucideIcon | undefined {
  return command.icon ?? command.stateIcon?.(state);
}
