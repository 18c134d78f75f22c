#!/usr/bin/env bash
# Builds the libFuzzer harnesses (fuzz/, clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) into build-fuzz/ and runs them.
#
#   scripts/fuzz.sh [SECONDS] [HARNESS...]   fuzz each harness for SECONDS (default 60)
#   scripts/fuzz.sh --regressions [DIR...]   run every harness once over the kept
#                                            regression inputs (tests/data/fuzz-regressions/
#                                            <harness>/, tests/data/damaged/) and over each
#                                            DIR's files; no fuzzing
#   scripts/fuzz.sh --ci                     build only the harnesses, --regressions, then
#                                            each harness for $PLAYER_FUZZ_SECONDS (default 15)
#
# Seed corpora are made here by mkrecording (short, small recordings of every
# series) and by the ffmpeg command line when it is installed; nothing large
# is kept in the repository. A crash, leak, timeout or out-of-memory input
# lands in build-fuzz/findings/<harness>/ and makes the script fail.
# Environment: PLAYER_FUZZ_BUILD_DIR (default build-fuzz), PLAYER_FUZZ_SECONDS
# (--ci), PLAYER_FUZZ_NICE (default 10). The usual ccache variables apply.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${PLAYER_FUZZ_BUILD_DIR:-$ROOT/build-fuzz}"
NICE="${PLAYER_FUZZ_NICE:-10}"
REGRESSIONS="$ROOT/tests/data/fuzz-regressions"
# Damaged recordings kept for the library suites: every harness reads them too.
DAMAGED="$ROOT/tests/data/damaged"
ALL_HARNESSES=(fuzz_detect_series fuzz_hik fuzz_dah fuzz_hxv fuzz_xmv fuzz_tan fuzz_ffmpeg fuzz_stream fuzz_library)
# libFuzzer's limits for every run: a hang is a finding after 10 s.
FUZZ_FLAGS=(-timeout=10 -rss_limit_mb=2048 -print_final_stats=1)

mode=fuzz
seconds=60
harnesses=()
extra_dirs=()
case "${1:-}" in
  --ci) mode=ci; seconds="${PLAYER_FUZZ_SECONDS:-15}"; shift ;;
  --regressions) mode=regressions; shift; extra_dirs=("$@"); set -- ;;
  --help|-h) sed -n '2,19p' "$0"; exit 0 ;;
  [0-9]*) seconds="$1"; shift ;;
