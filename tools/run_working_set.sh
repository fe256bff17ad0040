#!/usr/bin/env bash
# Runs the working set in the simulator: the sprayer image and the two
# I/O-module images on one virtual ISOBUS through the bus hub, for a virtual
# duration (default 60s). Debug output of each image and the bus logs (pcap
# and candump) go to logs/, non-volatile memories stay in nv/ between runs
# (the sprayer's object pools are written into its serial flash first).
# Usage: tools/run_working_set.sh [DURATION] [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
duration=${1:-60s}
build=${2:-build}
mkdir -p logs nv nv/sprayer_app
# The sprayer's serial flash holds the rig's object pools; the rest of the
# flash stays as the last run left it.
"$build/tools/iop_builder" --manifest UserApp/pools/rig.flash --parts "$build/pools/parts" \
  --into nv/sprayer_app/serial_flash0.bin
sock=$(mktemp -u /tmp/working_set.XXXXXX.sock)
"$build/platform/can_hub" --socket "$sock" --images 3 --duration "$duration" --can-log logs/isobus &
hub=$!
for _ in $(seq 50); do [ -S "$sock" ] && break; sleep 0.1; done
pids=()
for image in sprayer_app io_module_app_1 io_module_app_3; do
  "$build/firmware_targets/$image" --hub "$sock" --duration "$duration" --nv-dir "nv/$image" --log-dir logs &
  pids+=($!)
done
status=0
for p in "${pids[@]}" "$hub"; do wait "$p" || status=1; done
rm -f "$sock"
echo "logs: $(ls logs | tr '\n' ' ')"
exit $status
