#!/usr/bin/env bash
# check-contract.sh [ROOT]
#
# The player (src/) and the playback libraries (playback/) share only what
# lives in playback/include: the C window handle and the libraries' headers.
# Fails when
#   - a file under playback/ includes a file of src/ (by a "src/..." path, a
#     relative path that climbs into src/, or a bare name that only src/ has);
#   - a header file name occurs twice in the tree (outside build folders), so
#     that the include path would decide which one a bare name means;
#   - a header of playback/include is included by any path other than
#     "playback/include/NAME", the one way both sides name them.
# ROOT defaults to the folder above this script.
set -euo pipefail

ROOT="$(cd "${1:-$(dirname "$0")/..}" && pwd)"
cd "$ROOT"
fail=0
problem() {
  echo "check-contract: $*" >&2
  fail=$((fail + 1))
}

# The source files of the tree: every top-level folder but .git and build
# folders (those holding a CMakeCache.txt).
folders=()
for entry in */ .ci/; do
  entry="${entry%/}"
  [[ -d "$entry" && "$entry" != .git && ! -e "$entry/CMakeCache.txt" ]] || continue
  folders+=("$entry")
done
mapfile -d '' sources < <(find "${folders[@]}" -type f \
  \( -name '*.h' -o -name '*.hpp' -o -name '*.c' -o -name '*.cpp' -o -name '*.cc' -o -name '*.inc' \) -print0)
((${#sources[@]})) || { echo "check-contract: no source files under $ROOT" >&2; exit 2; }

# 1. No header file name twice.
duplicates="$(printf '%s\n' "${sources[@]}" | grep -E '\.(h|hpp|inc)$' | sed 's|.*/||' | sort | uniq -d)"
while IFS= read -r name; do
  [[ -n "$name" ]] || continue
  problem "header name $name occurs more than once: $(printf '%s\n' "${sources[@]}" | grep -E "(^|/)${name//./\\.}\$" | tr '\n' ' ')"
done <<<"$duplicates"

# Header names that only src/ has (to catch a bare include from playback/).
declare -A src_headers=()
for file in "${sources[@]}"; do
  [[ "$file" == src/* && "$file" =~ \.(h|hpp|inc)$ ]] && src_headers["${file##*/}"]="$file"
done
declare -A contract=()
for file in playback/include/*.h; do contract["${file##*/}"]=1; done

# Quoted includes as "FILE<TAB>PATH" lines.
includes() {
  grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+"' "$@" |
    sed -E 's/^([^:]+):([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1:\2\t\3/'
}

checked=0
while IFS=$'\t' read -r where path; do
  checked=$((checked + 1))
  file="${where%:*}"
  name="${path##*/}"
  # 3. A shared header by its one path.
  if [[ -n "${contract[$name]:-}" && "$path" != "playback/include/$name" ]]; then
    problem "$where: includes \"$path\"; write \"playback/include/$name\""
  fi
  # 2. Nothing of src/ from playback/.
  [[ "$file" == playback/* ]] || continue
  if [[ "$path" == src/* ]]; then
    problem "$where: playback/ includes \"$path\" of the player"
    continue
  fi
  dir="${file%/*}"
  if [[ -e "$dir/$path" ]]; then
    if [[ "$path" == *..* ]]; then
      resolved="$(realpath -m --relative-to="$ROOT" "$dir/$path")"
      [[ "$resolved" == src/* ]] && problem "$where: playback/ includes \"$path\" ($resolved) of the player"
    fi
    continue
  fi
  if [[ "$path" != */* && -n "${src_headers[$name]:-}" ]]; then
    problem "$where: playback/ includes \"$path\", which only the player has (${src_headers[$name]})"
  fi
done < <(includes "${sources[@]}")

if ((fail > 0)); then
  echo "check-contract: $fail problems in $checked includes of ${#sources[@]} files" >&2
  exit 1
fi
echo "check-contract: ${#sources[@]} files, $checked includes: playback/ includes nothing of src/," \
  "no header name twice, playback/include named by its path"