esac
harnesses=("$@")
((${#harnesses[@]})) || harnesses=("${ALL_HARNESSES[@]}")

build() {
  local launcher=()
  if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  fi
  # Tests, benchmarks and the window are not needed: only the harnesses and
  # the recording tool that makes their seeds are built.
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DPLAYER_FUZZ=ON -DPLAYER_BUILD_TESTS=OFF -DPLAYER_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "${launcher[@]}" >/dev/null
  local targets=(--target mkrecording)
  for h in "${harnesses[@]}"; do targets+=(--target "$h"); done
  nice -n "$NICE" cmake --build "$BUILD" -j"$(nproc)" "${targets[@]}"
}

# Seeds: a few short recordings of each series (64x48, 10 frames; dah and
# xmv also with pictures larger than their hop's read-ahead), in
# build-fuzz/seeds/<harness>/. Made once; delete the folder to remake them.
make_seeds() {
  local seeds="$BUILD/seeds" made="$BUILD/seeds/recordings"
  [[ -f "$seeds/.done" ]] && return 0
  rm -rf "$seeds"
  mkdir -p "$made"
  local mk=("$BUILD/bin/mkrecording" --synthetic --frames 10 --size 64x48)
  export ASAN_OPTIONS=detect_leaks=0
  for series in hik dah hxv xmv tan; do
    "${mk[@]}" --series "$series" "$made/$series-plain.rec" >>"$BUILD/logs/seeds.log" 2>&1
    "${mk[@]}" --series "$series" --gop 4 --audio none "$made/$series-gop4-silent.rec" >>"$BUILD/logs/seeds.log" 2>&1
  done
  "${mk[@]}" --series hik --codec hevc --gop 5 "$made/hik-hevc.rec" >>"$BUILD/logs/seeds.log" 2>&1
  "${mk[@]}" --series hik --bframes 2 "$made/hik-bframes.rec" >>"$BUILD/logs/seeds.log" 2>&1
  "${mk[@]}" --series hxv --no-index "$made/hxv-noindex.rec" >>"$BUILD/logs/seeds.log" 2>&1
  "${mk[@]}" --series tan --codec mpeg4 "$made/tan-mpeg4.rec" >>"$BUILD/logs/seeds.log" 2>&1
  # Readers that hop from header to header read a few KB ahead: only frames
  # larger than that send a hop past what is buffered (a damaged trailer
  # there once sent the dah listing round in a circle). A few larger
  # pictures reach that path.
  for series in dah xmv; do
    "$BUILD/bin/mkrecording" --synthetic --frames 4 --gop 2 --size 352x288 --audio none --series "$series" \
      "$made/$series-large.rec" >>"$BUILD/logs/seeds.log" 2>&1
  done
  unset ASAN_OPTIONS
  local generic="$seeds/generic"
  mkdir -p "$generic"
  if command -v ffmpeg >/dev/null; then
    local src=(-f lavfi -i testsrc=size=64x48:rate=25 -frames:v 10 -g 5)
    for out in clip.mp4 clip.mkv clip.ts clip.avi clip.h264 clip.hevc; do
      ffmpeg -v error -y "${src[@]}" "$generic/$out" </dev/null >>"$BUILD/logs/seeds.log" 2>&1 || rm -f "$generic/$out"
    done
  fi
  for h in "${ALL_HARNESSES[@]}"; do mkdir -p "$seeds/$h"; done
  for series in hik dah hxv xmv tan; do cp "$made/$series"-*.rec "$seeds/fuzz_$series/"; done
  cp "$made"/*.rec "$generic"/* "$seeds/fuzz_detect_series/"
  cp "$made"/*.rec "$generic"/* "$seeds/fuzz_library/"
  cp "$made"/hik-*.rec "$generic"/* "$seeds/fuzz_ffmpeg/"
  # Stream inputs: 5 bytes of head choice and block sizes, then the recording
  # (head length of its series, the series' library first).
  local i=0
  for f in "$made"/*.rec; do
    local name series head
    name="$(basename "$f")"
    series="${name%%-*}"
    case "$series" in
      hik) head=3; index=0 ;; dah) head=0; index=1 ;; hxv) head=1; index=2 ;;
      xmv) head=2; index=3 ;; tan) head=4; index=4 ;;
    esac
    i=$((i + 1))
    { printf "\\x$(printf %02x $((head + 8 * index)))\\x$(printf %02x $((i * 37 % 256)))\\x40\\xff\\x03"; cat "$f"; } \
      >"$seeds/fuzz_stream/$name"
  done
  touch "$seeds/.done"
}

# Runs one harness over regression inputs; fails on any finding.
run_inputs() {
  local h="$1"; shift
  local files=()
  for dir in "$@"; do
    [[ -d "$dir" ]] || continue
    while IFS= read -r -d '' f; do files+=("$f"); done < <(find "$dir" -maxdepth 1 -type f ! -name '*.md' -print0 | sort -z)
  done
  ((${#files[@]})) || return 0
  local findings="$BUILD/findings/$h"
  mkdir -p "$findings"
  if ! nice -n "$NICE" "$BUILD/bin/$h" "${FUZZ_FLAGS[@]}" -artifact_prefix="$findings/" "${files[@]}" \
      >"$BUILD/logs/$h-regressions.log" 2>&1; then
    echo "fuzz: $h FAILED on a regression input; see $BUILD/logs/$h-regressions.log" >&2
    grep -E "^(==[0-9]+==ERROR|SUMMARY|Running: |fuzz: |ALARM)" "$BUILD/logs/$h-regressions.log" | tail -5 >&2 || true
    return 1
  fi
  echo "fuzz: $h: ${#files[@]} regression inputs pass"
}

regressions() {
  local failed=0
  for h in "${harnesses[@]}"; do
    run_inputs "$h" "$REGRESSIONS/$h" "$DAMAGED" "${extra_dirs[@]}" || failed=1
  done
  return "$failed"
}

# Fuzzes one harness for $seconds; the corpus grows in build-fuzz/corpus/.
fuzz_one() {
  local h="$1"
  local corpus="$BUILD/corpus/$h" findings="$BUILD/findings/$h" log="$BUILD/logs/$h.log"
  mkdir -p "$corpus" "$findings"
  # Findings are crashes, leaks, timeouts and out-of-memory inputs; a slow
  # unit (one run over 10 s, usually a busy machine) is kept but not one.
  count_findings() { find "$findings" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l; }
  local before after
  before="$(count_findings)"
  # Stream inputs stay small: a stream is read once, front to back, so
  # length adds time and little else.
  local extra=()
  [[ "$h" == fuzz_stream ]] && extra=(-max_len=65536)
  local rc=0
  nice -n "$NICE" "$BUILD/bin/$h" "${FUZZ_FLAGS[@]}" "${extra[@]}" -max_total_time="$seconds" \
    -artifact_prefix="$findings/" "$corpus" "$BUILD/seeds/$h" >"$log" 2>&1 || rc=$?
  local execs cov corp speed
  execs="$(sed -n 's/^stat::number_of_executed_units: //p' "$log" | tail -1)"
  speed="$(sed -n 's/^stat::average_exec_per_sec: //p' "$log" | tail -1)"
  cov="$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -1)"
  corp="$(grep -oE 'corp: [0-9]+/[0-9]+[a-zA-Z]*' "$log" | tail -1)"
  printf 'fuzz: %-20s %ss  executions %s (%s/s)  %s  %s\n' "$h" "$seconds" "${execs:-?}" "${speed:-?}" \
    "${cov:-cov: ?}" "${corp:-corp: ?}"
  after="$(count_findings)"
  if ((rc != 0 || after > before)); then
    echo "fuzz: $h FOUND SOMETHING (exit $rc); log $log" >&2
    grep -E "^(==[0-9]+==ERROR|SUMMARY|fuzz: |ALARM|artifact_prefix|Test unit written)" "$log" | tail -5 >&2 || true
    find "$findings" -type f ! -name 'slow-unit-*' -newer "$BUILD/logs/.start" -printf 'fuzz: finding %p\n' >&2
    return 1
  fi
}

cd "$ROOT"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ROOT}"
build
echo "fuzz: built in ${SECONDS}s"
mkdir -p "$BUILD/logs" "$BUILD/findings"
touch "$BUILD/logs/.start"
# Sound goes to SDL's dummy driver; FFmpeg's own log stays quiet.
export SDL_AUDIODRIVER=dummy
unset PLAYER_DEBUG

case "$mode" in
  regressions) regressions ;;
  ci)
    make_seeds
    failed=0
    regressions || failed=1
    for h in "${harnesses[@]}"; do fuzz_one "$h" || failed=1; done
    exit "$failed"
    ;;
  fuzz)
    make_seeds
    failed=0
    for h in "${harnesses[@]}"; do fuzz_one "$h" || failed=1; done
    exit "$failed"
    ;;
esac
