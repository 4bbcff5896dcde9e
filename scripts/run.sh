#!/usr/bin/env bash
# Sets everything up, then starts ZAVRO PDF; any arguments (PDF paths) are passed on.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
exec "$root/build/zavro-pdf" "$@"
