#!/usr/bin/env bash
# check-run-paths.sh DIR...
#
# Reads the RUNPATH and RPATH of every ELF file under the given folders and
# fails on an entry that is empty or relative: the dynamic loader takes such
# an entry as the current working directory (an empty one) or relative to it,
# so the program would load a library planted in whatever folder it was
# started from. Only absolute entries and entries starting with $ORIGIN pass.
set -euo pipefail

READELF="${READELF:-readelf}"
command -v "$READELF" >/dev/null || { echo "check-run-paths: $READELF not found" >&2; exit 2; }
(($#)) || { echo "usage: $0 DIR..." >&2; exit 2; }

checked=0
bad=0
while IFS= read -r -d '' file; do
  # ELF files only: the first four bytes are 7f 45 4c 46.
  [[ "$(head -c4 "$file" 2>/dev/null | od -An -tx1 | tr -d ' \n')" == "7f454c46" ]] || continue
  checked=$((checked + 1))
  # Lines such as: 0x... (RUNPATH)  Library runpath: [$ORIGIN/../lib/player]
  while IFS= read -r line; do
    kind="$(sed -E 's/.*\((RUNPATH|RPATH)\).*/\1/' <<<"$line")"
    value="$(sed -E 's/.*\[(.*)\][[:space:]]*$/\1/' <<<"$line")"
    IFS=':' read -r -a entries <<<"$value"
    # A trailing ':' leaves an empty entry that read -a drops: look for it.
    [[ "$value" == *: ]] && entries+=("")
    ((${#entries[@]})) || entries=("")
    for entry in "${entries[@]}"; do
      if [[ -z "$entry" ]]; then
        echo "check-run-paths: $file: $kind [$value] has an empty entry (the current folder)" >&2
        bad=$((bad + 1))
        break
      fi
      if [[ "$entry" != /* && "$entry" != '$ORIGIN'* && "$entry" != '${ORIGIN}'* ]]; then
        echo "check-run-paths: $file: $kind entry '$entry' is relative to the current folder" >&2
        bad=$((bad + 1))
        break
      fi
    done
  done < <("$READELF" -d "$file" 2>/dev/null | grep -E '\((RUNPATH|RPATH)\)' || true)
done < <(find "$@" -type f -print0)

if ((checked == 0)); then
  echo "check-run-paths: no ELF file under $*" >&2
  exit 1
fi
if ((bad > 0)); then
  echo "check-run-paths: $bad of $checked ELF files load from the current folder" >&2
  exit 1
fi
echo "check-run-paths: $checked ELF files, every run path absolute or \$ORIGIN-based"
