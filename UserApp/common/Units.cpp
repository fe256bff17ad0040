// Units of measure (Units.h): conversion of base values to the terminal's
// number variables in the operator's unit and back, the number objects'
// scale, offset, decimals, limits and overflow colour, live decimals, the
// unit labels' layout, the unit choices kept in the settings record
// (checked at start and again before every use, so that a stored choice
// outside its subcategory's lists never indexes the unit table) and their
// factory reset. Runs in the process task and in the application tasks that
// show values; the tables take no lock (the row caches are written by
// whole fields, terminal commands go through the terminal service, which
// serialises them), but for the narrowed ranges (unitsSetRange), written
// under the kernel's task lock and read one limit at a time.
#include "Units.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "CL_AppIdentity.h"
#include "CL_Bridge.h"
#include "CL_Debug.h"
#include "CL_DiagSection.h"
#include "CL_Display.h"
#include "CL_Log.h"
#include "CL_PoolScaling.h"
#include "CL_Service.h"
#include "CL_VtServices.h"
#include "UI_Diag.h"
#include "UI_PoolNames.h"
#include "cmx_kernel.h"
#include "UI_PoolNames.h"

// ---------------------------------------------------------------- tables

const unit_t UnitTable[UNITS_MAX_UNITS] = {
    {1.0f, 1.0f, 1, 0, 0, 1},              // NULL_UNIT
    {1.0f, 1.0f, 1, 0, 0, 1},              // L
    {1000.0f, 0.001f, 1, 0, 0, 2},         // ML
    {0.001f, 1000.0f, 1, 0, 0, 2},         // M3
    {0.264172f, 3.78541f, 1, 0, 2, 3},     // USGAL
    {0.219969f, 4.54609f, 1, 0, 1, 3},     // UKGAL
    {0.0353147f, 28.3168f, 1, 0, 1, 3},    // FT3
    {33.814f, 0.0295735f, 1, 0, 2, 2},     // USOZ
    {35.1951f, 0.0284131f, 1, 0, 1, 2},    // UKOZ
    {1.0f, 1.0f, 9, 1, 0, 2},              // KG
    {1000.0f, 0.001f, 9, 1, 0, 1},         // G
    {0.001f, 1000.0f, 9, 1, 0, 1},         // T
    {2.20462f, 0.453592f, 9, 1, 1, 3},     // LBS
    {0.00110231f, 907.185f, 9, 1, 2, 3},   // USTON
    {0.000984206f, 1016.05f, 9, 1, 1, 3},  // UKTON
    {1.0f, 1.0f, 15, 2, 0, 1},             // M
    {100.0f, 0.01f, 15, 2, 0, 2},          // CM
    {0.001f, 1000.0f, 15, 2, 0, 2},        // KM
    {39.3701f, 0.0254f, 15, 2, 0, 2},      // IN
    {3.28084f, 0.3048f, 15, 2, 1, 2},      // FT
    {1.09361f, 0.9144f, 15, 2, 1, 2},      // YD
    {0.000621371f, 1609.34f, 15, 2, 1, 2}, // MI
    {1.0f, 1.0f, 22, 6, 3, 1},             // S
    {0.0166667f, 60.0f, 22, 6, 3, 3},      // MIN
    {0.000277778f, 3600.0f, 22, 6, 3, 1},  // H
    {1.0f, 1.0f, 25, 3, 0, 2},             // M2
    {0.0001f, 10000.0f, 25, 3, 0, 2},      // HA
    {10.7639f, 0.092903f, 25, 3, 1, 3},    // FT2
    {0.000247105f, 4046.86f, 25, 3, 1, 2}, // AC
    {1.0f, 1.0f, 29, 4, 0, 1},             // BAR
    {1000.0f, 0.001f, 29, 4, 0, 4},        // MBAR
    {1000.0f, 0.001f, 29, 4, 0, 3},        // HPA
    {100.0f, 0.01f, 29, 4, 0, 3},          // KPA
    {750.064f, 0.00133322f, 29, 4, 0, 4},  // MMHG
    {14.5038f, 0.0689476f, 29, 4, 1, 3},   // PSI
    {29.53f, 0.0338639f, 29, 4, 1, 4},     // INHG
    {1.0f, 1.0f, 36, 5, 0, 1},             // C
    {1.8f, 0.555556f, 36, 5, 1, 1},        // F
    {1.0f, 1.0f, 38, 2, 0, 1},             // 1M
    {2.0f, 0.5f, 38, 2, 0, 2},             // 200CM
    {100.0f, 0.01f, 38, 2, 0, 4},          // 100M
    {1.8288f, 19.685f, 38, 2, 1, 3},       // 6FT
    {109.361f, 91.44f, 38, 2, 1, 5},       // 300FT
    {109.361f, 91.44f, 38, 2, 1, 5},       // 100YD
    {1.0f, 1.0f, 44, 9, 3, 3},             // ROUND
    {1.0f, 1.0f, 45, 9, 3, 3},             // PULSE
};

const uint8_t SubcatLookup[UNITS_MAX_CATEGORIES][10] = {{0, 255},
                                                        {1, 255},
                                                        {2, 3, 4, 5, 255},
                                                        {7, 8, 9, 10, 11, 12, 13, 14, 255},
                                                        {15, 16, 17, 255},
                                                        {18, 19, 20, 21, 255},
                                                        {22, 255},
                                                        {23, 24, 25, 255},
                                                        {26, 27, 28, 29, 30, 31, 32, 255},
                                                        {33, 34, 35, 36, 255},
                                                        {37, 255}};

namespace {
constexpr uint8_t N = NO_UNIT;
#define VOLS UNIT_L, UNIT_M3, UNIT_USGAL, UNIT_UKGAL, UNIT_FT3, N, N, N
#define LENS UNIT_CM, UNIT_M, UNIT_IN, UNIT_FT, N, N, N, N
#define DISTS UNIT_M, UNIT_KM, UNIT_FT, UNIT_MI, UNIT_YD, N, N, N
#define WEIGHTS UNIT_KG, UNIT_T, UNIT_LBS, UNIT_USTON, UNIT_UKTON, N, N, N
#define AREAS UNIT_M2, UNIT_HA, UNIT_FT2, UNIT_AC
#define TIMES UNIT_S, UNIT_MIN, UNIT_H, N
#define NONE N, N, N, N
#define VOL2 UNIT_L, UNIT_M3, UNIT_USGAL, UNIT_UKGAL, UNIT_FT3
} // namespace

const uint8_t Unit1Lookup[UNITS_MAX_SUBCATEGORIES][8] = {
    {WEIGHTS},
    {VOLS},
    {UNIT_G, UNIT_KG, UNIT_T, UNIT_LBS, UNIT_USTON, UNIT_UKTON, N, N},
    {UNIT_ML, UNIT_L, UNIT_M3, UNIT_USGAL, UNIT_UKGAL, UNIT_FT3, UNIT_USOZ, UNIT_UKOZ},
    {VOLS},
    {UNIT_ML, UNIT_L, UNIT_USOZ, UNIT_UKOZ, UNIT_USGAL, UNIT_UKGAL, N, N},
    {VOLS},
    {DISTS},
    {LENS},
    {LENS},
    {LENS},
    {LENS},
    {LENS},
    {LENS},
    {LENS},
    {LENS},
    {DISTS},
    {DISTS},
    {UNIT_MBAR, UNIT_HPA, UNIT_KPA, UNIT_MMHG, UNIT_PSI, UNIT_INHG, N, N},
    {UNIT_BAR, UNIT_PSI, N, N, N, N, N, N},
    {UNIT_BAR, UNIT_MBAR, UNIT_PSI, UNIT_INHG, N, N, N, N},
    {UNIT_BAR, UNIT_PSI, N, N, N, N, N, N},
    {UNIT_G, UNIT_KG, UNIT_LBS, UNIT_T, UNIT_USTON, UNIT_UKTON, N, N},
    {UNIT_PULSE, N, N, N, N, N, N, N},
    {UNIT_PULSE, N, N, N, N, N, N, N},
    {UNIT_PULSE, N, N, N, N, N, N, N},
    {DISTS},
    {AREAS, N, N, N, N},
    {UNIT_S, UNIT_MIN, UNIT_H, N, N, N, N, N},
    {VOLS},
    {WEIGHTS},
    {DISTS},
    {AREAS, N, N, N, N},
    {UNIT_ROUND, N, N, N, N, N, N, N},
    {UNIT_ROUND, N, N, N, N, N, N, N},
    {UNIT_ROUND, N, N, N, N, N, N, N},
    {UNIT_ROUND, N, N, N, N, N, N, N},
    {UNIT_C, UNIT_F, N, N, N, N, N, N},
};

const uint8_t Unit2Lookup[UNITS_MAX_SUBCATEGORIES][5] = {
    {NONE},
    {NONE},
    {AREAS},
    {AREAS},
    {TIMES},
    {TIMES},
    {TIMES},
    {NONE},
    {NONE},
    {NONE},
    {NONE},
    {NONE},
    {NONE},
    {NONE},
    {NONE},
    {TIMES},
    {TIMES},
    {TIMES},
    {NONE},
    {NONE},
    {NONE},
    {NONE},
    {VOL2},
    {VOL2},
    {UNIT_200CM, UNIT_6FT, N, N},
    {UNIT_100M, UNIT_100YD, UNIT_300FT, N},
    {NONE},
    {NONE},
    {NONE},
    {NONE},
    {NONE},
    {NONE},
    {TIMES},
    {TIMES},
    {TIMES},
    {TIMES},
    {TIMES},
    {NONE},
};

#define D(u1, u2, d, m)                                                                                                \
  { u1, u2, d, m }
