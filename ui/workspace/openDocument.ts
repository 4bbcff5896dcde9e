// Bringing files into the workspace: one working copy per opened file, the
// engine's `info`, a new active tab, and the password prompt when needed.
import { fileNameOf } from '../model/format';
import { removeRecent } from '../model/recentFiles';
import {
  callEngine,
  createWorkingCopy,
  discardTempFiles,
  errorCode,
  errorText,
  getFileSize,
  getLaunchOpenings,
  pickPdfFiles,
  showMainWindow,
} from '../protocol/host';
import { runOnDocument } from '../protocol/engine';
import { documentUrlOf } from './pdfLoader';
import { dropEarlyLoad, startEarlyLoad, warmUpPdfWorker } from './pdfjs';
import { rememberOpening } from './readingMemory';
import { decodePng, foreseenCanvasSize, openingPictureOf, usablePicture } from './openingPicture';
import { SIDE_PANEL_WIDTH } from '../view/SidePanel';
import type { ThumbnailPicture } from '../view/thumbnail';
import { addTabIn, newTabId } from './tabs';
import { markTime } from '../model/timing';
import type { DocumentTab } from '../model/types';
import type { LaunchOpening, PageSize, WorkingCopyInfo } from '../protocol/protocol.gen';
import type { WorkspaceCore } from './workspaceStore';

export interface OpenOptions {
  /** The tab's name; by default the host's name or the path's file name. */
  name?: string | null;
  /** The tab starts as changed and unsaved. */
  dirty?: boolean;
  /** The file already is a temporary file of the working-copy folder. */
  temporary?: boolean;
}

interface WorkingFile {
  workPath: string;
  originalPath: string | null;
  name: string;
  sizeBytes: number;
}

function workingFileOf(copy: WorkingCopyInfo, options: OpenOptions): WorkingFile {
  return {
    workPath: copy.work_path,
    originalPath: copy.original_path,
    name: options.name || copy.name,
    sizeBytes: Number(copy.size_bytes) || 0,
  };
}

/** A working copy the host made, when it names one. */
function usableCopy(copy: LaunchOpening['copy']): WorkingCopyInfo | null {
  const ok = !!copy && typeof copy.work_path === 'string' && copy.work_path !== '' && typeof copy.name === 'string';
  return ok ? copy : null;
}

async function prepareWorkingFile(path: string, options: OpenOptions): Promise<WorkingFile> {
  if (options.temporary) {
    const sizeBytes = await getFileSize(path);
    return { workPath: path, originalPath: null, name: options.name || fileNameOf(path), sizeBytes };
  }
  return workingFileOf(await createWorkingCopy(path), options);
}

/** The engine's page sizes when there is a plausible one for every page, else none. */
function pageSizesOf(sizes: unknown, pages: number): PageSize[] | null {
  if (!Array.isArray(sizes) || sizes.length !== pages || pages < 1) return null;
  const usable = (n: unknown) => typeof n === 'number' && Number.isFinite(n) && n > 0;
  const all = sizes.every((s: unknown) => {
    const size = s as { width?: unknown; height?: unknown } | null;
    return !!size && usable(size.width) && usable(size.height);
  });
  return all ? sizes.map((s: PageSize) => ({ width: s.width, height: s.height })) : null;
}

type DocumentInfo = {
  pages?: unknown;
  size_bytes?: unknown;
  page_sizes?: unknown;
  needs_pass?: unknown;
  signature_count?: unknown;
};

export function newDocumentTab(file: WorkingFile, info: DocumentInfo, dirty: boolean): DocumentTab {
  const infoSize = Number(info.size_bytes);
  const pages = Number(info.pages);
  const sizes = pageSizesOf(info.page_sizes, pages);
  return {
    id: newTabId(),
    name: file.name,
    originalPath: file.originalPath,
    workPath: file.workPath,
    sizeBytes: Number.isFinite(infoSize) && infoSize > 0 ? infoSize : file.sizeBytes,
    pageCount: Number.isFinite(pages) && pages > 0 ? Math.trunc(pages) : 0,
    currentPage: 1,
    zoom: 1,
    fitMode: 'width',
    dirty,
    revision: 1,
    undoStack: [],
    redoStack: [],
    ...(sizes ? { pageSizes: { revision: 1, sizes } } : {}),
    ...(Number(info.signature_count) > 0 ? { signed: true } : {}),
  };
}

/** A file whose working copy is being made, and read into PDF.js once it is there. */
interface BegunOpening {
  readonly file: Promise<WorkingFile>;
  /** Where the early PDF.js load reads the copy from, once known. */
  earlyUrl: string | null;
  /** The engine's `info` of the copy, when the host has read it already. */
  readonly info: DocumentInfo | null;
  /** Page 1 as the host had the engine draw it for the view, when it did. */
  readonly firstPage: ThumbnailPicture | null;
}

/**
 * Starts the part of an opening that needs no workspace: the working copy
 * (unless the host made it already) and its early load.
 */
function beginOpening(path: string, options: OpenOptions, prepared: LaunchOpening | null = null): BegunOpening {
  warmUpPdfWorker();
  const copy = usableCopy(prepared?.copy);
  const info = copy && prepared?.info && typeof prepared.info === 'object' ? (prepared.info as DocumentInfo) : null;
  const opening: BegunOpening = {
    earlyUrl: null,
    info,
    firstPage: info ? usablePicture(prepared?.first_page) : null,
    file: (copy ? Promise.resolve(workingFileOf(copy, options)) : prepareWorkingFile(path, options)).then((file) => {
      markTime('working-copy-ready');
      opening.earlyUrl = documentUrlOf({ workPath: file.workPath, revision: 1 }, window.location.href);
      if (opening.earlyUrl) startEarlyLoad(opening.earlyUrl);
      return file;
    }),
  };
  opening.file.catch(() => undefined); // reported when the opening is finished
  return opening;
}

