// The workspace: the one state owner of the interface. It builds every
// callback once over the store and hands values and callbacks to the views,
// the ribbon and the dialogs.
import { useEffect, useMemo } from 'react';
import { PageOrganizer } from '../dialogs/PageOrganizer';
import { PropertiesDialog } from '../dialogs/PropertiesDialog';
import { SIGNATURE_NOT_KEPT_MESSAGE, storeSavedSignature } from '../model/savedSignature';
import { SignatureEditor } from '../dialogs/SignatureEditor';
import { ToolDialog } from '../dialogs/ToolDialog';
import { DocumentView } from '../view/DocumentView';
import { PagesSidebar } from '../view/PagesSidebar';
import { SidePanel } from '../view/SidePanel';
import { SignatureBar } from '../view/SignatureBar';
import { SignaturesPanel } from '../view/SignaturesPanel';
import { CommentsPanel } from '../view/CommentsPanel';
import { SignatureDialogs } from './SignatureDialogs';
import { createSignatureActions } from './signatureActions';
import { createAnnotationActions } from './annotationActions';
import { currentAnnotations, shownAnnotations } from './annotationList';
import { flashOf } from './pageFlash';
import { shownSignatures } from './signatureList';
import { BusyOverlay } from '../chrome/BusyOverlay';
import { createEditCallbacks } from './editCallbacks';
import { redoEdit, runEdit, undoEdit } from './editPipeline';
import { commitTypedFormValues, queueFormFill } from './formEntry';
import { Header } from '../chrome/Header';
import { openDocument, openFiles, openRecent } from './openDocument';
import { createOperations, defaultOperationHost } from './operations';
import { confirmPassword, typePassword } from './passwordPrompt';
import { printActiveDocument } from './printDocument';
import { PasswordPrompt } from '../chrome/PasswordPrompt';
import { openPdfDocument } from './pdfjs';
import { Ribbon } from '../chrome/Ribbon';
import { closeTab, saveDocument, saveDocumentAs } from './saveClose';
import { SearchBox } from '../chrome/SearchBox';
import { createDocumentSearch } from './documentSearch';
import { thumbnailPicturesOf } from './engineThumbnails';
import { openingPictureOf } from './openingPicture';
import { callEngine } from '../protocol/host';
import { defaultExternalLinkHost, followOutsideLink } from './externalLinks';
import { goBackInDocument } from '../view/readingHistory';
import { clearTextSelection, selectedTextMarks } from '../view/selectedText';
import type { LinkTarget } from '../model/linkTarget';
import { useShortcuts } from './shortcuts';
import { createToolContext } from './toolContext';
import type { CommandContext, CommandState, Flow, FlowId, WorkspacePatch } from '../commands/types';
import { useCommandTable } from '../commands/useCommandTable';
import { useTools } from '../tools/context';
import { markSelection, reads, runToolCommit } from '../tools/rules';
import type { PageTool, ToolCommit } from '../tools/types';
import { StatusBar } from '../chrome/StatusBar';
import { activeTabOf, currentPageSizes } from './tabs';
import { ToastView } from '../chrome/ToastView';
import { hintOf, ToolHint } from '../chrome/ToolHint';
import type { FitMode, SavedSignature } from '../model/types';
import type { FormFieldValue } from '../protocol/protocol.gen';
import { useWorkspaceCore } from './useWorkspaceCore';
import { Welcome } from '../chrome/Welcome';
import type { WorkspaceCore } from './workspaceStore';

