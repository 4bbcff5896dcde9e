// The web view's local storage, which the persistent profile keeps between runs.
// Reading it can throw (storage disabled), so callers get null instead.
export type StorageLike = Pick<Storage, 'getItem' | 'setItem'>;

export function defaultStorage(): StorageLike | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}
