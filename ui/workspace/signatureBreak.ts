// A change that must rewrite a signed document whole (compression, adding or
// removing a password) would leave its signatures no longer valid. The engine
// refuses it with `signatures_would_break`, changing nothing, and names how
// many signatures would be lost; the user is asked in a native question
// whose safe answer, "Cancelar", is the default. Only "Continuar de todos
// modos" sends the same request again, once, with the agreement.
import {
  runOnDocument,
  type ActionPayload,
  type ActionResult,
  type DocumentAction,
  type EngineDocument,
  type EngineSender,
} from '../protocol/engine';
import { errorCode, errorText } from '../protocol/host';

export const BREAK_SIGNATURES_TITLE = 'Firmas digitales';
export const BREAK_SIGNATURES_QUESTION = '¿Quieres hacer el cambio de todos modos?';
/** The first button is the safe one: the host gives it the focus (Enter answers it). */
export const BREAK_SIGNATURES_BUTTONS = ['Cancelar', 'Continuar de todos modos'] as const;
const CONTINUE = 1;

/** The user kept the signatures: the change was not made, and there is nothing to report. */
export class ChangeDeclined extends Error {
  constructor() {
    super('Cambio cancelado para conservar las firmas.');
    this.name = 'ChangeDeclined';
  }
}

export function isChangeDeclined(error: unknown): boolean {
  return error instanceof ChangeDeclined;
}

/** The native question: the index of the button chosen, null when it was closed without one. */
export type AskQuestion = (message: string, buttons: readonly string[], title: string) => Promise<number | null>;

/**
 * Runs a changing action; when it would break the document's signatures,
 * asks, and either sends it again with the agreement or rejects with
 * ChangeDeclined. Any other failure rejects as it came.
 */
export async function runKeepingSignaturesUnlessAgreed<A extends DocumentAction>(
  send: EngineSender,
  ask: AskQuestion,
  doc: EngineDocument,
  action: A,
  payload: ActionPayload<A>,
): Promise<ActionResult<A>> {
  try {
    return await runOnDocument(send, doc, action, payload);
  } catch (error) {
    if (errorCode(error) !== 'signatures_would_break') throw error;
    const answer = await ask(
      `${errorText(error)}\n\n${BREAK_SIGNATURES_QUESTION}`,
      BREAK_SIGNATURES_BUTTONS,
      BREAK_SIGNATURES_TITLE,
    );
    if (answer !== CONTINUE) throw new ChangeDeclined();
    return runOnDocument(send, { ...doc, breakSignatures: true }, action, payload);
  }
}