const uint8_t DefaultMetricUnitTable[UNITS_MAX_SUBCATEGORIES][4] = {
    D(UNIT_KG, N, 0, 2),
    D(UNIT_L, N, 0, 2),
    D(UNIT_G, UNIT_M2, 1, 2),
    D(UNIT_L, UNIT_HA, 0, 2),
    D(UNIT_L, UNIT_MIN, 1, 2),
    D(UNIT_L, UNIT_MIN, 2, 3),
    D(UNIT_L, UNIT_MIN, 1, 3),
    D(UNIT_M, N, 1, 2),
    D(UNIT_CM, N, 0, 2),
    D(UNIT_CM, N, 0, 2),
    D(UNIT_M, N, 2, 2),
    D(UNIT_CM, N, 0, 2),
    D(UNIT_CM, N, 0, 2),
    D(UNIT_CM, N, 0, 2),
    D(UNIT_M, N, 1, 2),
    D(UNIT_CM, UNIT_MIN, 1, 2),
    D(UNIT_KM, UNIT_H, 1, 2),
    D(UNIT_M, UNIT_S, 1, 2),
    D(UNIT_HPA, N, 0, 2),
    D(UNIT_BAR, N, 1, 2),
    D(UNIT_BAR, N, 1, 2),
    D(UNIT_BAR, N, 1, 2),
    D(UNIT_KG, UNIT_L, 3, 3),
    D(UNIT_PULSE, UNIT_L, 1, 2),
    D(UNIT_PULSE, UNIT_200CM, 1, 2),
    D(UNIT_PULSE, UNIT_100M, 0, 2),
    D(UNIT_KM, N, 2, 2),
    D(UNIT_HA, N, 2, 2),
    D(UNIT_H, N, 2, 2),
    D(UNIT_L, N, 0, 2),
    D(UNIT_KG, N, 0, 2),
    D(UNIT_KM, N, 2, 2),
    D(UNIT_HA, UNIT_H, 2, 2),
    D(UNIT_ROUND, UNIT_MIN, 0, 2),
    D(UNIT_ROUND, UNIT_MIN, 0, 2),
    D(UNIT_ROUND, UNIT_MIN, 0, 2),
    D(UNIT_ROUND, UNIT_MIN, 0, 2),
    D(UNIT_C, N, 1, 2),
};
const uint8_t DefaultImperialUnitTable[UNITS_MAX_SUBCATEGORIES][4] = {
    D(UNIT_LBS, N, 0, 2),
    D(UNIT_UKGAL, N, 0, 2),
    D(UNIT_LBS, UNIT_AC, 1, 2),
    D(UNIT_UKGAL, UNIT_AC, 1, 2),
    D(UNIT_UKGAL, UNIT_MIN, 1, 2),
    D(UNIT_UKGAL, UNIT_MIN, 2, 3),
    D(UNIT_UKGAL, UNIT_MIN, 1, 3),
    D(UNIT_FT, N, 1, 2),
    D(UNIT_IN, N, 1, 2),
    D(UNIT_IN, N, 1, 2),
    D(UNIT_FT, N, 1, 2),
    D(UNIT_IN, N, 1, 2),
    D(UNIT_IN, N, 1, 2),
    D(UNIT_IN, N, 1, 2),
    D(UNIT_FT, N, 1, 2),
    D(UNIT_IN, UNIT_MIN, 1, 2),
    D(UNIT_MI, UNIT_H, 1, 2),
    D(UNIT_FT, UNIT_S, 1, 2),
    D(UNIT_INHG, N, 2, 2),
    D(UNIT_PSI, N, 1, 2),
    D(UNIT_PSI, N, 1, 2),
    D(UNIT_PSI, N, 1, 2),
    D(UNIT_LBS, UNIT_FT3, 2, 3),
    D(UNIT_PULSE, UNIT_UKGAL, 1, 2),
    D(UNIT_PULSE, UNIT_6FT, 1, 2),
    D(UNIT_PULSE, UNIT_100YD, 0, 2),
    D(UNIT_MI, N, 2, 2),
    D(UNIT_AC, N, 2, 2),
    D(UNIT_H, N, 2, 2),
    D(UNIT_UKGAL, N, 1, 2),
    D(UNIT_LBS, N, 0, 2),
    D(UNIT_MI, N, 2, 2),
    D(UNIT_AC, UNIT_H, 2, 2),
    D(UNIT_ROUND, UNIT_MIN, 0, 2),
    D(UNIT_ROUND, UNIT_MIN, 0, 2),
    D(UNIT_ROUND, UNIT_MIN, 0, 2),
    D(UNIT_ROUND, UNIT_MIN, 0, 2),
    D(UNIT_C, N, 1, 2),
};
const uint8_t DefaultUSUnitTable[UNITS_MAX_SUBCATEGORIES][4] = {
    D(UNIT_LBS, N, 0, 2),
    D(UNIT_USGAL, N, 0, 2),
    D(UNIT_LBS, UNIT_AC, 1, 2),
    D(UNIT_USGAL, UNIT_AC, 1, 2),
    D(UNIT_USGAL, UNIT_MIN, 1, 2),
    D(UNIT_USGAL, UNIT_MIN, 2, 3),
    D(UNIT_USGAL, UNIT_MIN, 1, 3),
    D(UNIT_FT, N, 1, 2),
    D(UNIT_IN, N, 1, 2),
    D(UNIT_IN, N, 1, 2),
    D(UNIT_FT, N, 1, 2),
    D(UNIT_IN, N, 1, 2),
    D(UNIT_IN, N, 1, 2),
    D(UNIT_IN, N, 1, 2),
    D(UNIT_FT, N, 1, 2),
    D(UNIT_IN, UNIT_MIN, 1, 2),
    D(UNIT_MI, UNIT_H, 1, 2),
    D(UNIT_FT, UNIT_S, 1, 2),
    D(UNIT_INHG, N, 2, 2),
    D(UNIT_PSI, N, 1, 2),
    D(UNIT_PSI, N, 1, 2),
    D(UNIT_PSI, N, 1, 2),
    D(UNIT_LBS, UNIT_FT3, 2, 3),
    D(UNIT_PULSE, UNIT_USGAL, 1, 2),
    D(UNIT_PULSE, UNIT_6FT, 1, 2),
    D(UNIT_PULSE, UNIT_100YD, 0, 2),
    D(UNIT_MI, N, 2, 2),
    D(UNIT_AC, N, 2, 2),
    D(UNIT_H, N, 2, 2),
    D(UNIT_USGAL, N, 1, 2),
    D(UNIT_LBS, N, 0, 2),
    D(UNIT_MI, N, 2, 2),
    D(UNIT_AC, UNIT_H, 2, 2),
    D(UNIT_ROUND, UNIT_MIN, 0, 2),
    D(UNIT_ROUND, UNIT_MIN, 0, 2),
    D(UNIT_ROUND, UNIT_MIN, 0, 2),
    D(UNIT_ROUND, UNIT_MIN, 0, 2),
    D(UNIT_F, N, 1, 2),
};
#undef D

// ---------------------------------------------------------------- rows

