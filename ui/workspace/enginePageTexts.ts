// The engine's text of every page of the document shown, asked once per
// loaded revision (the cache follows PDF.js's document object, which an edit
// replaces), for the search to count a long document's matches at once.
import { runOnDocument, type EngineDocument, type EngineSender } from '../protocol/engine';
import type { QuickPageTexts } from '../model/search';

const asked = new WeakMap<object, Promise<ReadonlyArray<string | null> | null>>();

export function enginePageTexts(send: EngineSender, doc: EngineDocument, shown: object): QuickPageTexts {
  return () => {
    let texts = asked.get(shown);
    if (!texts) {
      texts = runOnDocument(send, doc, 'page_texts', {}).then(
        ({ texts: pages, skipped_pages: skipped }) => {
          if (!Array.isArray(pages)) return null;
          const lost = new Set(skipped ?? []);
          return pages.map((text, index) => (lost.has(index + 1) || typeof text !== 'string' ? null : text));
        },
        // Without the engine's text the search reads every page itself.
        () => null,
      );
      asked.set(shown, texts);
    }
    return texts;
  };
}
