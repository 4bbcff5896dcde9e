// SidePanel — the left panel: its tabs "Páginas" (the thumbnails),
// "Marcadores" (the outline), "Comentarios" (the annotations) and, for a
// signed document, "Firmas". The workspace keeps which tab is chosen, so the
// bar over a signed document can open "Firmas"; a tab the document does not
// offer shows "Páginas".
//
// Usage (the workspace shows it while a document is active and the panel is on):
//   <SidePanel tab={state.sidePanelTab} onSelectTab={…} pages={<PagesSidebar … />}
//              comments={<CommentsPanel … />}
//              signatures={signed ? <SignaturesPanel … /> : null}
//              pdfDoc={state.pdfDoc} currentPage={tab.currentPage}
//              onJump={(page, top) => core.goToPage(page, top)} />
import type { ReactNode } from 'react';
import type { PDFDocumentProxy, SidePanelTab } from '../model/types';
import { BookmarksPanel } from './BookmarksPanel';

export type { SidePanelTab };

export interface SidePanelProps {
  tab: SidePanelTab;
  onSelectTab: (tab: SidePanelTab) => void;
  pages: ReactNode;
  /** The "Comentarios" tab's contents; absent: no such tab. */
  comments?: ReactNode;
  /** The "Firmas" tab's contents; null when the document offers no such tab. */
  signatures?: ReactNode;
  pdfDoc: PDFDocumentProxy | null;
  currentPage: number;
  onJump: (page: number, top: number | null) => void;
}

/** The panel's width with each of its tabs. */
export const SIDE_PANEL_WIDTH = { pages: 176, bookmarks: 240, signatures: 260, comments: 280 } as const;

const TABS: ReadonlyArray<readonly [SidePanelTab, string]> = [
  ['pages', 'Páginas'],
  ['bookmarks', 'Marcadores'],
  ['comments', 'Comentarios'],
  ['signatures', 'Firmas'],
];

export function SidePanel({
  tab: chosen,
  onSelectTab,
  pages,
  comments,
  signatures,
  pdfDoc,
  currentPage,
  onJump,
}: SidePanelProps) {
  const contents: Partial<Record<SidePanelTab, ReactNode>> = { comments, signatures };
  const offered = (id: SidePanelTab) => !(id in contents) || !!contents[id];
  const tab = offered(chosen) ? chosen : 'pages';
  // Shown from the tab's first frame, before PDF.js has read the document
  // (its lists fill in then): appearing later, it moved the pages already drawn.
  return (
    <div
      data-testid="side-panel"
      className="flex h-full shrink-0 flex-col border-r border-white/10 bg-[#25272b]"
      style={{ width: SIDE_PANEL_WIDTH[tab] }}
    >
      {/* Pressed buttons rather than ARIA tabs: the ribbon already has a tab named "Páginas". */}
      <div role="group" aria-label="Panel lateral" className="flex shrink-0 gap-0.5 border-b border-white/10 p-1">
        {TABS.filter(([id]) => offered(id)).map(([id, label]) => (
          <button
            key={id}
            type="button"
            aria-pressed={tab === id}
            data-side-tab={id}
            onClick={() => onSelectTab(id)}
            className={`h-6 flex-1 rounded text-[11px] font-medium ${
              tab === id ? 'bg-white/10 text-white' : 'text-gray-400 hover:bg-white/5 hover:text-gray-200'
            }`}
          >
            {label}
          </button>
        ))}
      </div>
      <div className="min-h-0 flex-1">
        {tab === 'pages' ? (
          pages
        ) : (
          <div className="h-full overflow-y-auto px-1">
            {tab === 'bookmarks' ? (
              <BookmarksPanel pdfDoc={pdfDoc} currentPage={currentPage} onJump={onJump} />
            ) : (
              contents[tab]
            )}
          </div>
        )}
      </div>
    </div>
  );
}
