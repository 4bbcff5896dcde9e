// What the workspace does for the page tools' commits (tools/types.ts): their
// edits go through the one edit step, their follow-ups change the tool and
// show toasts, a drawn signature box goes to the certificate signing flow, and
// the text marks find the lines of text of the shown document.
import { pickImageFiles } from '../protocol/host';
import type { PageBoxArea } from '../model/types';
import type { ToolContext } from '../tools/types';
import { runEdit } from './editPipeline';
import { textLinesIn, type LinedDocument } from './pageTextLines';
import type { WorkspaceCore } from './workspaceStore';

export function createToolContext(
  core: WorkspaceCore,
  signatureBoxDrawn: (box: PageBoxArea) => Promise<void>,
  now: () => Date = () => new Date(),
): ToolContext {
  return {
    settings: () => core.getState(),
    hasDocument: () => core.activeTab() !== null,
    edit: (busyLabel, action, payload, onDone) => runEdit(core, busyLabel, action, payload, onDone),
    pickImageFiles,
    chooseTool: (activeTool) => core.setState((state) => ({ ...state, activeTool })),
    showToast: (text) => core.showToast(text),
    now,
    signatureBoxDrawn,
    textLines: async (page, area) => {
      const doc = core.getState().pdfDoc as LinedDocument | null;
      return doc ? textLinesIn(doc, page, area) : [];
    },
  };
}
