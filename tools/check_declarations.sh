#!/usr/bin/env bash
# A function of the firmware is declared in one header, its owner's: a
# second declaration in another firmware header (a list of a neighbour's
# operations kept beside the owner's own) drifts from it unseen, and so
# does a prototype inside a source file (a .cpp that declares what it calls
# of another module, past the include rules). Reports every function name
# declared in two or more headers of the firmware folders (those of
# tools/check_firmware_includes.sh), with the headers, and every prototype
# in a firmware source of a function the firmware's sources define, with
# where it is defined. Declarations are the statements at file or namespace
# level that end in `);` (definitions, class members, macros and typedefs
# are not); a name in two namespaces counts once per namespace; the two
# applications' folders count apart. In a source, a declaration of a
# function of that file alone (static, or in an anonymous namespace) is
# fine, and so is one of a function no firmware source defines (the
# platform's kernel and start-up entries).
# Usage: tools/check_declarations.sh [ROOT] (default: the checkout)
set -euo pipefail
case "$0" in */*) . "${0%/*}/usage.bash" ;; *) . ./usage.bash ;; esac
usage_on_help "$@"
usage_no_options "$@"
[ $# -le 1 ] || usage_refuse "one ROOT at most: ${*:2}"
cd "${1:-$(dirname "$0")/..}"
fw_dirs=(Lib_Interface ECU_STM32 CMX_STM32 KWP_STM32 CL_Library CL_Public ISOLIB_STM32 source_nlx Faults Names UserApp WS_IO)
present=()
for d in "${fw_dirs[@]}"; do [ -d "$d" ] && present+=("$d"); done
mapfile -t headers < <(find "${present[@]}" -name '*.h' | sort)
mapfile -t sources < <(find "${present[@]}" \( -name '*.cpp' -o -name '*.c' \) | sort)

# Every declaration and definition: "h NAME HEADER" a declaration in a
# header, "p NAME SOURCE" one in a source (not of that file alone),
# "d NAME SOURCE" a function defined in a source; NAME with its namespaces.
declarations() {
  awk '
    FNR == 1 { depth = 0; n = 0; stmt = ""; incomment = 0; in_source = FILENAME !~ /\.h$/ }
    {
      line = $0
      if (incomment) { if (!sub(/.*\*\//, "", line)) next; incomment = 0 }
      gsub(/\/\*([^*]|\*[^\/])*\*\//, "", line)
      if (sub(/\/\*.*/, "", line)) incomment = 1
      sub(/\/\/.*/, "", line)
      if (line ~ /^[[:space:]]*#/) { stmt = ""; next }
      for (i = 1; i <= length(line); ++i) {
        c = substr(line, i, 1)
        if (c == "{") {
          # a namespace or a linkage block is transparent; any other brace is a body
          if (depth == 0 && stmt ~ /^[[:space:]]*(namespace[[:space:]]*[A-Za-z0-9_:]*|extern[[:space:]]*"C")[[:space:]]*$/) {
            ns[++n] = stmt ~ /namespace/ ? stmt : ""
            kind[n] = "t"
          } else {
            if (depth == 0 && in_source) definition(stmt)
            kind[++n] = "b"
            ++depth
          }
          stmt = ""
        } else if (c == "}") {
          if (n > 0) { if (kind[n] == "b") --depth; --n }
          stmt = ""
        } else if (c == ";") {
          if (depth == 0) declaration(stmt)
          stmt = ""
        } else {
          stmt = stmt c
        }
      }
      stmt = stmt " "
    }
    # The name of the function a statement declares or heads, with its
    # namespaces; "" when it is none. Sets local: in an anonymous namespace.
    function function_name(s,   name, prefix, k, t) {
      gsub(/[[:space:]]+/, " ", s)
      if (s ~ /^ ?(typedef|using|static_assert|template|friend|return) / || s ~ /=/) return ""
      if (s !~ /\) ?(const|noexcept|override)? ?$/) return ""
      if (!match(s, /[A-Za-z_][A-Za-z0-9_:]* ?\(/)) return ""
      name = substr(s, RSTART, RLENGTH)
      sub(/ ?\($/, "", name)
      if (substr(s, 1, RSTART - 1) ~ /^ ?$/) return "" # a macro call, not a declaration
      if (substr(s, 1, RSTART - 1) ~ /(^| )(struct|class|union|enum|if|while|for|switch) /) return ""
      prefix = ""
      local = s ~ /^ ?static /
      for (k = 1; k <= n; ++k)
        if (kind[k] == "t" && ns[k] != "") {
          t = ns[k]; sub(/^ *namespace */, "", t); sub(/ *$/, "", t)
          if (t == "") local = 1
          prefix = prefix t "::"
        }
      return prefix name
    }
    function declaration(s,   name) {
      name = function_name(s)
      if (name == "") return
      if (!in_source) print "h\t" name "\t" FILENAME
      else if (!local) print "p\t" name "\t" FILENAME
    }
    function definition(s,   name) {
      name = function_name(s)
      if (name != "") print "d\t" name "\t" FILENAME
    }
  ' "$@"
}

all=$(declarations "${headers[@]}" "${sources[@]}" | sort -u)

# The sprayer's application (UserApp/) and the I/O module's (WS_IO/) are
# two images: a name each declares once for its own image, beside the
# shared folders' headers, is declared once per image.
report=$(awk -F'\t' '$1 == "h" { print $2 "\t" $3 }' <<<"$all" | awk -F'\t' '
  function flush() {
    if (count > 1 && (shared + sprayer > 1 || shared + module > 1)) print last ": " files
  }
  $1 != last { flush(); last = $1; files = ""; count = 0; shared = 0; sprayer = 0; module = 0 }
  {
    files = files (count ? ", " : "") $2; ++count
    if ($2 ~ /^UserApp\//) ++sprayer; else if ($2 ~ /^WS_IO\//) ++module; else ++shared
  }
  END { flush() }')
# A prototype in a source of a function a firmware source defines.
in_sources=$(awk -F'\t' '
  $1 == "d" { defined[$2] = defined[$2] (defined[$2] == "" ? "" : ", ") $3; next }
  $1 == "p" { proto[++count] = $2 "\t" $3 }
  END {
    for (i = 1; i <= count; ++i) {
      split(proto[i], f, "\t")
      if (f[1] in defined) print f[2] ": " f[1] " (defined in " defined[f[1]] ")"
    }
  }' <<<"$all")
status=0
if [ -n "$report" ]; then
  echo "check_declarations: functions declared in more than one firmware header (keep the owner's):" >&2
  echo "$report" >&2
  status=1
fi
if [ -n "$in_sources" ]; then
  echo "check_declarations: prototypes in source files (declare the function in its owner's header and include it;" \
    "a function of the file alone is static):" >&2
  echo "$in_sources" >&2
  status=1
fi
[ $status = 0 ] || exit 1
echo "check_declarations: every function declared in one header, none in a source (${#headers[@]} headers," \
  "${#sources[@]} sources)"