namespace {
constexpr uint16_t kNo = 0xFFFF;
// A number object's Options attribute (ISO 11783-6): the engine's fields
// are transparent (opaque while their value overflows, to show the colour);
// "zero as blank" shows a value that is not available.
constexpr uint8_t kOptionsAttribute = 5, kOptionsNormal = 0x01, kOptionsBlankZero = 0x04;
constexpr uint16_t kVars[UNITS_MAX_VARIABLES] = {UI_NV_SET_RATE,
                                                 UI_NV_SPEED,
                                                 UI_NV_TANK,
                                                 UI_NV_AREA_TO_COVER,
                                                 UI_NV_DISTANCE_TO_COVER,
                                                 UI_NV_RATE,
                                                 UI_NV_PRESSURE,
                                                 UI_NV_FLOW,
                                                 UI_NV_WIND,
                                                 UI_NV_FAN_SPEED,
                                                 UI_NV_PUMP_SPEED,
                                                 UI_NV_PUMP_SPEED_PAGE,
                                                 UI_NV_HA_PER_HOUR,
                                                 4516,
                                                 UI_NV_FILL_ADD,
                                                 UI_NV_CAL_NOZZLE_FLOW,
                                                 UI_NV_COUNTER_FIRST,
                                                 UI_NV_TRIP_AREA,
                                                 UI_NV_TRIP_DISTANCE,
                                                 UI_NV_TRIP_TIME,
                                                 UI_NV_OVERALL_VOLUME,
                                                 UI_NV_OVERALL_AREA,
                                                 UI_NV_OVERALL_DISTANCE,
                                                 UI_NV_OVERALL_TIME,
                                                 UI_NV_COUNTER_LAST,
                                                 UI_NV_FILL_TANK_CONTENTS,
                                                 UI_NV_PUMP_SPEED_GRID,
                                                 4535,
                                                 4537,
                                                 UI_NV_WM_TRIP_AREA,
                                                 UI_NV_WM_TRIP_VOLUME,
                                                 UI_NV_CAL_MAIN_DEVIATION,
                                                 UI_NV_CAL_RETURN_DEVIATION,
                                                 UI_NV_RATE_KG_HA,
                                                 UI_NV_RATE_KG_HA_2,
                                                 UI_NV_PRESSURE_SHOWN,
                                                 UI_NV_PUMP_TARGET_GRID,
                                                 4562,
                                                 UI_NV_TRANSFER_VOLUME_SHOWN,
                                                 UI_NV_RANGE_RATE_MIN,
                                                 UI_NV_RANGE_RATE_MAX,
                                                 UI_NV_RANGE_SPEED_MIN,
                                                 UI_NV_RANGE_SPEED_MAX,
                                                 UI_NV_DIAGRAM_RATE_MIN,
                                                 UI_NV_DIAGRAM_RATE_MAX,
                                                 4628,
                                                 UI_NV_COMBINATION_PERCENT_FIRST,
                                                 UI_NV_NOMINAL_FLOW,
                                                 UI_NV_CAL_PRESSURE,
                                                 4658,
                                                 4659,
                                                 4660,
                                                 4661,
                                                 UI_NV_ROW_SPACING_SHOWN,
                                                 UI_NV_SECTIONS_WORKING_WIDTH,
                                                 4550,
                                                 UI_NV_PRODUCT_PULSES,
                                                 UI_NV_LOGGED_SLOT_1,
                                                 UI_NV_LOGGED_SLOT_2,
                                                 UI_NV_LOGGED_SLOT_3,
                                                 UI_NV_LOGGED_SLOT_4,
                                                 UI_NV_LOGGED_SLOT_5,
                                                 UI_NV_LOGGED_SLOT_6,
                                                 4553,
                                                 UI_NV_ARM_HEIGHT_CM_LEFT,
                                                 UI_NV_ARM_HEIGHT_CM_MIDDLE,
                                                 UI_NV_ARM_HEIGHT_CM_RIGHT,
                                                 UI_NV_ULTRASONIC_CLOSE_SHIFT,
                                                 UI_NV_ULTRASONIC_OPEN_SHIFT,
                                                 UI_NV_RECYCLED_VOLUME,
                                                 UI_NV_RECYCLED_VOLUME_TRIP,
                                                 UI_NV_RECYCLED_VOLUME_LIFETIME,
                                                 UI_NV_ACCESS_LOCKED_S,
                                                 4695,
                                                 UI_NV_SCISSOR_CM_1,
                                                 UI_NV_SCISSOR_CM_2,
                                                 UI_NV_SCISSOR_CM_3,
                                                 UI_NV_ROW_LEFT_CM,
                                                 UI_NV_ROW_RIGHT_CM,
                                                 UI_NV_TANK2_MAX,
                                                 UI_NV_RPM_LAST_2,
                                                 UI_NV_RPM_OTHER,
                                                 UI_NV_RPM_FIRST,
                                                 UI_NV_RPM_PRESET_2,
                                                 UI_NV_RPM_HEADLAND,
                                                 UI_NV_RPM_CLEANING,
                                                 UI_NV_RPM_LAST,
                                                 UI_NV_CONNECTOR_X_OFFSET,
                                                 UI_NV_HEADLAND_PRESSURE,
                                                 UI_NV_RATE_SET_POINT,
                                                 UI_NV_MAX_PRESSURE,
                                                 UI_NV_MIN_PRESSURE,
                                                 UI_NV_MAX_WIND,
                                                 UI_NV_PULSES_100M,
                                                 UI_NV_WORKING_WIDTH,
                                                 UI_NV_TANK_ALARM_REST,
                                                 UI_NV_TANK1_MAX,
                                                 UI_NV_PULSES_FLOW1,
                                                 UI_NV_PULSES_FILLING,
                                                 UI_NV_PUMP_SET_POINT,
                                                 UI_NV_PULSES_BACKFLOW,
                                                 UI_NV_MIN_AUTO_SPEED,
                                                 UI_NV_MIN_WORKING_SPEED,
                                                 UI_NV_DENSITY,
                                                 UI_NV_RATE_SET_POINT_MASS,
                                                 UI_NV_MAX_HEADLAND_PRESSURE,
                                                 UI_NV_TANK_CONTENTS,
                                                 UI_NV_TANK_FILL_TARGET,
                                                 UI_NV_TANK_METHOD_LITRES,
                                                 UI_NV_NOZZLE_METHOD_FLOW,
                                                 UI_NV_CIRCULATION_FLOW,
                                                 UI_NV_SECTION_RETURN_FLOW,
                                                 UI_NV_LOW_WORK_PRESSURE,
                                                 UI_NV_HIGH_WORK_PRESSURE,
                                                 UI_NV_PRESSURE_SCALE,
                                                 UI_NV_NOMINAL_WORK_SPEED,
                                                 UI_NV_PERFORMANCE_PRESSURE,
                                                 UI_NV_SIMULATED_SPEED,
                                                 UI_NV_TANK_FILL_TARGET_2,
                                                 UI_NV_TRACK_WIDTH,
                                                 UI_NV_TRANSFER_VOLUME,
                                                 UI_NV_NOZZLE_POINT1_FLOW,
                                                 UI_NV_NOZZLE_POINT2_FLOW,
                                                 UI_NV_NOZZLE_POINT2_PRESSURE,
                                                 UI_NV_TRANSFER_PTO_SPEED,
                                                 UI_NV_BOOM_Y_OFFSET,
                                                 UI_NV_BOOM_X_OFFSET,
                                                 UI_NV_SECTION_X_OFFSET,
                                                 UI_NV_PULSES_TRANSFER,
                                                 UI_NV_STIRRING_MIN,
                                                 UI_NV_RINSING_LAST,
                                                 UI_NV_ROW_SPACING_FIRST,
                                                 UI_NV_ROW_SPACING_2,
                                                 UI_NV_ROW_SPACING_3,
                                                 UI_NV_ROW_SPACING_4,
                                                 UI_NV_ROW_SPACING_LAST,
                                                 UI_NV_NOZZLE_POINT1_PRESSURE,
                                                 UI_NV_FOLDING_VALUE,
                                                 UI_NV_HEIGHT_VALUE,
                                                 UI_NV_SENSOR_VALUE,
                                                 UI_NV_BOOST_PRESSURE,
                                                 UI_NV_TANK2_ALARM_REST,
                                                 UI_NV_STIRRING_MIN_2,
                                                 UI_NV_SCISSOR_POSITION_2,
                                                 UI_NV_SCISSOR_POSITION_1,
                                                 UI_NV_ROW_POSITION_2,
                                                 UI_NV_ROW_POSITION_1,
                                                 UI_NV_TANK_GAUGE_VOLUME,
                                                 UI_NV_TANK_GAUGE_DOSE,
                                                 UI_NV_TANK_GAUGE_SURFACE,
                                                 UI_NV_TANK_GAUGE_DISTANCE};

// A row: its value's kind, base units, field width and range; labels as given.
struct Kind {
  uint8_t subcat, b1, b2, digits;
  float min, max;
};
// A row: the entry (a number variable of the pool) and its value's kind.
struct KindRow {
  uint16_t object;
  Kind kind;
};
// The kinds of the entries, one row a line (an entry no row names: litres,
// five digits).
// clang-format off
constexpr KindRow kKinds[] = {
    // Each entry of the rate, calibration, tank and layout pages carries the
    // quantity it names: a rate in l/ha or g/m2, a density in kg/l, litres,
    // l/min, bar, km/h or pulses per litre.
    {UI_NV_SET_RATE, {UNITS_FLOWS_VOLUMETRIC_DOSES, UNIT_L, UNIT_HA, 4, 0.0f, 9999.0f}},
    {UI_NV_RATE_SET_POINT, {UNITS_FLOWS_VOLUMETRIC_DOSES, UNIT_L, UNIT_HA, 5, 0.0f, 99999.0f}},
    {UI_NV_RATE_KG_HA, {UNITS_FLOWS_MASSIC_DOSES, UNIT_G, UNIT_M2, 5, 0.0f, 9999.0f}}, // the work mask's set and applied rate as a mass rate
    {UI_NV_RATE_KG_HA_2, {UNITS_FLOWS_MASSIC_DOSES, UNIT_G, UNIT_M2, 5, 0.0f, 9999.0f}},
    {UI_NV_RATE_SET_POINT_MASS, {UNITS_FLOWS_MASSIC_DOSES, UNIT_G, UNIT_M2, 5, 0.0f, 19999.8f}}, // the rate entered as a mass rate: the l/ha rate's through a density up to 2
    {UI_NV_TANK_CONTENTS, {UNITS_VOLUMES_MACHINE, UNIT_L, N, 5, 0.0f, 99999.0f}}, // the tank's contents
    {UI_NV_TANK_FILL_TARGET, {UNITS_VOLUMES_MACHINE, UNIT_L, N, 5, 0.0f, 99999.0f}}, // the fill targets of the first and second limit
    {UI_NV_TANK_FILL_TARGET_2, {UNITS_VOLUMES_MACHINE, UNIT_L, N, 5, 0.0f, 99999.0f}},
    {UI_NV_TANK_METHOD_LITRES, {UNITS_VOLUMES_MACHINE, UNIT_L, N, 5, 0.0f, 99999.0f}}, // the litres used by a tank-method calibration
    {UI_NV_TRANSFER_VOLUME, {UNITS_VOLUMES_MACHINE, UNIT_L, N, 5, 0.0f, 99999.0f}}, // the transfer volume
    {UI_NV_STIRRING_MIN, {UNITS_VOLUMES_MACHINE, UNIT_L, N, 5, 0.0f, 99999.0f}}, // the first and second stirring levels
    {UI_NV_STIRRING_MIN_2, {UNITS_VOLUMES_MACHINE, UNIT_L, N, 5, 0.0f, 99999.0f}},
    {UI_NV_CIRCULATION_FLOW, {UNITS_FLOWS_FLOWMETER, UNIT_L, UNIT_MIN, 5, 0.0f, 9999.0f}}, // the return flows at 3 bar
    {UI_NV_SECTION_RETURN_FLOW, {UNITS_FLOWS_FLOWMETER, UNIT_L, UNIT_MIN, 5, 0.0f, 9999.0f}},
    {UI_NV_CAL_MAIN_DEVIATION, {UNITS_FLOWS_FLOWMETER, UNIT_L, UNIT_MIN, 5, 0.0f, 9999.0f}}, // the flow calibration's deviations of the main and return flowmeters
    {UI_NV_CAL_RETURN_DEVIATION, {UNITS_FLOWS_FLOWMETER, UNIT_L, UNIT_MIN, 5, 0.0f, 9999.0f}},
    {UI_NV_LOW_WORK_PRESSURE, {UNITS_PRESSURES_HYDRAULIC, UNIT_BAR, N, 4, 0.0f, 99.9f}}, // the work pressure window
    {UI_NV_HIGH_WORK_PRESSURE, {UNITS_PRESSURES_HYDRAULIC, UNIT_BAR, N, 4, 0.0f, 99.9f}},
    {UI_NV_PRODUCT_PULSES, {UNITS_CALIBRATIONS_FLOWMETER, UNIT_PULSE, UNIT_L, 6, 0.0f, 9999.9f}}, // the main flowmeter's pulses per litre on the calibration page
    {UI_NV_ULTRASONIC_OPEN_SHIFT, {UNITS_LENGTHS_GEOMETRY, UNIT_CM, N, 5, -300.0f, 300.0f}}, // the ultrasonic sensors' opening and closing shifts
    {UI_NV_ULTRASONIC_CLOSE_SHIFT, {UNITS_LENGTHS_GEOMETRY, UNIT_CM, N, 5, -300.0f, 300.0f}},
    {UI_NV_ROW_SPACING_SHOWN, {UNITS_LENGTHS_SECTIONS, UNIT_CM, N, 4, 0.0f, 999.0f}}, // the chosen row spacing
    {UI_NV_FOLDING_VALUE, {UNITS_LENGTHS_SECTIONS, UNIT_CM, N, 4, 50.0f, 500.0f}}, // an arm's calibration height: the heights the start keeps
    // What the working mask and the counters page show in these rows
    // (the UI_UNITS_ rows of Units.h): the tank contents, rate, pressure and flow, the areas worked and to cover,
    // the distances (metres) and working times (minutes) of the counters, the
    // volume counters and the area performance.
    {UI_NV_TANK, {UNITS_VOLUMES_MACHINE, UNIT_L, N, 5, 0.0f, 99999.0f}}, // tank contents
    {UI_NV_RATE, {UNITS_FLOWS_VOLUMETRIC_DOSES, UNIT_L, UNIT_HA, 4, 0.0f, 9999.0f}}, // working-mask rate
    {UI_NV_DIAGRAM_RATE_MIN, {UNITS_FLOWS_VOLUMETRIC_DOSES, UNIT_L, UNIT_HA, 4, 0.0f, 9999.0f}}, // the nozzle-combination diagram's rate range
    {UI_NV_DIAGRAM_RATE_MAX, {UNITS_FLOWS_VOLUMETRIC_DOSES, UNIT_L, UNIT_HA, 4, 0.0f, 9999.0f}},
    {UI_NV_PRESSURE, {UNITS_PRESSURES_HYDRAULIC, UNIT_BAR, N, 4, 0.0f, 999.0f}}, // working-mask pressure
    {UI_NV_LOGGED_SLOT_1, {UNITS_PRESSURES_HYDRAULIC, UNIT_BAR, N, 4, 0.0f, 999.0f}}, // the logged records page's slots (4678-4683)
    {UI_NV_LOGGED_SLOT_2, {UNITS_PRESSURES_HYDRAULIC, UNIT_BAR, N, 4, 0.0f, 999.0f}},
    {UI_NV_LOGGED_SLOT_3, {UNITS_PRESSURES_HYDRAULIC, UNIT_BAR, N, 4, 0.0f, 999.0f}},
    {UI_NV_LOGGED_SLOT_4, {UNITS_PRESSURES_HYDRAULIC, UNIT_BAR, N, 4, 0.0f, 999.0f}},
    {UI_NV_LOGGED_SLOT_5, {UNITS_PRESSURES_HYDRAULIC, UNIT_BAR, N, 4, 0.0f, 999.0f}},
    {UI_NV_LOGGED_SLOT_6, {UNITS_PRESSURES_HYDRAULIC, UNIT_BAR, N, 4, 0.0f, 999.0f}},
    {UI_NV_FLOW, {UNITS_FLOWS_FLOWMETER, UNIT_L, UNIT_MIN, 5, 0.0f, 9999.0f}}, // working-mask flow
    {UI_NV_AREA_TO_COVER, {UNITS_COUNTERS_SURFACE, UNIT_HA, N, 6, 0.0f, 999999.0f}}, // area to cover
    {UI_NV_TRIP_AREA, {UNITS_COUNTERS_SURFACE, UNIT_HA, N, 6, 0.0f, 999999.0f}}, // trip area
    {UI_NV_OVERALL_AREA, {UNITS_COUNTERS_SURFACE, UNIT_HA, N, 6, 0.0f, 999999.0f}}, // overall area
    {UI_NV_WM_TRIP_AREA, {UNITS_COUNTERS_SURFACE, UNIT_HA, N, 6, 0.0f, 999999.0f}}, // working-mask area
    {UI_NV_COUNTER_FIRST, {UNITS_COUNTERS_VOLUME, UNIT_L, N, 7, 0.0f, 9999999.0f}}, // trip volume
    {UI_NV_OVERALL_VOLUME, {UNITS_COUNTERS_VOLUME, UNIT_L, N, 7, 0.0f, 9999999.0f}}, // overall volume
    {UI_NV_WM_TRIP_VOLUME, {UNITS_COUNTERS_VOLUME, UNIT_L, N, 7, 0.0f, 9999999.0f}}, // working-mask volume
    {UI_NV_DISTANCE_TO_COVER, {UNITS_COUNTERS_REMAINING_DISTANCE, UNIT_M, N, 6, 0.0f, 999999.0f}}, // distance to cover
    {UI_NV_TRIP_DISTANCE, {UNITS_COUNTERS_DISTANCE, UNIT_M, N, 7, 0.0f, 9999999.0f}}, // trip distance
    {UI_NV_OVERALL_DISTANCE, {UNITS_COUNTERS_DISTANCE, UNIT_M, N, 7, 0.0f, 9999999.0f}}, // overall distance
    // The counters count minutes (1/60 a second, SPR_Counters.cpp; the
    // task controller takes them times 60 as seconds).
    {UI_NV_TRIP_TIME, {UNITS_COUNTERS_TIME, UNIT_MIN, N, 7, 0.0f, 999999.0f}}, // trip working time
    {UI_NV_OVERALL_TIME, {UNITS_COUNTERS_TIME, UNIT_MIN, N, 7, 0.0f, 999999.0f}}, // overall working time
    {UI_NV_COUNTER_LAST, {UNITS_COUNTERS_TIME, UNIT_MIN, N, 7, 0.0f, 999999.0f}}, // running time
    {UI_NV_HA_PER_HOUR, {UNITS_COUNTERS_PERFORMANCE, UNIT_HA, UNIT_H, 4, 0.0f, 999.9f}}, // area per hour
    {UI_NV_SPEED, {UNITS_SPEEDS_PROPELLING, UNIT_KM, UNIT_H, 4, 0.0f, 99.9f}},
    {UI_NV_MIN_AUTO_SPEED, {UNITS_SPEEDS_PROPELLING, UNIT_KM, UNIT_H, 4, 0.0f, 99.9f}},
    {UI_NV_MIN_WORKING_SPEED, {UNITS_SPEEDS_PROPELLING, UNIT_KM, UNIT_H, 4, 0.0f, 99.9f}},
    {UI_NV_NOMINAL_WORK_SPEED, {UNITS_SPEEDS_PROPELLING, UNIT_KM, UNIT_H, 4, 0.0f, 99.9f}}, // the nominal work speed
    {UI_NV_SIMULATED_SPEED, {UNITS_SPEEDS_PROPELLING, UNIT_KM, UNIT_H, 4, 0.0f, 99.9f}},
    {UI_NV_MAX_WIND, {UNITS_SPEEDS_WIND, UNIT_M, UNIT_S, 4, 0.0f, 99.9f}},
    {UI_NV_NOZZLE_METHOD_FLOW, {UNITS_FLOWS_NOZZLES, UNIT_L, UNIT_MIN, 5, 0.0f, 999.99f}},
    {UI_NV_NOZZLE_POINT1_FLOW, {UNITS_FLOWS_NOZZLES, UNIT_L, UNIT_MIN, 5, 0.0f, 999.99f}},
    {UI_NV_NOZZLE_POINT2_FLOW, {UNITS_FLOWS_NOZZLES, UNIT_L, UNIT_MIN, 5, 0.0f, 999.99f}},
    {UI_NV_CAL_NOZZLE_FLOW, {UNITS_FLOWS_NOZZLES, UNIT_L, UNIT_MIN, 5, 0.0f, 999.99f}}, // the flow calibration's flow per nozzle
    {UI_NV_PRESSURE_SHOWN, {UNITS_PRESSURES_HYDRAULIC, UNIT_BAR, N, 4, 0.0f, 99.9f}}, // the pressure the sensor reads, on the pressure calibration page
    {UI_NV_CAL_PRESSURE, {UNITS_PRESSURES_HYDRAULIC, UNIT_BAR, N, 4, 0.0f, 99.9f}}, // the nozzles' calibration pressure (the nozzle calibration page)
    {UI_NV_HEADLAND_PRESSURE, {UNITS_PRESSURES_HYDRAULIC, UNIT_BAR, N, 4, 0.0f, 99.9f}},
    {UI_NV_MAX_PRESSURE, {UNITS_PRESSURES_HYDRAULIC, UNIT_BAR, N, 4, 0.0f, 99.9f}},
    {UI_NV_MIN_PRESSURE, {UNITS_PRESSURES_HYDRAULIC, UNIT_BAR, N, 4, 0.0f, 99.9f}},
    {UI_NV_BOOST_PRESSURE, {UNITS_PRESSURES_HYDRAULIC, UNIT_BAR, N, 4, 0.0f, 99.9f}},
    {UI_NV_MAX_HEADLAND_PRESSURE, {UNITS_PRESSURES_HYDRAULIC, UNIT_BAR, N, 4, 0.0f, 99.9f}},
    {UI_NV_PERFORMANCE_PRESSURE, {UNITS_PRESSURES_HYDRAULIC, UNIT_BAR, N, 4, 0.0f, 99.9f}},
    {UI_NV_NOZZLE_POINT1_PRESSURE, {UNITS_PRESSURES_HYDRAULIC, UNIT_BAR, N, 4, 0.0f, 99.9f}},
    {UI_NV_NOZZLE_POINT2_PRESSURE, {UNITS_PRESSURES_HYDRAULIC, UNIT_BAR, N, 4, 0.0f, 99.9f}},
    {UI_NV_RINSING_LAST, {UNITS_PRESSURES_HYDRAULIC, UNIT_BAR, N, 4, 0.0f, 99.9f}},
    {UI_NV_PRESSURE_SCALE, {UNITS_PRESSURES_WATER, UNIT_BAR, N, 4, 0.0f, 99.9f}},
    {4562, {UNITS_TEMPERATURES_TEMPERATURES, UNIT_C, N, 4, -99.99f, 9999.0f}},
    {4553, {UNITS_DENSITIES_DENSITIES, UNIT_KG, UNIT_L, 5, 0.5f, 2.0f}},
    {UI_NV_DENSITY, {UNITS_DENSITIES_DENSITIES, UNIT_KG, UNIT_L, 5, 0.5f, 2.0f}}, // the product's density
    {UI_NV_PULSES_100M, {UNITS_CALIBRATIONS_PROPELLING, UNIT_PULSE, UNIT_100M, 5, 0.0f, 99999.0f}},
    {UI_NV_PULSES_FLOW1, {UNITS_CALIBRATIONS_FLOWMETER, UNIT_PULSE, UNIT_L, 6, 0.0f, 9999.9f}},
    {UI_NV_PULSES_FILLING, {UNITS_CALIBRATIONS_FLOWMETER, UNIT_PULSE, UNIT_L, 6, 0.0f, 9999.9f}},
    {UI_NV_PULSES_BACKFLOW, {UNITS_CALIBRATIONS_FLOWMETER, UNIT_PULSE, UNIT_L, 6, 0.0f, 9999.9f}},
    {UI_NV_PULSES_TRANSFER, {UNITS_CALIBRATIONS_FLOWMETER, UNIT_PULSE, UNIT_L, 6, 0.0f, 9999.9f}},
    {UI_NV_TRACK_WIDTH, {UNITS_LENGTHS_TRAIL_CONTROL, UNIT_CM, N, 4, 80.0f, 400.0f}},
    {UI_NV_CONNECTOR_X_OFFSET, {UNITS_LENGTHS_GEOMETRY, UNIT_M, N, 5, -9.99f, 19.99f}},
    {UI_NV_BOOM_Y_OFFSET, {UNITS_LENGTHS_GEOMETRY, UNIT_M, N, 5, -9.99f, 19.99f}},
    {UI_NV_BOOM_X_OFFSET, {UNITS_LENGTHS_GEOMETRY, UNIT_M, N, 5, -9.99f, 19.99f}},
    {UI_NV_SECTION_X_OFFSET, {UNITS_LENGTHS_GEOMETRY, UNIT_M, N, 5, -9.99f, 19.99f}},
    {UI_NV_SECTIONS_WORKING_WIDTH, {UNITS_LENGTHS_IMPLEMENTS, UNIT_M, N, 5, 0.0f, 99.99f}}, // the working width on the boom sections page
    {UI_NV_WORKING_WIDTH, {UNITS_LENGTHS_IMPLEMENTS, UNIT_M, N, 5, 0.0f, 99.99f}},
    {UI_NV_HEIGHT_VALUE, {UNITS_LENGTHS_DISTANCE_CONTROL, UNIT_CM, N, 4, 0.0f, 400.0f}},
    // the arms' heights and the scissor and row parts' positions in their pages' columns (cm)
    {UI_NV_ARM_HEIGHT_CM_LEFT, {UNITS_LENGTHS_DISTANCE_CONTROL, UNIT_CM, N, 4, 0.0f, 999.0f}},
    {UI_NV_ARM_HEIGHT_CM_MIDDLE, {UNITS_LENGTHS_DISTANCE_CONTROL, UNIT_CM, N, 4, 0.0f, 999.0f}},
    {UI_NV_ARM_HEIGHT_CM_RIGHT, {UNITS_LENGTHS_DISTANCE_CONTROL, UNIT_CM, N, 4, 0.0f, 999.0f}},
    {UI_NV_SCISSOR_CM_1, {UNITS_LENGTHS_DISTANCE_CONTROL, UNIT_CM, N, 4, 0.0f, 999.0f}},
    {UI_NV_SCISSOR_CM_2, {UNITS_LENGTHS_DISTANCE_CONTROL, UNIT_CM, N, 4, 0.0f, 999.0f}},
    {UI_NV_SCISSOR_CM_3, {UNITS_LENGTHS_DISTANCE_CONTROL, UNIT_CM, N, 4, 0.0f, 999.0f}},
    {UI_NV_ROW_LEFT_CM, {UNITS_LENGTHS_DISTANCE_CONTROL, UNIT_CM, N, 4, 0.0f, 999.0f}},
    {UI_NV_ROW_RIGHT_CM, {UNITS_LENGTHS_DISTANCE_CONTROL, UNIT_CM, N, 4, 0.0f, 999.0f}},
    {UI_NV_SENSOR_VALUE, {UNITS_LENGTHS_DISTANCE_CONTROL, UNIT_CM, N, 4, 0.0f, 400.0f}},
    {UI_NV_ROW_POSITION_1, {UNITS_LENGTHS_SECTIONS, UNIT_CM, N, 4, 0.0f, 999.0f}},
    {UI_NV_ROW_POSITION_2, {UNITS_LENGTHS_SECTIONS, UNIT_CM, N, 4, 0.0f, 999.0f}},
    {UI_NV_SCISSOR_POSITION_1, {UNITS_LENGTHS_SECTIONS, UNIT_CM, N, 4, 0.0f, 999.0f}},
    {UI_NV_SCISSOR_POSITION_2, {UNITS_LENGTHS_SECTIONS, UNIT_CM, N, 4, 0.0f, 999.0f}},
    {UI_NV_ROW_SPACING_FIRST, {UNITS_LENGTHS_SECTIONS, UNIT_CM, N, 4, 0.0f, 999.0f}},
    {UI_NV_ROW_SPACING_2, {UNITS_LENGTHS_SECTIONS, UNIT_CM, N, 4, 0.0f, 999.0f}},
    {UI_NV_ROW_SPACING_3, {UNITS_LENGTHS_SECTIONS, UNIT_CM, N, 4, 0.0f, 999.0f}},
    {UI_NV_ROW_SPACING_4, {UNITS_LENGTHS_SECTIONS, UNIT_CM, N, 4, 0.0f, 999.0f}},
    {UI_NV_ROW_SPACING_LAST, {UNITS_LENGTHS_SECTIONS, UNIT_CM, N, 4, 0.0f, 999.0f}},
    {UI_NV_RPM_FIRST, {UNITS_ROTSPEEDS_FANS, UNIT_ROUND, UNIT_MIN, 4, 0.0f, 9999.0f}},
    {UI_NV_RPM_PRESET_2, {UNITS_ROTSPEEDS_FANS, UNIT_ROUND, UNIT_MIN, 4, 0.0f, 9999.0f}},
    {UI_NV_RPM_HEADLAND, {UNITS_ROTSPEEDS_FANS, UNIT_ROUND, UNIT_MIN, 4, 0.0f, 9999.0f}},
    {UI_NV_RPM_CLEANING, {UNITS_ROTSPEEDS_FANS, UNIT_ROUND, UNIT_MIN, 4, 0.0f, 9999.0f}},
    {UI_NV_RPM_LAST, {UNITS_ROTSPEEDS_FANS, UNIT_ROUND, UNIT_MIN, 4, 0.0f, 9999.0f}},
    {UI_NV_RPM_OTHER, {UNITS_ROTSPEEDS_FANS, UNIT_ROUND, UNIT_MIN, 4, 0.0f, 9999.0f}},
    {UI_NV_RPM_LAST_2, {UNITS_ROTSPEEDS_FANS, UNIT_ROUND, UNIT_MIN, 4, 0.0f, 9999.0f}},
    {UI_NV_PUMP_SET_POINT, {UNITS_ROTSPEEDS_PUMPS, UNIT_ROUND, UNIT_MIN, 4, 0.0f, 9999.0f}},
    {UI_NV_TRANSFER_PTO_SPEED, {UNITS_ROTSPEEDS_PUMPS, UNIT_ROUND, UNIT_MIN, 4, 0.0f, 9999.0f}}, // the transfer's PTO speed
    {UI_NV_TANK_GAUGE_VOLUME, {UNITS_VOLUMES_MACHINE, UNIT_L, N, 7, 0.0f, 99999.0f}},
    {UI_NV_TANK_GAUGE_SURFACE, {UNITS_VOLUMES_MACHINE, UNIT_L, N, 7, 0.0f, 99999.0f}},
    {UI_NV_TANK_GAUGE_DOSE, {UNITS_VOLUMES_MACHINE, UNIT_L, N, 7, 0.0f, 99999.0f}},
    {UI_NV_TANK_GAUGE_DISTANCE, {UNITS_VOLUMES_MACHINE, UNIT_L, N, 7, 0.0f, 99999.0f}},
};
// clang-format on
constexpr Kind kind_of(uint16_t v) {
  for (const KindRow& r : kKinds)
    if (r.object == v) return r.kind;
  return {UNITS_VOLUMES_MACHINE, UNIT_L, N, 5, 0.0f, 99999.0f};
}
struct Labels {
  uint16_t s1, s2, container, type, p1, p2;
};
// The unit labels are written whole, beside their values (kWorkLabels
// below): the pool has no labels split in two parts that would move with
// the length of their first part, so no row names any (the alignment
// below has nothing to move; a command for such a label would name an
// object the terminal does not hold).
constexpr Labels labels_of(uint16_t) { return {kNo, kNo, kNo, 0, kNo, kNo}; }
// The characters an input row's field holds: the pools' input numbers are
// 90 pixels wide in the 12-pixel font, seven characters, except the
// narrower ones named here, which keep their kind's width. An input's
// decimals, which entries are typed with, drop live only for a value that
// does not fit this width (a field counted narrower than it is drew a
// pressure of 1448.9 psi as "1449" and took the next entry in whole psi).
constexpr uint8_t kInputFieldChars = 7;
constexpr uint8_t field_digits(uint16_t field, uint8_t kind_digits) {
  switch (field) {
  case UI_IN_ROW_SPACING_1: // the row spacings and the rate: 56 pixels
  case UI_IN_ROW_SPACING_2:
  case UI_IN_ROW_SPACING_3:
  case UI_IN_ROW_SPACING_4:
  case UI_IN_ROW_SPACING_5:
  case UI_IN_RATE_SET_POINT:
  case UI_IN_NOZZLE_POINT1_PRESSURE: // the nozzle calibration's pressures: 50 pixels
  case UI_IN_NOZZLE_POINT2_PRESSURE:
  case UI_IN_PULSES_100M: // the pulses per 100 m and the working width: 120 pixels
  case UI_IN_WORKING_WIDTH:
    return kind_digits;
  default:
    return field >= UNITS_INPUT_FIELD_RANGE_MIN && field <= UNITS_INPUT_FIELD_RANGE_MAX &&
                   kind_digits < kInputFieldChars
               ? kInputFieldChars
               : kind_digits;
  }
}
struct RomTable {
  units_variable_rom_t r[UNITS_MAX_VARIABLES];
};
constexpr RomTable build_rows() {
  RomTable t{};
  for (unsigned i = 0; i < UNITS_MAX_VARIABLES; ++i) {
    const uint16_t v = kVars[i];
    const Kind k = kind_of(v);
    const Labels l = labels_of(v);
    const uint16_t field = i < UNITS_MAX_VARIABLES_SPRAYER_PART ? uint16_t(v - 3000) : kNo;
    t.r[i] = {v,      k.subcat, k.b1, k.b2, field_digits(field, k.digits), k.min, k.max, l.s1, l.s2, l.container, field,
              l.type, l.p1,     l.p2, 8};
  }
  return t;
}
constexpr RomTable kRows = build_rows();
} // namespace

