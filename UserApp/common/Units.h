// Units of measure (Units.cpp): every physical value is kept in a base unit
// (litres, kilograms, metres, bar, degrees Celsius, seconds, square metres,
// pulses, revolutions and their ratios); the operator chooses per kind of
// value (subcategory) the unit it is shown and entered in and its decimals.
// The engine converts base values to the integers of the terminal's number
// variables and back, keeps the number objects' scale, offset, decimals,
// limits and colour in line with the chosen unit, adapts the decimals to
// the size of the value and moves the unit labels when their length
// changes. Rows of VariableRomTable name the shown values.
#pragma once

#include <stdint.h>
#include "UI_PoolNames.h"

#define UNITS_MAX_CATEGORIES 11u
#define UNITS_MAX_SUBCATEGORIES 38u
#define UNITS_MAX_UNITS 46u
#define UNITS_MAX_DECIMALS 4u
#define UNITS_FIXED_DECIMAL_MASK 0x80u
#define UNITS_MAX_VARIABLES_SPRAYER_PART 147u
#define UNITS_MAX_VARIABLES (UNITS_MAX_VARIABLES_SPRAYER_PART + 4u)
// Field objects (variable id - 3000): output numbers below the numeric
// entries' inputs, input numbers from the first entry's input 1739 (entries
// 4739-4899) on, so that an entry's input gets the input number's limits,
// offset, scale and decimals and never the output number's attributes.
#define UNITS_OUTPUT_FIELD_RANGE_MIN UI_OBJ_UNITS_FIELD_FIRST
#define UNITS_OUTPUT_FIELD_RANGE_MAX 1738u
#define UNITS_INPUT_FIELD_RANGE_MIN UI_IN_ENTRY_FIRST
#define UNITS_INPUT_FIELD_RANGE_MAX UI_IN_ENTRY_LAST
#define UNITS_BACKGROUND_COLOR 7u
#define UNITS_OVERFLOW_COLOR 214u
#define UNITS_DIGITS_CHANGED_EVT 3u
#define NO_UNIT 255u

enum : uint8_t { UNITS_METRIC = 0, UNITS_IMP = 1, UNITS_US = 2, UNITS_STD = 3 };

enum : uint8_t {
  UNITS_WEIGHTS,
  UNITS_VOLUMES,
  UNITS_FLOWS,
  UNITS_LENGTHS,
  UNITS_SPEEDS,
  UNITS_PRESSURES,
  UNITS_DENSITIES,
  UNITS_CALIBRATIONS,
  UNITS_COUNTERS,
  UNITS_ROTSPEEDS,
  UNITS_TEMPERATURES
};

enum : uint8_t {
  UNITS_WEIGHTS_TANK,
  UNITS_VOLUMES_MACHINE,
  UNITS_FLOWS_MASSIC_DOSES,
  UNITS_FLOWS_VOLUMETRIC_DOSES,
  UNITS_FLOWS_FLOWMETER,
  UNITS_FLOWS_NOZZLES,
  UNITS_FLOWS_HYDRAULIC,
  UNITS_LENGTHS_DISTANCES,
  UNITS_LENGTHS_DISTANCE_CONTROL,
  UNITS_LENGTHS_DOOR_DIMENSIONS,
  UNITS_LENGTHS_IMPLEMENTS,
  UNITS_LENGTHS_GEOMETRY,
  UNITS_LENGTHS_SECTIONS,
  UNITS_LENGTHS_TRAIL_CONTROL,
  UNITS_LENGTHS_SPREADING_WIDTH,
  UNITS_SPEEDS_MOVING_FLOOR,
  UNITS_SPEEDS_PROPELLING,
  UNITS_SPEEDS_WIND,
  UNITS_PRESSURES_ATMOSPHERIC,
  UNITS_PRESSURES_HYDRAULIC,
  UNITS_PRESSURES_AIR,
  UNITS_PRESSURES_WATER,
  UNITS_DENSITIES_DENSITIES,
  UNITS_CALIBRATIONS_FLOWMETER,
  UNITS_CALIBRATIONS_MOVING_FLOOR,
  UNITS_CALIBRATIONS_PROPELLING,
  UNITS_COUNTERS_DISTANCE,
  UNITS_COUNTERS_SURFACE,
  UNITS_COUNTERS_TIME,
  UNITS_COUNTERS_VOLUME,
  UNITS_COUNTERS_WEIGHT,
  UNITS_COUNTERS_REMAINING_DISTANCE,
  UNITS_COUNTERS_PERFORMANCE,
  UNITS_ROTSPEEDS_FANS,
  UNITS_ROTSPEEDS_PUMPS,
  UNITS_ROTSPEEDS_ROLLERS,
  UNITS_ROTSPEEDS_SPR_PLATES,
  UNITS_TEMPERATURES_TEMPERATURES
};

