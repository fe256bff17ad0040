// Function-name table of the I/O module: the hardware functions whose pins
// an I/O module can carry for its master, {function number (identifier AND
// 0x07FF), upper-case name zero-padded to 32 characters}, sorted by number:
// outputs 1..506 and inputs 0x0200..0x03FF (internal and timer functions have
// no pins and stay with the master), closed by the row 0xFFFF with an empty
// name. Application data, constant after start-up: no kernel objects, no
// lock; the hardware layer reads it (HW_GetFunctionNameByIndex) and the
// diagnostic service lists it.
#include "CL_Hard.h"

namespace {
constexpr uint16_t kCapacity = 591;
} // namespace

extern const uint16_t DiagStringMaxNumber = kCapacity;
const FunctionString arDiagString[] = {
#include "hw_pin_function_names.inc"
    {0xFFFF, ""},
};

namespace {
constexpr uint16_t kRows = sizeof arDiagString / sizeof arDiagString[0];
static_assert(kRows <= kCapacity, "the table outgrew its capacity");
} // namespace

uint16_t DiagStringCurrentNumber = kRows;
