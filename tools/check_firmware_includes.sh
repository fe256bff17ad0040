#!/usr/bin/env bash
# Firmware folders may include only the kernel API, the register definitions,
# the peripheral-library headers, the C/C++ language headers they need and
# their own headers: no POSIX, host, simulator or test headers.
set -euo pipefail
cd "$(dirname "$0")/.."
dirs=(Lib_Interface ECU_STM32 CMX_STM32 KWP_STM32 CL_Library CL_Public ISOLIB_STM32 source_nlx Faults UserApp WS_IO)
pattern='#\s*include\s*[<"](unistd\.h|sys/|pthread|fcntl\.h|sim/|sim\.h|mcu/|gtest|gmock|support/|peers/|.*_host\.h|.*_testctl\.h|iostream|fstream|thread|mutex|chrono|filesystem)'
found=0
for d in "${dirs[@]}"; do
  [ -d "$d" ] || continue
  if grep -rnE "$pattern" "$d" --include='*.cpp' --include='*.h'; then found=1; fi
done
if [ $found -ne 0 ]; then
  echo "firmware folders include host headers (see above)" >&2
  exit 1
fi
echo "firmware include check: ok"
