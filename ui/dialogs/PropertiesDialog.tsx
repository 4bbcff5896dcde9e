// "Propiedades del documento": what the file says of itself and what the
// workspace knows of it, read when the dialog opens. Escape or × closes it.
//
// Usage: {state.propertiesOpen && activeTab && state.pdfDoc && (
//          <PropertiesDialog tab={activeTab} pdfDoc={state.pdfDoc} onClose={…} />)}
import { Info } from 'lucide-react';
import { useEffect, useState } from 'react';
import { propertyRows, type PropertiesSource, type PropertyRow } from '../model/documentProperties';
import type { DocumentTab, PDFDocumentProxy } from '../model/types';
import { runOnDocument } from '../protocol/engine';
import { callEngine } from '../protocol/host';
import { DialogFrame, DialogHeader } from './DialogFrame';
import { useCloseOnEscape } from '../model/useCloseOnEscape';

export interface PropertiesDialogProps {
  readonly tab: DocumentTab;
  readonly pdfDoc: PDFDocumentProxy;
  readonly onClose: () => void;
  /** The engine's protection report; the real engine by default. */
  readonly readEncryption?: (tab: DocumentTab) => Promise<string>;
}

function engineEncryption(tab: DocumentTab): Promise<string> {
  return runOnDocument(callEngine, tab, 'info', {}).then((info) => String(info.encryption ?? ''));
}

/** Everything the rows are made from; a part that fails to load is left unknown. */
async function loadSource(
  tab: DocumentTab,
  pdfDoc: PDFDocumentProxy,
  readEncryption: (tab: DocumentTab) => Promise<string>,
): Promise<PropertiesSource> {
  const [metadata, pageSize, encryption] = await Promise.all([
    pdfDoc.getMetadata().catch(() => null),
    pdfDoc
      .getPage(Math.min(Math.max(1, tab.currentPage), pdfDoc.numPages))
      .then((page) => {
        const vp = page.getViewport({ scale: 1 });
        return { width: vp.width, height: vp.height };
      })
      .catch(() => null),
    readEncryption(tab).catch(() => null),
  ]);
  return {
    info: (metadata?.info ?? {}) as Record<string, unknown>,
    encryption,
    pageCount: pdfDoc.numPages,
    currentPage: tab.currentPage,
    pageSize,
    sizeBytes: tab.sizeBytes,
    path: tab.originalPath,
  };
}

export function PropertiesDialog({ tab, pdfDoc, onClose, readEncryption = engineEncryption }: PropertiesDialogProps) {
  const [rows, setRows] = useState<PropertyRow[] | null>(null);

  useEffect(() => {
    let wanted = true;
    void loadSource(tab, pdfDoc, readEncryption).then((source) => {
      if (wanted) setRows(propertyRows(source));
    });
    return () => {
      wanted = false;
    };
    // Read once when opened: the dialog shows the document as it was then.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useCloseOnEscape(onClose);

  return (
    <DialogFrame label="Propiedades del documento" panelClassName="max-w-xl p-5">
      <DialogHeader
        icon={<Info size={18} className="text-blue-400" />}
        title="Propiedades del documento"
        onClose={onClose}
      >
        <p className="mt-1 truncate text-xs text-gray-400">{tab.name}</p>
      </DialogHeader>
      {rows === null ? (
        <p className="mt-4 text-sm text-gray-400">Leyendo propiedades…</p>
      ) : (
        <dl className="mt-4 grid grid-cols-[max-content_1fr] gap-x-4 gap-y-1.5 text-sm" data-testid="properties">
          {rows.map(([label, value]) => (
            <div key={label} className="contents">
              <dt className="text-gray-400">{label}</dt>
              <dd className="min-w-0 break-words text-gray-100 select-text" data-property={label}>
                {value}
              </dd>
            </div>
          ))}
        </dl>
      )}
    </DialogFrame>
  );
}