function useWorkspaceActions(core: WorkspaceCore, reload: () => void) {
  return useMemo(() => {
    const edits = createEditCallbacks(core);
    const operations = createOperations({
      host: defaultOperationHost,
      activeTab: core.activeTab,
      updateTab: (tabId, change) => {
        core.updateTab(tabId, change);
      },
      runEdit: (label, action, payload, onDone, options) => runEdit(core, label, action, payload, onDone, options),
      showToast: core.showToast,
      setBusy: core.setBusy,
      openDocument: (path, options) => openDocument(core, path, options),
      claimWorkingCopy: core.claimWorkingCopy,
      releaseWorkingCopy: core.releaseWorkingCopy,
      showExtractedText: (text) =>
        core.setState((state) => ({ ...state, extractedText: text, modal: 'extracted-text' })),
    });
    const patch = (change: WorkspacePatch) => core.setState((state) => ({ ...state, ...change }));
    const search = createDocumentSearch(core);
    const linkHost = defaultExternalLinkHost(core.showToast);
    const signatures = createSignatureActions(core);
    const annotations = createAnnotationActions(core);
    const toolContext = createToolContext(core, signatures.signing.boxDrawn);
    // The commands that run a flow of the workspace, by the command's id (commands/table.ts).
    const flows: { readonly [K in FlowId]: Flow } = {
      open: () => openFiles(core),
      save: () => saveDocument(core),
      'save-as': () => saveDocumentAs(core),
      undo: () => undoEdit(core),
      redo: () => redoEdit(core),
      // What prints is the document with the value still being typed.
      print: () => void commitTypedFormValues().then(() => printActiveDocument(core)),
      escape: () => {
        search.close();
        patch({ activeTool: 'pan' });
      },
      'find-next': search.next,
      'find-previous': search.previous,
      back: () => void goBackInDocument(),
      merge: operations.mergeFiles,
      'images-to-pdf': operations.imagesToPdf,
      'insert-pdf': operations.insertPdf,
      'rotate-page': operations.rotateCurrentPage,
      'number-pages': operations.numberPages,
      'delete-page': operations.deleteCurrentPage,
      'to-word': operations.convertToWord,
      'extract-text': operations.extractText,
      'sign-certificate': signatures.signing.open,
      'flatten-form': () => void runEdit(core, 'Aplanando formulario…', 'flatten_form', {}),
    };
    return {
      edits,
      operations,
      signatures,
      annotations,
      patch,
      flows,
      commitTool: (tool: PageTool, commit: ToolCommit) => runToolCommit(tool, commit, toolContext),
      // The selection goes once its marks are asked for: they show it instead.
      markSelection: (tool: PageTool): boolean => {
        const marking = core.activeTab() ? markSelection(tool, selectedTextMarks(), toolContext) : null;
        if (!marking) return false;
        clearTextSelection();
        void marking;
        return true;
      },
      openRecent: (path: string) => void openRecent(core, path),
      closeTab: (tabId: string) => {
        // A value still being typed is the document's: the close asks about it like any change.
        void commitTypedFormValues().then(() => closeTab(core, tabId));
      },
      commitFormField: (field: FormFieldValue) =>
        void queueFormFill(() =>
          runEdit(core, 'Rellenando formulario…', 'fill_form', { fields: [field] }, undefined, { quiet: true }),
        ),
      // What was shown of one tab's signatures is not shown again over another, nor when coming back.
      selectTab: (tabId: string) =>
        core.setState((state) => ({ ...state, activeTabId: tabId, signatureDetails: null, pageFlash: null })),
      goToPage: (page: number) => core.goToPage(page),
      goToPosition: (page: number, top: number | null) => core.goToPage(page, top),
      reportCurrentPage: (page: number) => core.reportCurrentPage(page),
      changeTabView: (change: { zoom: number; fitMode?: FitMode }) => {
        const tab = core.activeTab();
        if (tab) core.updateTab(tab.id, change);
      },
      typePassword: (password: string) => core.setState((state) => typePassword(state, password)),
      confirmPassword: () => {
        let again = false;
        core.setState((state) => {
          const confirmed = confirmPassword(state);
          again = confirmed.again;
          return confirmed.state;
        });
        if (again) reload();
      },
      cancelPassword: () => {
        const prompt = core.getState().passwordPrompt;
        core.setState((state) => ({ ...state, passwordPrompt: null }));
        if (prompt) closeTab(core, prompt.tabId);
      },
      closeProperties: () => patch({ propertiesOpen: false }),
      runSearch: search.enter,
      showSearchResult: (searchIndex: number) => search.show(searchIndex),
      typeSearch: search.type,
      closeSearch: search.close,
      searchDocumentChanged: search.documentChanged,
      followOutsideLink: (target: Exclude<LinkTarget, { kind: 'page' }>) => followOutsideLink(target, linkHost),
      saveSignature: (signature: SavedSignature) => {
        core.setState((state) => ({ ...state, savedSignature: signature }));
        const kept = storeSavedSignature(signature);
        core.setState((state) => ({ ...state, signatureEditorOpen: false, activeTool: 'sign' }));
        if (kept) core.showToast('Firma lista: haz clic en la página donde quieras estamparla.');
        else core.showToast(SIGNATURE_NOT_KEPT_MESSAGE, 'err');
      },
      closeSignatureEditor: () => patch({ signatureEditorOpen: false }),
      closeOrganizer: () => patch({ organizerOpen: false }),
      closeModal: () => patch({ modal: null }),
    };
  }, [core, reload]);
}

