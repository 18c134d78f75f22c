#!/usr/bin/env bash
# check-package.sh [BUILD_DIR]
#
# Builds the Debian package from an existing build (default build-test; the
# targets it installs are brought up to date, nothing else is built), checks
# its fields and contents, unpacks it into a scratch root (no root rights
# needed), and starts the installed player from there under a virtual X
# server with a recording written by the build's mkrecording: the player must
# load its libraries from the scratch root, report its first picture drawn,
# and show a moving picture in its video area. Answers 0 when all holds.
# PLAYER_KEEP_SCRATCH=1 keeps the scratch folder (package, log, screenshots).
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"

fail() {
  echo "check-package: FAIL: $*" >&2
  exit 1
}
note() { echo "check-package: $*"; }

# ---------------------------------------------------------------------------
# Under the virtual X server: start the installed player and look at it.
# Arguments: SCRATCH RECORDING
if [[ "${1:-}" == "--under-x" ]]; then
  SCRATCH="$2" RECORDING="$3"
  PREFIX="$SCRATCH/root/usr"
  LOG="$SCRATCH/player.log"
  pid=""
  stop_player() {
    if [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -9 "$pid" 2>/dev/null || true
    fi
  }
  trap stop_player EXIT

  # A home of its own (settings, snapshots), the real X server, no sound
  # device, and nothing that would point the loader at the build tree.
  env -u LD_LIBRARY_PATH -u QT_PLUGIN_PATH HOME="$SCRATCH/home" XDG_CONFIG_HOME="$SCRATCH/home/.config" \
    XDG_RUNTIME_DIR="$SCRATCH/run" QT_QPA_PLATFORM=xcb SDL_AUDIODRIVER=dummy PLAYER_DEBUG=1 \
    "$PREFIX/bin/player" "$RECORDING" >"$LOG" 2>&1 &
  pid=$!

  # The first picture reaches the window (bounded wait).
  for _ in $(seq 200); do
    grep -q "playback: video: first picture drawn" "$LOG" && break
    kill -0 "$pid" 2>/dev/null || { cat "$LOG" >&2; fail "the installed player ended early"; }
    sleep 0.1
  done
  grep -q "playback: video: first picture drawn" "$LOG" ||
    { tail -20 "$LOG" >&2; fail "no 'first picture drawn' line within 20 s"; }
  note "$(grep -m1 "first picture drawn" "$LOG")"

  # Every playback library in the process comes from the scratch root.
  maps="$(grep -E '/lib(PlayM4|HXPLAY|DHPLAY|XMPLAY|TAPlay)\.so' "/proc/$pid/maps" | awk '{print $6}' | sort -u)"
  [[ -n "$maps" ]] || fail "no playback library mapped in the player"
  grep -q "^$PREFIX/lib/player/libPlayM4.so$" <<<"$maps" || fail "libPlayM4.so not loaded from $PREFIX/lib/player: $maps"
  if grep -v "^$PREFIX/lib/player/" <<<"$maps"; then
    fail "playback libraries loaded from outside the scratch root"
  fi
  note "libraries loaded from $PREFIX/lib/player: $(xargs -n1 basename <<<"$maps" | xargs)"

  # Two screenshots a second apart. The root window is black (Xvfb -br) and
  # the player's window the only one, so the shot's non-black box is the
  # window; its video panel fills the window's top part, so the panel's middle
  # (60% of the width, from 10% to 70% of the height) shows video only.
  sleep 0.5
  /usr/bin/import -window root "$SCRATCH/screen1.png"
  sleep 1
  /usr/bin/import -window root "$SCRATCH/screen2.png"
  kill -0 "$pid" 2>/dev/null || { tail -20 "$LOG" >&2; fail "the player ended while playing"; }
  window="$(/usr/bin/convert "$SCRATCH/screen1.png" -format '%@' info:)"
  [[ "$window" =~ ^[0-9]+x[0-9]+\+[0-9]+\+[0-9]+$ ]] || fail "no player window on the screen ($window)"
  IFS='x+' read -r ww wh wx wy <<<"$window"
  ((ww >= 200 && wh >= 150)) || fail "the player window is only ${ww}x${wh}"
  crop="$((ww * 6 / 10))x$((wh * 6 / 10))+$((wx + ww * 2 / 10))+$((wy + wh / 10))"
  note "window ${ww}x${wh} at ${wx},${wy}; video area looked at: $crop"
  /usr/bin/convert "$SCRATCH/screen1.png" -crop "$crop" +repage "$SCRATCH/shot1.png"
  /usr/bin/convert "$SCRATCH/screen2.png" -crop "$crop" +repage "$SCRATCH/shot2.png"

  # Not one flat colour (black, or a window left empty) ...
  spread="$(/usr/bin/convert "$SCRATCH/shot1.png" -colorspace Gray -format '%[fx:standard_deviation]' info:)"
  awk -v s="$spread" 'BEGIN { exit !(s > 0.05) }' || fail "the video area is flat (standard deviation $spread)"
  # ... and moving: the pictures a second apart differ (the idle picture and a
  # stopped picture do not).
  changed="$(/usr/bin/compare -metric AE -fuzz 10% "$SCRATCH/shot1.png" "$SCRATCH/shot2.png" null: 2>&1 || true)"
  changed="${changed%% *}"
  area="$(((ww * 6 / 10) * (wh * 6 / 10)))"
  [[ "$changed" =~ ^[0-9.e+]+$ ]] || fail "cannot compare the two screenshots: $changed"
  awk -v c="$changed" -v a="$area" 'BEGIN { exit !(c > a / 100) }' ||
    fail "the video area did not change in one second ($changed of $area pixels)"
  note "video area: standard deviation $spread, $changed of $area pixels changed in 1 s"

  stop_player
  pid=""
  exit 0
fi

# ---------------------------------------------------------------------------
BUILD="$(cd "${1:-$ROOT/build-test}" && pwd)"
[[ -f "$BUILD/CPackConfig.cmake" ]] || fail "$BUILD has no CPackConfig.cmake (configure it first)"
started=$(date +%s)

SCRATCH="$(mktemp -d "${TMPDIR:-/tmp}/player-package.XXXXXX")"
if [[ "${PLAYER_KEEP_SCRATCH:-0}" == 1 ]]; then
  trap 'note "scratch folder kept: $SCRATCH"' EXIT  # the package, the log, the screenshots
else
  trap 'rm -rf "$SCRATCH"' EXIT
fi
mkdir -p "$SCRATCH/root" "$SCRATCH/home" "$SCRATCH/run" && chmod 700 "$SCRATCH/run"

# The installed targets (and the recording writer) up to date; after the
# normal build this does nothing.
cmake --build "$BUILD" --target player PlayM4 HXPLAY DHPLAY XMPLAY TAPlay player_icons mkrecording \
  >"$SCRATCH/build.log" 2>&1 || { tail -30 "$SCRATCH/build.log" >&2; fail "building the installed targets failed"; }

# The package, written aside so that the build folder keeps no stale copy.
cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$SCRATCH/out" >"$SCRATCH/cpack.log" 2>&1 ||
  { cat "$SCRATCH/cpack.log" >&2; fail "cpack -G DEB failed"; }
debs=("$SCRATCH"/out/player_*.deb)
[[ ${#debs[@]} == 1 && -f "${debs[0]}" ]] || fail "cpack wrote no player_*.deb"
DEB="${debs[0]}"
note "package $(basename "$DEB"), $(du -k "$DEB" | cut -f1) KiB"

# Fields.
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD/CMakeCache.txt")"
[[ "$(dpkg-deb -f "$DEB" Package)" == player ]] || fail "package name is not 'player'"
[[ "$(dpkg-deb -f "$DEB" Version)" == "$version" ]] || fail "version is not the project's $version"
[[ -n "$(dpkg-deb -f "$DEB" Maintainer)" ]] || fail "no maintainer"
[[ "$(dpkg-deb -f "$DEB" Architecture)" == "$(dpkg --print-architecture)" ]] || fail "wrong architecture"
depends="$(dpkg-deb -f "$DEB" Depends)"
for dependency in libqt6widgets6 libqt6gui6 libavformat59 libavcodec59 libavutil57 libswscale6 \
                  libswresample4 libsdl2-2.0-0 libturbojpeg0; do
  grep -q "\b$dependency\b" <<<"$depends" || fail "Depends lacks $dependency: $depends"
done

# Contents: what a user runs, and nothing of the tests or the developer tools.
contents="$(dpkg-deb -c "$DEB" | awk '{print $6}' | sed 's|^\./|/|')"
for file in /usr/bin/player /usr/bin/player-export /usr/lib/player/libPlayM4.so /usr/lib/player/libHXPLAY.so \
            /usr/lib/player/libDHPLAY.so /usr/lib/player/libXMPLAY.so /usr/lib/player/libTAPlay.so \
            /usr/share/applications/player.desktop /usr/share/mime/packages/player.xml \
            /usr/share/icons/hicolor/48x48/apps/player.png /usr/share/icons/hicolor/128x128/apps/player.png; do
  grep -qx "$file" <<<"$contents" || fail "the package lacks $file"
done
if grep -E '_tests$|/bin/(mkrecording|make_pictures|make_app_icon|controls-demo|window-screenshots)$|PfTestLib|gtest|gmock|/bench' <<<"$contents"; then
  fail "test or developer programs in the package"
fi
extra_bin="$(grep '^/usr/bin/.' <<<"$contents" | grep -vx -e /usr/bin/player -e /usr/bin/player-export || true)"
[[ -z "$extra_bin" ]] || fail "unexpected programs in the package: $extra_bin"

# Unpacked into the scratch root.
dpkg-deb -x "$DEB" "$SCRATCH/root"
PREFIX="$SCRATCH/root/usr"
readelf -d "$PREFIX/bin/player" | grep -q 'RUNPATH.*\[\$ORIGIN/../lib/player\]' ||
  fail "the installed player's run path is not \$ORIGIN/../lib/player"
"$ROOT/scripts/check-run-paths.sh" "$SCRATCH/root" || fail "a run path reaches into the current folder"
# The export program runs from the package as installed.
[[ "$("$PREFIX/bin/player-export" --version)" == "player-export $version" ]] ||
  fail "the installed player-export does not run or does not say its version $version"

desktop="$PREFIX/share/applications/player.desktop"
grep -qx 'Exec=player %f' "$desktop" && grep -qx 'Icon=player' "$desktop" || fail "desktop entry: Exec or Icon"
grep -q '^MimeType=.*video/x-recorder-dhav;' "$desktop" || fail "desktop entry: no recorder MIME types"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate"
else
  note "desktop-file-validate not installed: desktop entry checked by its keys only"
fi
for size in 48 128; do
  icon="$(/usr/bin/identify -format '%m %wx%h %[opaque]' "$PREFIX/share/icons/hicolor/${size}x$size/apps/player.png")"
  [[ "${icon,,}" == "png ${size}x$size false" ]] || fail "the ${size}x$size icon is not a ${size}x$size PNG with transparency"
done
if command -v xmllint >/dev/null; then
  xmllint --noout "$PREFIX/share/mime/packages/player.xml" || fail "MIME XML is not well-formed"
else
  note "xmllint not installed: MIME XML not checked by it"
fi
if command -v update-mime-database >/dev/null; then
  # The MIME database tool compiles the package as a desktop's trigger would.
  update-mime-database "$PREFIX/share/mime" 2>/dev/null || fail "update-mime-database"
  for type in imkh dhav stream hxvs xmav tan; do
    [[ -f "$PREFIX/share/mime/video/x-recorder-$type.xml" ]] || fail "update-mime-database made no video/x-recorder-$type"
  done
  grep -q '^50:video/x-recorder-dhav:\*\.dav$' "$PREFIX/share/mime/globs2" || fail "*.dav is not a recorder type"
else
  note "update-mime-database not installed: MIME XML not compiled"
fi

# A few seconds of the hik series, then the installed player under Xvfb.
RECORDING="$SCRATCH/recording.mp4"
"$BUILD/bin/mkrecording" --series hik --synthetic --frames 125 "$RECORDING" >/dev/null ||
  fail "mkrecording failed"
xvfb-run -a -s "-screen 0 1024x768x24 -br" "$0" --under-x "$SCRATCH" "$RECORDING"

note "passed in $(($(date +%s) - started)) s"