enum : uint8_t {
  NULL_UNIT,
  UNIT_L,
  UNIT_ML,
  UNIT_M3,
  UNIT_USGAL,
  UNIT_UKGAL,
  UNIT_FT3,
  UNIT_USOZ,
  UNIT_UKOZ,
  UNIT_KG,
  UNIT_G,
  UNIT_T,
  UNIT_LBS,
  UNIT_USTON,
  UNIT_UKTON,
  UNIT_M,
  UNIT_CM,
  UNIT_KM,
  UNIT_IN,
  UNIT_FT,
  UNIT_YD,
  UNIT_MI,
  UNIT_S,
  UNIT_MIN,
  UNIT_H,
  UNIT_M2,
  UNIT_HA,
  UNIT_FT2,
  UNIT_AC,
  UNIT_BAR,
  UNIT_MBAR,
  UNIT_HPA,
  UNIT_KPA,
  UNIT_MMHG,
  UNIT_PSI,
  UNIT_INHG,
  UNIT_C,
  UNIT_F,
  UNIT_1M,
  UNIT_200CM,
  UNIT_100M,
  UNIT_6FT,
  UNIT_300FT,
  UNIT_100YD,
  UNIT_ROUND,
  UNIT_PULSE
};

typedef struct {
  float factor;  // units of this unit in one base unit
  float rfactor; // the reverse
  uint8_t base_unit, quantity_name, system, len;
} unit_t;

typedef struct {
  uint16_t var;
  uint8_t subcat;
  uint8_t base_unit1, base_unit2;
  uint8_t digits;
  float range_min, range_max;
  uint16_t string_unit1, string_unit2, container_unit2;
  uint16_t field;
  uint16_t type;
  uint16_t parent_unit1, parent_unit2;
  uint8_t font_size;
} units_variable_rom_t;

typedef struct {
  float factor;
  float cache;
  uint32_t cache_vt;
  int32_t offset;
  uint16_t decimals : 2, overflow : 1, hysteresis : 1, init_done : 1, digits : 3;
  uint16_t len_unit1 : 4, len_unit2 : 4, integer_digits : 4;
  // An input number's decimals as last sent to the terminal (`vt_sent` 1),
  // which an entry is typed with; 0: the input has the pool's own.
  uint8_t vt_decimals : 2, vt_sent : 1;
  // The field shows no value (unitsShowNotAvailable) until the next value.
  uint8_t not_available : 1;
} units_variable_ram_t;

typedef struct {
  uint8_t event, row;
  float value, scale;
} units_callback_data_t;
typedef void (*units_callback_t)(const units_callback_data_t*);

extern const unit_t UnitTable[UNITS_MAX_UNITS];
extern const units_variable_rom_t VariableRomTable[UNITS_MAX_VARIABLES];
extern units_variable_ram_t VariableRamTable[UNITS_MAX_VARIABLES];
extern const uint8_t SubcatLookup[UNITS_MAX_CATEGORIES][10];
extern const uint8_t Unit1Lookup[UNITS_MAX_SUBCATEGORIES][8];
extern const uint8_t Unit2Lookup[UNITS_MAX_SUBCATEGORIES][5];
extern const uint8_t DefaultMetricUnitTable[UNITS_MAX_SUBCATEGORIES][4];
extern const uint8_t DefaultImperialUnitTable[UNITS_MAX_SUBCATEGORIES][4];
extern const uint8_t DefaultUSUnitTable[UNITS_MAX_SUBCATEGORIES][4];
extern uint8_t VTUnitsSystem;
extern float PoolScaleFactor;
extern uint8_t UnitsFactoryResetRequired;
extern uint16_t CategoryUsedCache;    // bit per category
extern uint64_t SubcategoryUsedCache; // bit per subcategory
extern units_callback_data_t CallbackData;

