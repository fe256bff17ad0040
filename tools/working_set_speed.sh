#!/usr/bin/env bash
# Speed of the README's working set as a user runs it: tools/run_working_set.sh
# (its checks of the build, the memories seeded, the hub's run of the three
# images and the four simulated peers in one process) for a virtual
# DURATION (default 300s) in a fresh folder each time, pinned to the
# processors CPUS (default 0,1: the figure the project holds to is for two
# cores), RUNS times (default 3). Prints each run's wall-clock and
# processor time and its speed (virtual over wall-clock time), then the
# median speed. A figure to compare builds by, run side by side on the same
# machine (its load is printed): never a limit.
# Usage: tools/working_set_speed.sh [--cpus CPUS] [--runs RUNS] [DURATION] [BUILD_DIR]   (options in any place)
set -euo pipefail
case "$0" in */*) . "${0%/*}/usage.bash" ;; *) . ./usage.bash ;; esac
usage_on_help "$@"
cpus=0,1
runs=3
words=()
while [ $# -gt 0 ]; do
  case "$1" in
    --cpus)
      usage_value "$@"
      cpus=$2
      shift 2
      ;;
    --runs)
      usage_value "$@"
      runs=$2
      shift 2
      ;;
    -*) usage_refuse "unknown option $1" ;;
    *)
      words+=("$1")
      shift
      ;;
  esac
done
[ ${#words[@]} -le 2 ] || usage_refuse "one DURATION and one BUILD_DIR at most: ${words[*]:2}"
root=$(cd "$(dirname "$0")/.." && pwd)
duration=${words[0]:-300s}
usage_duration DURATION "$duration"
[[ $runs =~ ^[1-9][0-9]*$ ]] || usage_refuse "--runs '$runs': give a whole number of runs"
build=${words[1]:-$root/build}
[ -x "$build/platform/can_hub" ] ||
  usage_no_build "the build folder $build (BUILD_DIR) holds no platform/can_hub: build the working set there first (tools/run_working_set.sh builds it into build/) or give the build folder as BUILD_DIR."
build=$(cd "$build" && pwd)
case "$duration" in
  *ms) virtual=$(awk "BEGIN{print ${duration%ms}/1000}") ;;
  *min) virtual=$(awk "BEGIN{print ${duration%min}*60}") ;;
  *s) virtual=${duration%s} ;;
  *) virtual=$duration ;;
esac
work=$(mktemp -d "${TMPDIR:-/tmp}/working_set_speed.XXXXXX")
trap 'rm -rf "$work"' EXIT
seconds_of_times() { # "1m2.500s" -> 62.5
  awk -v t="$1" 'BEGIN{split(t, a, "m"); sub("s", "", a[2]); print a[1] * 60 + a[2]}'
}
echo "README's working set, $duration of virtual time, pinned to processors $cpus" \
  "($(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg))"
speeds=()
for ((i = 1; i <= runs; ++i)); do
  dir=$work/run$i
  mkdir -p "$dir"
  t0=$(date +%s.%N)
  status=0
  (
    cd "$dir"
    taskset -c "$cpus" "$root/tools/run_working_set.sh" "$duration" "$build" >"$dir/out" 2>&1 || exit 1
    times >"$dir/cpu"
  ) || status=1
  t1=$(date +%s.%N)
  if [ $status != 0 ]; then
    cat "$dir/out" >&2
    echo "working_set_speed: run $i failed" >&2
    exit 1
  fi
  read -r u s < <(tail -1 "$dir/cpu")
  line=$(awk -v a="$t0" -v b="$t1" -v u="$(seconds_of_times "$u")" -v s="$(seconds_of_times "$s")" -v v="$virtual" \
    'BEGIN{w = b - a; printf "%.2f s wall %.2f s cpu %.1fx", w, u + s, v / w}')
  echo "  run $i: $line real time"
  speeds+=("${line##* }")
  rm -rf "$dir"
done
median=$(printf '%s\n' "${speeds[@]}" | tr -d x | sort -g | awk '{a[NR] = $1} END{print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}')
echo "median: ${median}x real time"