const units_variable_rom_t VariableRomTable[UNITS_MAX_VARIABLES] = {
#define R(i) kRows.r[i]
#define R10(b) R(b), R(b + 1), R(b + 2), R(b + 3), R(b + 4), R(b + 5), R(b + 6), R(b + 7), R(b + 8), R(b + 9)
    R10(0),  R10(10),  R10(20),  R10(30),  R10(40),  R10(50),  R10(60), R10(70), R10(80),
    R10(90), R10(100), R10(110), R10(120), R10(130), R10(140), R(150)
#undef R10
#undef R
};
units_variable_ram_t VariableRamTable[UNITS_MAX_VARIABLES];

uint8_t VTUnitsSystem;
float PoolScaleFactor = 1.0f;
uint8_t UnitsFactoryResetRequired;
uint16_t CategoryUsedCache;
uint64_t SubcategoryUsedCache;
units_callback_data_t CallbackData;

namespace {
units_callback_t g_scale_callback = unitsEmptyFunction;
units_callback_t g_digits_callback = unitsEmptyFunction;
void no_refusal_told(uint8_t, float, float, float) {}
units_refusal_t g_refusal_callback = no_refusal_told;
const uint8_t FontWidthLookUp[10] = {6, 8, 12, 16, 24, 32, 48, 64, 96, 128};
constexpr float kNoCache = -1234567.875f;
constexpr float kScale[4] = {1.0f, 0.1f, 0.01f, 0.001f};
constexpr float kPow10[4] = {1.0f, 10.0f, 100.0f, 1000.0f};

bool valid_system(uint8_t s) { return s <= UNITS_US; }

bool in_list(const uint8_t* list, unsigned n, uint8_t u) {
  for (unsigned i = 0; i < n; ++i)
    if (list[i] == u) return true;
  return false;
}
bool unit1_allowed(uint8_t s, uint8_t u) { return u != 0 && u != N && in_list(Unit1Lookup[s], 8, u); }
bool has_unit2(uint8_t s) { return Unit2Lookup[s][0] != N; }
bool unit2_allowed(uint8_t s, uint8_t u) {
  if (!has_unit2(s)) return u == N;
  return u != 0 && u != N && in_list(Unit2Lookup[s], 5, u);
}

// The operator's choice of a subcategory, or the terminal system's default
// when the stored one is not valid (never an index outside the unit table).
struct Choice {
  uint8_t u1, u2, dm;
};
Choice choice(uint8_t s) {
  if (s >= UNITS_MAX_SUBCATEGORIES) return {UNIT_L, N, 0};
  const unit_subcat_dgn_t& c = diag.UnitSubcatDgnTable[s];
  if (unitsCheckSubcat(s)) return {c.unit1, c.unit2, c.decimals_max};
  const uint8_t* d = unitsDefaultOf(VTUnitsSystem, s);
  return {d[0], d[1], d[2]};
}

bool fahrenheit_row(uint8_t idx, const Choice& c) {
  return c.u1 == UNIT_F && VariableRomTable[idx].base_unit1 == UNIT_C;
}

bool is_input(uint16_t field) { return field >= UNITS_INPUT_FIELD_RANGE_MIN && field <= UNITS_INPUT_FIELD_RANGE_MAX; }
bool is_output(uint16_t field) {
  return field >= UNITS_OUTPUT_FIELD_RANGE_MIN && field <= UNITS_OUTPUT_FIELD_RANGE_MAX;
}

uint32_t float_bits(float f) {
  uint32_t u;
  memcpy(&u, &f, 4);
  return u;
}

// Rounded half away from zero, saturated at the limits of an int32_t (a
// conversion beyond them is undefined); NaN gives 0 (callers never pass one).
int32_t round_half_away(double t) {
  if (!(t == t)) return 0;
  t = t >= 0 ? t + 0.5 : t - 0.5;
  if (t >= 2147483647.0) return INT32_MAX;
  if (t <= -2147483648.0) return INT32_MIN;
  return int32_t(t);
}

int32_t round_toward_zero(double t) {
  if (!(t == t)) return 0;
  return t >= 2147483647.0 ? INT32_MAX : t <= -2147483648.0 ? INT32_MIN : int32_t(t);
}

// An input number's minimum and maximum for its row's range: the range
// times the factor less the offset, rounded to whole numbers (as a value is
// when it is shown: a stored value at the range's edge never lies beyond
// them), within 0 and 0xFFFFFFFF. An entry at a limit is taken as the
// range's edge (unitsGetNumericValue).
uint32_t to_variable(double v) { return v <= 0.0 ? 0u : v >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(v + 0.5); }

// Rows whose range the application narrows within the table's
// (unitsSetRange: the limits a setting keeps); an entry is written whole
// before it is counted.
constexpr uint8_t kRangeCaps = 40;
struct RangeCap {
  uint8_t row;
  float min, max;
};
RangeCap g_range_caps[kRangeCaps];
volatile uint8_t g_range_cap_count;

const RangeCap* range_cap(uint8_t idx) {
  for (uint8_t i = 0; i < g_range_cap_count; ++i)
    if (g_range_caps[i].row == idx) return &g_range_caps[i];
  return nullptr;
}
float range_max(uint8_t idx) {
  const float max = VariableRomTable[idx].range_max;
  const RangeCap* c = range_cap(idx);
  return c && c->max < max ? c->max : max;
}
float range_min(uint8_t idx) {
  const float min = VariableRomTable[idx].range_min;
  const RangeCap* c = range_cap(idx);
  return c && c->min > min ? c->min : min;
}

void input_limits(uint8_t idx, uint32_t* lo, uint32_t* hi) {
  const units_variable_ram_t& r = VariableRamTable[idx];
  *lo = to_variable(double(range_min(idx)) * double(r.factor) - double(r.offset));
  *hi = to_variable(double(range_max(idx)) * double(r.factor) - double(r.offset));
  if (*hi < *lo) *hi = *lo;
}

// The offset of a row for a factor with `decimals` (0 for a row without negative values).
int32_t offset_for(uint8_t idx, double factor, uint8_t decimals) {
  const float min = VariableRomTable[idx].range_min;
  return min >= 0.0f ? 0 : round_toward_zero(double(min) * factor / double(kScale[decimals & 3u]));
}

// The terminal integer of a base value before the offset.
double terminal_value(uint8_t idx, float value, const Choice& c) {
  const units_variable_ram_t& r = VariableRamTable[idx];
  double t = double(value) * double(r.factor);
  if (fahrenheit_row(idx, c)) t += 32.0 * double(kPow10[r.decimals]);
  return t;
}
int32_t to_integer(uint8_t idx, float value, const Choice& c) { return round_half_away(terminal_value(idx, value, c)); }

// What the number variable takes for integer `n`: n less the offset,
// saturated at the limits of the variable (0 and 0xFFFFFFFF) and, for an
// input number, at its minimum and maximum (the terminal shows nothing
// else there).
uint32_t variable_value(uint8_t idx, int32_t n) {
  const units_variable_rom_t& row = VariableRomTable[idx];
  const units_variable_ram_t& r = VariableRamTable[idx];
  uint32_t lo = 0, hi = 0xFFFFFFFFu;
  if (is_input(row.field)) input_limits(idx, &lo, &hi);
  const double v = double(n) - double(r.offset);
  return v < double(lo) ? lo : v > double(hi) ? hi : uint32_t(v);
}

unsigned digits_of(uint32_t m) {
  unsigned k = 1;
  while (m >= 10u && k < 8u) {
    m /= 10u;
    ++k;
  }
  return k;
}

// Label length of a unit, with the two pairs that count as 3.
uint8_t label_len(uint8_t u1, uint8_t u2) {
  if ((u1 == UNIT_MI && u2 == UNIT_H) || (u1 == UNIT_ROUND && u2 == UNIT_MIN)) return 3;
  return u1 < UNITS_MAX_UNITS ? UnitTable[u1].len : 0;
}
uint8_t unit_len(uint8_t u) { return u < UNITS_MAX_UNITS ? UnitTable[u].len : 0; }

int16_t half_away(int32_t x) { return int16_t(x >= 0 ? (x + 1) / 2 : -((-x + 1) / 2)); }

void move_label(uint16_t object, uint16_t parent, int32_t dx) {
  if (object == kNo || parent == kNo || dx == 0) return;
  if (dx > 127) dx = 127;
  if (dx < -127) dx = -127;
  (void)VT_BasicChangeChildLocation(object, parent, uint8_t(127 + dx), 127);
}

void reset_subcat_to(uint8_t s, uint8_t system) {
  const uint8_t* d = unitsDefaultOf(system, s);
  unit_subcat_dgn_t& c = diag.UnitSubcatDgnTable[s];
  if (c.unit1 != d[0]) DIAG_SaveByte(&c.unit1, d[0]);
  if (c.unit2 != d[1]) DIAG_SaveByte(&c.unit2, d[1]);
  if (c.decimals_max != d[2]) DIAG_SaveByte(&c.decimals_max, d[2]);
}

bool equals_default(uint8_t s, uint8_t system) {
  const uint8_t* d = unitsDefaultOf(system, s);
  const unit_subcat_dgn_t& c = diag.UnitSubcatDgnTable[s];
  return c.unit1 == d[0] && c.unit2 == d[1] && c.decimals_max == d[2];
}

// Sends scale, decimals, limits and offset of a row (first use or a new factor).
void compute_and_send(uint8_t idx) {
  unitsComputeFactors(idx);
  unitsAdjustVTScale(idx);
  unitsAdjustVTOffset(idx);
}
} // namespace