// Terminal integer to base value of row `idx`: 1 and *var written when it
// lies in the row's range, else 0 (the field shows its last value again).
// An input's value is taken with the scale the input has on the terminal
// (the decimals last sent to it), which is what the operator typed with.
uint8_t unitsGetNumericValue(uint8_t idx, float* var, uint32_t value);
// The unit labels the engine writes beside their values: the `i`-th
// label's object, and its row's field (number object) in *field; 0 past
// the last.
uint16_t unitsLabelAt(unsigned i, uint16_t* field);
// Narrows the values row `idx` takes (in its base unit) within its
// table's range: entries outside them are refused, and an input number's
// minimum and maximum on the terminal become them (the terminal's entry
// refuses more and shows the range); only a change is sent. Limits beyond
// the table's leave the table's. From any task.
void unitsSetRange(uint8_t idx, float min, float max);
// The same for the highest value alone (the lowest stays as it was set).
void unitsSetRangeMax(uint8_t idx, float max);
// The values row `idx` takes now (its range narrowed as set); 0 for no row.
uint8_t unitsRangeOf(uint8_t idx, float* min, float* max);
// Told of an input row's entry refused as out of its range: the row, the
// value typed (base unit) and the range.
typedef void (*units_refusal_t)(uint8_t idx, float value, float min, float max);
void unitsRegisterRefusalCallback(units_refusal_t callback);
// Shows a base value of row `idx` in the operator's unit.
void unitsChangeNumericValue(uint8_t idx, float value);
uint8_t unitsInit(void); // 3
// Every input number shown before whose row is no longer initialised (a
// unit change) gets its scale, decimals, limits and offset and its last
// value again, before the operator types into it (a page shows its inputs'
// values, and so their units, when it is shown). Called by the process
// task's cycle while the pool is shown.
void unitsPrepareInputs(void);
void unitsRegisteringCallback(units_callback_t callback);
void unitsRegisteringDigitsCallback(units_callback_t callback);
void unitsEmptyFunction(const units_callback_data_t*);
// The unit system the terminal's language command gives now (without
// taking it); unitsGetVTUnitsSystem takes it as the sprayer's
// (VTUnitsSystem, at the start).
uint8_t unitsTerminalSystem(void);
uint8_t unitsGetVTUnitsSystem(void);
uint8_t unitsCheckIfUserSettings(void);
uint8_t unitsRequestReturnToFactorySettings(void);
void unitsApplyReturnToFactorySettings(void);
void unitsCancelReturnToFactorySettings(void);
uint8_t unitsCheckSubcategoryOverflow(uint8_t subcat);
uint8_t unitsGetScaledFontSize(uint8_t font_width);
// What the work mask's values ask of a row or subcategory: whether the
// operator's unit2 of subcategory `subcat` is the minute; whether row `idx`
// has had its factors sent; the number of operator units in one base unit
// of row `idx` (its factor without the decimals); and the value the row's
// number variable shows for base value `base` (in the operator's unit,
// times 10^decimals, rounded) with the row's decimals in `*decimals`.
uint8_t unitsIsMinuteUnit(uint8_t subcat);
uint8_t unitsIsInitialised(uint8_t idx);
float unitsConversionFactor(uint8_t idx);
float unitsTerminalValue(uint8_t idx, float base, uint8_t* decimals);

// Lower steps (units page, tank gauge instance).
void unitsComputeFactors(uint8_t idx);
float unitsComputeCombinedFactor(uint8_t idx);
void unitsComputeScaledFactor(uint8_t idx, float combined);
void unitsComputeOffset(uint8_t idx);
void unitsAdjustVTScale(uint8_t idx);
void unitsAdjustVTOffset(uint8_t idx);
void unitsAdjustVTFieldRange(uint8_t idx);
uint8_t unitsCheckForLiveDecimalsAdjust(uint8_t idx, int32_t n);
uint8_t unitsCheckValueOverflow(uint8_t idx, int32_t n);
void unitsAdjustsUnitsAlignment(uint8_t idx);
void unitsCheckEEprom(void);
uint8_t unitsCheckSubcat(uint8_t subcat);
void unitsFindUsedCategories(void);
// The unit labels: forgets what was written (the pool is defined anew), so
// that unitsUpdateLabels writes every label again.
void unitsInitSubcategoryStrings(void);
// Writes each work-mask unit label whose unit changed (at start, after a
// unit change, after a new pool) while the pool is shown: the label beside
// a value always names the unit the value is in. Process task's cycle.
void unitsUpdateLabels(void);
#define UNITS_LABEL_LENGTH 9u // characters of a label string in the pool
// The short label of a unit ("l", "gal", "ha", ...; "" for none).
const char* unitsShortLabel(uint8_t unit);
// The default {unit1, unit2, decimals, max decimals} of a subcategory in a system.
const uint8_t* unitsDefaultOf(uint8_t system, uint8_t subcat);
// The row of a terminal number variable, 255 when none.
uint8_t unitsRowOfVariable(uint16_t var);
// The value of row `idx` is not available (a sensor that has not answered
// or is lost): its field shows nothing, neither 0 nor its last value, until
// unitsChangeNumericValue gives it a value again (the number's "zero as
// blank" option, with the variable at the integer that reads 0).
void unitsShowNotAvailable(uint8_t idx);

