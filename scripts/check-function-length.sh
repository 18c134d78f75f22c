#!/usr/bin/env bash
# check-function-length.sh [ROOT]
#
# No function of the shipped code (src/, playback/, tools/) is longer than
# 80 lines: a longer one is split into named steps. Functions are found by
# universal-ctags (their first and last lines); those named in
# scripts/function-length-allow.txt ("PATH NAME" per line, # comments) may be
# longer. Fails when
#   - a function not in the allow-list is longer than the limit;
#   - an allow-list entry names no function longer than the limit (the list
#     keeps only what it needs);
#   - universal-ctags is missing, or finds no functions at all (nothing was
#     checked: never a silent pass).
# ROOT defaults to the folder above this script.
set -euo pipefail

readonly LIMIT=80
readonly FOLDERS=(src playback tools)

ROOT="$(cd "${1:-$(dirname "$0")/..}" && pwd)"
cd "$ROOT"
ALLOW="scripts/function-length-allow.txt"

die() {
  echo "check-function-length: $*" >&2
  exit 2
}

command -v ctags >/dev/null 2>&1 ||
  die "ctags is not installed: install universal-ctags (scripts/setup-debian.sh does)"
ctags --version 2>/dev/null | grep -q 'Universal Ctags' ||
  die "ctags is not universal-ctags ($(ctags --version 2>&1 | head -1)): install universal-ctags"
[[ -f "$ALLOW" ]] || die "no allow-list $ALLOW"
for folder in "${FOLDERS[@]}"; do
  [[ -d "$folder" ]] || die "no folder $folder under $ROOT"
done

# "LINES PATH NAME" for every function definition.
functions="$(ctags -R --languages=C,C++ --kinds-C=f --kinds-C++=f --fields=+ne -x \
  --_xformat="%{line} %{end} %{input} %{name}" "${FOLDERS[@]}")" || die "ctags failed"
[[ -n "$functions" ]] || die "ctags found no functions in ${FOLDERS[*]}"
lengths="$(awk '$2 !~ /^[0-9]+$/ { print "no end line: " $0 > "/dev/stderr"; bad = 1; next }
                { print $2 - $1 + 1, $3, $4 }
                END { exit bad }' <<<"$functions")" || die "ctags gave functions without an end line"
count="$(wc -l <<<"$lengths")"

declare -A allowed=()
while read -r path name rest; do
  [[ -z "$path" || "$path" == \#* ]] && continue
  [[ -n "$name" && -z "$rest" ]] || die "$ALLOW: expected \"PATH NAME\", got \"$path $name $rest\""
  allowed["$path $name"]=0
done <"$ALLOW"

fail=0
while read -r lines path name; do
  ((lines > LIMIT)) || continue
  if [[ -n "${allowed["$path $name"]+set}" ]]; then
    allowed["$path $name"]=1
    continue
  fi
  echo "check-function-length: $path: $name is $lines lines (at most $LIMIT)" >&2
  fail=$((fail + 1))
done < <(sort -rn <<<"$lengths")
for entry in "${!allowed[@]}"; do
  if ((allowed["$entry"] == 0)); then
    echo "check-function-length: $ALLOW names $entry, which is not longer than $LIMIT lines: take it out" >&2
    fail=$((fail + 1))
  fi
done

if ((fail > 0)); then
  echo "check-function-length: $fail problems in $count functions" >&2
  exit 1
fi
echo "check-function-length: $count functions in ${FOLDERS[*]}:" \
  "none longer than $LIMIT lines but the ${#allowed[@]} allowed"
