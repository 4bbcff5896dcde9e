// The 24 px status bar at the bottom of the window.
//
// Usage: <StatusBar activeTab={activeTab} />
// `shellMajor` is the major version of the WebKitGTK the host runs on. No host
// command reports it; the host may name it in the user agent's application
// details ("WebKitGTK/2.50.6"), otherwise every WebKitGTK release so far is 2.x.
import { formatSize } from '../model/format';
import type { DocumentTab } from '../model/types';

export const WEBKITGTK_MAJOR = 2;

export function shellMajorFromUserAgent(userAgent: string): number | null {
  const match = /WebKitGTK\/(\d+)/.exec(userAgent);
  return match ? Number(match[1]) : null;
}

function detectedShellMajor(): number {
  const agent = typeof navigator !== 'undefined' ? navigator.userAgent : '';
  return shellMajorFromUserAgent(agent) ?? WEBKITGTK_MAJOR;
}
export const APP_VERSION_LABEL = 'ZAVRO PDF v1.0';

export function statusText(tab: DocumentTab | null, shellMajor: number = WEBKITGTK_MAJOR): string {
  if (!tab) return `Listo · Motor MuPDF + WebKitGTK ${shellMajor}`;
  return `${tab.originalPath ?? 'Documento nuevo sin guardar'} · ${formatSize(tab.sizeBytes)}`;
}

export interface StatusBarProps {
  activeTab: DocumentTab | null;
  shellMajor?: number;
}

export function StatusBar({ activeTab, shellMajor = detectedShellMajor() }: StatusBarProps) {
  const text = statusText(activeTab, shellMajor);
  return (
    <footer className="flex h-6 shrink-0 items-center gap-4 border-t border-white/5 bg-[#181a1d] px-3 text-[11px] text-gray-400">
      <span className="min-w-0 flex-1 truncate" title={text} data-testid="status-text">
        {text}
      </span>
      {activeTab?.dirty && <span className="shrink-0 font-medium text-amber-400">Sin guardar</span>}
      <span className="shrink-0 text-gray-500">{APP_VERSION_LABEL}</span>
    </footer>
  );
}
