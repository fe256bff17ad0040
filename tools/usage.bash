# What every script of tools/ does with its command line before any other
# work, with the shell's own commands only (nothing is configured, built,
# created or started):
#   usage_on_help "$@"    --help (or -h) anywhere on the line prints the
#                         comment block at the top of the script (what it
#                         does, then its usage) and exits 0;
#   usage_refuse WHY      a command line the script does not take: the
#                         reason and the usage lines of that block on
#                         standard error, exit 2 (a stray option word, a
#                         missing or surplus argument);
#   usage_value "$@"      refuses the line when the option in $1 has no
#                         value after it;
#   usage_no_options "$@" refuses the line when a word of it is an option
#                         (a script that takes no option but --help);
#   usage_duration WHAT TEXT  refuses the line unless TEXT is a virtual
#                         duration as the images and the bus hub take it
#                         (a number and ns, us, ms, s, min or h, seconds
#                         without a unit; more than 0, at most 1000h);
#   usage_no_build WHY    a build folder argument that holds no build: one
#                         sentence naming it, exit 2.
# A script reads it first thing, found beside itself:
#   case "$0" in */*) . "${0%/*}/usage.bash" ;; *) . ./usage.bash ;; esac
#   usage_on_help "$@"

usage_script=$0
usage_name=${0##*/}
usage_name=${usage_name%.sh}

# The comment block after the first line, each line without its "# ".
usage_header() {
  local line first=1
  while IFS= read -r line; do
    if ((first)); then
      first=0
      [[ $line == '#!'* ]] && continue
    fi
    [[ $line == '#'* ]] || break
    line=${line#\#}
    printf '%s\n' "${line# }"
  done <"$usage_script"
}

# Its usage lines: the one that starts "Usage:" and the indented ones after it.
usage_lines() {
  local line on=0
  while IFS= read -r line; do
    if ((on)); then
      [[ $line == ' '* ]] || break
    elif [[ $line == Usage:* ]]; then
      on=1
    else
      continue
    fi
    printf '%s\n' "$line"
  done < <(usage_header)
}

usage_on_help() {
  local a
  for a in "$@"; do
    if [ "$a" = --help ] || [ "$a" = -h ]; then
      usage_header
      exit 0
    fi
  done
}

usage_refuse() {
  {
    printf '%s: %s\n' "$usage_name" "$1"
    usage_lines
    printf '(%s --help: what it does)\n' "$usage_script"
  } >&2
  exit 2
}

usage_value() {
  [ $# -ge 2 ] && [ -n "$2" ] || usage_refuse "$1 needs a value"
}

usage_no_options() {
  local a
  for a in "$@"; do
    case "$a" in -*) usage_refuse "unknown option $a" ;; esac
  done
}

# The nanoseconds of a decimal NUMBER of a unit of 10^SHIFT * FACTOR ns
# into usage_ns, cut to whole nanoseconds; false when they pass 10^17.
usage_ns_of() {
  local whole=${1%%.*} frac= shift=$2 factor=$3 limit=100000000000000000
  [[ $1 == *.* ]] && frac=${1#*.}
  # the point moved SHIFT places right: WHOLE the nanoseconds over FACTOR, FRAC what is left of them
  for (( ; shift > 0; --shift)); do
    whole+=${frac:0:1}
    [ -n "$frac" ] || whole+=0
    frac=${frac:1}
  done
  while [[ $whole == 0* ]]; do whole=${whole#0}; done
  frac=${frac:0:15}
  [ ${#whole} -le 17 ] && ((${whole:-0} <= limit / factor)) || return 1
  usage_ns=$((${whole:-0} * factor))
  [ -z "$frac" ] || usage_ns=$((usage_ns + 10#$frac * factor / 10 ** ${#frac}))
  ((usage_ns <= limit))
}

# The nanoseconds of a duration TEXT into usage_ns: status 1 when it is
# none, 2 when it passes 10^17 ns.
usage_duration_ns() {
  local shift=9 factor=1
  [[ $1 =~ ^([0-9]*(\.[0-9]+)?)(ns|us|ms|s|min|h)?$ ]] && [ -n "${BASH_REMATCH[1]}" ] || return 1
  case "${BASH_REMATCH[3]}" in
    ns) shift=0 ;;
    us) shift=3 ;;
    ms) shift=6 ;;
    min) factor=60 ;;
    h) factor=3600 ;;
  esac
  usage_ns_of "${BASH_REMATCH[1]}" "$shift" "$factor" || return 2
}

usage_duration() {
  local status=0
  usage_duration_ns "$2" || status=$?
  if ((status == 1)); then
    usage_refuse "$1 '$2' is not a duration: give a number and a unit (ns, us, ms, s, min or h), e.g. 500ms or 60s"
  elif ((status == 2 || usage_ns < 1 || usage_ns > 1000 * 3600 * 1000000000)); then
    usage_refuse "$1 '$2' is out of range: give more than 0 and at most 1000h"
  fi
}

usage_no_build() {
  printf '%s: %s\n' "$usage_name" "$1" >&2
  exit 2
}
