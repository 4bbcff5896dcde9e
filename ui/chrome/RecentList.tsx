// The welcome screen's "Recientes": the last opened files, newest first, each
// with its folder and when it was last opened; a click opens it, × forgets it.
//
// Usage: <RecentList onOpen={(path) => openRecent(core, path)} />
import { FileText, X } from 'lucide-react';
import { useMemo, useSyncExternalStore } from 'react';
import { formatWhen } from '../model/pdfDate';
import {
  loadRecentFiles,
  recentFilesVersion,
  removeRecent,
  RECENT_SHOWN,
  splitPath,
  subscribeRecentFiles,
} from '../model/recentFiles';

export function RecentList({ onOpen }: { onOpen: (path: string) => void }) {
  const version = useSyncExternalStore(subscribeRecentFiles, recentFilesVersion);
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const entries = useMemo(() => loadRecentFiles().slice(0, RECENT_SHOWN), [version]);
  if (entries.length === 0) return null;
  return (
    <section className="mt-8 w-[36rem] max-w-full text-left" aria-label="Recientes">
      <h2 className="mb-2 text-xs font-semibold uppercase tracking-wider text-gray-400">Recientes</h2>
      <ul className="flex flex-col gap-1" data-testid="recent-files">
        {entries.map((entry) => {
          const { name, folder } = splitPath(entry.path);
          return (
            <li key={entry.path} className="group flex items-center rounded-lg hover:bg-white/5">
              <button
                type="button"
                data-recent-path={entry.path}
                title={entry.path}
                onClick={() => onOpen(entry.path)}
                className="flex min-w-0 flex-1 items-center gap-3 px-3 py-2 text-left"
              >
                <FileText size={18} className="shrink-0 text-red-400" aria-hidden="true" />
                <span className="min-w-0 flex-1">
                  <span className="block truncate text-sm text-gray-100">{name}</span>
                  <span className="block truncate text-xs text-gray-500">{folder}</span>
                </span>
                <span className="shrink-0 text-xs text-gray-500">{formatWhen(new Date(entry.openedAt))}</span>
              </button>
              <button
                type="button"
                title="Quitar de la lista"
                aria-label={`Quitar ${name} de la lista`}
                onClick={() => removeRecent(entry.path)}
                className="mr-1 rounded-md p-1.5 text-gray-500 hover:bg-white/10 hover:text-white"
              >
                <X size={14} />
              </button>
            </li>
          );
        })}
      </ul>
    </section>
  );
}
