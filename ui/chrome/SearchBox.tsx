// The floating search box, 96 px from the top and 24 px from the right.
//
// Usage (shown while state.searchOpen and there is an active document):
//   <SearchBox query={state.searchQuery} results={state.searchResults} index={state.searchIndex}
//              searching={state.searchRunning}
//              onQueryChange={(q) => …}       // the workspace searches shortly after typing stops
//              onSearch={() => …}             // Enter or "Ir": search now, or the next match of this query
//              onShowResult={(index, page) => …}
//              onClose={() => …}              // closes and clears the highlights
//              hintBarShown={hintOf(tools, state.activeTool) !== null} />
// Enter goes to the next match, Shift+Enter to the previous one, both cyclic.
import { ChevronDown, ChevronUp, Search, X } from 'lucide-react';
import { matchStatus, stepMatchIndex, type SearchMatch } from '../model/findMatches';

export interface SearchBoxProps {
  query: string;
  /** Every occurrence found so far, in document order. */
  results: readonly SearchMatch[];
  index: number;
  /** Pages are still being read: the count may grow. */
  searching?: boolean;
  onQueryChange: (query: string) => void;
  onSearch: () => void;
  /** Previous/next: the new index and the page of that match. */
  onShowResult: (index: number, page: number) => void;
  onClose: () => void;
  /**
   * The tool hint bar is shown. The box then moves down by the bar's height
   * so it does not cover the bar's "Salir (Esc)" button.
   */
  hintBarShown?: boolean;
}

export function SearchBox(props: SearchBoxProps) {
  const { query, results, index, searching = false, onQueryChange, onSearch, onShowResult, onClose } = props;
  const hintBarShown = props.hintBarShown ?? false;
  const status = matchStatus(results, index);
  const step = (delta: -1 | 1) => {
    if (results.length === 0) return;
    const next = stepMatchIndex(results.length, index, delta);
    onShowResult(next, results[next].page);
  };
  return (
    <div
      className={`fixed ${hintBarShown ? 'top-32' : 'top-24'} right-6 z-30 flex items-center gap-1.5 rounded-lg border border-white/15 bg-[#1f2125] p-1.5 pl-2.5 shadow-2xl`}
      role="search"
    >
      <Search size={15} className="shrink-0 text-gray-400" aria-hidden="true" />
      <input
        autoFocus
        type="text"
        value={query}
        placeholder="Buscar texto en el PDF…"
        onChange={(event) => onQueryChange(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === 'Enter' && event.shiftKey) step(-1);
          else if (event.key === 'Enter') onSearch();
          else if (event.key === 'Escape') onClose();
        }}
        className="h-7 w-56 rounded-md border border-white/10 bg-[#2b2e33] px-2 text-xs text-gray-100 outline-none select-text placeholder:text-gray-500 focus:border-blue-500"
      />
      {status && (
        <>
          <span className="px-1 text-[11px] whitespace-nowrap text-gray-300 tabular-nums" data-testid="search-status">
            {status}
          </span>
          {searching && (
            <span
              className="text-[11px] text-gray-500"
              title="Buscando en el resto del documento"
              data-testid="search-progress"
            >
              …
            </span>
          )}
          <button type="button" title="Resultado anterior" className={SMALL_BUTTON} onClick={() => step(-1)}>
            <ChevronUp size={15} />
          </button>
          <button type="button" title="Resultado siguiente" className={SMALL_BUTTON} onClick={() => step(1)}>
            <ChevronDown size={15} />
          </button>
        </>
      )}
      <button
        type="button"
        className="h-7 rounded-md bg-blue-600 px-2.5 text-xs font-medium text-white hover:bg-blue-500"
        onClick={onSearch}
      >
        Ir
      </button>
      <button type="button" title="Cerrar búsqueda" className={SMALL_BUTTON} onClick={onClose}>
        <X size={15} />
      </button>
    </div>
  );
}

const SMALL_BUTTON =
  'flex h-7 w-7 items-center justify-center rounded-md text-gray-300 hover:bg-white/10 hover:text-white';
