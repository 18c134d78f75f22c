#!/usr/bin/env bash
# Configures and builds the player into build/ (or $PLAYER_BUILD_DIR).
# Extra arguments go to CMake's configure step.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${PLAYER_BUILD_DIR:-$ROOT/build}"
cmake -S "$ROOT" -B "$BUILD" -G Ninja "$@" >/dev/null
cmake --build "$BUILD" -j"$(nproc)"
