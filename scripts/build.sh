#!/usr/bin/env bash
# Configures and builds the player into build/ (or $PLAYER_BUILD_DIR).
# Extra arguments go to CMake's configure step; $PLAYER_TARGETS, when set,
# names the targets to build (default: everything).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${PLAYER_BUILD_DIR:-$ROOT/build}"
cmake -S "$ROOT" -B "$BUILD" -G Ninja "$@" >/dev/null
targets=()
for target in ${PLAYER_TARGETS:-}; do targets+=(--target "$target"); done
cmake --build "$BUILD" -j"$(nproc)" "${targets[@]}"
