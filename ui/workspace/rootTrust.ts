// Trusting a signature's root certificate, or no longer trusting one the
// user added: the host keeps the roots in the user's configuration folder;
// the engine reads them when it checks signatures, so the list is read again
// at once to show the new verdict.
import { errorText } from '../protocol/host';
import type { EngineSender } from '../protocol/engine';
import type { SignatureInfo } from '../protocol/protocol.gen';
import { canTrustRoot, canUntrustRoot } from '../model/signatures';
import { refreshSignatures } from './signatureList';
import type { WorkspaceCore } from './workspaceStore';

export interface RootTrustHost {
  trustRootCertificate(pem: string): Promise<string>;
  untrustRootCertificate(fingerprint: string): Promise<void>;
  callEngine: EngineSender;
}

function rootName(sig: SignatureInfo): string {
  return sig.root_name.trim() || 'esta raíz';
}

/** Never rejects: a failure becomes an error toast. */
export async function trustRoot(core: WorkspaceCore, host: RootTrustHost, sig: SignatureInfo): Promise<void> {
  if (!canTrustRoot(sig)) return;
  try {
    await host.trustRootCertificate(sig.root_pem);
    core.showToast(`Ahora confías en «${rootName(sig)}».`);
    await refreshSignatures(core, host.callEngine);
  } catch (error) {
    core.showToast(errorText(error), 'err');
  }
}

/** Never rejects: a failure becomes an error toast. */
export async function untrustRoot(core: WorkspaceCore, host: RootTrustHost, sig: SignatureInfo): Promise<void> {
  if (!canUntrustRoot(sig)) return;
  try {
    await host.untrustRootCertificate(sig.root_fingerprint);
    core.showToast(`Ya no confías en «${rootName(sig)}».`);
    await refreshSignatures(core, host.callEngine);
  } catch (error) {
    core.showToast(errorText(error), 'err');
  }
}
