#!/usr/bin/env bash
# Runs the playback benchmark (playm4_bench) under a virtual X display, so
# that the 1x and stepping figures play into real windows (ours: the player
# program and a Qt window; mpv: --vo=x11; ffplay: SDL). Arguments go to
# playm4_bench (see --help).
#   PLAYER_BUILD_DIR  build folder (default: build/ beside this script's folder)
#   BENCH_LOG         also write everything printed to this file
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${PLAYER_BUILD_DIR:-$ROOT/build}"
BENCH="$BUILD/bin/playm4_bench"
if [[ ! -x "$BENCH" ]]; then
  echo "no $BENCH: build it first, e.g." >&2
  echo "  PLAYER_TARGETS=\"playm4_bench player PlayM4 HXPLAY DHPLAY mkrecording\" PLAYER_BUILD_DIR=$BUILD scripts/build.sh -DCMAKE_BUILD_TYPE=RelWithDebInfo" >&2
  exit 1
fi
run=("$BENCH" "$@")
if [[ -z "${DISPLAY:-}" ]]; then
  if command -v xvfb-run >/dev/null; then
    run=(xvfb-run -a -s "-screen 0 1280x720x24" "${run[@]}")
  else
    echo "no DISPLAY and no xvfb-run: the 1x figures are skipped and the stepping figures use an in-memory window" >&2
  fi
fi
if [[ -n "${BENCH_LOG:-}" ]]; then
  "${run[@]}" 2>&1 | tee "$BENCH_LOG"
else
  "${run[@]}"
fi