// ---------------------------------------------------------------- lookups

const uint8_t* unitsDefaultOf(uint8_t system, uint8_t s) {
  if (s >= UNITS_MAX_SUBCATEGORIES) s = 0;
  if (system == UNITS_IMP) return DefaultImperialUnitTable[s];
  if (system == UNITS_US) return DefaultUSUnitTable[s];
  return DefaultMetricUnitTable[s];
}

uint8_t unitsRowOfVariable(uint16_t var) {
  for (uint8_t i = 0; i < UNITS_MAX_VARIABLES; ++i)
    if (VariableRomTable[i].var == var) return i;
  return 255;
}

uint8_t unitsCheckSubcat(uint8_t s) {
  if (s >= UNITS_MAX_SUBCATEGORIES) return 0;
  const unit_subcat_dgn_t& c = diag.UnitSubcatDgnTable[s];
  if (!unit1_allowed(s, c.unit1) || !unit2_allowed(s, c.unit2)) return 0;
  const uint8_t max = DefaultMetricUnitTable[s][3];
  return (c.decimals_max & 0x0Fu) <= max ? 1 : 0;
}

// ---------------------------------------------------------------- factors

float unitsComputeCombinedFactor(uint8_t idx) {
  const units_variable_rom_t& row = VariableRomTable[idx];
  const Choice c = choice(row.subcat);
  double f1 = UnitTable[c.u1].factor;
  if (row.base_unit1 < UNITS_MAX_UNITS && row.base_unit1 != UnitTable[c.u1].base_unit)
    f1 *= double(UnitTable[row.base_unit1].rfactor);
  double f2 = 1.0;
  if (c.u2 != N) {
    f2 = UnitTable[c.u2].factor;
    if (row.base_unit2 < UNITS_MAX_UNITS && row.base_unit2 != UnitTable[c.u2].base_unit)
      f2 *= double(UnitTable[row.base_unit2].rfactor);
  }
  return float(f1 / f2);
}

