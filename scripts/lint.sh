#!/usr/bin/env bash
# Checks the house style without changing anything: clang-format for the C++ sources, then the
# interface's ESLint and Prettier check. Prints every file that needs attention and exits non-zero
# if there is any. To fix formatting: clang-format -i FILES, and (cd ui && npm run format).
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

status=0

echo "== C++ formatting (clang-format)"
if ! command -v clang-format >/dev/null; then
  echo "clang-format is not installed: run scripts/setup.sh first." >&2
  exit 2
fi
# The style file is written for Debian 12's clang-format 14; another major version can break
# some lines differently.
version="$(clang-format --version | grep -o 'version [0-9]*' | grep -o '[0-9]*$')"
[[ $version == 14 ]] || echo "note: clang-format $version here; the house style is checked with version 14."

cpp_files=()
while IFS= read -r -d '' file; do
  case "$file" in
    build/* | build-*/* | */node_modules/* | node_modules/*) continue ;;
    # Written by protocol/generate.mjs, which the test command checks on its own.
    *.gen.*) continue ;;
  esac
  cpp_files+=("$file")
done < <(
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z -- '*.cpp' '*.h' '*.hpp'
  else
    # Not a checkout (an unpacked copy): every such file below the root.
    find . \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) -printf '%P\0'
  fi
)
if ((${#cpp_files[@]} == 0)); then
  echo "no C++ files found." >&2
  exit 2
fi

# One run over all files; each violation is reported as "FILE:LINE:COL: error: ... [-Wclang-format-violations]".
report="$(clang-format --dry-run --Werror "${cpp_files[@]}" 2>&1)"
cf_status=$?
mapfile -t unformatted < <(grep -E -- '-Wclang-format-violations' <<<"$report" | cut -d: -f1 | sort -u)
if ((cf_status)) && ((${#unformatted[@]} == 0)); then
  status=1
  echo "clang-format failed:"
  head -n 20 <<<"$report"
elif ((${#unformatted[@]})); then
  status=1
  echo "${#unformatted[@]} of ${#cpp_files[@]} C++ files are not formatted (clang-format -i FILE fixes one):"
  printf '  %s\n' "${unformatted[@]}"
else
  echo "${#cpp_files[@]} C++ files formatted."
fi

echo "== interface lint (ESLint, Prettier)"
if [[ ! -d ui/node_modules ]]; then
  echo "ui/node_modules is missing: run scripts/setup.sh first." >&2
  exit 2
fi
(cd ui && npm run --silent lint) || status=1

if ((status)); then
  echo "lint: problems found (see above)."
else
  echo "lint: clean."
fi
exit "$status"
