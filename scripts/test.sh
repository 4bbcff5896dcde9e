#!/usr/bin/env bash
# Sets everything up, then checks the generated protocol code and the house style, and runs every
# test suite: C++ (ctest), interface (vitest), end-to-end.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
cd "$root"

echo "== protocol: generated code matches the declaration"
node protocol/generate.mjs --check

echo "== house style (clang-format, ESLint, Prettier)"
scripts/lint.sh

echo "== desktop entry and AppStream metainfo"
desktop-file-validate host/resources/zavro-pdf.desktop
appstreamcli validate --no-net build/packaging/com.zavro.pdf.metainfo.xml

echo "== C++ unit tests"
ctest --test-dir build --output-on-failure -j"$(nproc)"

echo "== interface type check and tests"
(cd ui && npx tsc --noEmit -p tsconfig.json && npx vitest run)

echo "== end-to-end tests"
if [[ -x e2e/run.sh ]]; then
  e2e/run.sh
fi
