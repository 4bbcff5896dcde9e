// Keeps `pageElements` in step with the active document while edit-content
// mode is on. A result overtaken by a newer trigger is dropped.
import { callEngine } from '../protocol/host';
import { runOnDocument } from '../protocol/engine';
import { PAGE_TOOLS } from '../tools/registry';
import { editsContent } from '../tools/rules';
import { activeTabOf } from './tabs';
import type { PageElements, WorkspaceState } from '../model/types';
import type { WorkspaceCore } from './workspaceStore';

/** What makes the elements be fetched again when it changes. */
export function elementsKeyOf(state: WorkspaceState): string {
  const tab = activeTabOf(state);
  if (!editsContent(PAGE_TOOLS.get(state.activeTool)) || !tab) return '';
  return JSON.stringify([tab.id, tab.workPath, tab.revision, tab.password ?? null]);
}

function asPageElements(value: unknown): PageElements {
  return value && typeof value === 'object' && !Array.isArray(value) ? (value as PageElements) : {};
}

export class PageElementsRefresher {
  private generation = 0;

  constructor(private readonly core: WorkspaceCore) {}

  private apply(pageElements: PageElements): void {
    this.core.setState((state) => ({ ...state, pageElements }));
  }

  async refresh(): Promise<void> {
    const generation = ++this.generation;
    const state = this.core.getState();
    const tab = activeTabOf(state);
    if (!editsContent(PAGE_TOOLS.get(state.activeTool)) || !tab) {
      this.apply({});
      return;
    }
    let elements: PageElements = {};
    try {
      const result = await runOnDocument(callEngine, tab, 'page_elements', {});
      elements = asPageElements(result.pages);
    } catch {
      elements = {};
    }
    if (generation === this.generation) this.apply(elements);
  }

  dispose(): void {
    this.generation += 1;
  }
}
