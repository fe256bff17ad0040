// The sprayer's process-data table: SPR_PDAT_InitializeTable fills the 68
// rows the spraying task registers with the process-data service (each row
// points at a spraying variable, with its DDIs, elements, accepted
// commands, factor, default trigger and the event it raises). The device
// description is shaped in UserApp/spraying/SPR_DeviceDescription.cpp.
//
// Concurrency: the table is filled once by the spraying task before it
// is registered; afterwards the process-data task reads it and writes
// TC_Setting, and writes the variables under the resource each row names
// (SPR_RESOURCE: `diag` and the spraying state; SPR_PRESSURE_RESOURCE: the
// pressure).
#include "SPR_PDat.h"

#include <stddef.h>
#include <string.h>

#include "CL_Debug.h"
#include "CL_Hard.h"
#include "CL_Service.h"
#include "SPR_BoomGeometry.h"
#include "SPR_Counters.h"
#include "SPR_FaceValues.h"
#include "SPR_DataRegistration.h"
#include "Units.h"
#include "SPR_Nozzles.h"
#include "SPR_Regulation.h"
#include "SPR_Speed.h"
#include "SPR_SprayingControl.h"
#include "SPR_Tank.h"
#include "SPR_TcCoupling.h"
#include "SPR_Task.h"
#include "SPR_Wind.h"
#include "UI_Diag.h"
#include "UI_Process.h"
#include "SPR_Startup.h"
#include "UI_HwFunctions.h"

PDAT_Description SPR_PDat_rows[SPR_PDAT_ROWS];
const void* const SPR_PDat_table = SPR_PDat_rows;

float diag_ApplicationRateSet_buffer;
uint16_t extern_application_rate_factor_buffer_w = 100;
uint8_t GPS_SectionsStateTable[MAX_SECTIONS], GPS_NozzlesStateTable[MIRRORED_NOZZLES];
uint32_t CWS_SectionsStateTable[MIRRORED_NOZZLES / 16u];
uint8_t GPS_Sections_Selection_Request, GPS_Sections_Selection_old;
uint8_t PrescriptionControl_Request, PrescriptionControl_old;
uint8_t PeerControlAssignment_Flag_Table[MAX_SECTIONS];
uint8_t Boom_1_Selection_bool, Boom_1_Selection_bool_old;
uint32_t target_ha_to_work_Pdat_uli;
float TDX_Wind_Speed_f, TDX_Wind_Direction_f, TDX_Yaw_from_TC_f;
float ArmAngle_LeftAngle_in_percent, ArmAngle_LeftAngle_in_percent_old, ArmAngle_RightAngle_in_percent,
    ArmAngle_RightAngle_in_percent_old;
uint8_t Spraying_Expected_bool_PDAT_old;
uint8_t mirrored_SectionsStateTable_PDAT_old[MAX_SECTIONS], mirrored_NozzlesStateTable_PDAT_old[MIRRORED_NOZZLES];
uint32_t CWS_mirrored_SectionsStateTable_PDAT_old[MIRRORED_NOZZLES / 16u];
uint16_t mirrored_applied_section_rate_deviation_PDAT_old[MAX_SECTIONS];
float mirrored_applied_section_rate_absolut_PDAT_old[MAX_SECTIONS];
float ApparentSectionWidth_old[MAX_SECTIONS], ApparentSection_Y_Offset_old[MAX_SECTIONS];
uint16_t Section_On_delay_Old, Section_Off_delay_Old;

