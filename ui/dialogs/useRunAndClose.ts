// Run-and-close: a dialog hands its values to a workspace callback, waits,
// and closes when the callback resolves. A rejected callback leaves the
// dialog open. Busy lasts while any run is still going.
import { useCallback, useEffect, useRef, useState } from 'react';

export interface RunAndClose {
  readonly busy: boolean;
  run(action: () => Promise<void>): Promise<void>;
}

export function useRunAndClose(onClose: () => void): RunAndClose {
  const [running, setRunning] = useState(0);
  // The latest onClose, so a run that ends after a re-render calls the current one.
  const onCloseRef = useRef(onClose);
  useEffect(() => {
    onCloseRef.current = onClose;
  }, [onClose]);

  const run = useCallback(async (action: () => Promise<void>) => {
    setRunning((n) => n + 1);
    try {
      await action();
      onCloseRef.current();
    } catch {
      // The workspace reports failures itself; a rejection just keeps the dialog open.
    } finally {
      setRunning((n) => n - 1);
    }
  }, []);

  return { busy: running > 0, run };
}
