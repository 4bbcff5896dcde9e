import { useCallback, useRef, useState, type MutableRefObject } from 'react';

/**
 * State that event handlers can read at once: the ref always holds the value
 * last set, even before React has drawn it, so two events arriving before the
 * next render see each other's changes.
 */
export function useLiveState<T>(initial: T): [T, (next: T) => void, MutableRefObject<T>] {
  const [value, setValue] = useState(initial);
  const ref = useRef(initial);
  const set = useCallback((next: T) => {
    ref.current = next;
    setValue(next);
  }, []);
  return [value, set, ref];
}