namespace {

constexpr uint16_t kNone = 0xFFFF;
constexpr uint16_t kWindFunction = 349, kLeftArmFunction = hwf::LEFT_ARM_ANGLE,
                   kRightArmFunction = hwf::RIGHT_ARM_ANGLE;
constexpr uint8_t kNoFormat = 0xFF; // a placeholder row: no variable, never written
// A placeholder row's DDI (0, the data dictionary version, which the
// sprayer does not serve).
constexpr uint16_t kPlaceholder = 0;

// A field of the packed settings record, by address (never a reference).
#define DIAG_FIELD(f) (reinterpret_cast<uint8_t*>(&diag) + offsetof(_diag, f))

bool any_section_rate_control() {
  return SRC_by_TC_option_active || SRC_by_sensors_option_active || Section_Is_Off_When_0lha;
}
bool function_configured(uint16_t id) { return HW_IsFunctionConfigured(id) != kNone; }

struct Row {
  PDAT_Description& r;
  Row& ddi(uint16_t d, uint8_t accepts) {
    r.DD_Ident = d;
    r.accepted_cmd = accepts;
    return *this;
  }
  Row& second(uint16_t d, uint8_t accepts) {
    r.Secondary_DD_Ident = d;
    r.Secondary_accepted_cmd = accepts;
    return *this;
  }
  Row& elements(uint16_t lo, uint16_t hi) {
    r.LowestElementNumber = lo;
    r.highestElementNumber = hi;
    return *this;
  }
  Row& element(uint16_t e) { return elements(e, e); }
  Row& var(void* v, uint8_t format, int32_t factor) {
    r.value = v;
    r.value_format = format;
    r.factor = factor;
    return *this;
  }
  Row& old(void* v) {
    r.value_old = v;
    return *this;
  }
  Row& total() {
    r.ECU_Counter = 1;
    return *this;
  }
  Row& resource(uint8_t n) {
    r.reso_number = n;
    return *this;
  }
  Row& wakes(uint8_t* slot, uint32_t event) {
    r.task_slot = slot;
    r.event = event;
    return *this;
  }
  Row& trigger(uint32_t command, uint32_t interval_ms, uint32_t threshold = 1) {
    r.default_measurement_command = command;
    r.default_timer_value = interval_ms;
    r.default_treshold_value = threshold;
    return *this;
  }
  Row& interval(uint32_t ms) { return trigger(0, ms); }
};

void defaults(PDAT_Description& r) {
  memset(&r, 0, sizeof r);
  r.DD_Ident = r.Secondary_DD_Ident = kNone;
  r.LowestElementNumber = r.highestElementNumber = PDAT_ANY_ELEMENT;
  r.value_format = PDAT_FORMAT_U8;
  r.reso_number = SPR_RESOURCE;
  r.factor = 1;
  r.default_treshold_value = 1;
}

constexpr uint8_t U8 = PDAT_FORMAT_U8, U16 = PDAT_FORMAT_U16, S32 = PDAT_FORMAT_S32, F = PDAT_FORMAT_FLOAT;
constexpr uint8_t TIME = PDAT_MEASURE_CMD_TIME_INTERVAL, CHANGE = PDAT_MEASURE_CMD_CHANGE_THRESHOLD;
constexpr int32_t kTenThousand = 10000; // not an object id: a row's factor

} // namespace

uint8_t SPR_DescribedSections(void) {
  const uint8_t n = diag.anz_teilbreiten_total_b_conf;
  return n >= 1 && n <= MAX_SECTIONS ? n : 1;
}

uint16_t SPR_DescribedNozzles(void) {
  uint16_t n;
  memcpy(&n, DIAG_FIELD(anz_duesen_total_i), 2);
  if (n == 0) return 1;
  return n > MIRRORED_NOZZLES ? uint16_t(MIRRORED_NOZZLES) : n;
}

