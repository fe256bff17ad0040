#!/usr/bin/env bash
# Runs every test of a build's executables once, the tests of an executable
# together in one process in an order shuffled by one seed, so that a test
# that depends on what a test before it left (or that leaves something a
# later one trips over) fails. CTest runs each test in a process of its own,
# which hides that.
# A large executable runs as several processes, each with every n-th of its
# tests (gtest's shards), so that the processors stay busy to the end: each
# process is kept under an eighth of a job's share of the whole run, and the
# costliest start first.
# The seed is printed; the same seed gives the same order again, and a
# failing process prints the command that repeats it, e.g.
#   build/tests/test_UserApp --gtest_shuffle --gtest_random_seed=SEED
# Usage: tools/run_shuffled_tests.sh [--leave-out LABEL]... [--costs FILE] [--weigh EXE:FACTOR]... BUILD_DIR [SEED] [JOBS]
#   --leave-out LABEL: runs none of the tests of that label (power_cut,
#         long_run: the patterns tests/CMakeLists.txt writes to
#         BUILD_DIR/tests/LABEL.tests)
#   --costs FILE: what each test took in an earlier CTest run of the same
#         tests (its Testing/Temporary/CTestCostData.txt, e.g. the normal
#         build's), to cut the executables by time instead of by the number
#         of their tests
#   --weigh EXE:FACTOR: the tests of executable EXE (its file name) cost
#         FACTOR times what the costs file says (an executable whose tests
#         take more in this build than in the costs file's, relative to
#         the others), so that it is cut and started by what it takes here
#   SEED: else $TEST_SHUFFLE_SEED, else derived from the checked-out commit
#         (1..99999), so that the order changes from commit to commit
#   JOBS: processes run at once (default: the processors)
# Each process's output goes to BUILD_DIR/shuffled/<name>[.<shard>].log; a
# failing one prints its failures. Exit status 1 when any failed.
set -euo pipefail
case "$0" in */*) . "${0%/*}/usage.bash" ;; *) . ./usage.bash ;; esac
usage_on_help "$@"
labels=()
costs=
weights=
words=()
while [ $# -gt 0 ]; do
  case "$1" in
    --leave-out)
      usage_value "$@"
      labels+=("$2")
      shift 2
      ;;
    --costs)
      usage_value "$@"
      costs=$2
      shift 2
      ;;
    --weigh)
      usage_value "$@"
      case "$2" in
        *:*) ;;
        *) usage_refuse "--weigh takes EXE:FACTOR, not $2" ;;
      esac
      weights+="${weights:+ }$2"
      shift 2
      ;;
    -*) usage_refuse "unknown option $1" ;;
    *)
      words+=("$1")
      shift
      ;;
  esac
done
[ ${#words[@]} -ge 1 ] || usage_refuse "give BUILD_DIR"
[ ${#words[@]} -le 3 ] || usage_refuse "BUILD_DIR, SEED and JOBS at most: ${words[*]:3}"
set -- "${words[@]}"
[ -d "$1/tests" ] ||
  usage_no_build "the build folder $1 (BUILD_DIR) holds no tests/: build the project there first (cmake --build $1)."
root=$(cd "$(dirname "$0")/.." && pwd)
[ -z "$costs" ] || costs=$(cd "$(dirname "$costs")" && pwd)/$(basename "$costs")
build=$(cd "$1" && pwd)
seed=${2:-${TEST_SHUFFLE_SEED:-}}
if [ -z "$seed" ]; then
  commit=$(git -C "$root" rev-parse HEAD 2>/dev/null || echo 0)
  seed=$(((16#${commit:0:7} % 99999) + 1))
fi
jobs=${3:-$(nproc)}
leave_out=
options=
for label in "${labels[@]}"; do
  options+=" --leave-out $label"
  patterns_file="$build/tests/$label.tests"
  if [ ! -f "$patterns_file" ]; then
    echo "$0: no list of the tests labelled $label ($patterns_file)" >&2
    exit 2
  fi
  leave_out="${leave_out:+$leave_out:}$(cat "$patterns_file")"
done
for weight in $weights; do options+=" --weigh $weight"; done
filter="*${leave_out:+-$leave_out}"
out="$build/shuffled"
rm -rf "$out"
mkdir -p "$out"
echo "shuffled test run: seed $seed (again: $0$options $1 $seed)"
[ -n "$leave_out" ] && echo "left out: $leave_out"

run_one() { # EXE SHARD SHARDS: runs it shuffled, prints one line, exit status of the run
  local exe=$1 shard=$2 shards=$3 name log t0 rc tests again
  name=${exe##*/}
  [ "$shards" -gt 1 ] && name="$name.$shard"
  log="$out/$name.log"
  again="$exe --gtest_shuffle --gtest_random_seed=$seed --gtest_filter='$filter'"
  [ "$shards" -gt 1 ] && again="GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$shard $again"
  t0=$SECONDS
  set +e
  (
    cd "$build/tests" && GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$shard timeout --kill-after=10 3600 \
      "$exe" --gtest_shuffle --gtest_random_seed="$seed" --gtest_filter="$filter" >"$log" 2>&1
    r=$?
    times >"$out/$name.times" # its processor time: the children's line
    exit $r
  )
  rc=$?
  set -e
  tests=$(grep -c '^\[       OK \]' "$log" || true)
  cpu=$(tail -1 "$out/$name.times" |
    awk '{ s = 0; for (i = 1; i <= 2; ++i) { split($i, p, /[ms]/); s += p[1] * 60 + p[2] } printf "%.0f", s }')
  if [ "$rc" -eq 0 ]; then
    printf '%-28s passed  %4s tests  %4d s, %4d processor-s\n' "$name" "$tests" $((SECONDS - t0)) "$cpu"
  else
    printf '%-28s FAILED  (exit %d after %s passed tests, %d s; %s)\n  again: (cd %s && %s)\n' "$name" "$rc" \
      "$tests" $((SECONDS - t0)) "$log" "$build/tests" "$again"
    grep -E '^\[  FAILED  \]|Failure$|^[^ ]+:[0-9]+: |^SUMMARY: ' "$log" | head -20 || true
    # the test that was running when the process died
    [ "$rc" -gt 128 ] && grep '^\[ RUN      \]' "$log" | tail -1
  fi
  return "$rc"
}
export -f run_one
export build out seed filter

