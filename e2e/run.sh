#!/usr/bin/env bash
# Runs the end-to-end suite against build/zavro-pdf under a private X server
# with a window manager (so windows can really be maximized).
# Extra arguments go to pytest, e.g. e2e/run.sh -k bridge, or e2e/run.sh e2e/test_forms.py
# to run only the files named.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
export ZAVRO_BUILD_DIR="${ZAVRO_BUILD_DIR:-$here/../build}"
if [[ ! -x "$ZAVRO_BUILD_DIR/zavro-pdf" ]]; then
  echo "e2e: $ZAVRO_BUILD_DIR/zavro-pdf is missing; build first" >&2
  exit 1
fi

inner() {
  openbox >/dev/null 2>&1 &
  wm_pid=$!
  trap 'kill "$wm_pid" 2>/dev/null || true' EXIT
  # Debian's pytest and selenium live with the system interpreter.
  # A test that hangs fails after five minutes; one that fails is tried once more, since
  # the window under a loaded X server is occasionally slow to settle.
  # The whole suite unless test files or folders are named.
  local where=("$here")
  for arg in "$@"; do
    if [[ -e "${arg%%::*}" ]]; then where=(); break; fi
  done
  /usr/bin/python3 -m pytest -p no:cacheprovider -q --timeout 300 --reruns 1 "${where[@]}" "$@"
}

if [[ "${1:-}" == "--inner" ]]; then
  shift
  inner "$@"
  exit $?
fi
exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" --inner "$@"