namespace {

// The sections and nozzles the rows describe.
struct Bounds {
  uint16_t n, s, sec_lo, sec_hi, src_hi, noz_lo, noz_hi;
  bool src;
};
Bounds bounds() {
  const uint16_t n =
      anz_teilbreiten_total_b >= 1 && anz_teilbreiten_total_b <= MAX_SECTIONS ? anz_teilbreiten_total_b : uint16_t(1);
  const uint16_t s = SPR_DescribedSections();
  return {n,
          s,
          SPR_ELEMENT_FIRST_SECTION,
          uint16_t(SPR_ELEMENT_FIRST_SECTION + n - 1u),
          uint16_t(SPR_ELEMENT_FIRST_SECTION + s - 1u),
          SPR_ELEMENT_FIRST_NOZZLE,
          uint16_t(SPR_ELEMENT_FIRST_NOZZLE + SPR_DescribedNozzles() - 1u),
          any_section_rate_control()};
}
Row row(unsigned i) { return Row{SPR_PDat_rows[i]}; }

// Rows 0-12: the speed, the width, the rates, the tank, the pressure and the work state.
void rate_and_tank_rows() {
  row(0).ddi(SPR_DDI_SPEED, 0x05).element(0).var(&speed_mpers_f, F, 1000).trigger(TIME, 1000);
  row(1).ddi(ISOBUS_DDI_ACTUAL_WORKING_WIDTH, 0x05).element(2).var(&eff_width_f, F, 1000).trigger(TIME, 1000);
  row(2).ddi(kPlaceholder, 0).var(nullptr, kNoFormat, 1); // placeholders: no variable
  row(3)
      .ddi(ISOBUS_DDI_ACTUAL_VOLUME_PER_TIME_APPLICATION_RATE, 0x05)
      .element(2)
      .var(&effective_facevalue_l_min_f, F, 16667)
      .trigger(TIME, 1000);
  row(4).ddi(ISOBUS_DDI_ACTUAL_VOLUME_CONTENT, 0x05).element(3).var(bins_content_table_f, F, 1000).trigger(TIME, 1000);
  row(5).ddi(ISOBUS_DDI_MAXIMUM_VOLUME_CONTENT, 0x01).element(3).var(tank_contents_max_table_f, F, 1000);
  row(6)
      .ddi(ISOBUS_DDI_ACTUAL_PRODUCT_PRESSURE, 0x05)
      .second(SPR_DDI_PRESSURE, 0x05)
      .element(2)
      .var(&pressure_f, F, 1000000)
      .resource(SPR_PRESSURE_RESOURCE)
      .trigger(TIME, 1000);
  row(7)
      .ddi(ISOBUS_DDI_ACTUAL_WORK_STATE, 0x45)
      .element(0)
      .var(&Spraying_SC_On, U8, 1)
      .old(&Spraying_Expected_bool_PDAT_old)
      .interval(5000);
  row(8).ddi(kPlaceholder, 0).var(nullptr, kNoFormat, 1);
  row(9).ddi(kPlaceholder, 0).var(nullptr, kNoFormat, 1);
  row(10)
      .ddi(ISOBUS_DDI_ACTUAL_VOLUME_PER_AREA_APPLICATION_RATE, 0x05)
      .element(2)
      .var(&TC_reported_l_ha_f, F, kTenThousand)
      .trigger(TIME, 1000);
  row(11)
      .ddi(ISOBUS_DDI_SETPOINT_VOLUME_PER_AREA_APPLICATION_RATE, 0x45)
      .element(2)
      .var(&set_value_l_ha_f, F, kTenThousand);
  row(12)
      .ddi(ISOBUS_DDI_ACTUAL_PERCENTAGE_APPLICATION_RATE, 0x45)
      .element(2)
      .var(&global_application_rate_factor_b, U16, 100)
      .trigger(CHANGE, 5000);
}

// Rows 13-20: the set points the task controller writes, the totals and the sections' work states.
void total_and_section_state_rows() {
  [[maybe_unused]] const auto [n, s, sec_lo, sec_hi, src_hi, noz_lo, noz_hi, src] = bounds();
  uint8_t* spr = &SPR_Slot;
  row(13)
      .ddi(ISOBUS_DDI_SETPOINT_VOLUME_PER_AREA_APPLICATION_RATE, 0x02)
      .element(2)
      .var(&diag_ApplicationRateSet_buffer, F, kTenThousand)
      .wakes(spr, NEW_TC_APPLICATION_RATE_SET);
  row(14)
      .ddi(ISOBUS_DDI_SETPOINT_PERCENTAGE_APPLICATION_RATE, 0x03)
      .element(2)
      .var(&extern_application_rate_factor_buffer_w, U16, kTenThousand)
      .wakes(spr, NEW_TC_APPLICATION_RATE_FACTOR);
  row(15)
      .ddi(ISOBUS_DDI_APPLICATION_TOTAL_VOLUME, 0x07)
      .element(2)
      .var(DIAG_FIELD(auftrag_trip_volume_f), F, 1)
      .total()
      .trigger(TIME, 1000);
  row(16)
      .ddi(ISOBUS_DDI_TOTAL_AREA, 0x07)
      .element(2)
      .var(DIAG_FIELD(auftrag_area_worked_trip_f), F, kTenThousand)
      .total()
      .trigger(TIME, 1000);
  row(17)
      .ddi(ISOBUS_DDI_EFFECTIVE_TOTAL_DISTANCE, 0x07)
      .element(2)
      .var(DIAG_FIELD(auftrag_trip_distance_f), F, 1000)
      .total()
      .trigger(TIME, 1000);
  row(18)
      .ddi(ISOBUS_DDI_EFFECTIVE_TOTAL_TIME, 0x07)
      .element(0)
      .var(DIAG_FIELD(auftrag_working_hours_f), F, 60)
      .total()
      .trigger(TIME, 1000);
  if (!pnv_mode)
    row(19)
        .ddi(ISOBUS_DDI_SETPOINT_WORK_STATE, 0x03)
        .second(ISOBUS_DDI_ACTUAL_WORK_STATE, 0x02)
        .elements(sec_lo, sec_hi)
        .var(GPS_SectionsStateTable, U8, 1)
        .wakes(spr, NEW_GPS_SECTION_STATE);
  {
    Row r = row(20)
                .ddi(ISOBUS_DDI_ACTUAL_WORK_STATE, 0x45)
                .elements(sec_lo, sec_hi)
                .var(mirrored_SectionsStateTable, U8, 1)
                .old(mirrored_SectionsStateTable_PDAT_old);
    if (SRC_by_sensors_option_active)
      r.trigger(CHANGE, 5000);
    else
      r.interval(5000);
  }
}

// Rows 21-49: the sections' control states, widths, rates and condensed work states.
void section_rows() {
  [[maybe_unused]] const auto [n, s, sec_lo, sec_hi, src_hi, noz_lo, noz_hi, src] = bounds();
  uint8_t* spr = &SPR_Slot;
  // Placeholder: matched by a value for DDI 0 on a section, written nowhere.
  row(21).ddi(kPlaceholder, 0x02).elements(sec_lo, sec_hi).var(nullptr, kNoFormat, 1);
  row(22)
      .ddi(ISOBUS_DDI_SECTION_CONTROL_STATE, 0x02)
      .second(SPR_DDI_SECTION_CONTROL, 0x02)
      .element(2)
      .var(&GPS_Sections_Selection_Request, U8, 1)
      .wakes(spr, NEW_GPS_GLOBAL_SECTION_STATE);
  row(23)
      .ddi(ISOBUS_DDI_SECTION_CONTROL_STATE, 0x45)
      .second(SPR_DDI_SECTION_CONTROL, 0x45)
      .element(2)
      .var(&GPS_Sections_Selection, U8, 1)
      .old(&GPS_Sections_Selection_old)
      .interval(5000);
  row(24)
      .ddi(ISOBUS_DDI_WIND_SPEED, 0x05)
      .second(SPR_DDI_DRIFT_SPEED, 0x05)
      .element(0)
      .var(&drift_speed_f, F, 1000)
      .trigger(TIME, 1000);
  row(25).ddi(kPlaceholder, 0).var(nullptr, kNoFormat, 1);
  row(26).ddi(ISOBUS_DDI_MAXIMUM_WORKING_WIDTH, 0x01).element(2).var(DIAG_FIELD(working_width_f), F, 1000);
  row(27).ddi(ISOBUS_DDI_MAXIMUM_WORKING_WIDTH, 0x01).elements(sec_lo, sec_hi).var(MaxSectionWidth, F, 10);
  row(28)
      .ddi(ISOBUS_DDI_ACTUAL_WORKING_WIDTH, 0x45)
      .elements(sec_lo, sec_hi)
      .var(ApparentSectionWidth, F, 10)
      .old(ApparentSectionWidth_old)
      .trigger(TIME, 5000);
  if (pnv_mode) {
    row(29)
        .ddi(ISOBUS_DDI_SETPOINT_WORK_STATE, 0x03)
        .second(ISOBUS_DDI_ACTUAL_WORK_STATE, 0x02)
        .elements(noz_lo, noz_hi)
        .var(GPS_NozzlesStateTable, U8, 1)
        .wakes(spr, NEW_GPS_SECTION_STATE);
    row(30)
        .ddi(ISOBUS_DDI_ACTUAL_WORK_STATE, 0x45)
        .elements(noz_lo, noz_hi)
        .var(mirrored_NozzlesStateTable, U8, 1)
        .old(mirrored_NozzlesStateTable_PDAT_old)
        .interval(5000);
  }
  if (src) {
    row(31)
        .ddi(ISOBUS_DDI_SETPOINT_PERCENTAGE_APPLICATION_RATE, 0x03)
        .elements(sec_lo, src_hi)
        .var(extern_section_application_rate_deviation_w, U16, 1000)
        .wakes(spr, NEW_APPLICATION_RATE_SECTION);
    row(32)
        .ddi(ISOBUS_DDI_ACTUAL_PERCENTAGE_APPLICATION_RATE, 0x41)
        .elements(sec_lo, src_hi)
        .var(mirrored_applied_section_rate_deviation, U16, 1000)
        .old(mirrored_applied_section_rate_deviation_PDAT_old)
        .trigger(CHANGE, 2000);
  }
  if (SRC_by_sensors_option_active)
    row(33)
        .ddi(ISOBUS_DDI_SETPOINT_PERCENTAGE_APPLICATION_RATE, 0x80)
        .elements(sec_lo, uint16_t(sec_lo + MAX_SECTIONS - 1u))
        .var(PeerControlAssignment_Flag_Table, U8, 1);
  for (unsigned k = 0; k < 8; ++k) {
    row(34 + k)
        .ddi(uint16_t(ISOBUS_DDI_SETPOINT_CONDENSED_WORK_STATE_1_16 + k), 0x03)
        .second(uint16_t(ISOBUS_DDI_ACTUAL_CONDENSED_WORK_STATE_1_16 + k), 0x02)
        .element(2)
        .var(&CWS_SectionsStateTable[k], S32, 1)
        .wakes(spr, NEW_GPS_SECTION_STATE);
    row(42 + k)
        .ddi(uint16_t(ISOBUS_DDI_ACTUAL_CONDENSED_WORK_STATE_1_16 + k), 0x45)
        .element(2)
        .var(&CWS_mirrored_SectionsStateTable[k], S32, 1)
        .old(&CWS_mirrored_SectionsStateTable_PDAT_old[k])
        .interval(5000);
  }
}

// Rows 50-58: the boom's selection, the section rates, the prescription and the section delays.
void boom_and_prescription_rows() {
  [[maybe_unused]] const auto [n, s, sec_lo, sec_hi, src_hi, noz_lo, noz_hi, src] = bounds();
  uint8_t* spr = &SPR_Slot;
  row(50)
      .ddi(ISOBUS_DDI_ACTUAL_WORK_STATE, 0x45)
      .element(2)
      .var(&Boom_1_Selection_bool, U8, 1)
      .old(&Boom_1_Selection_bool_old)
      .interval(5000);
  row(51)
      .ddi(ISOBUS_DDI_REMAINING_AREA, 0x07)
      .element(0)
      .var(&target_ha_to_work_Pdat_uli, S32, 1)
      .wakes(spr, NEW_REMAINING_AREA_FROM_TC);
  if (src) {
    row(52)
        .ddi(ISOBUS_DDI_SETPOINT_VOLUME_PER_AREA_APPLICATION_RATE, 0x03)
        .elements(sec_lo, src_hi)
        .var(extern_section_application_rate_absolut_f, F, kTenThousand)
        .wakes(spr, NEW_APPLICATION_RATE_SECTION);
    row(53)
        .ddi(ISOBUS_DDI_ACTUAL_VOLUME_PER_AREA_APPLICATION_RATE, 0x41)
        .elements(sec_lo, src_hi)
        .var(mirrored_applied_section_rate_absolut, F, kTenThousand)
        .old(mirrored_applied_section_rate_absolut_PDAT_old)
        .trigger(CHANGE, 20000);
  }
  row(54)
      .ddi(ISOBUS_DDI_PRESCRIPTION_CONTROL_STATE, 0x02)
      .element(2)
      .var(&PrescriptionControl_Request, U8, 1)
      .wakes(spr, NEW_PRESCRIPTION_CONTROL_STATE);
  row(55)
      .ddi(ISOBUS_DDI_PRESCRIPTION_CONTROL_STATE, 0x45)
      .element(2)
      .var(&PrescriptionControl, U8, 1)
      .old(&PrescriptionControl_old)
      .interval(5000);
  row(56)
      .ddi(ISOBUS_DDI_SC_SETPOINT_TURN_ON_TIME, 0x45)
      .element(2)
      .var(DIAG_FIELD(Section_On_delay), U16, 1)
      .old(&Section_On_delay_Old)
      .trigger(CHANGE, 5000);
  row(57)
      .ddi(ISOBUS_DDI_SC_SETPOINT_TURN_OFF_TIME, 0x45)
      .element(2)
      .var(DIAG_FIELD(Section_Off_delay), U16, 1)
      .old(&Section_Off_delay_Old)
      .trigger(CHANGE, 5000);
  row(58)
      .ddi(ISOBUS_DDI_DEVICE_ELEMENT_OFFSET_Y, 0x45)
      .elements(sec_lo, sec_hi)
      .var(ApparentSection_Y_Offset, F, 10)
      .old(ApparentSection_Y_Offset_old)
      .trigger(TIME, 5000);
}

// Rows 59-67: the weather station, the arms' angles and the lifetime totals.
void weather_arm_and_lifetime_rows() {
  [[maybe_unused]] const auto [n, s, sec_lo, sec_hi, src_hi, noz_lo, noz_hi, src] = bounds();
  // The weather station's wind and yaw (taken from the station alone):
  // the rows raise their event bit and wake the boom-feature task.
  if (function_configured(kWindFunction)) {
    row(59)
        .ddi(ISOBUS_DDI_APPARENT_WIND_SPEED, 0x02)
        .element(0)
        .var(&TDX_Wind_Speed_f, F, 1000)
        .wakes(&TDX_Slot, TDX_PROCESS_DATA_EVENT);
    row(60)
        .ddi(ISOBUS_DDI_APPARENT_WIND_DIRECTION, 0x02)
        .element(0)
        .var(&TDX_Wind_Direction_f, F, 1)
        .wakes(&TDX_Slot, TDX_PROCESS_DATA_EVENT);
    row(61)
        .ddi(ISOBUS_DDI_YAW_ANGLE, 0x02)
        .element(0)
        .var(&TDX_Yaw_from_TC_f, F, 1000)
        .wakes(&TDX_Slot, TDX_PROCESS_DATA_EVENT);
  }
  if (function_configured(kLeftArmFunction))
    row(62)
        .ddi(SPR_DDI_LEFT_ARM_ANGLE, 0x45)
        .element(0)
        .var(&ArmAngle_LeftAngle_in_percent, F, kTenThousand)
        .old(&ArmAngle_LeftAngle_in_percent_old)
        .trigger(TIME, 5000, 2);
  if (function_configured(kRightArmFunction))
    row(63)
        .ddi(SPR_DDI_RIGHT_ARM_ANGLE, 0x45)
        .element(0)
        .var(&ArmAngle_RightAngle_in_percent, F, kTenThousand)
        .old(&ArmAngle_RightAngle_in_percent_old)
        .trigger(TIME, 5000, 2);
  row(64).ddi(ISOBUS_DDI_LIFETIME_TOTAL_AREA, 0x05).element(0).var(&effective_area_worked_overall_f, F, kTenThousand);
  row(65).ddi(ISOBUS_DDI_LIFETIME_EFFECTIVE_TOTAL_DISTANCE, 0x05).element(0).var(&effective_overall_distance_f, F, 1);
  row(66).ddi(ISOBUS_DDI_LIFETIME_EFFECTIVE_TOTAL_TIME, 0x05).element(0).var(&effective_overall_working_hours_f, F, 60);
  row(67).ddi(ISOBUS_DDI_LIFETIME_APPLICATION_TOTAL_VOLUME, 0x05).element(0).var(&effective_overall_volume_f, F, 1);
}
} // namespace

void SPR_PDAT_InitializeTable(void) {
  for (PDAT_Description& r : SPR_PDat_rows) defaults(r);
  rate_and_tank_rows();
  total_and_section_state_rows();
  section_rows();
  boom_and_prescription_rows();
  weather_arm_and_lifetime_rows();
}
