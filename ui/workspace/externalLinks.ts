// A link that leaves the document: the reader is asked first, in the native
// question dialog, with the address shown; only "Abrir" hands it to the
// desktop. A link that leads nowhere is reported instead.
import type { LinkTarget } from '../model/linkTarget';
import { askQuestion, openExternalLink } from '../protocol/host';

export const OPEN_LINK_QUESTION = '¿Abrir este enlace en el navegador?';
export const OPEN_LINK_BUTTONS = ['Cancelar', 'Abrir'] as const;
export const OPEN_LINK_TITLE = 'Abrir enlace';
/** Longer addresses are shown cut: the dialog must stay readable. */
const SHOWN_ADDRESS_LENGTH = 300;

export interface ExternalLinkHost {
  ask(message: string, buttons: readonly string[]): Promise<number | null>;
  open(url: string): Promise<void>;
  showToast(text: string, kind: 'ok' | 'err'): void;
}

export const defaultExternalLinkHost = (showToast: ExternalLinkHost['showToast']): ExternalLinkHost => ({
  ask: (message, buttons) => askQuestion(message, buttons, OPEN_LINK_TITLE),
  open: openExternalLink,
  showToast,
});

function shownAddress(url: string): string {
  return url.length > SHOWN_ADDRESS_LENGTH ? `${url.slice(0, SHOWN_ADDRESS_LENGTH)}…` : url;
}

let asking = false;

export async function followOutsideLink(
  target: Exclude<LinkTarget, { kind: 'page' }>,
  host: ExternalLinkHost,
): Promise<void> {
  if (target.kind === 'broken') {
    host.showToast(target.message, 'err');
    return;
  }
  // A second click while the question is shown asks nothing more.
  if (asking) return;
  asking = true;
  try {
    const answer = await host.ask(`${OPEN_LINK_QUESTION}\n\n${shownAddress(target.url)}`, OPEN_LINK_BUTTONS);
    if (answer !== 1) return;
    await host.open(target.url);
  } catch (error) {
    host.showToast(error instanceof Error ? error.message : String(error), 'err');
  } finally {
    asking = false;
  }
}