/**
 * The picture of the new tab's first page at the size the view will draw it:
 * the host's, decoded at once, or asked of the engine when that size can be
 * foreseen. Decoded or drawn while the workspace renders the tab, it is there
 * as soon as the view is laid out.
 */
function foreseeFirstPage(core: WorkspaceCore, tab: DocumentTab, prepared: BegunOpening['firstPage']): void {
  const picture = openingPictureOf(callEngine, tab);
  if (!picture) return;
  // A file opened again at another page shows that page first: page 1's picture would only be held.
  if (tab.currentPage !== 1) return;
  if (prepared) picture.offer(prepared.width, prepared.height, decodePng(prepared.png));
  const { showThumbnails, sidePanelTab } = core.getState();
  const panelTab = sidePanelTab === 'signatures' && !tab.signed ? 'pages' : sidePanelTab;
  const sidePanel = showThumbnails ? SIDE_PANEL_WIDTH[panelTab] : 0;
  const size = foreseenCanvasSize(tab, {
    width: window.innerWidth,
    sidePanel,
    devicePixelRatio: window.devicePixelRatio,
  });
  if (size) picture.pictureFor(size.width, size.height);
}

/** The engine's look at the working copy and the new active tab. Never rejects. */
async function finishOpening(core: WorkspaceCore, opening: BegunOpening, options: OpenOptions): Promise<boolean> {
  core.setBusy('Abriendo documento…');
  let file: WorkingFile | null = null;
  try {
    file = await opening.file;
    const info = opening.info ?? (await runOnDocument(callEngine, file, 'info', {}));
    markTime('info-done');
    const opened = newDocumentTab(file, info, options.dirty ?? false);
    // Files of the user's own join the recent list and come back where they were left.
    const tab = file.originalPath ? rememberOpening(core, opened, file.originalPath) : opened;
    foreseeFirstPage(core, tab, opening.firstPage);
    core.setState((state) => {
      const opened = addTabIn(state, tab);
      return info.needs_pass === true
        ? { ...opened, passwordPrompt: { tabId: tab.id, password: '', error: '' } }
        : opened;
    });
    return true;
  } catch (error) {
    // No tab will ever use this working copy: delete it at once.
    if (opening.earlyUrl) dropEarlyLoad(opening.earlyUrl);
    if (file) discardTempFiles([file.workPath]);
    core.showToast(`No se pudo abrir el PDF: ${errorText(error)}`, 'err');
    return false;
  } finally {
    core.setBusy(null);
  }
}

/**
 * Opens one file in a new active tab. Never rejects: failures become a toast.
 * Resolves true when the tab was added.
 */
export function openDocument(core: WorkspaceCore, path: string, options: OpenOptions = {}): Promise<boolean> {
  markTime('open-start');
  return finishOpening(core, beginOpening(path, options), options);
}

/** Opens a file of the recent list; one that is gone is reported and leaves the list. */
export async function openRecent(core: WorkspaceCore, path: string): Promise<void> {
  try {
    await getFileSize(path);
  } catch (error) {
    if (errorCode(error) === 'not_found') {
      removeRecent(path);
      core.showToast('El archivo ya no existe.', 'err');
      return;
    }
    // Any other failure is reported by the opening itself.
  }
  await openDocument(core, path);
}

/** Asks for PDFs and opens them strictly one after the other. */
export async function openFiles(core: WorkspaceCore): Promise<void> {
  let paths: string[];
  try {
    paths = await pickPdfFiles(true);
  } catch (error) {
    core.showToast(errorText(error), 'err');
    return;
  }
  for (const path of paths) await openDocument(core, path);
}

/** Paths of a drop that name PDFs, by their extension in any letter case. */
export function pdfPathsOf(paths: readonly string[]): string[] {
  return paths.filter((path) => path.toLowerCase().endsWith('.pdf'));
}

/** Opens several paths at once (command line, drops). */
export function openAll(core: WorkspaceCore, paths: readonly string[]): Promise<void> {
  return Promise.all(paths.map((path) => openDocument(core, path))).then(() => undefined);
}

/** The launch files' openings, begun before the interface is first drawn. */
let launchOpenings: Promise<BegunOpening[]> | null = null;

/**
 * Asks for the files of the command line, with what the host prepared of
 * them, as the interface's script starts, and begins what is left (a working
 * copy the host could not make) and PDF.js's reading of each at once: the
 * first frame of the window, and the workspace it shows, take a while that
 * these need not wait for. Asks once; a failure counts as no files.
 */
export function beginLaunchOpenings(): Promise<BegunOpening[]> {
  launchOpenings ??= getLaunchOpenings().then(
    (openings) => {
      markTime('launch-files');
      return openings.map((prepared) => beginOpening(prepared.path, {}, prepared));
    },
    () => [],
  );
  return launchOpenings;
}

/**
 * Start-up: make the window visible, then open the files of the command line.
 * Neither failure is shown.
 */
export async function startUp(core: WorkspaceCore): Promise<void> {
  showMainWindow().catch(() => undefined);
  const begun = beginLaunchOpenings();
  launchOpenings = null; // taken: a later start-up asks again
  const openings = await begun;
  await Promise.all(openings.map((opening) => finishOpening(core, opening, {})));
}
