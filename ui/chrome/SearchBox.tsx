// The floating search box, 96 px from the top and 24 px from the right.
//
// Usage (shown while state.searchOpen and there is an active document):
//   <SearchBox query={state.searchQuery} results={state.searchResults} index={state.searchIndex}
//              onQueryChange={(q) => setState({ searchQuery: q })}
//              onSearch={() => runSearch(state.pdfDoc, state.searchQuery, sink)}
//              onShowResult={(index, page) => { setState({ searchIndex: index }); goToPage(page); }}
//              onClose={() => setState({ searchOpen: false })}
//              hintBarShown={toolHintOf(state.activeTool) !== null} />
// `runSearch` comes from createSearchRunner() in search.ts, made once.
import { ChevronDown, ChevronUp, Search, X } from 'lucide-react';
import { resultStatus, stepResultIndex } from '../model/search';

export interface SearchBoxProps {
  query: string;
  results: readonly number[];
  index: number;
  onQueryChange: (query: string) => void;
  onSearch: () => void;
  /** Previous/next: the new index and the page of that result. */
  onShowResult: (index: number, page: number) => void;
  onClose: () => void;
  /**
   * The tool hint bar is shown. The box then moves down by the bar's height
   * so it does not cover the bar's "Salir (Esc)" button.
   */
  hintBarShown?: boolean;
}

export function SearchBox(props: SearchBoxProps) {
  const { query, results, index, onQueryChange, onSearch, onShowResult, onClose, hintBarShown = false } = props;
  const status = resultStatus(results, index);
  const step = (delta: -1 | 1) => {
    const next = stepResultIndex(results.length, index, delta);
    onShowResult(next, results[next]);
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
          if (event.key === 'Enter') onSearch();
          else if (event.key === 'Escape') onClose();
        }}
        className="h-7 w-56 rounded-md border border-white/10 bg-[#2b2e33] px-2 text-xs text-gray-100 outline-none select-text placeholder:text-gray-500 focus:border-blue-500"
      />
      {status && (
        <>
          <span className="px-1 text-[11px] whitespace-nowrap text-gray-300 tabular-nums" data-testid="search-status">
            {status}
          </span>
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
