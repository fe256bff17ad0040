#!/usr/bin/env bash
# Speed of the simulator: runs the sprayer image alone, then the working set
# (the three images joined by the bus hub), each for a virtual duration
# (default 600s) from fresh non-volatile memories, and prints the ratio of
# virtual to wall-clock time of each. Then the object-pool upload: the
# sprayer and the simulated virtual terminal on one bus for 30 s of virtual
# time, fresh memories, and the terminal's figures of every pool transfer
# (bytes, time, throughput, and what the terminal's flow control allows:
# the same frames back to back). Run through the build target `benchmark`
# (cmake --build build --target benchmark).
# Usage: tools/benchmark.sh BUILD_DIR [DURATION]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
duration=${2:-600s}
work=$(mktemp -d /tmp/benchmark.XXXXXX)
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
now() { date +%s.%N; }
report() { # label start end
  awk -v l="$1" -v s="$2" -v e="$3" -v v="$virtual" \
    'BEGIN{w=e-s; printf "%-44s %8.2f s wall  %8.1fx real time\n", l, w, v/w}'
}

# The sprayer's serial flash holds the rig's object pools, as in the
# working set the README runs.
for run in alone ws upload; do
  mkdir -p "$work/$run/nv/sprayer_app"
  "$build/tools/iop_builder" --manifest "$root/UserApp/pools/rig.flash" --parts "$build/pools/parts" \
    --into "$work/$run/nv/sprayer_app/serial_flash0.bin" >/dev/null
done

t0=$(now)
"$build/firmware_targets/sprayer_app" --duration "$duration" --nv-dir "$work/alone/nv/sprayer_app" --log-dir "$work/alone" >/dev/null
t1=$(now)

sock="$work/hub.sock"
"$build/platform/can_hub" --socket "$sock" --images 3 --duration "$duration" --can-log "$work/ws/isobus" \
  --stats 2>"$work/hub.err" &
pids=($!)
for image in sprayer_app io_module_app_1 io_module_app_3; do
  "$build/firmware_targets/$image" --hub "$sock" --nv-dir "$work/ws/nv/$image" --log-dir "$work/ws" &
  pids+=($!)
done
status=0
for p in "${pids[@]}"; do wait "$p" || status=1; done
t2=$(now)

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
report "one image (sprayer_app)" "$t0" "$t1"
report "working set (3 images, one exact bus)" "$t1" "$t2"
echo "frames on the working set's bus: $(wc -l <"$work/ws/isobus.candump.log" 2>/dev/null || echo 0)"
cat "$work/hub.err" # the hub's hand-overs (reports) per virtual second, and any message
echo "object-pool upload (sprayer_app and the virtual terminal, 30 s of virtual time):"
grep -E "Get Memory [1-9]|pool transfer|pool upload" "$work/upload/virtual_terminal.log" | sed 's/^\[[^]]*\] /  /' || status=1
cat "$work/hub-upload.err"
exit $status
