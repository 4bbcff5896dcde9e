// BookmarksPanel — the document's outline in the left panel: a tree whose
// entries unfold and fold, jump to their destination when clicked, and mark
// the section being read (or the folded chapter holding it).
//
// Usage:
//   <BookmarksPanel pdfDoc={state.pdfDoc} currentPage={tab.currentPage}
//                   onJump={(page, top) => core.goToPage(page, top)} />
// The outline is read again whenever pdfDoc is replaced (after every edit,
// undo or change of tab). Where each entry leads is worked out after the
// view's first paint, a few entries at a time; an entry that leads nowhere in
// the document is shown dimmed and does nothing.
import { ChevronDown, ChevronRight } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';
import { allEntries, ancestorIds, buildOutline, currentEntryId, visibleRows, type OutlineNode } from '../model/outline';
import type { PDFDocumentProxy } from '../model/types';
import { resolveDestination, type DestinationDocument, type DestinationTarget } from './destination';
import { afterViewPainted } from './drawingPriority';

export interface BookmarksPanelProps {
  pdfDoc: PDFDocumentProxy | null;
  currentPage: number;
  onJump: (page: number, top: number | null) => void;
}

/** Destinations resolved at once. */
const RESOLVE_BATCH = 32;

type Outline = { nodes: OutlineNode[] } | null;

export function BookmarksPanel({ pdfDoc, currentPage, onJump }: BookmarksPanelProps) {
  const [outline, setOutline] = useState<Outline>(null);
  const [targets, setTargets] = useState<ReadonlyMap<string, DestinationTarget | null>>(() => new Map());
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(() => new Set());

  useEffect(() => {
    if (!pdfDoc) return;
    let wanted = true;
    const doc = pdfDoc as unknown as DestinationDocument;
    void (async () => {
      await afterViewPainted(pdfDoc);
      let nodes: OutlineNode[] = [];
      try {
        nodes = buildOutline(await pdfDoc.getOutline());
      } catch {
        nodes = []; // an outline PDF.js cannot read is no outline
      }
      if (!wanted) return;
      setOutline({ nodes });
      const entries = allEntries(nodes);
      const found = new Map<string, DestinationTarget | null>();
      for (let start = 0; start < entries.length && wanted; start += RESOLVE_BATCH) {
        const batch = entries.slice(start, start + RESOLVE_BATCH);
        const resolved = await Promise.all(
          batch.map((entry) => (entry.dest === null ? null : resolveDestination(doc, entry.dest).catch(() => null))),
        );
        batch.forEach((entry, i) => found.set(entry.id, resolved[i]));
        if (wanted) setTargets(new Map(found));
      }
    })();
    return () => {
      wanted = false;
    };
  }, [pdfDoc]);

  // While a new revision loads, the previous outline stays rather than flashing a loading line.
  const nodes = outline ? outline.nodes : null;
  const entries = useMemo(() => (nodes ? allEntries(nodes) : []), [nodes]);
  const pageOf = useMemo(() => {
    const map = new Map<string, number>();
    for (const [id, target] of targets) if (target) map.set(id, target.pageIndex + 1);
    return map;
  }, [targets]);
  const current = useMemo(() => currentEntryId(entries, pageOf, currentPage), [entries, pageOf, currentPage]);

  const rows = useMemo(() => (nodes ? visibleRows(nodes, expanded) : []), [nodes, expanded]);
  // A section inside a folded chapter marks the chapter: folds stay as the reader left them
  // (unfolding whatever a smooth scroll passes through would shuffle the tree under the pointer).
  const marked = useMemo(() => {
    if (!current) return null;
    const shown = new Set(rows.map((row) => row.node.id));
    return [...ancestorIds(current), current].reverse().find((id) => shown.has(id)) ?? null;
  }, [rows, current]);

  if (!pdfDoc) return null;
  if (!nodes) return <p className="p-3 text-xs text-gray-500">Cargando marcadores…</p>;
  if (nodes.length === 0) {
    return (
      <p className="p-3 text-xs text-gray-400" data-testid="no-bookmarks">
        Este documento no tiene marcadores.
      </p>
    );
  }

  const toggle = (id: string) =>
    setExpanded((prev) => {
      const next = new Set(prev);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });

  const jump = (node: OutlineNode) => {
    const known = targets.get(node.id);
    const go = (target: DestinationTarget | null) => {
      if (target) onJump(target.pageIndex + 1, target.top);
    };
    if (known !== undefined) go(known);
    else if (node.dest !== null) void resolveDestination(pdfDoc as unknown as DestinationDocument, node.dest).then(go);
  };

  return (
    <ul role="tree" aria-label="Marcadores" className="flex flex-col py-1 text-xs" data-testid="bookmarks-tree">
      {rows.map(({ node, depth, expanded: open }) => {
        const broken = node.dest === null || targets.get(node.id) === null;
        const active = node.id === marked;
        return (
          <li
            key={node.id}
            role="treeitem"
            aria-level={depth + 1}
            aria-expanded={node.children.length > 0 ? open : undefined}
            aria-current={active ? 'location' : undefined}
            className={`flex items-start rounded-md pr-1 ${active ? 'bg-blue-600/25 text-blue-100' : 'hover:bg-white/5'}`}
            style={{ paddingLeft: 4 + Math.min(depth, 12) * 12 }}
          >
            {node.children.length > 0 ? (
              <button
                type="button"
                aria-label={open ? 'Contraer' : 'Expandir'}
                title={open ? 'Contraer' : 'Expandir'}
                onClick={() => toggle(node.id)}
                className="mt-0.5 shrink-0 rounded p-0.5 text-gray-400 hover:bg-white/10 hover:text-white"
              >
                {open ? <ChevronDown size={12} /> : <ChevronRight size={12} />}
              </button>
            ) : (
              <span className="w-[20px] shrink-0" />
            )}
            <button
              type="button"
              data-bookmark={node.title}
              disabled={broken}
              title={broken ? 'Este marcador no lleva a ninguna página del documento.' : node.title}
              onClick={() => jump(node)}
              className={`min-w-0 flex-1 break-words py-1 pl-1 text-left ${
                broken ? 'cursor-default text-gray-500' : active ? 'font-semibold' : 'text-gray-200'
              }`}
            >
              {node.title}
            </button>
          </li>
        );
      })}
    </ul>
  );
}
