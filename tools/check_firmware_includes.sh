#!/usr/bin/env bash
# Firmware folders may include only what a board build also has: headers of
# the firmware folders themselves, the platform's headers for firmware
# (platform/include: kernel API, register definitions, peripheral library)
# and the C and C++ library headers a bare-metal tool chain provides. Every
# other include (POSIX, host, simulator or test headers, C++ library parts
# that need an operating system) is reported.
set -euo pipefail
cd "$(dirname "$0")/.."
fw_dirs=(Lib_Interface ECU_STM32 CMX_STM32 KWP_STM32 CL_Library CL_Public ISOLIB_STM32 source_nlx Faults UserApp WS_IO)
present=()
for d in "${fw_dirs[@]}"; do [ -d "$d" ] && present+=("$d"); done
allowed_roots=()
for d in "${present[@]}" platform/include; do allowed_roots+=("$(realpath "$d")/"); done
mapfile -t search_dirs < <(find "${present[@]}" platform/include -type d | sort)
declare -A std_headers
for h in assert.h ctype.h errno.h float.h inttypes.h limits.h math.h stdarg.h stdbool.h stddef.h stdint.h \
  stdio.h stdlib.h string.h cassert cctype cerrno cfloat cinttypes climits cmath cstdarg cstdbool cstddef cstdint \
  cstdio cstdlib cstring algorithm array initializer_list iterator limits new type_traits utility; do
  std_headers[$h]=1
done

declare -A checked # resolved path -> 1 inside, 0 outside
inside_allowed() {
  if [ -z "${checked[$1]:-}" ]; then
    local real
    real=$(realpath "$1")
    checked[$1]=0
    for r in "${allowed_roots[@]}"; do
      if [[ "$real" == "$r"* ]]; then
        checked[$1]=1
        break
      fi
    done
  fi
  [ "${checked[$1]}" = 1 ]
}

found=0
while IFS= read -r -d '' f; do
  n=0
  while IFS= read -r line; do
    n=$((n + 1))
    [[ "$line" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*([\<\"])([^\>\"]+)[\>\"] ]] || continue
    kind=${BASH_REMATCH[1]}
    name=${BASH_REMATCH[2]}
    if [ "$kind" = "<" ]; then
      [ -n "${std_headers[$name]:-}" ] && continue
      echo "$f:$n: <$name> is not a header a board build has" >&2
      found=1
      continue
    fi
    hit=""
    for d in "${f%/*}" "${search_dirs[@]}"; do
      if [ -f "$d/$name" ]; then
        hit="$d/$name"
        break
      fi
    done
    if [ -z "$hit" ]; then
      echo "$f:$n: \"$name\" is in neither a firmware folder nor platform/include" >&2
      found=1
    elif ! inside_allowed "$hit"; then
      echo "$f:$n: \"$name\" lies outside the firmware folders and platform/include ($hit)" >&2
      found=1
    fi
  done <"$f"
done < <(find "${present[@]}" -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) -print0)

if [ $found -ne 0 ]; then
  echo "firmware include check: the firmware includes headers a board build does not have (see above)" >&2
  exit 1
fi
echo "firmware include check: ok"
