// The command table of the tools the components read (see tools/context.ts).
import { useMemo } from 'react';
import { useTools } from '../tools/context';
import { commandTable, type CommandTable } from './table';

export function useCommandTable(): CommandTable {
  const tools = useTools();
  return useMemo(() => commandTable(tools), [tools]);
}
