// A command's button on the ribbon: its icon and label (or the label the
// ribbon gives it there), its tooltip with the shortcut, pressed while its
// state says so; a click does what the command's button does.
import type { LucideIcon, LucideProps } from 'lucide-react';
import { clickCommand, iconOf, tooltipOf } from '../commands/command';
import type { Command, CommandContext } from '../commands/types';

export function CommandButton({
  command,
  label,
  context,
}: {
  command: Command;
  label?: string;
  context: CommandContext;
}) {
  const icon = iconOf(command, context.state);
  const title = tooltipOf(command, label);
  const onClick = () => void clickCommand(command, context);
  if (command.quiet) return <QuietButton icon={icon} label={label} title={title} onClick={onClick} />;
  return (
    <RibbonButton
      icon={icon}
      label={label}
      title={title}
      pressed={command.pressed?.(context.state)}
      danger={command.danger}
      onClick={onClick}
    />
  );
}

/** A command's icon (see iconOf), drawn when it has one. */
export function CommandIcon({ icon: Icon, ...props }: LucideProps & { icon: LucideIcon | undefined }) {
  return Icon ? <Icon {...props} /> : null;
}

interface ButtonLook {
  icon?: LucideIcon;
  label?: string;
  title: string;
  onClick: () => void;
}

function RibbonButton({
  icon,
  label,
  title,
  pressed,
  danger,
  onClick,
}: ButtonLook & { pressed?: boolean; danger?: boolean }) {
  const tone = pressed
    ? 'bg-blue-600/25 text-blue-100 ring-1 ring-blue-500/60'
    : danger
      ? 'text-red-400 hover:bg-red-500/15 hover:text-red-300'
      : 'text-gray-200 hover:bg-white/10';
  return (
    <button
      type="button"
      title={title}
      aria-label={label ? undefined : title}
      aria-pressed={pressed === undefined ? undefined : pressed}
      onClick={onClick}
      data-ribbon-button
      className={`flex h-8 shrink-0 items-center gap-1.5 rounded-md px-2 text-xs whitespace-nowrap ${tone}`}
    >
      <CommandIcon icon={icon} size={16} aria-hidden="true" />
      {label && <span data-ribbon-label>{label}</span>}
    </button>
  );
}

/** Small and grey, its icon only where the ribbon is compact. */
function QuietButton({ icon, label, title, onClick }: ButtonLook) {
  return (
    <button
      type="button"
      title={title}
      className="flex h-8 shrink-0 items-center rounded-md px-1.5 text-[11px] text-gray-400 hover:bg-white/10 hover:text-gray-200"
      onClick={onClick}
    >
      <CommandIcon icon={icon} size={14} aria-hidden="true" data-ribbon-icon-only />
      <span data-ribbon-label>{label}</span>
    </button>
  );
}
