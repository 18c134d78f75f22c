#!/usr/bin/env bash
# Sets up the machine, builds, and starts the player. Arguments go to the
# player (a recording to open).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
"$ROOT/scripts/setup-debian.sh"
"$ROOT/scripts/build.sh"
BUILD="${PLAYER_BUILD_DIR:-$ROOT/build}"
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  echo "run: no display found (DISPLAY is not set)." >&2
  echo "run: start one, e.g.  xvfb-run -a scripts/run.sh  or run from a desktop session." >&2
  exit 2
fi
exec "$BUILD/bin/player" "$@"
