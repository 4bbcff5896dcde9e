// The dialogs about digital signatures, over the active document: "Firmar con
// certificado" while it is open, and the details of the signature chosen in
// the "Firmas" panel (closed by itself once that signature is gone).
import { CertificateSignDialog } from '../dialogs/CertificateSignDialog';
import { SignatureDetailsDialog } from '../dialogs/SignatureDetailsDialog';
import type { WorkspaceState } from '../model/types';
import type { SignatureActions } from './signatureActions';
import { shownSignatures } from './signatureList';
import { activeTabOf } from './tabs';

export function SignatureDialogs({ state, actions }: { state: WorkspaceState; actions: SignatureActions }) {
  const tab = activeTabOf(state);
  const dialog = state.certificateDialog;
  const chosen = state.signatureDetails;
  const details = chosen ? shownSignatures(state)?.signatures.find((sig) => sig.field === chosen) : undefined;
  return (
    <>
      {dialog && tab?.id === dialog.tabId && (
        <CertificateSignDialog
          initial={dialog}
          hasSavedSignature={state.savedSignature !== null}
          onPickCertificate={actions.signing.pickCertificate}
          onListTokens={actions.signing.listTokenCertificates}
          onSign={actions.signing.sign}
          onDrawBox={actions.signing.drawBox}
          onClose={actions.signing.close}
        />
      )}
      {details && (
        <SignatureDetailsDialog
          signature={details}
          onTrustRoot={actions.trustRoot}
          onUntrustRoot={actions.untrustRoot}
          onClose={actions.closeDetails}
        />
      )}
    </>
  );
}
