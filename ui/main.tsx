import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './index.css';
import { Workspace } from './workspace/Workspace';
import { beginLaunchOpenings } from './workspace/openDocument';
import { warmUpPdfWorker } from './workspace/pdfjs';
import { launchDocumentsExpected } from './protocol/host';

// Before the first render: PDF.js's worker starts loading its script (which
// WebKit fetches on this thread, so not while the workspace renders), and the
// files of the command line are being copied and read meanwhile.
if (launchDocumentsExpected()) warmUpPdfWorker();
void beginLaunchOpenings();

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Workspace />
  </StrictMode>,
);