void unitsComputeScaledFactor(uint8_t idx, float combined) {
  VariableRamTable[idx].factor = float(double(combined) * double(kPow10[VariableRamTable[idx].decimals]));
}

void unitsComputeOffset(uint8_t idx) {
  // The scale adjustment that always follows sets the offset that is sent.
  VariableRamTable[idx].offset = int32_t(VariableRomTable[idx].range_min / kPow10[VariableRamTable[idx].decimals]);
}

void unitsComputeFactors(uint8_t idx) {
  if (idx >= UNITS_MAX_VARIABLES) return;
  units_variable_ram_t& r = VariableRamTable[idx];
  const Choice c = choice(VariableRomTable[idx].subcat);
  if (r.decimals > c.dm) r.decimals = c.dm & 0x03u; // a fixed-decimals byte caps nothing
  unitsComputeScaledFactor(idx, unitsComputeCombinedFactor(idx));
  unitsComputeOffset(idx);
}

void unitsAdjustVTScale(uint8_t idx) {
  units_variable_ram_t& r = VariableRamTable[idx];
  const units_variable_rom_t& row = VariableRomTable[idx];
  const float scale = kScale[r.decimals];
  r.offset = offset_for(idx, r.factor, r.decimals);
  r.cache_vt = 0xFFFFFFFFu;
  if (is_input(row.field)) {
    r.vt_decimals = r.decimals;
    r.vt_sent = 1;
    (void)VT_ChangeAttribute(row.field, 10, float_bits(scale));
    (void)VT_ChangeAttribute(row.field, 11, r.decimals);
    unitsAdjustVTFieldRange(idx);
  } else if (is_output(row.field)) {
    (void)VT_ChangeAttribute(row.field, 8, float_bits(scale));
    (void)VT_ChangeAttribute(row.field, 9, r.decimals);
    CallbackData = {1, idx, float(r.decimals), scale};
    g_scale_callback(&CallbackData);
  }
}

void unitsAdjustVTOffset(uint8_t idx) {
  const units_variable_ram_t& r = VariableRamTable[idx];
  const uint16_t field = VariableRomTable[idx].field;
  if (r.offset == 0) return;
  if (is_input(field))
    (void)VT_ChangeAttribute(field, 9, uint32_t(r.offset));
  else if (is_output(field))
    (void)VT_ChangeAttribute(field, 7, uint32_t(r.offset));
}

void unitsSetRange(uint8_t idx, float min, float max) {
  if (idx >= UNITS_MAX_VARIABLES) return;
  uint8_t i = 0;
  while (i < g_range_cap_count && g_range_caps[i].row != idx) ++i;
  if (i == kRangeCaps) return;
  const bool fresh = i == g_range_cap_count;
  if (!fresh && g_range_caps[i].min == min && g_range_caps[i].max == max) return;
  K_Task_Lock(); // the display task reads the limits as it shows a value
  g_range_caps[i].min = min;
  g_range_caps[i].max = max;
  g_range_caps[i].row = idx;
  if (fresh) g_range_cap_count = uint8_t(i + 1u);
  K_Task_Unlock();
  units_variable_ram_t& r = VariableRamTable[idx];
  if (!r.init_done || !is_input(VariableRomTable[idx].field)) return;
  unitsAdjustVTFieldRange(idx);
  // The value shown again within the new limits (one shown before at the
  // old ones was held at them).
  if (r.cache == kNoCache) return;
  r.cache_vt = 0xFFFFFFFFu;
  unitsChangeNumericValue(idx, r.cache);
}

void unitsSetRangeMax(uint8_t idx, float max) {
  const RangeCap* c = idx < UNITS_MAX_VARIABLES ? range_cap(idx) : nullptr;
  unitsSetRange(idx, c ? c->min : VariableRomTable[idx < UNITS_MAX_VARIABLES ? idx : 0].range_min, max);
}

uint8_t unitsRangeOf(uint8_t idx, float* min, float* max) {
  if (idx >= UNITS_MAX_VARIABLES || !min || !max) return 0;
  *min = range_min(idx);
  *max = range_max(idx);
  return 1;
}

void unitsAdjustVTFieldRange(uint8_t idx) {
  uint32_t lo, hi;
  input_limits(idx, &lo, &hi);
  (void)VT_ChangeAttribute(VariableRomTable[idx].field, 7, lo);
  (void)VT_ChangeAttribute(VariableRomTable[idx].field, 8, hi);
}

// ---------------------------------------------------------------- live decimals and overflow

uint8_t unitsCheckForLiveDecimalsAdjust(uint8_t idx, int32_t n) {
  units_variable_ram_t& r = VariableRamTable[idx];
  const Choice c = choice(VariableRomTable[idx].subcat);
  const int d = r.decimals;
  const int dmax = c.dm & 0x0F;
  int W = VariableRomTable[idx].digits;
  if (n < 0) --W;
  const uint32_t m = n < 0 ? uint32_t(-int64_t(n)) : uint32_t(n);
  const uint32_t p = uint32_t(kPow10[d]);
  int k, k2;
  if (m >= p) {
    k = int(digits_of(m));
    k2 = int(digits_of(m + 10u * p));
  } else {
    k = d + 1;
    k2 = 0;
  }
  int room, used, used2;
  if (d == 0) {
    room = W;
    used = k;
    used2 = k2;
  } else {
    room = W - d - 1;
    used = k - d;
    used2 = k2 - d;
  }
  int e = d;
  if (used > room && used <= W && d > 0) {
    e = (used - room > d) ? 0 : d - (used - room);
  } else if (used < room && used > 0) {
    if (d == 0 && room - used > 1)
      e = room - used - 1;
    else if (d > 0 && room - used > 0)
      e = d + room - used;
    if (e > dmax) e = dmax;
  }
  if (e > 3) e = 3;
  if (used <= 1) {
    r.hysteresis = 0;
  } else if (e < d) {
    r.hysteresis = 1;
    r.integer_digits = uint16_t(used & 0x0F);
  } else if (e > d && r.hysteresis) {
    if (k2 == k) {
      r.hysteresis = 0;
      r.integer_digits = uint16_t(k & 0x0F);
    } else if (int(r.integer_digits) == used2) {
      e = d;
    }
  }
  if (e != d) {
    r.decimals = uint16_t(e);
    return 1;
  }
  return 0;
}

uint8_t unitsCheckValueOverflow(uint8_t idx, int32_t n) {
  units_variable_ram_t& r = VariableRamTable[idx];
  const units_variable_rom_t& row = VariableRomTable[idx];
  const int d = r.decimals;
  const uint32_t m = n < 0 ? uint32_t(-int64_t(n)) : uint32_t(n);
  unsigned c;
  if (m <= uint32_t(kPow10[d]))
    c = unsigned(d) + 1;
  else if (m < 10u)
    c = 1;
  else if (m < 100u)
    c = 2;
  else if (m < 1000u)
    c = 3;
  else if (m < 10000u) // not an object id: a power of ten
    c = 4;
  else if (m < 100000u)
    c = 5;
  else if (m <= 1000000u)
    c = 6;
  else if (m <= 10000000u)
    c = 7;
  else
    c = 8;
  if (d > 0) ++c;
  if (n < 0) ++c;
  const uint16_t kept = uint16_t(c > 7 ? 7 : c);
  if (kept != r.digits) {
    r.digits = kept;
    CallbackData = {UNITS_DIGITS_CHANGED_EVT, idx, float(c), 0.0f};
    g_digits_callback(&CallbackData);
  }
  if (row.field == kNo) return c > row.digits ? 1 : 0;
  if (row.digits >= c) {
    if (r.overflow) {
      (void)VT_ChangeAttribute(row.field, 3, UNITS_BACKGROUND_COLOR);
      (void)VT_ChangeAttribute(row.field, kOptionsAttribute,
                               uint8_t(kOptionsNormal | (r.not_available ? kOptionsBlankZero : 0u)));
      r.overflow = 0;
    }
    return 0;
  }
  if (!r.overflow) {
    (void)VT_ChangeAttribute(row.field, 3, UNITS_OVERFLOW_COLOR);
    (void)VT_ChangeAttribute(row.field, kOptionsAttribute, r.not_available ? kOptionsBlankZero : 0u);
    r.overflow = 1;
  }
  return 1;
}

