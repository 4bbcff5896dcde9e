// Typed engine calls, built from the protocol declaration: each action takes exactly its declared
// payload and answers its declared result. Actions on an open document get the document keys
// (working copy, password, the name the user knows it by) here, in one place.
import { ENGINE_ACTION_KEYS, type DocumentKeys, type EngineActionName, type EngineActions } from './protocol.gen';

export type ActionPayload<A extends EngineActionName> = EngineActions[A]['payload'];
export type ActionResult<A extends EngineActionName> = EngineActions[A]['result'];

/** Actions on an open document ('document') or on a file by its path ('file'). */
export type DocumentAction = {
  [A in EngineActionName]: EngineActions[A]['on'] extends 'document' | 'file' ? A : never;
}[EngineActionName];
/** Actions that change the open document in place and answer its new size. */
export type InPlaceAction = {
  [A in DocumentAction]: ActionResult<A> extends { readonly size_bytes: number }
    ? EngineActions[A]['on'] extends 'document'
      ? A
      : never
    : never;
}[DocumentAction];
/** Actions that make a new file from files the user chose. */
export type FreeAction = Exclude<EngineActionName, DocumentAction>;

/** The document an action works on: its working copy, password and the user's name for it. */
export interface EngineDocument {
  readonly workPath: string;
  readonly name: string;
  readonly password?: string;
  /**
   * The user agreed that this change may invalidate the document's signatures
   * (asked after the engine refused it with `signatures_would_break`).
   */
  readonly breakSignatures?: boolean;
}

/** Sends one action as it is; the one door to the engine. */
export type EngineSender = (action: EngineActionName, payload: Readonly<Record<string, unknown>>) => Promise<unknown>;

/**
 * The document keys of a request: no password key at all when the document has none, nor for an
 * action that the declaration gives no password (opening reads a file by its path alone); the
 * agreement to break signatures only on the request sent again after the user gave it.
 */
export function documentKeys(action: DocumentAction, doc: EngineDocument): DocumentKeys {
  const declared: readonly string[] = ENGINE_ACTION_KEYS[action].payload;
  const keys: { -readonly [K in keyof DocumentKeys]: DocumentKeys[K] } = {
    path: doc.workPath,
    display_name: doc.name,
  };
  if (doc.password && declared.includes('password')) keys.password = doc.password;
  if (doc.breakSignatures && declared.includes('break_signatures')) keys.break_signatures = true;
  return keys;
}

function asResult<A extends EngineActionName>(value: unknown): ActionResult<A> {
  return (value && typeof value === 'object' ? value : {}) as ActionResult<A>;
}

/** Runs an action that works on an open document; the action's own keys win over the document's. */
export async function runOnDocument<A extends DocumentAction>(
  send: EngineSender,
  doc: EngineDocument,
  action: A,
  payload: ActionPayload<A>,
): Promise<ActionResult<A>> {
  return asResult<A>(await send(action, { ...documentKeys(action, doc), ...payload }));
}

/** Runs an action that makes a new file from files the user chose. */
export async function runFree<A extends FreeAction>(
  send: EngineSender,
  action: A,
  payload: ActionPayload<A>,
): Promise<ActionResult<A>> {
  return asResult<A>(await send(action, payload));
}
