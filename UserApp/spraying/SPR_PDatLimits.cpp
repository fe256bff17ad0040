// What the sprayer takes of the task controller's values (SPR_PDatLimits.h).
//
// Context: the process-data task, under the row's resource (SPR_RESOURCE)
// for the check; the description after it, reading single values.
#include "SPR_PDatLimits.h"

#include <stdio.h>

#include "CL_PData.h"
#include "SPR_FaceValues.h"
#include "SPR_PDat.h"
#include "SPR_SprayingControl.h"
#include "UI_Diag.h"
#include "isobus_names.h"

namespace {

constexpr int32_t kPpmPerPercent = 10000;      // not an object id: DDI 140 in parts per million
constexpr int32_t kRateWirePerLha = 10000;     // not an object id: DDI 1 in 0.01 mm3/m2
constexpr float kFactorCapPercent = 1000.0f;   // whatever the reach, never more
constexpr int32_t kStateOff = 0, kStateOn = 1; // work states and section control
constexpr int32_t kLastDefinedState = 3;       // 2 error, 3 not available
constexpr int32_t kLastPrescriptionState = 3;  // DDI 158

bool is_state_ddi(uint16_t ddi) {
  return ddi == ISOBUS_DDI_SETPOINT_WORK_STATE || ddi == ISOBUS_DDI_ACTUAL_WORK_STATE ||
         ddi == ISOBUS_DDI_SECTION_CONTROL_STATE || ddi == SPR_DDI_SECTION_CONTROL;
}

// The most the rate factor may be (percent): the rate it gives within the
// machine's reach, and never beyond the cap.
float largest_factor_percent(void) {
  float most = kFactorCapPercent;
  const float reach = SPR_RateReach();
  const float base = diag.ApplicationRateSet * float(application_rate_factor_b) / 100.0f;
  if (reach > 0.0f && base > 0.0f && reach / base * 100.0f < most) most = reach / base * 100.0f;
  return most;
}

uint8_t factor_check(int32_t wire) {
  if (wire < 0) return PDAT_ERR_BAD_VALUE;
  return float(wire) / float(kPpmPerPercent) > largest_factor_percent() ? PDAT_ERR_OUT_OF_RANGE : 0u;
}

// Percent of a DDI 140 value, as the operator reads it.
void percent_text(int32_t wire, char* out, size_t size) {
  if (wire % kPpmPerPercent == 0)
    snprintf(out, size, "%ld %%", static_cast<long>(wire / kPpmPerPercent));
  else
    snprintf(out, size, "%.4f %%", double(wire) / double(kPpmPerPercent));
}

} // namespace

uint8_t SPR_PDAT_ValueCheck(uint16_t ddi, uint16_t, int32_t wire) {
  if (ddi == ISOBUS_DDI_SETPOINT_PERCENTAGE_APPLICATION_RATE) return factor_check(wire);
  if (is_state_ddi(ddi)) {
    if (wire < kStateOff || wire > kLastDefinedState) return PDAT_ERR_BAD_VALUE;
    return wire > kStateOn ? PDAT_ERR_OUT_OF_RANGE : 0u;
  }
  switch (ddi) {
  case ISOBUS_DDI_SETPOINT_VOLUME_PER_AREA_APPLICATION_RATE: // above the reach: held there (the coupling)
  case ISOBUS_DDI_REMAINING_AREA:
    return wire < 0 ? PDAT_ERR_BAD_VALUE : 0u;
  case ISOBUS_DDI_PRESCRIPTION_CONTROL_STATE:
    return wire < 0 || wire > kLastPrescriptionState ? PDAT_ERR_BAD_VALUE : 0u;
  default:
    return 0;
  }
}

void SPR_PDAT_DescribeRefusal(uint16_t ddi, uint16_t element, int32_t wire, uint8_t error, char* out, size_t size) {
  const bool beyond = error & PDAT_ERR_OUT_OF_RANGE;
  const char* const why = beyond ? "beyond what the machine takes" : "not a value of its kind";
  const bool section = element >= SPR_ELEMENT_FIRST_SECTION;
  if (ddi == ISOBUS_DDI_SETPOINT_PERCENTAGE_APPLICATION_RATE) {
    char value[24], most[32] = "";
    percent_text(wire, value, sizeof value);
    if (beyond) snprintf(most, sizeof most, " (at most %.0f %%)", double(largest_factor_percent()));
    snprintf(out, size, "Rate factor %s%s from the task controller refused: %s%s. The factor stays %u %%.", value,
             section ? " of a section" : "", why, most, unsigned(extern_application_rate_factor_w));
  } else if (ddi == ISOBUS_DDI_SETPOINT_VOLUME_PER_AREA_APPLICATION_RATE) {
    snprintf(out, size, "Set rate %.1f l/ha%s from the task controller refused: %s. The rate stays %.0f l/ha.",
             double(wire) / double(kRateWirePerLha), section ? " of a section" : "", why,
             double(diag.ApplicationRateSet));
  } else {
    snprintf(out, size, "Value %ld for DDI %u (element %u) from the task controller refused: %s. The last one stays.",
             static_cast<long>(wire), unsigned(ddi), unsigned(element), why);
  }
}
