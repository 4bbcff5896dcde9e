// Showing a box where it lies: the view goes to its page, with a little room
// above the box, and an outline over it fades by itself (the "Firmas" and
// "Comentarios" panels lead to a signature or an annotation this way).
import type { DocumentTab, PageBoxArea, PDFDocumentProxy, WorkspaceState } from '../model/types';
import { activeTabOf, currentPageSizes } from './tabs';
import type { WorkspaceCore } from './workspaceStore';

/** Room left above the box when its page is brought into view, in PDF units. */
const ROOM_ABOVE = 24;

/** The page's height as shown at 100 %: the engine's sizes of this revision, else PDF.js's page. */
async function shownPageHeight(tab: DocumentTab, doc: PDFDocumentProxy | null, page: number): Promise<number | null> {
  const known = currentPageSizes(tab)?.[page - 1]?.height;
  if (known) return known;
  if (!doc) return null;
  try {
    return (await doc.getPage(page)).getViewport({ scale: 1 }).height;
  } catch {
    return null;
  }
}

/** Where to land on the page so the box is in view with a little room above it; null: the page's top. */
export function landingTop(area: PageBoxArea, pageHeight: number | null): number | null {
  return pageHeight ? Math.max(0, area.y0 * pageHeight - ROOM_ABOVE) : null;
}

/** The box to show over the active tab's pages now, if it was asked for the revision shown. */
export function flashOf(state: WorkspaceState) {
  const tab = activeTabOf(state);
  const flash = state.pageFlash;
  return tab && flash && flash.tabId === tab.id && flash.revision === tab.revision ? flash : null;
}

/** Shows boxes of the active tab; each showing fades anew, even of the same box. */
export function createPageFlash(core: WorkspaceCore): (area: PageBoxArea) => Promise<void> {
  let flashes = 0;
  return async (area) => {
    const tab = core.activeTab();
    if (!tab) return;
    const top = landingTop(area, await shownPageHeight(tab, core.getState().pdfDoc, area.page));
    if (core.activeTab()?.id !== tab.id) return;
    core.goToPage(area.page, top);
    flashes += 1;
    const pageFlash = { ...area, seq: flashes, tabId: tab.id, revision: tab.revision };
    core.setState((s) => ({ ...s, pageFlash }));
  };
}
