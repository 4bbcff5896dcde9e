// The welcome screen shown in the main area while no document is open.
//
// Usage: <Welcome commands={commandContext} onOpenRecent={(path) => openRecent(core, path)} />
// Its cards run commands of the command table; a card whose command is not
// offered (its flow not given) is left out.
import { Combine, FileText, FolderOpen, ImagePlus, type LucideIcon } from 'lucide-react';
import { isOffered, runCommand, withShortcut } from '../commands/command';
import { windowCommand } from '../commands/table';
import type { CommandContext, CommandId } from '../commands/types';
import { RecentList } from './RecentList';

export interface WelcomeProps {
  commands: CommandContext;
  /** Opens a file of the "Recientes" list; without it the list is not shown. */
  onOpenRecent?: (path: string) => void;
}

interface Card {
  icon: LucideIcon;
  title: string;
  line: string;
  command: CommandId;
}

const CARDS: readonly Card[] = [
  {
    icon: FolderOpen,
    title: 'Abrir PDF',
    line: withShortcut('Abre uno o varios PDFs en pestañas', windowCommand('open')),
    command: 'open',
  },
  { icon: Combine, title: 'Unir PDFs', line: 'Combina varios archivos en un solo documento', command: 'merge' },
  {
    icon: ImagePlus,
    title: 'Imágenes a PDF',
    line: 'Convierte fotos o escaneos JPG/PNG a PDF',
    command: 'images-to-pdf',
  },
];

export function Welcome({ commands, onOpenRecent }: WelcomeProps) {
  const offered = CARDS.map((card) => ({ ...card, command: windowCommand(card.command) })).filter((card) =>
    isOffered(card.command, commands),
  );
  return (
    <div className="flex h-full w-full items-center justify-center overflow-auto p-8">
      <div className="flex max-w-3xl flex-col items-center text-center">
        <div className="mb-5 flex h-20 w-20 items-center justify-center rounded-2xl bg-red-500/15 ring-1 ring-red-500/30">
          <FileText size={44} className="text-red-500" aria-hidden="true" />
        </div>
        <h1 className="text-3xl font-bold text-white">ZAVRO PDF</h1>
        <p className="mt-3 max-w-xl text-sm text-gray-400">
          Lector y editor profesional de PDF para escritorio. Abre, organiza, firma, comprime y protege tus documentos
          100% offline.
        </p>
        <div className="mt-8 flex flex-row gap-4">
          {offered.map(({ icon: Icon, title, line, command }) => (
            <button
              key={title}
              type="button"
              onClick={() => void runCommand(command, commands)}
              className="flex w-52 flex-col items-start gap-2 rounded-xl border border-white/10 bg-[#2b2d31] p-4 text-left transition hover:border-blue-500/60 hover:bg-[#31343a]"
            >
              <Icon size={22} className="text-blue-400" aria-hidden="true" />
              <span className="text-sm font-semibold text-white">{title}</span>
              <span className="text-xs text-gray-400">{line}</span>
            </button>
          ))}
        </div>
        {onOpenRecent && <RecentList onOpen={onOpenRecent} />}
        <p className="mt-8 text-xs text-gray-500">
          También puedes arrastrar cualquier archivo <b className="text-gray-300">.pdf</b> directamente a esta ventana.
        </p>
      </div>
    </div>
  );
}