// ---- the entries of the units variable table the display writes (base
// unit in), and the subcategory the pump-speed rows ask about.
#define UI_UNITS_SET_RATE 0u
#define UI_UNITS_SPEED 1u
#define UI_UNITS_TANK 2u
#define UI_UNITS_AREA_TO_COVER 3u
#define UI_UNITS_DISTANCE_TO_COVER 4u
#define UI_UNITS_RATE 5u
#define UI_UNITS_PRESSURE 6u
#define UI_UNITS_FLOW 7u
#define UI_UNITS_WIND 8u
#define UI_UNITS_FAN_SPEED 9u
#define UI_UNITS_PUMP_SPEED 10u
#define UI_UNITS_PUMP_SPEED_PAGE 11u
#define UI_UNITS_HA_PER_HOUR 12u
#define UI_UNITS_TRIP_VOLUME 16u
#define UI_UNITS_TRIP_AREA 17u
#define UI_UNITS_TRIP_DISTANCE 18u
#define UI_UNITS_TRIP_TIME 19u
#define UI_UNITS_OVERALL_VOLUME 20u
#define UI_UNITS_OVERALL_AREA 21u
#define UI_UNITS_OVERALL_DISTANCE 22u
#define UI_UNITS_OVERALL_TIME 23u
#define UI_UNITS_RUNNING_TIME 24u
#define UI_UNITS_WM_AREA 29u
#define UI_UNITS_WM_VOLUME 30u
#define UI_UNITS_SET_RATE_KG 33u
#define UI_UNITS_RATE_KG 34u
#define UI_UNITS_RATE_SET 89u
#define UI_UNITS_RATE_SET_KG 104u
// the machine, filling, calibration and nozzle pages' rows
#define UI_UNITS_FILL_ADD 14u
#define UI_UNITS_TANK_CONTENTS 25u
#define UI_UNITS_PRESSURE_PAGE 35u
#define UI_UNITS_RANGE_RATE_MIN 39u
#define UI_UNITS_RANGE_RATE_MAX 40u
#define UI_UNITS_RANGE_SPEED_MIN 41u
#define UI_UNITS_RANGE_SPEED_MAX 42u
#define UI_UNITS_DIAGRAM_RATE_MIN 43u
#define UI_UNITS_DIAGRAM_RATE_MAX 44u
#define UI_UNITS_NOMINAL_FLOW 47u
#define UI_UNITS_CAL_PRESSURE 48u
#define UI_UNITS_RANGE_RATE_MIN_KG 49u
#define UI_UNITS_RANGE_RATE_MAX_KG 50u
#define UI_UNITS_DIAGRAM_RATE_MIN_KG 51u
#define UI_UNITS_DIAGRAM_RATE_MAX_KG 52u
#define UI_UNITS_WORKING_WIDTH 54u
#define UI_UNITS_TANK2_CONTENTS 72u
#define UI_UNITS_TANK3_CONTENTS 73u
#define UI_UNITS_PULSES_100M 93u
#define UI_UNITS_PUMP_SET_SPEED 99u
#define UI_UNITS_FILL_CONTENTS 106u
#define UI_UNITS_FILL_LIMIT 107u
#define UI_UNITS_LOW_PRESSURE 112u
#define UI_UNITS_HIGH_PRESSURE 113u
#define UI_UNITS_PRESSURE_SCALE_2 114u
#define UI_UNITS_NOMINAL_SPEED 115u
#define UI_UNITS_PERF_PRESSURE 116u
#define UI_UNITS_SIMULATED_SPEED 117u
#define UI_UNITS_FILL_LIMIT_2 118u
#define UI_UNITS_TRANSFER_SET 120u
#define UI_UNITS_CAL_FLOW_1 121u
#define UI_UNITS_CAL_FLOW_2 122u
#define UI_UNITS_CAL_PRESSURE_2 123u
#define UI_UNITS_CAL_PRESSURE_1 136u // the nozzle calibration's first point (4882)
#define UI_SUBCAT_PUMP_SPEED 34u
