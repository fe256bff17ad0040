#!/usr/bin/env bash
# Seeds the non-volatile memories of one image with what a produced machine
# carries, so that the image starts without the faults of an empty board:
#   sprayer_app      the machine's settings (machine_generator), the board's
#                    parameter blocks, the rig's object pools and the device
#                    description's template and strings in its serial flash;
#   io_module_app_1, io_module_app_3
#                    the board's parameter blocks (the configuration comes
#                    from the sprayer over the bus).
# Usage: tools/seed_image.sh IMAGE NV_DIR [--alone] [--machine FILE] [BUILD_DIR]   (options in any place)
#   --alone          the sprayer alone: every function on its own pins (the
#                    machine's moves to the I/O modules left out)
#   --machine FILE   the sprayer's machine (default UserApp/machines/sprayer.machine)
#   BUILD_DIR        where the tools were built (default build/ of the checkout)
# The settings of a sprayer whose NV_DIR already holds settings (fram0.bin)
# are kept; the parameter blocks of a module, the sprayer's pools and its
# device description are written again every time (the rest of each memory
# is kept).
set -euo pipefail
case "$0" in */*) . "${0%/*}/usage.bash" ;; *) . ./usage.bash ;; esac
usage_on_help "$@"
# Found by the shell itself: a run of the working set seeds three boards,
# and every process started costs tens of milliseconds on a virtual machine.
here=$PWD
case "$0" in */*) CDPATH='' cd -- "${0%/*}/.." ;; *) cd .. ;; esac
root=$PWD
cd -- "$here"
alone=()
machine=$root/UserApp/machines/sprayer.machine
words=()
while [ $# -gt 0 ]; do
  case "$1" in
    --alone)
      alone=(--alone)
      shift
      ;;
    --machine)
      usage_value "$@"
      machine=$2
      shift 2
      ;;
    -*) usage_refuse "unknown option $1" ;;
    *)
      words+=("$1")
      shift
      ;;
  esac
done
[ ${#words[@]} -ge 2 ] || usage_refuse "give IMAGE and NV_DIR"
[ ${#words[@]} -le 3 ] || usage_refuse "one BUILD_DIR at most: ${words[*]:3}"
image=${words[0]}
dir=${words[1]}
build=${words[2]:-$root/build}
case "$image" in
  sprayer_app | io_module_app_1 | io_module_app_3) ;;
  *) usage_refuse "'$image': give sprayer_app, io_module_app_1 or io_module_app_3" ;;
esac
tools=(machine_generator)
[ "$image" = sprayer_app ] && tools+=(iop_builder dd_builder)
for tool in "${tools[@]}"; do
  [ -x "$build/tools/$tool" ] ||
    usage_no_build "the build folder $build (BUILD_DIR) holds no tools/$tool: build the project there first (cmake --build $build) or give the build folder as BUILD_DIR."
done
[ -f "$machine" ] && [ -r "$machine" ] ||
  usage_refuse "--machine '$machine': not a readable file (give a machine description)"
[ -d "$dir" ] || mkdir -p "$dir"
case "$image" in
  sprayer_app)
    if [ ! -f "$dir/fram0.bin" ]; then
      "$build/tools/machine_generator" --machine "$machine" "${alone[@]}" --into "$dir"
    fi
    "$build/tools/iop_builder" --manifest "$root/UserApp/pools/rig.flash" --parts "$build/pools/parts" \
      --into "$dir/serial_flash0.bin"
    "$build/tools/dd_builder" --template "$root/UserApp/machines/sprayer.ddop" \
      --strings "$root/UserApp/machines/sprayer.ddstrings" --into "$dir/serial_flash0.bin"
    ;;
  io_module_app_1 | io_module_app_3)
    "$build/tools/machine_generator" --board "$image" --into "$dir"
    ;;
esac
