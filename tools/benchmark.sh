#!/usr/bin/env bash
# Speed of the simulator, side by side in one run, each from fresh
# non-volatile memories for a virtual duration (default 600s):
#   - the sprayer image alone;
#   - the README's run (tools/run_working_set.sh: the bus hub, the three
#     images, the simulated terminal, tractor, task controller and file
#     server, the simulated sprayer on the sprayer's pins: eight processes)
#     on all cores;
#   - the same run pinned to two cores (taskset -c 0,1);
#   - each of these with every image and peer in the hub's own process
#     (the default of tools/run_working_set.sh: the hub hands over by a
#     fibre switch) and as processes with the hub's parallel hand-over
#     (every process that may go on at once) and its serial one (one
#     process at a time).
# Each line shows the wall-clock time, the processor time (user + system of
# every process of the run), the ratio of virtual to wall-clock time and of
# processor to wall-clock time (the memories every README's run starts
# from are prepared before it, outside its time, and that preparation is
# measured once on a line of its own); the hub's line its hand-overs (reports) per
# virtual second. Then the object-pool upload: the sprayer and the
# simulated virtual terminal on one bus for 30 s of virtual time, fresh
# memories, and the terminal's figures of every pool transfer (bytes, time,
# throughput, and what the terminal's flow control allows: the same frames
# back to back). Run through the build target `benchmark` (cmake --build
# build --target benchmark); the machine's load is printed with the figures.
# The run in one process runs for ONE_PROCESS_DURATION (default: the
# duration), its line says how long.
# Usage: tools/benchmark.sh BUILD_DIR [DURATION]
set -euo pipefail
case "$0" in */*) . "${0%/*}/usage.bash" ;; *) . ./usage.bash ;; esac
usage_on_help "$@"
pinned_run=
if [ "${1:-}" = --readme-run ]; then # internal: tools/benchmark.sh --readme-run BUILD_DIR DURATION DIR HANDOVER
  pinned_run=$4
  pinned_handover=$5
  shift
  set -- "$1" "$2"
fi
usage_no_options "$@"
[ $# -ge 1 ] || usage_refuse "give BUILD_DIR"
[ $# -le 2 ] || usage_refuse "one BUILD_DIR and one DURATION at most: ${*:3}"
usage_duration DURATION "${2:-600s}"
[ -x "$1/platform/can_hub" ] ||
  usage_no_build "the build folder $1 (BUILD_DIR) holds no platform/can_hub: build it first (cmake --build $1 --target benchmark builds and runs this)."
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
duration=${2:-600s}
work=$(mktemp -d "${TMPDIR:-/tmp}/benchmark.XXXXXX")
trap 'rm -rf "$work"' EXIT
seconds_of() { # virtual seconds of a duration as the images read it
  local v=$1
  case "$v" in
    *ms) awk "BEGIN{print ${v%ms}/1000}" ;;
    *min) awk "BEGIN{print ${v%min}*60}" ;;
    *h) awk "BEGIN{print ${v%h}*3600}" ;;
    *s) echo "${v%s}" ;;
    *) echo "$v" ;;
  esac
}
virtual=$(seconds_of "$duration")
one_duration=${ONE_PROCESS_DURATION:-$duration}
awk -v a="$(seconds_of "$one_duration")" -v b="$virtual" 'BEGIN{exit !(a > b)}' && one_duration=$duration
one_virtual=$(seconds_of "$one_duration")
now() { date +%s.%N; }
seconds_of_times() { # "1m2.500s" -> 62.5
  awk -v t="$1" 'BEGIN{split(t, a, "m"); sub("s", "", a[2]); print a[1] * 60 + a[2]}'
}
# Runs a command and leaves "<wall> <cpu>" in $work/<name>.time: wall-clock
# seconds, and the processor seconds of every process it waited for.
measure() { # name command...
  local name=$1
  shift
  local t0 t1 cpu
  t0=$(now)
  (
    "$@" >"$work/$name.out" 2>&1 || echo "benchmark: $name failed (see its output below)" >&2
    times >"$work/$name.cpu" # the second line: the processes waited for
  )
  cpu=$(tail -1 "$work/$name.cpu")
  t1=$(now)
  local u s
  read -r u s <<<"$cpu"
  echo "$(awk -v a="$t0" -v b="$t1" 'BEGIN{print b - a}') $(awk -v u="$(seconds_of_times "$u")" \
    -v s="$(seconds_of_times "$s")" 'BEGIN{print u + s}')" >"$work/$name.time"
}
report() { # label name [virtual seconds]
  local wall cpu
  read -r wall cpu <"$work/$2.time"
  awk -v l="$1" -v w="$wall" -v c="$cpu" -v v="${3:-$virtual}" \
    'BEGIN{printf "%-40s %8.2f s wall %8.2f s cpu", l, w, c
      if (v > 0) printf " %8.1fx real time  cpu/wall %4.2f", v/w, c/w
      printf "\n"}'
}

# The README's run (as tools/run_working_set.sh starts it, with the hub's
# figures) in folder $1, for the duration, with the hub's hand-over $2
# (one-process, serial or parallel).
# Its memories (the machine's settings, the object pools and the device
# description in the sprayer's serial flash) are prepared first by
# readme_prepare, outside the measured time.
readme_prepare() {
  local dir=$1
  mkdir -p "$dir/logs" "$dir/nv/sprayer_app"
  "$build/tools/machine_generator" --machine "$root/UserApp/machines/sprayer.machine" --into "$dir/nv/sprayer_app"
  "$build/tools/iop_builder" --manifest "$root/UserApp/pools/rig.flash" --parts "$build/pools/parts" \
    --into "$dir/nv/sprayer_app/serial_flash0.bin" >/dev/null
  "$build/tools/dd_builder" --template "$root/UserApp/machines/sprayer.ddop" \
    --strings "$root/UserApp/machines/sprayer.ddstrings" --into "$dir/nv/sprayer_app/serial_flash0.bin" >/dev/null
}
readme_run() {
  local dir=$1 sock=$1/hub.sock handover=$2
  [ -d "$dir/nv/sprayer_app" ] || readme_prepare "$dir"
  local image extra
  local machine="$root/UserApp/machines/sprayer.machine"
  local plant=(--plant "$machine" --plant-scenario "$root/UserApp/machines/sprayer.scenario")
  if [ "$handover" = one-process ]; then
    local run=(--run "$build/firmware_targets/libvirtual_terminal.so" --hub one-process
      --nv-dir "$dir/nv/virtual_terminal" --log-dir "$dir/logs"
      --run "$build/firmware_targets/libtractor.so" --hub one-process --log-dir "$dir/logs"
      --run "$build/firmware_targets/libtask_controller.so" --hub one-process --log-dir "$dir/logs"
      --run "$build/firmware_targets/libfile_server.so" --hub one-process --dir "$dir/fs" --log-dir "$dir/logs")
    for image in sprayer_app io_module_app_1 io_module_app_3; do
      extra=(--wiring 1 --plant-outputs "$machine")
      [ "$image" = sprayer_app ] && extra=("${plant[@]}")
      run+=(--run "$build/firmware_targets/lib$image.so" --hub one-process --nv-dir "$dir/nv/$image"
        --log-dir "$dir/logs" "${extra[@]}")
    done
    "$build/platform/can_hub" --duration "$one_duration" --can-log "$dir/logs/isobus" --stats "${run[@]}" \
      2>"$dir/hub.err"
    return
  fi
  local pids=()
  "$build/platform/can_hub" --socket "$sock" --images 7 --duration "$duration" --can-log "$dir/logs/isobus" \
    --handover "$handover" --stats 2>"$dir/hub.err" &
  pids+=($!)
  "$build/tools/virtual_terminal" --hub "$sock" --nv-dir "$dir/nv/virtual_terminal" --log-dir "$dir/logs" &
  pids+=($!)
  "$build/tools/tractor" --hub "$sock" --log-dir "$dir/logs" &
  pids+=($!)
  "$build/tools/task_controller" --hub "$sock" --log-dir "$dir/logs" &
  pids+=($!)
  "$build/tools/file_server" --hub "$sock" --dir "$dir/fs" --log-dir "$dir/logs" &
  pids+=($!)
  for image in sprayer_app io_module_app_1 io_module_app_3; do
    extra=(--wiring 1 --plant-outputs "$machine")
    [ "$image" = sprayer_app ] && extra=("${plant[@]}")
    "$build/firmware_targets/$image" --hub "$sock" --nv-dir "$dir/nv/$image" --log-dir "$dir/logs" "${extra[@]}" &
    pids+=($!)
  done
  local p st=0
  for p in "${pids[@]}"; do wait "$p" || st=1; done
  return $st
}
if [ -n "$pinned_run" ]; then # the pinned run, started under taskset
  readme_run "$pinned_run" "$pinned_handover"
  exit
fi

# The sprayer's serial flash holds the rig's object pools, as in the
# working set the README runs.
for run in alone upload; do
  mkdir -p "$work/$run/nv/sprayer_app"
  "$build/tools/iop_builder" --manifest "$root/UserApp/pools/rig.flash" --parts "$build/pools/parts" \
    --into "$work/$run/nv/sprayer_app/serial_flash0.bin" >/dev/null
done

status=0
measure alone "$build/firmware_targets/sprayer_app" --duration "$duration" --nv-dir "$work/alone/nv/sprayer_app" \
  --log-dir "$work/alone"
runs=(one_process one_process_pinned readme pinned readme_serial pinned_serial)
for run in "${runs[@]}"; do readme_prepare "$work/$run"; done
measure prepare readme_prepare "$work/prepared"
measure one_process readme_run "$work/one_process" one-process
measure one_process_pinned taskset -c 0,1 "$0" --readme-run "$build" "$duration" "$work/one_process_pinned" one-process
measure readme readme_run "$work/readme" parallel
measure pinned taskset -c 0,1 "$0" --readme-run "$build" "$duration" "$work/pinned" parallel
measure readme_serial readme_run "$work/readme_serial" serial
measure pinned_serial taskset -c 0,1 "$0" --readme-run "$build" "$duration" "$work/pinned_serial" serial
for run in "${runs[@]}"; do
  if ! grep -q "reports in" "$work/$run/hub.err" 2>/dev/null; then
    status=1
    cat "$work/$run.out" "$work/$run/hub.err" 2>/dev/null || true
  fi
done
sock="$work/hub.sock"
# The pool upload to a terminal that holds no version yet.
"$build/platform/can_hub" --socket "$sock.upload" --images 2 --duration 30s 2>"$work/hub-upload.err" &
pids=($!)
"$build/tools/virtual_terminal" --hub "$sock.upload" --nv-dir "$work/upload/nv/virtual_terminal" \
  --log-dir "$work/upload" &
pids+=($!)
"$build/firmware_targets/sprayer_app" --hub "$sock.upload" --nv-dir "$work/upload/nv/sprayer_app" \
  --log-dir "$work/upload" &
pids+=($!)
for p in "${pids[@]}"; do wait "$p" || status=1; done

echo "virtual time per run: $duration ($(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg))"
report "one image alone (sprayer_app)" alone
report "README's run: its memories prepared (once)" prepare 0
report "README's run in one process, all cores ($one_duration)" one_process "$one_virtual"
report "  in one process, two cores ($one_duration)" one_process_pinned "$one_virtual"
report "README's run as processes, all cores" readme
report "  as processes, pinned to two cores" pinned
report "  processes, serial hand-over, all cores" readme_serial
report "  processes, serial hand-over, two cores" pinned_serial
for run in "${runs[@]}"; do # the hub's hand-overs (reports) per virtual second, and any message
  echo "  $run: $(cat "$work/$run/hub.err")"
done
echo "frames on the README's run's buses: $(wc -l <"$work/readme/logs/isobus.candump.log" 2>/dev/null || echo 0)"
echo "object-pool upload (sprayer_app and the virtual terminal, 30 s of virtual time):"
grep -E "Get Memory [1-9]|pool transfer|pool upload" "$work/upload/virtual_terminal.log" | sed 's/^\[[^]]*\] /  /' || status=1
cat "$work/hub-upload.err"
exit $status
