// Creates the workspace store once and runs what lives as long as the
// workspace: document loading and element refreshes, start-up, drops and the
// warning before the window closes with unsaved changes.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore } from 'react';
import { loadAnnotationAuthor } from '../model/annotationAuthor';
import { loadSavedSignature } from '../model/savedSignature';
import { loadViewPreferences, saveViewPreferences } from '../model/viewPreferences';
import { watchActiveDocument } from './documentSync';
import { answerWindowClose, callEngine, subscribeDragDrop } from '../protocol/host';
import { watchFormInfo } from './formInfo';
import { watchSignatures } from './signatureList';
import { watchAnnotations } from './annotationList';
import { openAll, pdfPathsOf, startUp } from './openDocument';
import { PageElementsRefresher } from './pageElements';
import { watchReadingPositions } from './readingMemory';
import { ActiveDocumentLoader, type PdfOpener } from './pdfLoader';
import { openingPictureOf } from './openingPicture';
import { withPagePicture } from '../view/pictureDrawing';
import { warnBeforeUnload, windowCloseQuestion } from './saveClose';
import { initialWorkspaceState } from './tabs';
import { createWorkspaceStore, type WorkspaceCore } from './workspaceStore';

// The window is shown and the launch files opened once per workspace, also
// when a development double mount runs the effects twice.
const startedUp = new WeakMap<WorkspaceCore, Promise<void>>();

/** A workspace as it starts: no tabs, the saved signature, the author of annotations and the view preferences. */
export function newWorkspaceCore(): WorkspaceCore {
  const savedSignature = loadSavedSignature();
  return createWorkspaceStore({
    ...initialWorkspaceState(savedSignature),
    annotationAuthor: loadAnnotationAuthor(savedSignature),
    ...loadViewPreferences(),
  });
}

/** Shows the window and opens the launch files, once per workspace; resolves when they are open. */
export function startUpOnce(core: WorkspaceCore): Promise<void> {
  let started = startedUp.get(core);
  if (!started) {
    started = startUp(core);
    startedUp.set(core, started);
  }
  return started;
}

/** `given`: a workspace made (and maybe started) before the first render. */
export function useWorkspaceCore(openPdf: PdfOpener, given?: WorkspaceCore) {
  const [core] = useState<WorkspaceCore>(() => given ?? newWorkspaceCore());
  const state = useSyncExternalStore(core.subscribe, core.getState);
  const loaderRef = useRef<ActiveDocumentLoader | null>(null);

  useEffect(() => {
    const loader = new ActiveDocumentLoader(core, openPdf, undefined, (tab, doc) => {
      const picture = openingPictureOf(callEngine, tab);
      return picture ? withPagePicture(doc, picture) : doc;
    });
    const refresher = new PageElementsRefresher(core);
    loaderRef.current = loader;
    const unwatch = watchActiveDocument(core, loader, refresher);
    return () => {
      unwatch();
      refresher.dispose();
      loader.dispose();
      core.dispose();
      loaderRef.current = null;
    };
  }, [core, openPdf]);

  // The sidebar comes back as the user left it.
  useEffect(() => {
    let shown = core.getState().showThumbnails;
    return core.subscribe(() => {
      const now = core.getState().showThumbnails;
      if (now === shown) return;
      shown = now;
      saveViewPreferences({ showThumbnails: now });
    });
  }, [core]);

  useEffect(() => watchReadingPositions(core), [core]);

  useEffect(() => watchFormInfo(core, callEngine), [core]);

  useEffect(() => watchSignatures(core, callEngine), [core]);

  useEffect(() => watchAnnotations(core, callEngine), [core]);

  // Right after the first commit, not after the first paint: the first frame
  // of the whole window takes a while, and the launch files' working copies
  // and the window's showing can be under way meanwhile.
  useLayoutEffect(() => {
    void startUpOnce(core);
  }, [core]);

  useEffect(() => {
    try {
      return subscribeDragDrop((event) => {
        if (event.type !== 'drop') return;
        void openAll(core, pdfPathsOf(event.paths));
      });
    } catch {
      return undefined;
    }
  }, [core]);

  useEffect(() => {
    const onBeforeUnload = (event: BeforeUnloadEvent) => warnBeforeUnload(core.getState(), event);
    window.addEventListener('beforeunload', onBeforeUnload);
    const stopAnswering = answerWindowClose(() => windowCloseQuestion(core.getState()));
    return () => {
      window.removeEventListener('beforeunload', onBeforeUnload);
      stopAnswering();
    };
  }, [core]);

  /**
   * Loads the active document again although nothing of it changed. It keeps
   * its identity for the workspace's life (it reaches the loader through the
   * ref), so the actions built on it are built once.
   */
  const reload = useCallback(() => {
    void loaderRef.current?.load();
  }, []);

  return { core, state, reload };
}