/** `core`: the workspace to show, when it was made before the first render (start-up). */
export function Workspace({ core: given }: { core?: WorkspaceCore } = {}) {
  const { core, state, reload } = useWorkspaceCore(openPdfDocument, given);
  const actions = useWorkspaceActions(core, reload);
  const { edits, operations, signatures, annotations } = actions;
  const activeTab = activeTabOf(state);
  const signatureList = shownSignatures(state);
  const barShown = !!activeTab?.signed && !activeTab.signatureBarClosed;
  // Only what the engine said of the revision shown counts.
  const formInfo =
    activeTab && state.formInfo?.tabId === activeTab.id && state.formInfo.revision === activeTab.revision
      ? state.formInfo
      : null;
  const { searchDocumentChanged } = actions;
  useEffect(() => searchDocumentChanged(), [state.pdfDoc, searchDocumentChanged]);

  const tools = useTools();
  const commandState: CommandState = {
    hasDocument: activeTab !== null,
    pageCount: activeTab?.pageCount ?? 0,
    activeTool: state.activeTool,
    showThumbnails: state.showThumbnails,
    searchOpen: state.searchOpen,
    darkCanvas: state.darkCanvas,
    hasSavedSignature: state.savedSignature !== null,
    hasFormFields: formInfo?.hasFields === true,
  };
  // Text is selected only while reading ("Navegar"); a selection left from then is not marked by another tool.
  const marksSelection = reads(tools.get(state.activeTool));
  const commands: CommandContext = {
    state: commandState,
    patch: actions.patch,
    flows: actions.flows,
    markSelection: marksSelection ? actions.markSelection : undefined,
  };
  useShortcuts(useCommandTable(), commands, () => core.getState().busyText !== null);

  return (
    <div className="relative flex h-full flex-col bg-[#1e1f22] text-gray-200">
      <Header
        tabs={state.tabs}
        activeTabId={state.activeTabId}
        onSelectTab={actions.selectTab}
        onCloseTab={actions.closeTab}
        commands={commands}
      />
      <Ribbon
        ribbonTab={state.ribbonTab}
        activeTab={activeTab}
        settings={state}
        commands={commands}
        onTabViewChange={actions.changeTabView}
        onGoToPage={actions.goToPage}
      />
      {formInfo?.xfaOnly && (
        <div
          role="status"
          data-testid="xfa-bar"
          className="shrink-0 border-b border-amber-500/40 bg-amber-500/15 px-4 py-1.5 text-xs text-amber-200"
        >
          Este formulario usa XFA y no se puede rellenar aquí.
        </div>
      )}
      <ToolHint activeTool={state.activeTool} hasDocument={activeTab !== null} onExit={actions.flows.escape} />
      <main className="relative flex min-h-0 flex-1">
        {activeTab ? (
          <>
            {state.showThumbnails && (
              <SidePanel
                tab={state.sidePanelTab}
                onSelectTab={signatures.selectPanelTab}
                signatures={
                  activeTab.signed ? (
                    <SignaturesPanel
                      list={signatureList}
                      onShow={(sig) => void signatures.showSignature(sig)}
                      onDetails={signatures.openDetails}
                    />
                  ) : null
                }
                comments={
                  <CommentsPanel
                    list={shownAnnotations(state)}
                    author={state.annotationAuthor}
                    onAuthorChange={annotations.setAuthor}
                    onShow={(a) => void annotations.show(a)}
                    onReply={annotations.reply}
                    onDelete={(a) => annotations.onDeleteAnnotation(a.id)}
                  />
                }
                pdfDoc={state.pdfDoc}
                currentPage={activeTab.currentPage}
                onJump={actions.goToPosition}
                pages={
                  <PagesSidebar
                    pdfDoc={state.pdfDoc}
                    pictures={thumbnailPicturesOf(callEngine, activeTab)}
                    currentPage={activeTab.currentPage}
                    onSelectPage={actions.goToPage}
                    onRotatePage={edits.onRotatePage}
                    onDeletePage={edits.onDeletePage}
                  />
                }
              />
            )}
            <div className="relative flex min-w-0 flex-1 flex-col">
              {barShown && (
                <SignatureBar list={signatureList} onOpenPanel={signatures.openPanel} onClose={signatures.closeBar} />
              )}
              {/* The bar takes its height first; the view, a flex item that may shrink, the rest. */}
              <DocumentView
                pdfDoc={state.pdfDoc}
                zoom={activeTab.zoom}
                fitMode={activeTab.fitMode}
                jumpToPageSignal={state.jumpToPageSignal}
                darkCanvas={state.darkCanvas}
                onCurrentPageChange={actions.reportCurrentPage}
                pageSizes={currentPageSizes(activeTab)}
                firstPagePicture={state.pdfDoc ? null : openingPictureOf(callEngine, activeTab)}
                activeTool={state.activeTool}
                toolColor={state.toolColor}
                toolFontSize={state.toolFontSize}
                toolFontFamily={state.toolFontFamily}
                toolBold={state.toolBold}
                toolItalic={state.toolItalic}
                toolUnderline={state.toolUnderline}
                savedSignature={state.savedSignature}
                pageElements={state.pageElements}
                searchMatches={state.searchOpen ? state.searchResults : undefined}
                searchIndex={state.searchIndex}
                onOutsideLink={actions.followOutsideLink}
                onFormCommit={actions.commitFormField}
                onToolCommit={actions.commitTool}
                onMarkSelection={actions.markSelection}
                onEditTextBlock={edits.onEditTextBlock}
                onReplaceImage={edits.onReplaceImage}
                onDeleteImage={edits.onDeleteImage}
                onMoveImage={edits.onMoveImage}
                flash={flashOf(state)}
                annotations={currentAnnotations(state)}
                onChangeAnnotation={annotations.onChangeAnnotation}
                onDeleteAnnotation={annotations.onDeleteAnnotation}
              />
            </div>
            {state.loadingPages && <LoadingOverlay />}
          </>
        ) : (
          <Welcome commands={commands} onOpenRecent={actions.openRecent} />
        )}
      </main>
      <StatusBar activeTab={activeTab} />
      {state.searchOpen && activeTab && (
        <SearchBox
          query={state.searchQuery}
          results={state.searchResults}
          index={state.searchIndex}
          searching={state.searchRunning}
          onQueryChange={actions.typeSearch}
          onSearch={actions.runSearch}
          onShowResult={actions.showSearchResult}
          onClose={actions.closeSearch}
          hintBarShown={hintOf(tools, state.activeTool) !== null}
        />
      )}
      {/* Only over a loaded, current document: while a new revision loads, the
          shown document still has the old pages, and the organizer would act
          on page numbers that no longer exist. */}
      {state.organizerOpen && state.pdfDoc && activeTab && !state.loadingPages && (
        <PageOrganizer
          pdfDoc={state.pdfDoc}
          onClose={actions.closeOrganizer}
          onApplyReorder={edits.onApplyReorder}
          onRotateSelected={edits.onRotateSelected}
          onDeleteSelected={edits.onDeleteSelected}
          onExtractSelected={operations.extractPagesToTab}
        />
      )}
      {state.propertiesOpen && activeTab && state.pdfDoc && (
        <PropertiesDialog tab={activeTab} pdfDoc={state.pdfDoc} onClose={actions.closeProperties} />
      )}
      {state.signatureEditorOpen && (
        <SignatureEditor
          existing={state.savedSignature}
          onClose={actions.closeSignatureEditor}
          onSave={actions.saveSignature}
        />
      )}
      <ToolDialog
        modal={state.modal}
        currentPage={activeTab?.currentPage ?? 1}
        extractedText={state.extractedText}
        onClose={actions.closeModal}
        {...operations.dialogCallbacks}
      />
      <SignatureDialogs state={state} actions={signatures} />
      {state.passwordPrompt && (
        <PasswordPrompt
          prompt={state.passwordPrompt}
          onChange={actions.typePassword}
          onConfirm={actions.confirmPassword}
          onCancel={actions.cancelPassword}
        />
      )}
      <BusyOverlay text={state.busyText} onCancel={state.busyCancel} />
      <ToastView toast={state.toast} />
    </div>
  );
}

/** Dims the main area while the document loads; takes no pointer input. */
function LoadingOverlay() {
  return (
    <div className="appear-when-slow pointer-events-none absolute inset-0 z-20 flex items-center justify-center bg-black/40">
      <div className="rounded-lg bg-[#1f2125] px-4 py-3 text-sm text-gray-200 shadow-xl">Cargando páginas del PDF…</div>
    </div>
  );
}