# The processes: each executable's tests (the filter applied) and what they
# cost (the costs file's time, else the mean of those it names, else one
# for every test); an executable is cut into as many processes as it takes
# to keep each under an eighth of a job's share of the whole (gtest's
# shards take every n-th test, not tests of equal cost: the last processes
# to end then differ by less), and the
# costliest processes start first.
list_tests() { # EXE: writes "EXE SUITE.TEST" for each test it runs to out/EXE.tests
  "$1" --gtest_list_tests --gtest_filter="$filter" |
    awk -v exe="$1" '/^[^ ]/ { suite = $1; next } /^  / { print exe, suite $1 }' >"$out/${1##*/}.tests"
}
export -f list_tests
find "$build/tests" -maxdepth 1 -type f -name 'test_*' -executable | sort |
  xargs -P "$jobs" -I{} bash -c 'list_tests "$1"' _ {}
plan=$(cat "$out"/*.tests |
  awk -v costs="$costs" -v jobs="$jobs" -v weights="$weights" '
    BEGIN {
      known = 0
      n = split(weights, w, " ")
      for (i = 1; i <= n; ++i) {
        split(w[i], ef, ":")
        weight[ef[1]] = ef[2] + 0
      }
      if (costs != "")
        while ((getline line < costs) > 0) {
          if (line == "---") break
          # NAME [# GetParam() = VALUE] RUNS COST: the line of a
          # parameterised test names its value before the figures
          n = split(line, f, " ")
          if (n >= 3 && f[n] > 0) { cost[f[1]] = f[n]; sum += f[n]; ++known }
        }
      fallback = known > 0 ? sum / known : 1
    }
    {
      c = ($2 in cost) ? cost[$2] : fallback
      name = $1
      sub(/.*\//, "", name)
      if (name in weight) c *= weight[name]
      total[$1] += c; all += c; ++tests[$1] }
    END {
      share = all / (8 * jobs)
      for (exe in total) {
        shards = int(total[exe] / share)
        if (shards * share < total[exe]) ++shards
        if (shards > tests[exe]) shards = tests[exe]
        for (s = 0; s < shards; ++s) printf "%f %s %d %d\n", total[exe] / shards, exe, s, shards
      }
    }' |
  sort -k1,1gr -k2 | cut -d" " -f2-)

status=0
xargs -P "$jobs" -L 1 bash -c 'run_one "$1" "$2" "$3"' _ <<<"$plan" || status=1
exit $status
