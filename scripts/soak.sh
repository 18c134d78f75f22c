#!/usr/bin/env bash
# Long soaks of the playback libraries (tests/soak):
#   concurrency  port 0 plays at 16x while port 92 probes other files and a
#                third thread opens and closes other ports, for M minutes,
#                in a ThreadSanitizer build (build-soak-tsan/);
#   memory       the same file opened and closed 10,000 times, then 1,000
#                short files played back to back, in one process of a normal
#                build (build-soak/); fails when the resident size grows.
# CI runs bounded versions of both (ctest -L soak).
#
# usage: scripts/soak.sh [--minutes M] [--only concurrency|memory] [-- CMAKE-ARGS...]
# CMAKE-ARGS go to both configure steps (a compiler launcher, for example).
# Environment: PLAYER_SOAK_LIBRARY (concurrency: PlayM4, HXPLAY, DHPLAY,
# XMPLAY or TAPlay), PLAYER_SOAK_SEED, PLAYER_SOAK_OPEN_ROUNDS and
# PLAYER_SOAK_PLAY_FILES (memory: the counts), PLAYER_SOAK_TSAN_BUILD and
# PLAYER_SOAK_BUILD (the build folders).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"

usage() { sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'; }

minutes=5
only=""
while [[ $# -gt 0 ]]; do
  case "$1" in
    --minutes) minutes="${2:-}"; shift 2 || { usage >&2; exit 2; } ;;
    --only) only="${2:-}"; shift 2 || { usage >&2; exit 2; } ;;
    -h|--help) usage; exit 0 ;;
    --) shift; break ;;
    *) echo "soak.sh: unknown argument $1" >&2; usage >&2; exit 2 ;;
  esac
done
if ! [[ "$minutes" =~ ^[1-9][0-9]*$ ]]; then
  echo "soak.sh: --minutes takes a whole number of minutes, not '$minutes'" >&2
  exit 2
fi
if [[ -n "$only" && "$only" != concurrency && "$only" != memory ]]; then
  echo "soak.sh: --only takes concurrency or memory, not '$only'" >&2
  exit 2
fi

export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
export SDL_AUDIODRIVER=dummy
LIBRARIES="PlayM4 HXPLAY DHPLAY XMPLAY TAPlay mkrecording"
status=0

if [[ -z "$only" || "$only" == concurrency ]]; then
  TSAN_BUILD="${PLAYER_SOAK_TSAN_BUILD:-$ROOT/build-soak-tsan}"
  PLAYER_TARGETS="soak_concurrency_tests $LIBRARIES" PLAYER_BUILD_DIR="$TSAN_BUILD" "$ROOT/scripts/build.sh" \
    -DPLAYER_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLAYER_SANITIZE=thread -DPLAYER_BUILD_BENCH=OFF "$@"
  echo "soak.sh: concurrency for $minutes min under ThreadSanitizer"
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$ROOT/tests/playback/tsan.supp" \
  PLAYER_SOAK_SECONDS=$((minutes * 60)) \
    nice -n 10 "$TSAN_BUILD/bin/soak_concurrency_tests" || status=1
fi

if [[ -z "$only" || "$only" == memory ]]; then
  BUILD="${PLAYER_SOAK_BUILD:-$ROOT/build-soak}"
  PLAYER_TARGETS="soak_memory_tests $LIBRARIES" PLAYER_BUILD_DIR="$BUILD" "$ROOT/scripts/build.sh" \
    -DPLAYER_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLAYER_BUILD_BENCH=OFF "$@"
  echo "soak.sh: memory, ${PLAYER_SOAK_OPEN_ROUNDS:-10000} opens and ${PLAYER_SOAK_PLAY_FILES:-1000} files"
  PLAYER_SOAK_OPEN_ROUNDS="${PLAYER_SOAK_OPEN_ROUNDS:-10000}" PLAYER_SOAK_PLAY_FILES="${PLAYER_SOAK_PLAY_FILES:-1000}" \
    nice -n 10 "$BUILD/bin/soak_memory_tests" || status=1
fi
exit $status