uint8_t unitsCheckSubcategoryOverflow(uint8_t s) {
  uint8_t count = 0;
  for (uint8_t i = 0; i < UNITS_MAX_VARIABLES; ++i) {
    if (VariableRomTable[i].subcat != s || !VariableRamTable[i].init_done) continue;
    const Choice c = choice(s);
    if (unitsCheckValueOverflow(i, to_integer(i, VariableRamTable[i].cache, c))) ++count;
  }
  return count;
}

// ---------------------------------------------------------------- show and take

void unitsChangeNumericValue(uint8_t idx, float value) {
  if (idx >= UNITS_MAX_VARIABLES) return;
  units_variable_ram_t& r = VariableRamTable[idx];
  const Choice c = choice(VariableRomTable[idx].subcat);
  if (!r.init_done) {
    if (c.dm & UNITS_FIXED_DECIMAL_MASK) r.decimals = c.dm & 0x03u;
    compute_and_send(idx);
    r.init_done = 1;
  }
  if (DISP_GetDisplayState() < 3) return;
  if (isnan(value)) return; // no value to show: the field keeps its last
  if (r.not_available) {    // a value again: the field shows numbers, zero too
    if (VariableRomTable[idx].field != kNo)
      (void)VT_ChangeAttribute(VariableRomTable[idx].field, kOptionsAttribute, r.overflow ? 0u : kOptionsNormal);
    r.not_available = 0;
    r.cache_vt = 0xFFFFFFFFu;
  }
  int32_t n = to_integer(idx, value, c);
  if (!(c.dm & UNITS_FIXED_DECIMAL_MASK) && unitsCheckForLiveDecimalsAdjust(idx, n)) {
    compute_and_send(idx);
    n = to_integer(idx, value, c);
  }
  r.cache = value;
  (void)unitsCheckValueOverflow(idx, n);
  const uint32_t sent = variable_value(idx, n);
  if (sent != r.cache_vt && VariableRomTable[idx].var != kNo) {
    (void)VT_ChangeNumericValue(VariableRomTable[idx].var, sent);
    r.cache_vt = sent;
  }
}

void unitsShowNotAvailable(uint8_t idx) {
  if (idx >= UNITS_MAX_VARIABLES) return;
  units_variable_ram_t& r = VariableRamTable[idx];
  const units_variable_rom_t& row = VariableRomTable[idx];
  if (!r.init_done) {
    const Choice c = choice(row.subcat);
    if (c.dm & UNITS_FIXED_DECIMAL_MASK) r.decimals = c.dm & 0x03u;
    compute_and_send(idx);
    r.init_done = 1;
  }
  if (DISP_GetDisplayState() < 3 || r.not_available || row.var == kNo) return;
  if (row.field != kNo)
    (void)VT_ChangeAttribute(row.field, kOptionsAttribute,
                             uint8_t((r.overflow ? 0u : kOptionsNormal) | kOptionsBlankZero));
  const uint32_t zero = variable_value(idx, 0);
  (void)VT_ChangeNumericValue(row.var, zero);
  r.cache_vt = zero;
  r.not_available = 1;
}

uint8_t unitsGetNumericValue(uint8_t idx, float* var, uint32_t value) {
  if (idx >= UNITS_MAX_VARIABLES) return 0;
  units_variable_ram_t& r = VariableRamTable[idx];
  const units_variable_rom_t& row = VariableRomTable[idx];
  const Choice c = choice(row.subcat);
  // The decimals the input had when the value was typed.
  const bool typed_with_sent = is_input(row.field) && r.vt_sent;
  const uint8_t d = typed_with_sent ? r.vt_decimals : r.decimals;
  if (!r.init_done) {
    if (c.dm & UNITS_FIXED_DECIMAL_MASK) r.decimals = c.dm & 0x03u;
    compute_and_send(idx);
    r.init_done = 1;
  }
  const double factor = typed_with_sent ? double(unitsComputeCombinedFactor(idx)) * double(kPow10[d]) : r.factor;
  const int32_t offset = typed_with_sent ? offset_for(idx, factor, d) : r.offset;
  double x = double(int64_t(value) + int64_t(offset));
  if (fahrenheit_row(idx, c)) x -= 32.0 * double(kPow10[d]);
  if (factor == 0.0 || !var) return 0;
  float v = float(x / factor);
  // Within half a step of the range (the input's rounded limits): the edge.
  const double half = 0.5 / fabs(factor);
  const float max = range_max(idx), min = range_min(idx);
  if (v < min && double(v) >= double(min) - half) v = min;
  if (v > max && double(v) <= double(max) + half) v = max;
  r.cache_vt = 0xFFFFFFFFu;
  if (v >= min && v <= max) {
    *var = v;
    unitsChangeNumericValue(idx, v);
    return 1;
  }
  if (r.cache != kNoCache) unitsChangeNumericValue(idx, r.cache);
  if (is_input(row.field)) g_refusal_callback(idx, v, min, max);
  return 0;
}

namespace {
// The unit's short label as the terminal shows it (ASCII: the terminal's
// font); the pairs mile per hour and revolutions per minute have one.
const char* const kUnitLabel[UNITS_MAX_UNITS] = {
    "",     "l",    "ml",   "m3",    "gal",  "Igal", "ft3",   "oz",    "Ioz", "kg",   "g",   "t",
    "lb",   "ton",  "Iton", "m",     "cm",   "km",   "in",    "ft",    "yd",  "mi",   "s",   "min",
    "h",    "m2",   "ha",   "ft2",   "ac",   "bar",  "mbar",  "hPa",   "kPa", "mmHg", "psi", "inHg",
    "degC", "degF", "1m",   "200cm", "100m", "6ft",  "300ft", "100yd", "rev", "imp"};

// The unit labels of the work mask, the counters page and the parameter
// pages: one string each, beside the values of its row (or naming the
// unit, as the rate unit's choices), written whole with the operator's unit
// ("l/ha", "gal/ac", "mph").
constexpr uint8_t row_of(uint16_t var) {
  for (uint8_t i = 0; i < UNITS_MAX_VARIABLES; ++i)
    if (kVars[i] == var) return i;
  return 255;
}
struct WorkLabel {
  uint8_t row;
  uint16_t label;
};
constexpr WorkLabel kWorkLabels[] = {{row_of(UI_NV_SET_RATE), UI_LBL_SET_RATE},
                                     {row_of(UI_NV_SPEED), UI_LBL_SPEED},
                                     {row_of(UI_NV_TANK), UI_LBL_TANK},
                                     {row_of(UI_NV_RATE), UI_LBL_RATE},
                                     {row_of(UI_NV_PRESSURE), UI_LBL_PRESSURE},
                                     {row_of(UI_NV_FLOW), UI_LBL_FLOW},
                                     {row_of(UI_NV_WM_TRIP_AREA), UI_LBL_WM_TRIP_AREA},
                                     {row_of(UI_NV_WM_TRIP_VOLUME), UI_LBL_WM_TRIP_VOLUME},
                                     // counters: trip volume, area, distance, time; overall volume, area
                                     // (twice), distance, time; running time; overall volume
                                     {row_of(UI_NV_COUNTER_FIRST), UI_LBL_TRIP_VOLUME},
                                     {row_of(UI_NV_TRIP_AREA), UI_LBL_TRIP_AREA},
                                     {row_of(UI_NV_TRIP_DISTANCE), UI_LBL_TRIP_DISTANCE},
                                     {row_of(UI_NV_TRIP_TIME), UI_LBL_TRIP_TIME},
                                     {row_of(UI_NV_OVERALL_VOLUME), UI_LBL_OVERALL_VOLUME},
                                     {row_of(UI_NV_OVERALL_AREA), UI_LBL_OVERALL_AREA},
                                     {row_of(UI_NV_OVERALL_AREA), UI_LBL_OVERALL_AREA_2},
                                     {row_of(UI_NV_OVERALL_DISTANCE), UI_LBL_OVERALL_DISTANCE},
                                     {row_of(UI_NV_OVERALL_TIME), UI_LBL_OVERALL_TIME},
                                     {row_of(UI_NV_COUNTER_LAST), UI_LBL_RUNNING_TIME},
                                     {row_of(UI_NV_OVERALL_VOLUME), UI_LBL_OVERALL_VOLUME_2},
                                     // parameter pages: speeds, pressures, tank volumes, track width
                                     {row_of(UI_NV_MIN_AUTO_SPEED), UI_LBL_PARAM_SPEED},
                                     {row_of(UI_NV_MAX_PRESSURE), UI_LBL_PARAM_PRESSURE},
                                     {row_of(UI_NV_MAX_WIND), UI_LBL_PARAM_WIND},
                                     {row_of(UI_NV_TANK1_MAX), UI_LBL_PARAM_TANK},
                                     {row_of(UI_NV_TRACK_WIDTH), UI_LBL_PARAM_TRACK_WIDTH},
                                     // the boom sections and side configuration pages: the
                                     // working width, the section lengths
                                     {row_of(UI_NV_WORKING_WIDTH), UI_LBL_WORKING_WIDTH},
                                     {row_of(UI_NV_WORKING_WIDTH), UI_LBL_SIDE_WIDTH},
                                     {row_of(UI_NV_ROW_SPACING_SHOWN), UI_LBL_SECTION_LENGTHS},
                                     // the work mask's target rate entry
                                     {row_of(UI_NV_RATE_SET_POINT), UI_LBL_TARGET_RATE},
                                     // the rate unit's choices (list 1934): a volume and a mass rate
                                     {row_of(UI_NV_RATE_SET_POINT), UI_LBL_RATE_UNIT_VOLUME},
                                     {row_of(UI_NV_RATE_SET_POINT_MASS), UI_LBL_RATE_UNIT_MASS},
                                     // the nozzle calibration's point: pressure and flow
                                     {row_of(UI_NV_CAL_PRESSURE), UI_LBL_NOZZLE_PRESSURE},
                                     {row_of(UI_NV_NOZZLE_POINT1_FLOW), UI_LBL_NOZZLE_FLOW},
                                     // the flow calibration's pulses, flows and nozzle flow
                                     {row_of(UI_NV_PULSES_FLOW1), UI_LBL_CAL_PULSES},
                                     {row_of(UI_NV_CIRCULATION_FLOW), UI_LBL_CAL_FLOW},
                                     {row_of(UI_NV_NOZZLE_METHOD_FLOW), UI_LBL_CAL_NOZZLE_FLOW},
                                     // the section rate control's mass rate and density
                                     {row_of(UI_NV_RATE_SET_POINT_MASS), UI_LBL_SECTION_MASS_RATE},
                                     {row_of(UI_NV_DENSITY), UI_LBL_SECTION_DENSITY},
                                     // the logged records' samples
                                     {row_of(UI_NV_LOGGED_SLOT_1), UI_LBL_LOGGED_SAMPLE},
                                     // the nozzle-combination diagram's rate range
                                     {row_of(UI_NV_DIAGRAM_RATE_MIN), UI_LBL_DIAGRAM_RATE},
                                     // the ultrasonic sensors' closing and opening shifts
                                     {row_of(UI_NV_ULTRASONIC_CLOSE_SHIFT), UI_LBL_ULTRASONIC_CLOSE_SHIFT},
                                     {row_of(UI_NV_ULTRASONIC_OPEN_SHIFT), UI_LBL_ULTRASONIC_OPEN_SHIFT}};
static_assert(
    [] {
      for (const WorkLabel& l : kWorkLabels)
        if (l.row == 255) return false;
      return true;
    }(),
    "every unit label has its units row");
constexpr unsigned kWorkLabelCount = sizeof kWorkLabels / sizeof kWorkLabels[0];
uint16_t g_label_written[kWorkLabelCount]; // unit1 << 8 | unit2 last written, 0 none

void label_text(uint8_t u1, uint8_t u2, char* out, size_t size) {
  if ((u1 == UNIT_MI && u2 == UNIT_H) || (u1 == UNIT_ROUND && u2 == UNIT_MIN)) {
    snprintf(out, size, "%s", u1 == UNIT_MI ? "mph" : "rpm");
    return;
  }
  const char* a = u1 < UNITS_MAX_UNITS ? kUnitLabel[u1] : "";
  if (u2 < UNITS_MAX_UNITS)
    snprintf(out, size, "%s/%s", a, kUnitLabel[u2]);
  else
    snprintf(out, size, "%s", a);
}
} // namespace

