// What the sprayer takes of the task controller's values (SPR_PDatLimits.cpp):
// for every DDI it lets a task controller set,
// the range of the DDI's definition (ISO 11783-11) and the range the
// machine takes. A value outside the definition is refused with the
// process-data acknowledge's "does not conform to the DDI's definition",
// one within it that the machine cannot take with "outside the operational
// range of this device" (ISO 11783-10); nothing of it is written, and the
// operator is told what was refused and what stays (alarm 126).
//
// - setpoint rate (DDI 1): not below 0; above the machine's reach it is
//   taken and held at the reach (the coupling, alarm 107);
// - setpoint percentage rate (DDI 140, the boom's and each section's): not
//   below 0; the rate it gives (the set rate x the operator's factor x it)
//   within the machine's reach, and never beyond 1000 % (the section rows'
//   variable, per mille, holds at most 3276 %);
// - work states and section control (DDIs 289, 141 set by an older task
//   controller, 160 and the sprayer's 0xE000): 0 off and 1 on; 2 (error)
//   and 3 (not available) are in the definition and taken by nothing;
// - prescription control (DDI 158): 0 to 3;
// - remaining area (DDI 265): not below 0.
// The weather station's wind and heading (DDIs 383, 384, 144) are taken as
// it sends them: its heading runs 0 to 360 degrees, not half a turn either
// way.
// The condensed work states (DDIs 290-305) are sixteen 2-bit states: every
// value conforms.
//
// Context: the process-data task, under the row's resource (SPR_RESOURCE:
// the set rate and the factors it reads).
#pragma once

#include <stddef.h>
#include <stdint.h>

// The acknowledge's error bits that refuse `wire` for that DDI and element
// (0: taken).
uint8_t SPR_PDAT_ValueCheck(uint16_t ddi, uint16_t element, int32_t wire);
// The operator's words for a refused value: what, the value, why and what
// stays ("Rate factor 700 % from the task controller refused: beyond the
// machine's reach (at most 380 %). The factor stays 100 %.").
void SPR_PDAT_DescribeRefusal(uint16_t ddi, uint16_t element, int32_t wire, uint8_t error, char* out, size_t size);
