#!/usr/bin/env bash
# check-configure-fails.sh SCRATCH [CMAKE ARGS...]
#
# The build drops nothing silently: a missing unit, library or target is a
# configure error. In SCRATCH this makes a copy of the source tree (links to
# the files, so it costs next to nothing), takes one part away at a time and
# configures the copy (no build): each configure must fail and name what is
# missing. One build folder serves every case, so only the first configure
# looks for the compiler and the packages. Extra arguments go to cmake (the
# generator and compilers of the calling build). Answers 0 when every case
# failed as expected.
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
(($#)) || { echo "usage: $0 SCRATCH [CMAKE ARGS...]" >&2; exit 2; }
SCRATCH="$1"
shift
CMAKE="${CMAKE:-cmake}"

rm -rf "$SCRATCH"
mkdir -p "$SCRATCH/tree"
trap 'rm -rf "$SCRATCH"' EXIT
for entry in "$ROOT"/*; do
  name="${entry##*/}"
  [[ -d "$entry" && -e "$entry/CMakeCache.txt" ]] && continue  # a build folder
  cp -rs "$entry" "$SCRATCH/tree/$name"
done
TREE="$SCRATCH/tree"

failures=0
# expect_failure DESCRIPTION PATTERN [CMAKE ARGS...]: configure the copy as it
# stands now; the configure must fail and its output must match PATTERN
# (grep -E). CMake wraps its messages wherever the paths put the breaks, so the
# output is matched with every run of white space made one space.
expect_failure() {
  local description="$1" pattern="$2" log="$SCRATCH/configure.log"
  shift 2
  if "$CMAKE" -S "$TREE" -B "$SCRATCH/build" "$@" >"$log" 2>&1; then
    echo "check-configure-fails: FAIL: $description: configure succeeded" >&2
    failures=$((failures + 1))
    return
  fi
  local found
  found="$(tr -s '[:space:]' ' ' <"$log" | grep -oE "$pattern" | head -1 || true)"
  if [[ -z "$found" ]]; then
    echo "check-configure-fails: FAIL: $description: configure failed without naming it (/$pattern/):" >&2
    grep -A3 'CMake Error' "$log" | head -12 >&2 || tail -5 "$log" >&2
    failures=$((failures + 1))
  else
    echo "check-configure-fails: $description: configure fails ($found)"
  fi
}
# A file of the copy made editable (a real file instead of the link).
own_copy() {
  cp --remove-destination "$(readlink -f "$TREE/$1")" "$TREE/$1"
}
# Each case takes one thing away, configures, and puts it back.
without() {
  local part="$1" description="$2" pattern="$3"
  mv "$TREE/$part" "$SCRATCH/aside"
  expect_failure "$description" "$pattern" "${CMAKE_ARGS[@]}"
  mv "$SCRATCH/aside" "$TREE/$part"
}
CMAKE_ARGS=("$@")

# The copy as it is configures: every failure below is the missing part's.
if ! "$CMAKE" -S "$TREE" -B "$SCRATCH/build" "${CMAKE_ARGS[@]}" >"$SCRATCH/configure.log" 2>&1; then
  grep -A3 'CMake Error' "$SCRATCH/configure.log" >&2 || tail -20 "$SCRATCH/configure.log" >&2
  echo "check-configure-fails: the untouched copy of the tree does not configure" >&2
  exit 1
fi

without src/engines/TARPCore.cpp "an engine unit missing" "TARPCore\.cpp"
without src/engines/AllRealPlayApi.cmake "the hik binding's unit missing" "AllRealPlayApi\.cmake"
without src/lib/DHPLAYBinding.cpp "a binding unit missing" "DHPLAYBinding\.cpp"
without src/app/Main.cpp "the window's unit missing" "Main\.cpp"
without playback/libs/XMPLAY "a playback library's folder missing" "libs/XMPLAY/XMPLAY\.cpp"
without playback/libs/TAPlay/exports.map "a playback library's export map missing" "TAPlay/exports\.map"
without tools/player-export "the export program's folder missing" "player-export"

# A target that links a name no target has (here: the window linked to a
# misspelt engines target).
own_copy src/app/CMakeLists.txt
cp "$TREE/src/app/CMakeLists.txt" "$SCRATCH/app.cmake"
echo "target_link_libraries(player_app PUBLIC player_engine_units)" >>"$TREE/src/app/CMakeLists.txt"
expect_failure "a link to a target that does not exist" "links player_engine_units, which is no target" "${CMAKE_ARGS[@]}"
cp "$SCRATCH/app.cmake" "$TREE/src/app/CMakeLists.txt"

# A playback library target that reaches into the player.
own_copy playback/core/CMakeLists.txt
echo "target_link_libraries(playback_core PUBLIC player_platform)" >>"$TREE/playback/core/CMakeLists.txt"
expect_failure "playback/ linking a target of src/" "links player_platform of [^ ]*/src/platform" "${CMAKE_ARGS[@]}"

if ((failures > 0)); then
  echo "check-configure-fails: $failures cases configured without the part they need" >&2
  exit 1
fi
echo "check-configure-fails: every missing unit, library or target is a configure error"
