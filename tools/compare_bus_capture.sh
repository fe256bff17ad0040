#!/usr/bin/env bash
# Runs the working set as the README does (tools/run_working_set.sh) for a
# fixed virtual time in a fresh scratch folder and compares its bus log
# (candump: virtual time, bus, identifier, data of every frame) with a
# capture taken earlier: same frames, same order, same virtual times. Used to
# show that a change of the code leaves what goes on the buses as it was.
# Usage:
#   tools/compare_bus_capture.sh --record CAPTURE [DURATION] [BUILD_DIR]
#       runs and stores the bus log as CAPTURE (the reference);
#   tools/compare_bus_capture.sh CAPTURE [DURATION] [BUILD_DIR]
#       runs and compares with CAPTURE; prints the first differences and
#       fails when the logs differ.
#   (--record in any place)
# DURATION defaults to 60s; it must be the reference's duration. The run
# builds what it needs into BUILD_DIR first, as tools/run_working_set.sh does.
set -euo pipefail
case "$0" in */*) . "${0%/*}/usage.bash" ;; *) . ./usage.bash ;; esac
usage_on_help "$@"
record=0
words=()
for word in "$@"; do
  case "$word" in
    --record) record=1 ;;
    -*) usage_refuse "unknown option $word" ;;
    *) words+=("$word") ;;
  esac
done
[ ${#words[@]} -ge 1 ] || usage_refuse "give CAPTURE"
[ ${#words[@]} -le 3 ] || usage_refuse "CAPTURE, DURATION and BUILD_DIR at most: ${words[*]:3}"
if [ $record = 0 ] && [ ! -f "${words[0]}" ]; then
  usage_refuse "no capture ${words[0]} to compare with (--record CAPTURE takes one)"
fi
root=$(cd "$(dirname "$0")/.." && pwd)
capture=$(realpath -m "${words[0]}")
duration=${words[1]:-60s}
usage_duration DURATION "$duration"
build=$(realpath -m "${words[2]:-$root/build}")

scratch=$(mktemp -d "${TMPDIR:-/tmp}/bus_capture.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
if ! (cd "$scratch" && "$root/tools/run_working_set.sh" "$duration" "$build" >run.out 2>&1); then
  tail -20 "$scratch/run.out" >&2
  echo "compare_bus_capture: the run failed" >&2
  exit 1
fi
log="$scratch/logs/isobus.candump.log"
if [ "$record" = 1 ]; then
  cp "$log" "$capture"
  echo "compare_bus_capture: recorded $(wc -l <"$capture") frames of $duration into $capture"
  exit 0
fi
if cmp -s "$log" "$capture"; then
  echo "compare_bus_capture: same $(wc -l <"$capture") frames in the same order at the same times"
  exit 0
fi
echo "compare_bus_capture: the bus log differs from $capture (first differences):" >&2
diff "$capture" "$log" | head -20 >&2 || true
exit 1
