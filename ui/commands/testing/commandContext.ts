// A command context for tests of the components that run commands: a window
// with a document shown, reading, and the flows the test gives.
import { vi } from 'vitest';
import type { CommandContext, CommandFlows, CommandState } from '../types';

export function commandState(overrides: Partial<CommandState> = {}): CommandState {
  return {
    hasDocument: true,
    pageCount: 3,
    activeTool: 'pan',
    showThumbnails: true,
    searchOpen: false,
    darkCanvas: true,
    hasSavedSignature: false,
    hasFormFields: false,
    ...overrides,
  };
}

/** `patch` is a mock the test reads. */
export function commandContext(state: Partial<CommandState> = {}, flows: CommandFlows = {}): CommandContext {
  return { state: commandState(state), patch: vi.fn(), flows };
}
