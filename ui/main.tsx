import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './index.css';
import { Workspace } from './workspace/Workspace';
import { beginLaunchOpenings } from './workspace/openDocument';
import { warmUpPdfWorker } from './workspace/pdfjs';
import { launchDocumentsExpected } from './protocol/host';
import { newWorkspaceCore, startUpOnce } from './workspace/useWorkspaceCore';

/**
 * How long the first render waits for the files of the command line. The
 * host has their working copies and the engine's reading of them ready by the
 * time the script runs, so their tabs are usually in the first render and the
 * window never draws the welcome screen first (40–60 ms of its script's time
 * on this kind of machine). A launch still copying a large file is drawn
 * without it, and its tab comes when it is ready.
 */
const LAUNCH_WAIT_MS = 150;

// Before the first render: PDF.js's worker starts loading its script (which
// WebKit fetches on this thread, so not while the workspace renders), and the
// files of the command line are being copied and read meanwhile.
const core = newWorkspaceCore();
let started: Promise<void> = Promise.resolve();
void beginLaunchOpenings();
if (launchDocumentsExpected()) {
  warmUpPdfWorker();
  started = Promise.race([startUpOnce(core), new Promise<void>((wait) => setTimeout(wait, LAUNCH_WAIT_MS))]);
}

void started.then(() =>
  createRoot(document.getElementById('root')!).render(
    <StrictMode>
      <Workspace core={core} />
    </StrictMode>,
  ),
);
