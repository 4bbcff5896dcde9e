// What the signature parts of the interface ask of the workspace: the
// "Firmas" panel (show a signature where it lies, open its details), the bar
// over a signed document, trusting roots, and signing with a certificate.
import { signatureArea } from '../model/signatures';
import type { DocumentTab, PageBoxArea, PDFDocumentProxy, SidePanelTab, WorkspaceState } from '../model/types';
import { callEngine, trustRootCertificate, untrustRootCertificate } from '../protocol/host';
import type { SignatureInfo } from '../protocol/protocol.gen';
import { createCertificateSigning } from './certificateSigning';
import { trustRoot, untrustRoot, type RootTrustHost } from './rootTrust';
import { activeTabOf, currentPageSizes } from './tabs';
import type { WorkspaceCore } from './workspaceStore';

/** Room left above a signature's box when its page is brought into view, in PDF units. */
const ROOM_ABOVE = 24;

const defaultTrustHost: RootTrustHost = { trustRootCertificate, untrustRootCertificate, callEngine };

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
  const flash = state.signatureFlash;
  return tab && flash && flash.tabId === tab.id && flash.revision === tab.revision ? flash : null;
}

export function createSignatureActions(core: WorkspaceCore, trustHost: RootTrustHost = defaultTrustHost) {
  let flashes = 0;
  const patch = (change: Partial<WorkspaceState>) => core.setState((s) => ({ ...s, ...change }));
  return {
    signing: createCertificateSigning(core),
    async showSignature(sig: SignatureInfo): Promise<void> {
      const area = signatureArea(sig);
      const tab = core.activeTab();
      if (!area || !tab) return;
      const top = landingTop(area, await shownPageHeight(tab, core.getState().pdfDoc, area.page));
      if (core.activeTab()?.id !== tab.id) return;
      core.goToPage(area.page, top);
      flashes += 1;
      patch({ signatureFlash: { ...area, seq: flashes, tabId: tab.id, revision: tab.revision } });
    },
    openDetails: (sig: SignatureInfo) => patch({ signatureDetails: sig.field }),
    closeDetails: () => patch({ signatureDetails: null }),
    trustRoot: (sig: SignatureInfo) => trustRoot(core, trustHost, sig),
    untrustRoot: (sig: SignatureInfo) => untrustRoot(core, trustHost, sig),
    selectPanelTab: (sidePanelTab: SidePanelTab) => patch({ sidePanelTab }),
    openPanel: () => patch({ showThumbnails: true, sidePanelTab: 'signatures' }),
    closeBar: () => {
      const tab = core.activeTab();
      if (tab) core.updateTab(tab.id, { signatureBarClosed: true });
    },
  };
}

export type SignatureActions = ReturnType<typeof createSignatureActions>;
