// Signing the active document with a certificate, from a PKCS #12 file or
// from a USB token or smart card: an undoable edit like any other, through
// the edit step. An invisible
// signature is made as the dialog is confirmed; a visible one once its box is
// drawn on a page (the tool "signature-box", entered when the dialog closes).
//
// The certificate's password (a token's PIN) is never written to the
// workspace state: it goes from the dialog's own field to this flow's
// request, is held here only while the box is being drawn, and is let go
// once the request is sent or the drawing is left. A wrong password opens the
// dialog again, with everything but the password, and with the box already
// drawn.
import { runFree, type ActionPayload, type ActionResult, type EngineSender } from '../protocol/engine';
import { callEngine, errorCode, errorText, pickCertificateFile } from '../protocol/host';
import type { CertificateDialogState, CertificateSource, PageBoxArea } from '../model/types';
import { runEdit } from './editPipeline';
import type { WorkspaceCore } from './workspaceStore';

export const SIGNED_MESSAGE = 'Documento firmado correctamente.';
export const WRONG_CERTIFICATE_PASSWORD = 'La contraseña del certificado no es correcta.';
export const WRONG_TOKEN_PIN = 'El PIN del token no es correcto.';
export const SIGNING_BUSY = 'Firmando documento…';

/** What the dialog hands over: the password only here, never kept in state. */
export interface CertificateSignRequest {
  readonly certificate: CertificateSource;
  /** The file's password, or the token's PIN. */
  readonly password: string;
  readonly reason: string;
  readonly location: string;
}

export type SignOutcome = 'signed' | 'wrong-password' | 'failed';

/** The message of a wrong password: a token's is its PIN. */
export function wrongPasswordText(certificate: CertificateSource | null): string {
  return certificate?.kind === 'token' ? WRONG_TOKEN_PIN : WRONG_CERTIFICATE_PASSWORD;
}

export type TokenListing = ActionResult<'token_certificates'>;

/** The certificates of the connected tokens and cards; a failure is told as the reason none are listed. */
export async function listTokenCertificates(send: EngineSender = callEngine): Promise<TokenListing> {
  try {
    const result = await runFree(send, 'token_certificates', {});
    return {
      certificates: Array.isArray(result.certificates) ? result.certificates : [],
      problem: typeof result.problem === 'string' ? result.problem : '',
    };
  } catch (error) {
    return { certificates: [], problem: errorText(error) };
  }
}

/**
 * The request to the engine. Without a box the signature is invisible: no
 * page at all. A visible one carries the saved handwritten signature, when
 * there is one, to be drawn in its box.
 */
export function signPayload(
  request: CertificateSignRequest,
  area: PageBoxArea | null,
  appearanceImage: string | null,
): ActionPayload<'sign_pdf'> {
  const { certificate } = request;
  const payload: ActionPayload<'sign_pdf'> = {
    ...(certificate.kind === 'file' ? { certificate_path: certificate.path } : { token_certificate: certificate.id }),
    certificate_password: request.password,
    reason: request.reason.trim(),
    location: request.location.trim(),
  };
  if (!area) return payload;
  const { page, x0, y0, x1, y1 } = area;
  return { ...payload, page, x0, y0, x1, y1, ...(appearanceImage ? { appearance_image: appearanceImage } : {}) };
}

/** The dialog as it opens the first time on a tab. */
export function freshDialog(tabId: string): CertificateDialogState {
  return { tabId, certificate: null, reason: '', location: '', visible: true, box: null, error: '' };
}

export interface CertificateSigning {
  /** Opens the dialog for the active document. */
  open(): void;
  close(): void;
  /** The native file dialog; null when cancelled (a failure is reported). */
  pickCertificate(): Promise<string | null>;
  /** The certificates of the connected tokens and smart cards. */
  listTokenCertificates(): Promise<TokenListing>;
  /** Signs at once: invisible without a box, visible in a box kept from before. */
  sign(request: CertificateSignRequest, area: PageBoxArea | null): Promise<SignOutcome>;
  /** Closes the dialog and lets the user draw the signature's box. */
  drawBox(request: CertificateSignRequest): void;
  /** The box was drawn: signs in it, if the drawing is still the one started. */
  boxDrawn(area: PageBoxArea): Promise<void>;
}

interface PendingSignature {
  readonly request: CertificateSignRequest;
  readonly tabId: string;
  readonly stopWatching: () => void;
}

export function createCertificateSigning(
  core: WorkspaceCore,
  pick: () => Promise<string | null> = pickCertificateFile,
  send: EngineSender = callEngine,
): CertificateSigning {
  let pending: PendingSignature | null = null;
  const drop = () => {
    pending?.stopWatching();
    pending = null;
  };

  const sign = async (request: CertificateSignRequest, area: PageBoxArea | null): Promise<SignOutcome> => {
    if (!core.activeTab()) return 'failed';
    let outcome: SignOutcome = 'failed';
    const appearance = area ? (core.getState().savedSignature?.dataUrl ?? null) : null;
    await runEdit(
      core,
      SIGNING_BUSY,
      'sign_pdf',
      signPayload(request, area, appearance),
      () => {
        outcome = 'signed';
        core.showToast(SIGNED_MESSAGE);
      },
      {
        // In the revision's own update, so its signatures are read at once.
        tabChange: () => ({ signed: true }),
        onFailure: (error) => {
          if (errorCode(error) !== 'wrong_password') return false;
          outcome = 'wrong-password';
          return true;
        },
      },
    );
    return outcome;
  };

  return {
    open() {
      const tab = core.activeTab();
      if (!tab) return;
      drop();
      core.setState((s) => ({
        ...s,
        activeTool: s.activeTool === 'signature-box' ? 'pan' : s.activeTool,
        certificateDialog: freshDialog(tab.id),
      }));
    },
    close() {
      core.setState((s) => ({ ...s, certificateDialog: null }));
    },
    async pickCertificate() {
      try {
        return await pick();
      } catch (error) {
        core.showToast(errorText(error), 'err');
        return null;
      }
    },
    listTokenCertificates: () => listTokenCertificates(send),
    sign,
    drawBox(request) {
      const tab = core.activeTab();
      if (!tab) return;
      drop();
      core.setState((s) => ({ ...s, certificateDialog: null, activeTool: 'signature-box' }));
      // Leaving the tool (Esc, another tool) or the tab ends the drawing and forgets the request.
      const stopWatching = core.subscribe(() => {
        const s = core.getState();
        if (s.activeTool === 'signature-box' && s.activeTabId === tab.id) return;
        drop();
        if (s.activeTool === 'signature-box') core.setState((now) => ({ ...now, activeTool: 'pan' }));
      });
      pending = { request, tabId: tab.id, stopWatching };
    },
    async boxDrawn(area) {
      const started = pending;
      if (!started) return;
      drop();
      core.setState((s) => ({ ...s, activeTool: 'pan' }));
      const { request, tabId } = started;
      if (core.activeTab()?.id !== tabId) return;
      if ((await sign(request, area)) !== 'wrong-password') return;
      core.setState((s) => ({
        ...s,
        certificateDialog: {
          tabId,
          certificate: request.certificate,
          reason: request.reason,
          location: request.location,
          visible: true,
          box: area,
          error: wrongPasswordText(request.certificate),
        },
      }));
    },
  };
}
