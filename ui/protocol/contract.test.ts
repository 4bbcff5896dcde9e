/// <reference types="node" />
// The interface against the protocol declaration: every engine action and host command the
// interface sends carries only declared keys, and every declared key has a caller that sends it.
// The keys are read from the types of the arguments at each call site, so spreads, optional keys
// and payloads built in a variable count as they are.
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import ts from 'typescript';
import { describe, expect, it } from 'vitest';
import { ENGINE_ACTION_KEYS, HOST_COMMAND_KEYS } from './protocol.gen';

const uiRoot = join(dirname(fileURLToPath(import.meta.url)), '..');
const declaration = JSON.parse(readFileSync(join(uiRoot, '..', 'protocol', 'protocol.json'), 'utf8'));

function sourceFiles(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) return entry.name === 'node_modules' || entry.name === 'dist' ? [] : sourceFiles(path);
    const source = /\.tsx?$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name) && !entry.name.endsWith('.gen.ts');
    return source && !path.includes(`${join('workspace', 'testing')}`) ? [path] : [];
  });
}

type Sent = Map<string, Set<string>>;

/** The property names an argument's type can carry (every member of a union). */
function keysOfType(checker: ts.TypeChecker, type: ts.Type): string[] {
  const members = type.isUnion() ? type.types : [type];
  return members.flatMap((member) => checker.getPropertiesOfType(member).map((p) => p.getName()));
}

/**
 * Every call in the interface whose first string-literal argument names an action (or a command)
 * and is followed by an argument: the keys that argument's type carries.
 */
function sentKeys(names: ReadonlySet<string>): { sent: Sent; where: Map<string, string[]> } {
  const config = ts.getParsedCommandLineOfConfigFile(
    join(uiRoot, 'tsconfig.json'),
    {},
    {
      ...ts.sys,
      onUnRecoverableConfigFileDiagnostic: () => undefined,
    },
  );
  const program = ts.createProgram(sourceFiles(uiRoot), config?.options ?? {});
  const checker = program.getTypeChecker();
  const sent: Sent = new Map();
  const where = new Map<string, string[]>();
  for (const file of program.getSourceFiles()) {
    if (!file.fileName.startsWith(uiRoot) || file.fileName.includes('node_modules')) continue;
    const visit = (node: ts.Node): void => {
      if (ts.isCallExpression(node)) {
        const index = node.arguments.findIndex((a) => ts.isStringLiteral(a) && names.has(a.text));
        const payload = index >= 0 ? node.arguments[index + 1] : undefined;
        if (index >= 0) {
          const name = (node.arguments[index] as ts.StringLiteral).text;
          const keys = sent.get(name) ?? new Set<string>();
          if (payload) keysOfType(checker, checker.getTypeAtLocation(payload)).forEach((k) => keys.add(k));
          sent.set(name, keys);
          const line = file.getLineAndCharacterOfPosition(node.getStart()).line + 1;
          where.set(name, [...(where.get(name) ?? []), `${file.fileName.slice(uiRoot.length + 1)}:${line}`]);
        }
      }
      ts.forEachChild(node, visit);
    };
    visit(file);
  }
  return { sent, where };
}

// Sent by the one door (engine.ts documentKeys) for every action on a document: the password only
// when there is one, break_signatures only on a request sent again once the user has agreed.
const documentKeys: Record<string, readonly string[]> = {
  document: ['path', 'password', 'display_name', 'break_signatures'],
  file: ['path', 'display_name'],
};

describe('the interface speaks the declared protocol', () => {
  it('the generated declarations match protocol.json', () => {
    expect(Object.keys(ENGINE_ACTION_KEYS)).toEqual(Object.keys(declaration.actions));
    expect(Object.keys(HOST_COMMAND_KEYS)).toEqual(Object.keys(declaration.commands));
  });

  const actions = sentKeys(new Set(Object.keys(ENGINE_ACTION_KEYS)));

  it.each(Object.entries(ENGINE_ACTION_KEYS))('%s: only declared keys are sent, and each is sent', (action, spec) => {
    const sent = actions.sent.get(action);
    expect(sent, `no caller sends ${action}`).toBeDefined();
    const common = spec.on ? documentKeys[spec.on] : [];
    const undeclared = [...(sent ?? [])].filter((k) => !spec.payload.includes(k));
    expect(undeclared, `${action} sent with keys no action reads (${actions.where.get(action)})`).toEqual([]);
    const unsent = spec.payload.filter((k) => !common.includes(k) && !sent?.has(k));
    expect(unsent, `${action} reads keys no caller sends`).toEqual([]);
  });

  const commands = sentKeys(new Set(Object.keys(HOST_COMMAND_KEYS)));

  it.each(Object.entries(HOST_COMMAND_KEYS))(
    '%s: only declared arguments are sent, and each is sent',
    (command, keys) => {
      // The engine door sends run_pdf_engine's two arguments itself, by name.
      const sent = commands.sent.get(command);
      expect(sent, `no caller sends ${command}`).toBeDefined();
      const undeclared = [...(sent ?? [])].filter((k) => !keys.includes(k));
      expect(undeclared, `${command} sent with undeclared arguments (${commands.where.get(command)})`).toEqual([]);
      expect(
        keys.filter((k) => !sent?.has(k)),
        `${command} declares arguments no caller sends`,
      ).toEqual([]);
    },
  );
});
