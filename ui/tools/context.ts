// The tool registry the components read: the window's own, or another one a
// test gives with <ToolsContext.Provider value={registry}>.
import { createContext, useContext } from 'react';
import { PAGE_TOOLS, type ToolRegistry } from './registry';

export const ToolsContext = createContext<ToolRegistry>(PAGE_TOOLS);

export function useTools(): ToolRegistry {
  return useContext(ToolsContext);
}
