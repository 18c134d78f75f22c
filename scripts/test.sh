#!/usr/bin/env bash
# Sets up the machine, builds with warnings as errors, and runs every test.
# A second build with AddressSanitizer runs the suites marked for it, a third
# with ThreadSanitizer the playback suites (label tsan), built alone and run
# one program at a time (their timing checks need the cores) to keep the stage
# short and steady. Last, a clang build runs the fuzz harnesses for a bounded
# time.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
"$ROOT/scripts/setup-debian.sh"

BUILD="${PLAYER_BUILD_DIR:-$ROOT/build-test}"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"

# The test programs' own code is built without debug information in both
# builds (a fifth to a third faster to compile); the libraries and the player
# keep theirs, so sanitizer reports still name file and line in their code.
PLAYER_BUILD_DIR="$BUILD" "$ROOT/scripts/build.sh" -DPLAYER_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPLAYER_TEST_DEBUG_INFO=OFF
ctest --test-dir "$BUILD" --output-on-failure -j"$(nproc)" --timeout 300
# The Debian package from this build, unpacked into a scratch root; the
# installed player must play a recording under Xvfb.
"$ROOT/scripts/check-package.sh" "$BUILD"

if [[ "${PLAYER_SKIP_SANITIZERS:-0}" != "1" ]]; then
  ASAN_BUILD="${BUILD}-asan"
  PLAYER_BUILD_DIR="$ASAN_BUILD" "$ROOT/scripts/build.sh" -DPLAYER_WERROR=ON \
    -DCMAKE_BUILD_TYPE=Debug -DPLAYER_SANITIZE=address -DPLAYER_BUILD_BENCH=OFF -DPLAYER_TEST_DEBUG_INFO=OFF
  # The five libraries share every line of their entry points: here the
  # shared library suites run for libPlayM4.so, and each series library's
  # own tests (its conventions, its reader, end to end) for it; the normal
  # build above runs the shared suites for all five.
  ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" \
    ctest --test-dir "$ASAN_BUILD" --output-on-failure -j"$(nproc)" --timeout 600 -L sanitize \
      -E '^(Libraries|Fixtures)/Library[^ ]*/(HXPLAY|DHPLAY|XMPLAY|TAPlay)(_[^ ]*)?( |$)'

  TSAN_BUILD="${BUILD}-tsan"
  PLAYER_TARGETS="playback_core_tests playback_library_tests soak_concurrency_tests PlayM4 HXPLAY DHPLAY XMPLAY TAPlay mkrecording" PLAYER_BUILD_DIR="$TSAN_BUILD" \
    "$ROOT/scripts/build.sh" -DPLAYER_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLAYER_SANITIZE=thread
  # Instrumented code runs several times slower: the tests that hold the
  # library to wall-clock bounds (answers within 0.5-3 s, the last frame shown
  # at 2x speed, fast play keeping up) or that need the reader to have stopped
  # probing by the time the source buffer fills run in the two builds above,
  # not here.
  # The libraries share every line of their entry points: the shared tests run
  # here for libPlayM4.so only. Stream mode is the exception, run by name
  # below: the engines of the tan and xmv series open every recording as a
  # stream, whose reader opens on its own thread while the opening thread
  # starts the rest.
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$ROOT/tests/playback/tsan.supp" \
  GTEST_FILTER="-*/HXPLAY:*/HXPLAY_*:HxPlayTest.*:*/DHPLAY:*/DHPLAY_*:DhPlayTest.*:*/XMPLAY:*/XMPLAY_*:XmPlay*:*/TAPlay:*/TAPlay_*:TaPlayTest.*:*CutOffTest.*:PipelineCommandTest.StepThatTimesOutIsWithdrawnNotRunLater:*FileEndCallbackComesOnceOnALibraryThread*:PipelineLongRecordingTest.*:PipelineFastPlayTest.*:*SourceBufferIsBoundedAndCanBeReset*" \
    ctest --test-dir "$TSAN_BUILD" --output-on-failure -j1 --timeout 900 -L tsan
  # Under ThreadSanitizer each test program is one ctest test, so these run
  # straight from the program; the stage fails unless all three ran.
  stream_tests="TaPlayTest.ATanStreamFedInBlocksPlaysItsFrames:TaPlayTest.AStreamWithSoundOpensAndClosesManyTimes"
  stream_tests+=":XmPlayRecordingTest.AnXmvStreamFedInBlocksPlaysItsFrames"
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$ROOT/tests/playback/tsan.supp" \
    "$TSAN_BUILD/bin/playback_library_tests" --gtest_filter="$stream_tests" | tee "$TSAN_BUILD/stream-tests.log"
  grep -q '^\[  PASSED  \] 3 tests\.' "$TSAN_BUILD/stream-tests.log" ||
    { echo "test.sh: the stream tests did not all run under ThreadSanitizer" >&2; exit 1; }

  # libFuzzer harnesses (clang, AddressSanitizer and UndefinedBehaviorSanitizer)
  # over every reader, the sniffer, the stream path and a whole library: the
  # kept regression inputs once, then each harness for a bounded time from
  # seeds made by mkrecording. Longer runs: scripts/fuzz.sh SECONDS.
  CCACHE_DISABLE=1 PLAYER_FUZZ_BUILD_DIR="${BUILD}-fuzz" PLAYER_FUZZ_SECONDS="${PLAYER_FUZZ_SECONDS:-10}" \
    "$ROOT/scripts/fuzz.sh" --ci
fi
