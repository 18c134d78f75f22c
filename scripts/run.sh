#!/usr/bin/env bash
# Sets up the machine, builds, and starts the player. Arguments go to the
# player (a recording to open).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
"$ROOT/scripts/setup-debian.sh"
# The program, its playback libraries and the recording writer; no tests.
PLAYER_TARGETS="player PlayM4 HXPLAY DHPLAY XMPLAY TAPlay mkrecording" "$ROOT/scripts/build.sh" -DPLAYER_BUILD_TESTS=OFF
BUILD="${PLAYER_BUILD_DIR:-$ROOT/build}"
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  echo "run: no display found (DISPLAY is not set)." >&2
  echo "run: start one, e.g.  xvfb-run -a scripts/run.sh  or run from a desktop session." >&2
  exit 2
fi
if (($# == 0)); then
  # A newcomer sees the player play at once: a demo recording made by our
  # own recording writer (the program itself, started bare, starts idle).
  DEMO="$BUILD/demo/demo-hik.mp4"
  if [[ ! -s "$DEMO" && -x "$BUILD/bin/mkrecording" ]]; then
    mkdir -p "$BUILD/demo"
    # Written aside and renamed, so an interrupted run leaves no half file.
    "$BUILD/bin/mkrecording" --series hik --synthetic --frames 750 "$DEMO.part.mp4" >/dev/null
    mv "$DEMO.part.mp4" "$DEMO"
  fi
  [[ -s "$DEMO" ]] && set -- "$DEMO"
fi
exec "$BUILD/bin/player" "$@"