const char* unitsShortLabel(uint8_t unit) { return unit < UNITS_MAX_UNITS ? kUnitLabel[unit] : ""; }

uint16_t unitsLabelAt(unsigned i, uint16_t* field) {
  if (i >= kWorkLabelCount) return 0;
  if (field) *field = VariableRomTable[kWorkLabels[i].row].field;
  return kWorkLabels[i].label;
}

void unitsInitSubcategoryStrings(void) { memset(g_label_written, 0, sizeof g_label_written); }

void unitsUpdateLabels(void) {
  if (DISP_GetDisplayState() < 3) return;
  for (unsigned i = 0; i < kWorkLabelCount; ++i) {
    const Choice c = choice(VariableRomTable[kWorkLabels[i].row].subcat);
    const uint16_t key = uint16_t(c.u1 << 8 | c.u2);
    if (key == g_label_written[i]) continue;
    char text[UNITS_LABEL_LENGTH + 1];
    label_text(c.u1, c.u2, text, sizeof text);
    if (VT_ChangeStringValue(kWorkLabels[i].label, text, uint16_t(strlen(text))) == VT_RESULT_SENT)
      g_label_written[i] = key;
  }
}

void unitsPrepareInputs(void) {
  if (DISP_GetDisplayState() < 3) return;
  for (uint8_t i = 0; i < UNITS_MAX_VARIABLES; ++i) {
    units_variable_ram_t& r = VariableRamTable[i];
    // Only inputs shown before: a page writes its inputs' values (and so
    // their units) when it is shown; rows of inputs the pool does not hold
    // are never shown and never addressed.
    if (r.init_done || r.cache == kNoCache || !is_input(VariableRomTable[i].field)) continue;
    const Choice c = choice(VariableRomTable[i].subcat);
    if (c.dm & UNITS_FIXED_DECIMAL_MASK) r.decimals = c.dm & 0x03u;
    compute_and_send(i);
    r.init_done = 1;
    unitsChangeNumericValue(i, r.cache);
  }
}

uint8_t unitsIsMinuteUnit(uint8_t subcat) {
  return subcat < UNITS_MAX_SUBCATEGORIES && choice(subcat).u2 == UNIT_MIN ? 1u : 0u;
}

uint8_t unitsIsInitialised(uint8_t idx) {
  return idx < UNITS_MAX_VARIABLES && VariableRamTable[idx].init_done ? 1u : 0u;
}

float unitsConversionFactor(uint8_t idx) {
  if (idx >= UNITS_MAX_VARIABLES) return 1.0f;
  const units_variable_ram_t& r = VariableRamTable[idx];
  return r.init_done ? r.factor / kPow10[r.decimals] : unitsComputeCombinedFactor(idx);
}

float unitsTerminalValue(uint8_t idx, float base, uint8_t* decimals) {
  if (idx >= UNITS_MAX_VARIABLES || isnan(base)) {
    if (decimals) *decimals = 0;
    return 0.0f;
  }
  const units_variable_ram_t& r = VariableRamTable[idx];
  if (decimals) *decimals = r.init_done ? r.decimals : 0;
  if (!r.init_done) return base * unitsComputeCombinedFactor(idx);
  return float(to_integer(idx, base, choice(VariableRomTable[idx].subcat)));
}

// ---------------------------------------------------------------- labels and fonts

uint8_t unitsGetScaledFontSize(uint8_t w) {
  if (PoolScaleFactor > 0.99f && PoolScaleFactor < 1.01f) return w;
  const float s = float(w) * PoolScaleFactor + 0.5f;
  if (s <= 6.0f) return 6;
  if (s >= 128.0f) return 128;
  uint8_t best = 6;
  for (uint8_t f : FontWidthLookUp)
    if (float(f) <= s) best = f;
  return best;
}

void unitsAdjustsUnitsAlignment(uint8_t idx) {
  const units_variable_rom_t& row = VariableRomTable[idx];
  units_variable_ram_t& r = VariableRamTable[idx];
  const Choice c = choice(row.subcat);
  if (c.u2 == N || (row.type != 1 && row.type != 2)) return;
  const uint8_t l1 = label_len(c.u1, c.u2), l2 = unit_len(c.u2);
  const int32_t w = unitsGetScaledFontSize(row.font_size);
  if (row.type == 1) {
    if (l1 != r.len_unit1) {
      const int32_t dx = w * (int32_t(l1) - int32_t(r.len_unit1));
      move_label(3659, row.parent_unit2, dx);
      move_label(row.string_unit2, row.parent_unit2, dx);
    }
  } else {
    if (l1 != r.len_unit1) move_label(row.string_unit1, row.parent_unit1, half_away(w * (int32_t(r.len_unit1) - l1)));
    if (l2 != r.len_unit2) move_label(row.string_unit2, row.parent_unit2, half_away(w * (int32_t(r.len_unit2) - l2)));
  }
  r.len_unit1 = l1 & 0x0Fu;
  r.len_unit2 = l2 & 0x0Fu;
}

// ---------------------------------------------------------------- start and factory reset

void unitsEmptyFunction(const units_callback_data_t*) {}
void unitsRegisteringCallback(units_callback_t cb) { g_scale_callback = cb ? cb : unitsEmptyFunction; }
void unitsRegisteringDigitsCallback(units_callback_t cb) { g_digits_callback = cb ? cb : unitsEmptyFunction; }
void unitsRegisterRefusalCallback(units_refusal_t cb) { g_refusal_callback = cb ? cb : no_refusal_told; }

uint8_t unitsTerminalSystem(void) {
  const uint8_t u = ISO_Application.VT.Properties.language_unit_index;
  return u == 1 ? UNITS_IMP : u == 2 ? UNITS_US : UNITS_METRIC;
}

uint8_t unitsGetVTUnitsSystem(void) {
  VTUnitsSystem = unitsTerminalSystem();
  return VTUnitsSystem;
}

void unitsCheckEEprom(void) {
  for (uint8_t s = 0; s < UNITS_MAX_SUBCATEGORIES; ++s) {
    if (unitsCheckSubcat(s)) continue;
    reset_subcat_to(s, VTUnitsSystem);
    LOG_AppendText("Unit syst. - reset subcat = %u", s);
  }
}

void unitsFindUsedCategories(void) {
  SubcategoryUsedCache = 0;
  CategoryUsedCache = 0;
  for (const units_variable_rom_t& row : VariableRomTable)
    if (row.subcat < UNITS_MAX_SUBCATEGORIES) SubcategoryUsedCache |= uint64_t(1) << row.subcat;
  for (uint8_t cat = 0; cat < UNITS_MAX_CATEGORIES; ++cat)
    for (uint8_t j = 0; j < 10 && SubcatLookup[cat][j] != 255; ++j)
      if (SubcategoryUsedCache & (uint64_t(1) << SubcatLookup[cat][j])) CategoryUsedCache |= uint16_t(1u << cat);
}

uint8_t unitsInit(void) {
  unitsRegisteringCallback(unitsEmptyFunction);
  UnitsFactoryResetRequired = 0;
  const uint8_t vt = unitsGetVTUnitsSystem();
  if (diag.FixedCfg.Iso_Options & 0x80u)
    PoolScaleFactor = 0.68f;
  else
    PoolScaleFactor = float(OP_GetBestDataMaskSize()) / 400.0f;
  PoolScaleFactor *= OP_GetCurrentDataMaskAreaScalingFactor();
  if (!(PoolScaleFactor > 0.0f)) PoolScaleFactor = 1.0f;
  const uint8_t old = diag.UnitsSystem;
  if (old != vt || !valid_system(old)) {
    const bool reset_all = !valid_system(old);
    if (reset_all) LOG_AppendText("resets Unit system");
    for (uint8_t s = 0; s < UNITS_MAX_SUBCATEGORIES; ++s) {
      const unit_subcat_dgn_t& c = diag.UnitSubcatDgnTable[s];
      // A customised choice is kept only when it is a valid one.
      if (reset_all || equals_default(s, old) || c.unit1 == 0 || c.unit2 == 0 || !unitsCheckSubcat(s))
        reset_subcat_to(s, vt);
    }
    DIAG_SaveByte(&diag.UnitsSystem, vt);
    LOG_AppendText("Change Unit system = %u", vt);
  } else {
    unitsCheckEEprom();
  }
  unitsFindUsedCategories();
  for (uint8_t i = 0; i < UNITS_MAX_VARIABLES; ++i) {
    const units_variable_rom_t& row = VariableRomTable[i];
    units_variable_ram_t& r = VariableRamTable[i];
    const uint8_t s = row.subcat < UNITS_MAX_SUBCATEGORIES ? row.subcat : 0;
    const uint8_t* metric = DefaultMetricUnitTable[s];
    r.len_unit1 = label_len(metric[0], metric[1]) & 0x0Fu;
    r.len_unit2 = unit_len(metric[1]) & 0x0Fu;
    if (diag.UnitsSystem == UNITS_IMP || diag.UnitsSystem == UNITS_US) {
      const uint8_t* imp = DefaultImperialUnitTable[s];
      const uint8_t l1 = label_len(imp[0], imp[1]), l2 = unit_len(imp[1]);
      if (l1 != r.len_unit1 || l2 != r.len_unit2) unitsAdjustsUnitsAlignment(i);
    }
    r.decimals = choice(s).dm & 0x03u;
    r.cache_vt = 0xFFFFFFFFu;
    r.cache = kNoCache;
    r.init_done = 0;
    r.overflow = 0;
    r.hysteresis = 0;
    r.vt_sent = 0; // the pool's attributes
  }
  unitsInitSubcategoryStrings();
  return 3;
}

uint8_t unitsCheckIfUserSettings(void) {
  for (uint8_t s = 0; s < UNITS_MAX_SUBCATEGORIES; ++s)
    if (!equals_default(s, diag.UnitsSystem)) {
      Printf("\r\n user settings active");
      return 1;
    }
  return 0;
}

uint8_t unitsRequestReturnToFactorySettings(void) {
  if (UnitsFactoryResetRequired || !unitsCheckIfUserSettings()) return 0;
  UnitsFactoryResetRequired = 1;
  return 1;
}

void unitsApplyReturnToFactorySettings(void) {
  DIAG_SaveByte(&diag.UnitsSystem, 255);
  (void)K_Task_Wait(5);
  LOG_AppendText("Unit system - factory settings restore");
  BRIDGE_RestartECU(1000, "factory units restore");
}

void unitsCancelReturnToFactorySettings(void) { UnitsFactoryResetRequired = 0; }
