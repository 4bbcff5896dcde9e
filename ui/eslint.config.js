// Lint for the interface: the recommended JavaScript and TypeScript rules and the React hooks rules.
// Formatting is Prettier's job (npm run format), so no stylistic rule is turned on here.
import js from '@eslint/js';
import { defineConfig } from 'eslint/config';
import reactHooks from 'eslint-plugin-react-hooks';
import tseslint from 'typescript-eslint';

export default defineConfig(
  // Files written by protocol/generate.mjs change there, not by hand.
  { ignores: ['dist/', 'node_modules/', '**/*.gen.ts'] },
  js.configs.recommended,
  tseslint.configs.recommended,
  reactHooks.configs.flat.recommended,
  {
    files: ['**/*.{ts,tsx}'],
    rules: {
      // As in tsconfig's noUnusedParameters: a leading underscore marks a parameter kept for its signature.
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_' }],
      // A missing dependency is a stale-value fault, not a matter of taste.
      'react-hooks/exhaustive-deps': 'error',
    },
  },
);
