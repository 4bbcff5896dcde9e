// What the signature parts of the interface ask of the workspace: the
// "Firmas" panel (show a signature where it lies, open its details), the bar
// over a signed document, trusting roots, and signing with a certificate.
import { signatureArea } from '../model/signatures';
import type { SidePanelTab, WorkspaceState } from '../model/types';
import { callEngine, trustRootCertificate, untrustRootCertificate } from '../protocol/host';
import type { SignatureInfo } from '../protocol/protocol.gen';
import { createCertificateSigning } from './certificateSigning';
import { trustRoot, untrustRoot, type RootTrustHost } from './rootTrust';
import { createPageFlash } from './pageFlash';
import type { WorkspaceCore } from './workspaceStore';

const defaultTrustHost: RootTrustHost = { trustRootCertificate, untrustRootCertificate, callEngine };

export function createSignatureActions(core: WorkspaceCore, trustHost: RootTrustHost = defaultTrustHost) {
  const showBox = createPageFlash(core);
  const patch = (change: Partial<WorkspaceState>) => core.setState((s) => ({ ...s, ...change }));
  return {
    signing: createCertificateSigning(core),
    async showSignature(sig: SignatureInfo): Promise<void> {
      const area = signatureArea(sig);
      if (area) await showBox(area);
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
