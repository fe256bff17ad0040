#!/usr/bin/env bash
# No function of the sprayer application, the runtime library, the
# simulated peers or the tools is longer than 80 lines, from the line its
# head starts on to its closing brace, but a table: a function whose
# comment block right above it says "one row a line" (a data table written
# as code, one row a line) may be longer. The longer functions of today
# are listed, each with its length, in tools/long_functions.list (FILE NAME
# LINES), to be split: a function that is not listed, or that grew past
# its listed length, is reported as FILE:LINE: NAME, N lines, and so is a
# listed one that is no longer over 80 lines (remove its row). Reads the
# sources with awk alone, counting braces outside comments, strings and
# preprocessor lines.
# Usage: tools/check_function_length.sh [--known LIST] [SOURCE_DIR...]
#        (default: UserApp/, CL_Library/, peers/ and tools/ of the checkout, the list tools/long_functions.list)
set -euo pipefail
case "$0" in */*) . "${0%/*}/usage.bash" ;; *) . ./usage.bash ;; esac
usage_on_help "$@"
known=
dirs=()
while [ $# -gt 0 ]; do
  case "$1" in
    --known)
      usage_value "$@"
      known=$2
      shift 2
      ;;
    -*) usage_refuse "unknown option $1" ;;
    *)
      dirs+=("$1")
      shift
      ;;
  esac
done
root=$(cd "$(dirname "$0")/.." && pwd)
known=${known:-$root/tools/long_functions.list}
[ ${#dirs[@]} -gt 0 ] || dirs=("$root/UserApp" "$root/CL_Library" "$root/peers" "$root/tools")
for dir in "${dirs[@]}"; do [ -d "$dir" ] || usage_refuse "no folder $dir"; done
[ -f "$known" ] || usage_refuse "--known $known: no such list"
max_lines=80

# Every function over the limit: "FILE<tab>LINE<tab>NAME<tab>LINES", and
# "FILE" alone for every file read (FILE relative to the checkout when in it).
mapfile -t files < <(find "${dirs[@]}" -type f \( -name '*.cpp' -o -name '*.c' -o -name '*.h' \) | LC_ALL=C sort)
found=$(awk -v max="$max_lines" -v root="$root/" '
  # The kind of each open brace: n namespace or extern block, c class,
  # f function body, o anything else (data, enum, block in a body).
  function classify(h) {
    if (h ~ /^(inline[ \t]+)?namespace([ \t]|$)/ || h ~ /^extern[ \t]*""[ \t]*$/) return "n"
    if (h ~ /^(typedef[ \t]+)?enum([ \t]|$)/) return "o"
    if (h ~ /(^|[ \t])(struct|class|union)[ \t]/ && h !~ /\(/) return "c"
    if (h ~ /=[ \t]*$/ || h !~ /\)/) return "o"
    return "f"
  }
  function name_of(h,   n) {
    n = h
    gsub(/__attribute__ *\(\([^)]*\)\)/, "", n)
    sub(/\(.*/, "", n)
    sub(/.*[ \t*&]/, "", n)
    return n
  }
  FNR == 1 {
    depth = 0; odepth = 0; body = 0; incomment = 0; cont = 0; head = ""; run = 0
    file = index(FILENAME, root) == 1 ? substr(FILENAME, length(root) + 1) : FILENAME
    print file
  }
  {
    raw = $0
    if (cont) { cont = (raw ~ /\\$/); next }
    if (!incomment && raw ~ /^[ \t]*#/) { cont = (raw ~ /\\$/); next }
    if (!incomment && raw ~ /^[ \t]*\/\//) { if (raw ~ /one row a line/) run = 1; next }
    if (!incomment && raw ~ /^[ \t]*$/) { run = 0; next }
    t = raw
    if (incomment) {
      if (!match(t, /\*\//)) next
      t = substr(t, RSTART + 2)
      incomment = 0
    }
    gsub(/\\\\/, "", t)
    gsub(/\\"/, "", t)
    gsub(/"[^"]*"/, "\"\"", t)
    gsub(/\\'\''/, "", t)
    gsub(/'\''[^'\'']*'\''/, "0", t)
    while (match(t, /\/[*\/]/)) {
      if (substr(t, RSTART, 2) == "//") { t = substr(t, 1, RSTART - 1); break }
      rest = substr(t, RSTART + 2)
      if (match(rest, /\*\//)) t = substr(t, 1, RSTART - 1) " " substr(rest, RSTART + 2)
      else { t = substr(t, 1, RSTART - 1); incomment = 1 }
    }
    while (match(t, /[{};]/)) {
      c = substr(t, RSTART, 1)
      pre = substr(t, 1, RSTART - 1)
      t = substr(t, RSTART + 1)
      if (head !~ /[^ \t]/ && pre ~ /[^ \t]/) { head_line = FNR; head_marked = run }
      head = head " " pre
      if (c == "{") {
        h = head
        gsub(/^[ \t]+|[ \t]+$/, "", h)
        k = "o"
        if (!body && !odepth) {
          k = classify(h)
          if (k == "f") { body = 1; start = (head_line ? head_line : FNR); fname = name_of(h); marked = head_marked }
        }
        kind[++depth] = k
        if (k == "o" && !body) ++odepth
      } else if (c == "}") {
        if (depth > 0) {
          if (kind[depth] == "o" && !body) --odepth
          if (kind[depth] == "f") {
            body = 0
            n = FNR - start + 1
            if (n > max && !marked) printf "%s\t%d\t%s\t%d\n", file, start, fname, n
          }
          --depth
        }
      }
      head = ""; head_line = 0
    }
    if (head !~ /[^ \t]/ && t ~ /[^ \t]/) { head_line = FNR; head_marked = run }
    head = head " " t
    run = 0
  }
' "${files[@]}")

# The found ones against the list.
report=$(awk -F'\t' -v list="$known" '
  FILENAME == list {
    if ($0 ~ /^[ \t]*(#|$)/) next
    split($0, w, /[ \t]+/)
    allowed[w[1], w[2]] = w[3]
    row[w[1], w[2]] = FNR
    next
  }
  NF == 1 { read[$1] = 1; next }
  {
    if (!(($1, $3) in allowed)) printf "%s:%d: %s, %d lines\n", $1, $2, $3, $4
    else if ($4 > allowed[$1, $3]) printf "%s:%d: %s, %d lines (grown from the %d lines listed)\n", $1, $2, $3, $4, allowed[$1, $3]
    seen[$1, $3] = 1
  }
  END {
    for (key in allowed) {
      split(key, k, SUBSEP)
      if (k[1] in read && !(key in seen))
        printf "%s:%d: %s is no longer over %d lines: remove its row\n", list, row[key], k[2], max
    }
  }' max="$max_lines" "$known" - <<<"$found")
if [ -n "$report" ]; then
  echo "check_function_length: functions over $max_lines lines (split them into named steps, or write a table as rows and a short loop):" >&2
  echo "$report" >&2
  exit 1
fi
