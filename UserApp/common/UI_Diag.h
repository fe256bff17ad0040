// The sprayer's persistent settings record `diag`: every stored setting of
// the application in one packed, little-endian record of 8974 bytes whose
// byte layout is a stored format (configuration sections, parameter files
// of the service tools). Eight configuration sections cover it from byte 4
// to its end; bytes 0..3 belong to none and are never stored. Readers take
// fields directly; writers change the working copy and save the changed
// bytes with the DIAG_Save family under kernel resource 20 (the lock over
// `diag` and the spraying state).
//
// Side-spraying areas: `Side_spraying_description` is stored as 8 rows of
// 18 records. A row is a spraying area (0..7), a column a side (0..17):
// the record of side s, area a is [a][s], at byte 1266 + 6 * (a * 18 + s).
// Every user goes through UI_SideSprayingArea(side, area).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "CL_Hard.h"
#include "QMRIII_I_Diag.h" // the tank gauge library's record

#pragma pack(push, 1)

// Stored as part of section 1, so its size belongs to the stored format. The eight entries of
// WS_platform must take 16 bytes, 2 each, for the sector to come to 256; a field added to
// HW_Device stops the build at the size check below.
typedef HW_Device DiagDevice; // {device_type, module_type}

// Section 1: the fixed configuration sector (identification, lifetime
// counters, ISOBUS options, device list).
typedef struct FixedConfigSectorStruct {
  // Offset 0 of the sector, which is byte 4 of diag. Offsets inside this struct are therefore 4
  // less than those in the whole record.
  uint32_t serialnr_job;
  uint16_t customer_id_job;
  uint16_t tool_last_modifications_1;
  uint16_t tool_last_modifications_2;
  uint16_t tool_private_data;
  uint32_t serialnr_machine;
  // The record is little-endian, so the characters lie reversed in memory: "AB" is the value
  // 0x4142 and is stored as 0x42, 0x41. Build and split it by shifts, not by copying two
  // characters.
  uint16_t customer_id_machine; // two characters, high byte first
  uint8_t tool_version;
  uint8_t tool_release;
  float area_worked_overall_f;
  float overall_volume_f;
  float overall_distance_f;
  float overall_working_hours_f;
  float running_hours_f;
  uint8_t tool_identifier;
  uint8_t soft_version;
  uint8_t soft_release;
  uint8_t OP_version;
  uint8_t OP_release;
  // No room for a terminator is set aside beyond the ten bytes. Bound reads and copies by the
  // array's size, as a name of ten characters runs straight into profil_version.
  uint8_t profil_name[10];
  uint8_t profil_version;
  uint8_t Header_DM_Id;
  uint8_t Iso_Options;
  // ECU_DefineWorkingModeAndPartners reads this byte straight from the store before the sections
  // are loaded and takes a value of 32 or more as 0, since the field in the NAME has 5 bits. The
  // twin sprayer is expected with instance 1 if this is 0, and with 0 otherwise: an own value of 5
  // also gives 0.
  uint8_t Function_Instance;
  uint8_t fixed_dummy_8;
  uint16_t fixed_dummy_9;
  uint16_t fixed_dummy_10;
  uint32_t tool_database_signature[8];
  uint8_t tool_profil_name[10];
  uint8_t tool_profil_version;
  uint8_t current_software_version[5];
  // A vehicle identification number has 17 characters, so a full one leaves no terminating zero.
  // Handle it by length; the next byte is already the check value.
  uint8_t VIN_string[17];
  uint8_t VIN_crc;
  DiagDevice WS_platform[8];
  uint8_t WS_platform_crc;
  uint8_t reserved_32;
  // The operator interface's access codes (eight digits; 0: not set, the
  // built-in default holds).
  uint32_t access_code_user;
  // Together with access_code_user this makes up the eight bytes that access_codes_check covers. A
  // writer that changes either code has to renew the check as well, or the new code will be taken
  // for a damaged one.
  uint32_t access_code_service;
  // The access entries' wrong codes since the last right one, and the
  // seconds left of their refusal after three (0: none), kept over a restart.
  uint8_t access_wrong_tries;
  // Counts in seconds in a single byte, so a refusal can last 255 s at most. Because it is stored
  // along with the count of wrong tries, switching the machine off and on does not end a refusal.
  uint8_t access_refusal_s;
  // The codes' own check (CRC-16 of their eight bytes, UI_AccessCodesCheck):
  // a damaged stored code is found whatever the section's check says.
  uint16_t access_codes_check;
  // Holds the sector at 256 bytes. A new setting here must be paid for out of this array: a new
  // uint32_t takes one entry, 23 becoming 22. The stored room of section 1 is also 256 bytes, so
  // the sector cannot grow.
  uint32_t reserved[23];
  uint32_t reserved_01;
} FixedConfigSector;

// Iso_Options bits.
// diag.Spraying_stop_cause: spraying was on when the terminal was lost
// and the sprayer restarted for it (the work mask tells it until spraying
// starts again).
#define SPRAYING_STOPPED_TERMINAL_LOST 1u
#define ISO_OPT_FULL_AEF_PCS 0x02u
// The sense is inverted, so a zeroed record means CWS mode. With Iso_Options = 0x0A, bits 0x02 and
// 0x08 are set and 0x04 is clear: full AEF PCS, the new work state DDI and CWS mode.
#define ISO_OPT_NOT_CWS 0x04u // clear: CWS mode
#define ISO_OPT_NEW_WORK_STATE_DDI 0x08u
#define ISO_OPT_VT_PLUS_PARSING 0x10u
#define ISO_OPT_DDOP_2ND_CONNECTOR 0x20u
#define ISO_OPT_DDOP_NOZZLES_AS_UNIT 0x40u

// Two views of the same four bytes: `all` to copy or clear the word, `bits` for single flags. With
// fields allocated from the lowest bit, HaHr is 0x00000001, the second-point flags are 0x0E000000,
// the first-point flags 0x70000000 and AB_mode 0x80000000. Changing one width moves the flags
// above it in records already stored.
typedef union {
  uint32_t all;
  struct {
    uint32_t HaHr : 1; // height control present
    uint32_t reserved : 24;
    // Bit n of the three belongs to arm n, so arm 1 is value 2 here and bit 26 of `all`. Set a
    // single arm by or-ing into the field; a plain assignment would drop the flags of the other
    // two arms.
    uint32_t calibration_done_2nd_point : 3; // one bit per arm
    uint32_t calibration_done_1st_point : 3;
    uint32_t AB_mode : 1;
  } bits;
} _Height_options;

// Two pairs of function id and threshold, 8 bytes in all. Four of these follow the middle pair in
// BoomSegmentCondition_Type, which gives 4 + 4 * 8 = 36 bytes.
typedef struct {
  uint16_t Left_Seg_In; // function id
  uint16_t Left_Seg_In_threshold;
  uint16_t Right_Seg_In;
  uint16_t Right_Seg_In_threshold;
} Left_right_SegmentCondition_Struct;

typedef struct {
  uint16_t Middle_Seg_In; // function id
  uint16_t Middle_Seg_In_threshold;
  Left_right_SegmentCondition_Struct Left_Right_arm[4];
} BoomSegmentCondition_Type;

// One table cell of 6 bytes. A zeroed cell counts as not configured through its Distributor_type,
// so test that field before using the indexes, where 0 does not by itself mean "none". The dummy
// byte holds the place of Group_fct_index.
typedef struct {
  uint8_t Distributor_type; // 0: area not configured
  uint8_t Nozzle_number;
  uint8_t Nozzle_index;
  uint8_t Actuator_fct_index;
  uint8_t dummy;
  uint8_t Group_fct_index;
} _SideSpraying_area;

#define SIDE_SPRAYING_AREAS 8u
// Both limits fix the stored table: 8 * 18 * 6 = 864 bytes, from 1266 up to 2129. The side is the
// inner index, so changing this number would move the cells of area 1 and above, while changing
// the areas moves just what follows the table.
#define SIDE_SPRAYING_SIDES 18u

typedef struct {
  uint8_t unit1;
  uint8_t unit2;
  uint8_t decimals_max;
} unit_subcat_dgn_t;

// Packs a folding target into 16 bits: target in the low byte, sequence in bits 8 to 11, step in
// bits 12 to 15. For example 0x2305 is target 5 of sequence 3, step 2. Sequence and step hold 0 to
// 15; a larger number is cut to its low four bits when assigned.
typedef union {
  uint16_t all;
  struct {
    uint16_t ID : 8; // target number
    uint16_t sequence_ID : 4;
    uint16_t step_ID : 4;
  } bits;
} Target_ID;

// One stored sensor point: the calibration value and a word of options. Counted from the lowest
// bit, row_overlapping is 0x2000, calibration_done 0x4000 and point_type 0x8000. Options of 0x4007
// thus mean a calibrated point with point_type 0 and point_type_value 7. Check calibration_done
// before using the value, as a zeroed point is not calibrated.
typedef struct {
  uint16_t Calibration_value;
  union {
    uint16_t all;
    struct {
      uint16_t point_type_value : 8;
      uint16_t reserved : 5;
      uint16_t row_overlapping : 1;
      uint16_t calibration_done : 1;
      uint16_t point_type : 1;
    } bits;
  } options;
} _Sensor_point;

typedef struct {
  uint8_t KeyId;
  uint8_t SoftkeyMaskOffset;
} JoystickRedirectionType;

// Eight 16-bit words, 16 bytes a page. Five pages make the 80 bytes that the size check below
// expects of _ParametersConfig, so another line or page would move the rest of section 7.
typedef struct {
  uint16_t mask;
  uint16_t Softkey_Mask;
  uint16_t title;
  uint16_t line[5];
} _ParametersTable;

typedef struct {
  _ParametersTable page[5];
} _ParametersConfig;

typedef struct {
  uint16_t Position;
  uint16_t NewSK;
} _SKMRelocationStep;

typedef struct {
  uint8_t SourceAddress;
  uint8_t SafetyTime;
  uint8_t Key_Number;
  uint8_t Dummy;
} CAN_Keypad_Type;

typedef struct {
  uint8_t KeyId;
  uint8_t SoftkeyMaskOffset;
  uint16_t AssociatedIcon; // object id
} CAN_Key_Type;

// Fixes the length of section 8: 160 rows of 20 bytes plus the closing 2-byte field are its 3202
// bytes. Row n starts at byte 5772 + 20 * n, so the last row, 159, starts at 8952.
#define DIAG_FUNCTION_ROWS 160u

// The declaration order is the stored order, and packing leaves no gaps. To add a setting, turn a
// reserved field of the same section into it with the total size unchanged; an inserted field
// shifts what follows, and stored records would be read wrongly. Packing also leaves wide fields
// on odd addresses, so copy a float out by its field name instead of passing on its address as a
// plain float pointer.
typedef struct _diagStruct {
  // ---- bytes 0..3: in no section
  uint16_t dummy_diag_sensors;
  // Lies before section 1, so UI_DiagNvAddress finds no stored place for it and returns 0. A value
  // put here is lost at the next restart.
  uint16_t dummy_diag_actors;

  // ---- section 1 (4..259): fixed configuration
  FixedConfigSector FixedCfg;

  // ---- section 2 (260..1265): machine, counters, regulation, sections,
  // nozzles, boom, tank, pump, flow, pressure, speed
  uint8_t machine_category;
  uint8_t axle_category;
  uint8_t ConfigBitSet; // 0x04 steering by position sensors
  uint8_t OtherConfigBits;
  float area_worked_trip_f;
  float trip_volume_f;
  float trip_distance_f;
  float working_hours_f;
  float auftrag_area_worked_trip_f;
  float auftrag_trip_volume_f;
  float auftrag_trip_distance_f;
  float auftrag_working_hours_f;
  uint8_t index_of_counters;
  uint8_t Factory_parameter_filter;
  uint16_t Logger_Serial_Protocol;
  uint8_t reserved_300;
  uint8_t ISB_FunctionsList;
  uint8_t All_SK_default_position;
  // Needed before diag is loaded, so the start code reads it at its stored address, where a failed
  // read or a value above 2 counts as 0. A change made here therefore affects the bus mode only
  // after it is saved and the sprayer restarts.
  uint8_t CAN_Bus_topology; // 0..2
  uint8_t Other_TC_ConfigBits;
  // The range holds for a configured record. Until section 2 is loaded diag is zero, so code that
  // can run that early must not divide by this value.
  uint8_t Intern_CL_TimeBaseFactor; // 1..50
  uint8_t oil_level_detection_time;
  uint8_t Spraying_stop_cause; // SPRAYING_STOPPED_...: why spraying stopped at the last restart (0 none)
  float volume_sprayed_trip_f;
  float overall_volume_sprayed_f;
  float auftrag_volume_sprayed_f;
  float ApplicationRateSet;
  float min_pressure_f;
  float max_pressure_f;
  uint16_t stellzeit_minimum_w;
  uint16_t stellzeit_2_5_w;
  uint32_t stellzeit_gross_uli;
  uint8_t max_unterbrechung_gleichdruck_ohne_rfl_b;
  uint8_t Regulation_Delay_On_Sections;
  float max_pump_performance_f;
  uint8_t SetValAlarmDeviation;
  uint8_t SetValAlarmDeviationCtrMax;
  float SimulatedFlowRateValue_f;
  float SimulatedSpeedValue_f;
  float MinWorkingSpeed;
  float MinAutoSpeed;
  uint8_t l_ha_lock_range;
  uint8_t Prop_Reg_min_PWM;
  uint8_t Prop_Reg_max_PWM;
  uint8_t SprayingPump_PWM_Start;
  uint8_t Manual_Pump_Control_Step;
  uint8_t Manual_Pump_Control_Acceleration;
  uint8_t enable_prop_pump_control;
  uint8_t low_deviation_PWM_factor;
  float max_prop_pump_performance_f;
  uint8_t Default_SprayingPump_PWM_start;
  uint8_t Spraying_config_bits;
  uint8_t Regulation_Interaction_ConfigBits;
  uint8_t Regulation_Interaction_flow_tolerance_b;
  float Regulation_Interaction_flow_threshold_f;
  uint8_t Spraying_MaxAllowedSpeed;
  uint8_t Spraying_Lha_Preset;
  uint8_t Spraying_Lha_StepsChoice;
  uint8_t HeadlandRegulation_gain;
  float Default_ApplicationRateSet;
  float Preset1_ApplicationRateSet;
  float Preset2_ApplicationRateSet;
  float Pressure_Regulation_Spraying_Off;
  uint8_t Headland_RegValve_CtrlTime;
  uint8_t Total_Valve_Travel_time;
  uint8_t JumpStart_simulated_speed_time;
  uint8_t dummy_spraying_regulation_7;
  float MaxPressure_Regulation_Spraying_Off;
  float User_Pressure_Boost;
  uint32_t dummy_spraying_regulation[1];
  // A set of bits. Test 0x08 with a mask and not by comparing the whole byte, as 0x09 is
  // single-nozzle mode too.
  uint8_t SectionMode; // 0x08 single-nozzle (PNV) mode
  uint8_t anz_teilbreiten_total_b_conf;
  uint8_t embedded_sections;
  uint8_t MotorValveDelay;
  uint8_t Side_Table[18];
  uint16_t sections_perm_off_1_to_16;
  // Carries on from the 16-bit field above, 16 + 8 = 24 bits in two variables. Section 17 is bit 0
  // here, so a section number above 16 needs 17 taken off before shifting, and a change across
  // both is two separate writes.
  uint8_t sections_perm_off_17_to_24;
  uint8_t dummy_7;
  uint16_t Section_On_delay;
  uint16_t Section_Off_delay;
  uint32_t Sections_out_of_CommonLine_control;
  uint16_t dummy_8;
  uint32_t dummy_sections[2];
  uint32_t Group_options;
  uint32_t Group_electrovalve_available;
  uint32_t Group_stored_state;
  uint16_t Group_rotation_time;
  uint16_t dummy_group;
  float Connector_1_XOffset_f;
  float Connector_1_YOffset_f;
  uint16_t anz_duesen_total_i;
  uint8_t InstalledSingleNozzle;
  uint8_t Nozzle_rombal_delay;
  uint32_t User_Nozzle_coef_uli[21];
  int16_t User_Second_Point_coef[6];
  float User_Second_Point_Press_f[6];
  uint32_t dummy_nozzle_definition[4];
  uint32_t Calibrated_FirstPoint_Nozzles;
  uint32_t Calibrated_SecondPoint_Nozzles;
  uint32_t UserNozzleChecksum;
  uint32_t dummy_nozzle_option;
  uint8_t gestaenge_typ_b; // boom type
  uint8_t Boom_Mode_Index;
  uint16_t Boom_Representation;
  float working_width_f;
  uint32_t Boom_Configuration;
  float Booms_XOffset_f;
  float Booms_MostRightYOffset_f;
  float Section_XOffset_Booms_f[18];
  BoomSegmentCondition_Type BoomSegment_Cond_Fn;
  uint8_t Sections_AssociatedFoldSegment[18];
  uint16_t Sections_FunctionCondition;
  uint8_t Reversed_Sections_FunctionCondition;
  uint8_t Booms_SectionsDelay[18];
  uint8_t Boom_spacing_selection;
  uint32_t Boom_options;
  float Boom_spacing[5];
  uint32_t boom_dummy_u32[2];
  uint8_t boom_certain_height_detection_time;
  uint8_t boom_dummy_u8;
  uint16_t Boom_available_SU;
  uint16_t SKM_Klappung;
  uint8_t Locking_Config;
  uint8_t PendulumLockDisplayTimeout;
  uint8_t max_speed_out_of_transport_position;
  uint8_t PendulumLockUnlockToggleTime;
  uint8_t InnerFoldingMaxSpeed;
  uint8_t OuterFoldingMaxSpeed;
  uint8_t MaskAccess_ReversedCondition;
  uint16_t MaskAccess_ConditionFunction;
  uint8_t Folding_current_min;
  uint8_t Folding_current_max;
  uint8_t Folding_PWM_manual_start_ramp;
  uint8_t Folding_PWM_manual_stop_ramp;
  uint8_t Folding_PWM_auto_start_ramp;
  uint8_t Folding_PWM_auto_stop_ramp;
  uint8_t Folding_PWM_auto_dead_zone;
  uint8_t Folding_PWM_auto_limit_1;
  uint8_t Folding_PWM_auto_limit_2;
  uint8_t Folding_PWM_auto_range_1;
  uint8_t Folding_PWM_auto_range_2;
  uint8_t Folding_PWM_auto_range_3;
  uint8_t dummy_fold;
  _Height_options Height_management_options;
  // The three calibration arrays have one entry for each arm, as the flags in
  // Height_management_options do. A level in float and the 16-bit point with the same index belong
  // together; change both under the lock, or a reader may pair a new level with an old point.
  float Height_management_1stPoint_level[3];
  uint16_t Height_management_1stPoint[3];
  float Height_management_2ndPoint_level[3];
  uint16_t Height_management_2ndPoint[3];
  uint8_t Height_management_boom_type;
  uint8_t Height_management_working_area_coef[3];
  float Height_management_DeadZone[3];
  uint32_t Height_management_dummy[1];
  uint32_t Angle_management_options;
  uint32_t Angle_management_dummy[3];
  float Pressure_ref_Nozzle_no_ISO[6];
  uint32_t Actuator_options;
  uint32_t Actuator_electrovalve_available;
  uint16_t Actuator_rotation_time;
  uint16_t dummy_actuator;
  uint8_t container_state_b;
  // Bit 0x80 decides whether the integrated gauge is used. Keep the other bits when switching it:
  // set with | 0x80, clear with & 0x7F.
  uint8_t Brim_Lock_III; // 0x80 integrated tank gauge
  uint8_t VolumeDisplayResolution;
  uint8_t FillStop_alarm_settings;
  float tank_contents_max_f;
  float add_bin_contents_max_f;
  float bin_contents_f;
  float add_bin_contents_f;
  float container_alarm_rest_f;
  float minimum_bin_contents_for_stiring_f;
  float l_pro_impuls_brim_lock_f;
  uint16_t stiring_level_min;
  uint16_t stiring_level_max;
  float water_transfert_set_value_f;
  float minimum_bin_contents_for_2nd_stiring_f;
  uint8_t _2_Tanks_Display_Options;
  uint8_t _2_Tanks_Filling_Options;
  uint16_t dummy_tanks_1;
  float _2nd_Tank_contents_max_f;
  float _2nd_Tank_alarm_rest_f;
  uint32_t dummy_tanks_2;
  uint16_t impulse_pro_umdrehung_pumpe_w;
  uint8_t min_pump_deviation;
  uint8_t max_pump_deviation;
  uint16_t max_pump_revolutions;
  float RPM_SetPoint_pump_f;
  uint16_t LevelPumpStopped;
  uint8_t Pump_PWM_Level_SprayingOff;
  // Two settings in one byte: 0x21 gives 1 for the first pump (value & 0x0F) and 2 for the second
  // (value >> 4). Write one nibble by masking it out first, so that the other pump's setting
  // survives.
  uint8_t Pump_PTO_Config; // low nibble first pump, high nibble second pump
  uint8_t dummy_19;
  uint8_t dummy_20;
  uint32_t dummy_spraying_pump[2];
  uint16_t dummy_pump_u16;
  uint8_t Product_associated_density_index[10];
  uint8_t FlowConfig;
  uint8_t Rate_Unit;
  uint8_t dummy_21;
  uint8_t dummy_22;
  float Min_MainFlow_f;
  float Max_MainFlow_f;
  float impulse_l_dfm1_f;
  float impulse_l_filling_f;
  float impulse_l_backflow_f;
  float impulse_l_transfert_f;
  uint8_t BoomReturnFlowAt3Bars;
  uint8_t NumberOfLiquidDensity;
  uint8_t dummy_23;
  uint8_t dummy_24;
  // Valid subscripts are 0 to 4. The one-byte density indexes and the density count stored above
  // can hold up to 255, so bound a stored number before using it here.
  float Density_Liquid_f[5];
  float max_machine_flow;
  float _3_ways_section_valve_ReturnFlowAt3Bars;
  float sections_ReturnFlowAt3Bars;
  uint32_t dummy_flow[2];
  uint8_t PressureFiltering;
  uint8_t Pressure_Config;
  uint16_t unit_per_bar_w;
  uint16_t Water_Null_Pressure_measure_w;
  uint16_t alarm_min_pressure_measure_w;
  float WaterPressure_Scale_Step_2;
  uint16_t WaterPressure_Measure_Step_2;
  uint8_t AbsoluteMaxPressure;
  uint8_t dummy_pressure_b;
  uint32_t dummy_pressure[2];
  uint8_t Wheel_Index;
  uint8_t SpeedFiltering;
  uint8_t ReversedSpeedMode;
  uint8_t ForwardSpeedMode;
  float impulse_100m_f;
  float stored_wheels_cal_f[3];
  float stored_track_width_f[3];
  float VehiculeDirection_distance;
  uint8_t VehiculeDirection_tolerance_angle;
  uint8_t dummy_speed_u8;
  uint16_t VehiculeDirection_options;
  float VehiculeDirection_MaxSpeed;
  float VehiculeDirection_unit_per_degree;
  uint16_t VehiculeDirection_min_value;
  uint16_t dummy_speed[1];
  float max_wind_f;
  uint16_t wind_offset_cm_per_second;
  uint16_t impulse_pro_windmesser_w;
  uint16_t Product_lib_options;
  uint8_t Product_lib_current;
  uint8_t Product_lib_factor[10];
  uint8_t Product_lib_dummy;
  uint32_t SU_Regulation_Act_State;
  uint32_t SU_Regulation_Group_State;
  uint32_t SU_Regulation_dummy[1];
  // Stands apart from the other VehiculeDirection settings because it fills the last four bytes of
  // section 2, 1262 to 1265. Moving it up beside them would shift the fields in between.
  float VehiculeDirection_MinSpeed;

  // ---- section 3 (1266..2536): side spraying, slope, safety, panel, work
  // modes, fan, nozzle sets, cleaning, motor valve, injection, speed
  // regulation, single nozzles
  _SideSpraying_area Side_spraying_description[SIDE_SPRAYING_AREAS][SIDE_SPRAYING_SIDES]; // [area][side]
  uint32_t NBS_dummy[7];
  uint16_t HANGWINKEL_DELTA;
  uint16_t digits_hang_mitte;
  uint16_t endanschlag_rechts;
  uint16_t endanschlag_links;
  uint8_t KP_HANGREGLER;
  uint8_t dummy_boom_slant_1;
  uint8_t dummy_boom_slant_2;
  uint8_t dummy_boom_slant_3;
  uint16_t SecurityFunction_option;
  uint16_t SecurityFunction_input_FctId;
  uint16_t SecurityFunction_output_FctId;
  uint16_t SecurityFunction_temporisation_value;
  uint16_t SecurityFunction_alarm_temporisation;
  uint16_t SecurityFunction_u16_dummy;
  uint32_t SecurityFunction_dummy[2];
  uint32_t RPanel_options;
  uint16_t RPanel_reference_scheduling;
  uint16_t RPanel_dummy_u16;
  uint16_t RPanel_reference_offset;
  uint16_t RPanel_dummy_2_u16;
  uint32_t RPanel_dummy[2];
  uint16_t Welcome_mask_parameter_ct[5];
  uint32_t Welcome_mask_options[2];
  uint32_t Welcome_mask_dummy[4];
  uint32_t Work_mode_options;
  uint32_t Work_mode_group_filter;
  uint8_t Work_mode_index;
  uint8_t Work_mode_dummy_u8;
  uint32_t Work_mode_dummy[9];
  uint16_t impulse_pro_umdrehung_geblaese_w;
  uint16_t wind_tunnel_angle_min;
  uint16_t wind_tunnel_angle_max;
  uint8_t FanControl_PWM_OpeningOffset;
  uint8_t FanControl_PWM_MaxOpeningOffset;
  uint8_t FanControl_PWMStep;
  uint8_t FanControl_Options;
  float FanControl_HighSpeed;
  uint16_t FanControl_full_power_speed; // 1/min of a fan at 100 % power; 0 (or 0xFFFF): not watched
  uint8_t FanControl_speed_sensor_fan;  // the fan FAN_SPEED measures (Fan_output_function: 0 right, 1 middle,
                                        // 2 left); another value: all of them, on one drive
  uint8_t FanControl_CurrentPreset;
  uint8_t FanControl_dummy_8;
  uint8_t FanControl_Preset1_Level;
  uint8_t FanControl_Preset2_Level;
  uint8_t FanControl_StartRamp;
  uint16_t FanControl_max_speed;
  float FanControl_LowSpeed;
  uint8_t Fan_PTO_Config;
  uint8_t FanControl_dummy_14;
  uint16_t Fan_options;
  uint32_t Fan_section_mask[3];
  uint32_t dummy_fan[1];
  float nozzle_1_perf;
  float nozzle_2_perf;
  float nozzle_3_perf;
  float nozzle_4_perf;
  uint8_t Nozzles_combinations;
  // Signed, unlike the delays around it, so it can hold -128 to 127. Reading the byte as unsigned
  // would turn -1 into 255.
  int8_t Vario_Nozzles_Switching_Delay;
  uint8_t Nozzles_Switching_Hysteresis;
  uint8_t MN_Total_Drop_Sizes;
  uint8_t MN_Actual_Drop_Size;
  uint8_t Vario_Select_option_bits;
  uint8_t Vario_Select_option_bits_2;
  uint8_t Vario_Select_strategy;
  float LowWorkPressure_f;
  float HighWorkPressure_f;
  float NominalWorkSpeed_f;
  uint8_t Vario_Nozzles_Add_Delay;
  uint8_t UserSelected_VarioNozzlesSet;
  uint8_t InstalledNozzle[4];
  uint32_t dummy_vario_uli_2;
  uint8_t saved_nozzle_state;
  uint8_t dummy_vario_b;
  uint16_t Vario_excluded_combination_mask;
  uint16_t dummy_vario_u16;
  uint32_t dummy_vario_l[2];
  float RinseflowPTOSpeed_f;
  float LiterPerTimeSlice;
  uint8_t RinseflowProg;
  uint8_t RinseflowTimeBase;
  uint16_t Rinseflow_Output_Function_condition;
  uint16_t rinseflow_dummy[2];
  uint8_t Prop_MotorValve_Mini_Sliced_Voltage;
  uint8_t Prop_MotorValve_Mini_Cont_Volt;
  uint8_t Prop_MotorValve_Manual_Voltage;
  uint8_t Prop_MotorValve_SlopeAB;
  uint8_t Prop_MotorValve_SlopeBC;
  uint8_t Prop_MotorValve_CorrA;
  uint8_t Prop_MotorValve_CorrB;
  // The start code does not consult this count when it declares the injection partners; it goes by
  // the non-zero entries of Injection_units_ECU_Number. The two settings have to be kept in
  // agreement by whoever writes them.
  uint8_t Injection_GeneralActivation; // number of direct-injection units 0..4
  uint8_t Injection_active_units;
  // Read from the store as one block of four before diag is loaded, so the entries must stay
  // adjacent. A number of 1 to 8 is declared with function instance number - 1, for example 3 as
  // instance 2; 0 or a number above 8 leaves the unit undeclared with partner index 255.
  uint8_t Injection_units_ECU_Number[4];
  uint8_t Injection_dummy_1_u8;
  uint16_t Injection_dummy_2_u16;
  uint16_t RPM_reg_preset_1;
  uint16_t RPM_reg_preset_2;
  uint16_t RPM_reg_preset_headland;
  uint16_t RPM_reg_preset_cleaning;
  uint16_t RPM_reg_sensor_definition;
  uint16_t RPM_reg_options;
  uint8_t RPM_reg_regulation_gain;
  uint8_t RPM_reg_ramp;
  uint8_t RPM_reg_selected_preset_index;
  uint8_t RPM_reg_no_regulation_zone;
  uint8_t RPM_reg_min_PWM;
  uint8_t RPM_reg_max_PWM;
  uint8_t RPM_SetValAlarmDeviation;
  uint8_t RPM_SetValAlarmDeviationCtrMax;
  uint16_t RPM_MaxSpeed;
  uint16_t RPM_reg_preset_filling;
  uint16_t RPM_reg_preset_manual;
  uint16_t RPM_reg_dummy;
  uint16_t RPM_reg_listed_cleaning_function[4];
  // The second nozzle set repeats settings of the first, but in another order: here the installed
  // nozzles come before the pressures, in the first set after them. One pointer with a fixed
  // distance cannot serve both sets, so select them field by field.
  uint8_t MN_Set2_InstalledNozzle[4];
  float MN_Set2_LowWorkPressure_f;
  float MN_Set2_HighWorkPressure_f;
  float MN_Set2_NominalWorkSpeed_f;
  uint8_t MN_Set2_saved_nozzle_state;
  uint8_t MN_Set2_Vario_Select_strategy;
  uint16_t MN_Set2_Vario_excluded_combination_mask;
  uint8_t MN_Set2_Total_Drop_Sizes;
  uint8_t MN_Set2_Actual_Drop_Size;
  uint16_t vario2_dummy;
  uint8_t PNV_Config_Bits;
  uint8_t type_of_nozzle_holder;
  uint8_t nozzle_holder_per_PNV_Ecu;
  uint8_t dummy_pnv_u8;
  uint8_t Pnv_Holder_Orientation[32];
  uint16_t dummy_pnv_l[5];
  uint8_t dummy_page195_6_b;

  // ---- section 4 (2537..2654): units of measure
  uint8_t UnitsActivation;
  uint8_t UnitsSystem;
  // 38 entries of 3 bytes take 114 bytes, from 2539 to 2652. An entry more or less moves
  // EndOfGroupCalibration and fails the layout checks.
  unit_subcat_dgn_t UnitSubcatDgnTable[38];
  uint16_t EndOfGroupCalibration;

  // ---- section 5 (2655..3322): tank gauge library
  uint32_t Dummy_QMR1;
  // The layout belongs to the gauge library, but its 660 bytes are fixed here: 2655 + 4 + 660 =
  // 3319, where Dummy_QMR2 must start. A library version with another record size will not build
  // until the stored format is dealt with.
  _QMRIII_I_diag QMRIII_I_Diag;
  uint32_t Dummy_QMR2;

  // ---- section 6 (3323..4308): sensors, TDX, auto folding, calibration
  // points, scissor, row spacing, analog limits, working position
  uint32_t Dummy_Sector6_start;
  float Cond_Sensors_sens_window_lower_bound[3];
  float Cond_Sensors_sens_window_upper_bound[3];
  uint8_t Cond_Sensors_sens_type[3];
  uint8_t Cond_Sensors_sens_available;
  uint8_t Cond_Sensors_speed_reg_size_acc;
  uint8_t Cond_Sensors_speed_reg_size_dec;
  uint16_t Cond_Sensors_opening_delay;
  uint16_t Cond_Sensors_closing_delay;
  uint16_t Cond_Sensors_dummy_u16;
  float Cond_Sensors_spraying_window_diameter;
  uint32_t Cond_Sensors_options[2];
  float Cond_Sensors_undef_sensor_diametre[2];
  float Cond_Sensors_undef_sensor_min_distance[2];
  float Cond_Sensors_undef_sensor_max_distance[2];
  uint16_t Cond_Sensors_undef_sensor_time_response[2];
  uint32_t Cond_Sensors_act_group_link[18];
  uint32_t Cond_Sensors_dummy[25];
  float Cond_Sensors_chain_opening_shift;
  float Cond_Sensors_chain_closing_shift;
  uint32_t Cond_Sensors_chain_opening_bit_field;
  uint32_t Cond_Sensors_chain_closing_bit_field;
  float Cond_Sensors_chain_dist_sens_nozzle[20];
  uint32_t Dummy_Cond_sensor[5];
  float TDX_Min_Wind_Speed;
  float TDX_Max_Wind_Speed;
  float TDX_Max_Speed_For_Manual;
  uint16_t TDX_Flap_Sensor_In_In[6];
  uint16_t TDX_Flap_Sensor_In_Out[6];
  uint8_t TDX_Out[6];
  uint8_t TDX_Filter_1_s;
  uint8_t TDX_Filter_2_s;
  uint8_t TDX_Filter_Selection;
  uint8_t TDX_options;
  uint8_t TDX_alarm_motor_factor;
  uint8_t TDX_alarm_motor_counter;
  uint8_t TDX_Right_Flapping_arm_coef;
  uint8_t TDX_Left_Flapping_arm_coef;
  float TDX_BorderMode_pressure;
  uint8_t TDX_Deadzone;
  uint8_t TDX_dummy_u8[3];
  uint32_t TDX_dummy;
  Target_ID AutoFolding_target[60];
  uint8_t AutoFolding_delay[20];
  uint32_t AutoFolding_options[2];
  float AutoFolding_max_speed;
  uint32_t AutoFolding_dummy_u32;
  uint16_t AutoFolding_starting_event_input;
  // Fits the four-bit sequence_ID of Target_ID. A zeroed record gives 0, outside the range, so
  // check the value before treating it as a sequence to resume.
  uint8_t AutoFolding_stored_last_sequence; // 3..8
  uint8_t AutoFolding_dummy_u8;
  uint32_t AutoFolding_dummy[4];
  _Sensor_point ArmAngleSensor_point[8];
  // Unused, yet its 14 * 4 = 56 bytes must stay: without them the height, scissor and telescope
  // points that follow would be read from the wrong stored bytes.
  _Sensor_point Not_used_point[14];
  _Sensor_point ArmHeightSensor_point[15];
  _Sensor_point ScissorSpacingSensor_point[12];
  _Sensor_point ArmTelSensor_point[12];
  uint32_t ScissorSpacing_options;
  float ScissorSpacing_Dead_zone[3];
  float ScissorSpacing_1stPoint_level[3];
  uint16_t ScissorSpacing_1stPoint[3];
  float ScissorSpacing_2ndPoint_level[3];
  uint16_t ScissorSpacing_2ndPoint[3];
  uint32_t ScissorSpacing_not_used[2];
  uint32_t RowSpacing_options;
  float RowSpacing_Dead_zone[2];
  float RowSpacing_1stPoint_level[2];
  uint16_t RowSpacing_1stPoint[2];
  float RowSpacing_2ndPoint_level[2];
  uint16_t RowSpacing_2ndPoint[2];
  uint16_t RowSpacing_SelfDefined[2];
  uint32_t RowSpacing_not_used[1];
  uint16_t AnalogSensor_HighLimit_0_5V;
  uint16_t AnalogSensor_LowLimit_0_5V;
  uint16_t AnalogSensor_HighLimit_0_10V;
  uint16_t AnalogSensor_LowLimit_0_10V;
  uint16_t AnalogSensor_HighLimit_4_20mA;
  uint16_t AnalogSensor_LowLimit_4_20mA;
  uint16_t AnalogSensor_options;
  uint32_t AnalogSensor_not_used;
  uint8_t WorkingPosition_sk_time;
  uint8_t WorkingPosition_u8_not_used;
  uint32_t WorkingPosition_options;
  uint32_t WorkingPosition_not_used;
  uint32_t Dummy_Sector6_end;

  // ---- section 7 (4309..5771): operator interface layout
  uint8_t Joystick;
  uint8_t Tastor;
  JoystickRedirectionType redirection_softkey[24];
  uint16_t WorkingMask_ObjectGrid[100];
  uint8_t WorkingMask_LineGrid[10];
  uint16_t Header_1_ObjectGrid[48];
  uint16_t Header_2_ObjectGrid[20][4];
  uint32_t FoldingMask_object_dummy_1[52];
  uint16_t FoldingMask_object_dummy_53;
  _ParametersConfig ParametersConfig;
  uint8_t PasswordRestrictedArea[4];
  uint8_t PasswordRestrictedSoftkeys[4];
  _SKMRelocationStep SKM_Relocation_Step[60];
  uint16_t SKM_reallocation_checksum;
  // A stored 0 or 10 counts as 3, so an unset record still gives a usable time. Users should apply
  // the same fallback rather than take the byte as it is.
  uint8_t Joystick_Assistant_timeout; // 1..9, else read as 3
  uint8_t dummy_var2_25;
  uint32_t Remote_control_dummy_1[5];
  CAN_Keypad_Type CAN_Remote_Control[4];
  CAN_Key_Type CAN_Remote_Control_Function[24];
  uint8_t SpecificSettingsMask_Level1_Protection[22];
  uint16_t AlarmSourcefunctions[4];
  _SKMRelocationStep SKM_Relocation_Step_8sks[60];
  uint16_t SKM_reallocation_checksum_8sks;
  uint8_t dummy_var2_26;

  // ---- section 8 (5772..8973): hardware function table
  FunctionConfig FctTable[DIAG_FUNCTION_ROWS];
  // Closes the record: bytes 8972 and 8973, directly after the 160 function rows.
  uint16_t dummy_page200_8_w;
} _diag;

#pragma pack(pop)

// ------------------------------------------------------------ stored layout
#define DIAG_SIZE 8974u
// Catches a wrong total, for instance when packing is lost or a field changes its width. Two
// changes that cancel out pass it, which is why the element sizes and section starts are checked
// as well. Swapping two fields of equal size inside a section passes the whole set of checks and
// must be avoided by care.
static_assert(sizeof(_diag) == DIAG_SIZE, "diag is 8974 bytes");
static_assert(sizeof(FixedConfigSector) == 256, "the fixed configuration sector is 256 bytes");
// Checks the building blocks one by one, so that a changed element is reported by its own size and
// not just as a shifted section further on.
static_assert(sizeof(_SideSpraying_area) == 6 && sizeof(BoomSegmentCondition_Type) == 36 &&
                  sizeof(_Height_options) == 4 && sizeof(Target_ID) == 2 && sizeof(_Sensor_point) == 4 &&
                  sizeof(_ParametersConfig) == 80 && sizeof(CAN_Key_Type) == 4 && sizeof(_QMRIII_I_diag) == 660,
              "element records of diag");
// Section boundaries: each section starts where the previous one ends.
static_assert(offsetof(_diag, FixedCfg) == 4, "section 1 starts at 4");
// A failure here with the check above passing puts the fault in section 1; the following checks
// narrow down the later sections in the same way. Fix the field that changed and leave the number
// alone, as the number describes records already stored.
static_assert(offsetof(_diag, machine_category) == 260, "section 2 starts at 260");
static_assert(offsetof(_diag, Side_spraying_description) == 1266, "section 3 starts at 1266");
static_assert(offsetof(_diag, UnitsActivation) == 2537, "section 4 starts at 2537");
static_assert(offsetof(_diag, Dummy_QMR1) == 2655, "section 5 starts at 2655");
static_assert(offsetof(_diag, Dummy_Sector6_start) == 3323, "section 6 starts at 3323");
static_assert(offsetof(_diag, Joystick) == 4309, "section 7 starts at 4309");
static_assert(offsetof(_diag, FctTable) == 5772, "section 8 starts at 5772");
// Ties the end of sections 2 to 8 to the start of what follows: the last field's offset plus its
// size must meet it. For section 3 that is 2536 + 1 = 2537, for section 8 it is 8972 + 2 = 8974.
static_assert(offsetof(_diag, dummy_page195_6_b) == 2536 && offsetof(_diag, EndOfGroupCalibration) == 2653 &&
                  offsetof(_diag, Dummy_QMR2) == 3319 && offsetof(_diag, Dummy_Sector6_end) == 4305 &&
                  offsetof(_diag, dummy_var2_26) == 5771 && offsetof(_diag, VehiculeDirection_MinSpeed) == 1262 &&
                  offsetof(_diag, dummy_page200_8_w) == 8972,
              "last field of each section");

// One configuration section of diag: where it lies in the record and where
// its stored copy lives (FRAM 0xFF00xxxx, serial flash 0x0Cxxxxxx).
typedef struct {
  uint8_t id;
  uint16_t first; // first byte in diag
  uint16_t length;
  // An upper bound for `length`. Section 3 uses 1271 of its 1280 bytes, and section 5's copy
  // begins directly after that room, at 0xFF001500, so a longer section 3 would run into it.
  uint16_t reserved; // room of the stored copy
  uint32_t nv_address;
} UI_DiagSection;

// Must equal the number of rows below. Too few rows would still compile and leave a zeroed entry,
// whose length of 0 matches no byte.
#define DIAG_SECTIONS 8u
// The sections in the order the application registers them (4, 1, 2, 3, 7,
// 5, 6, 8).
inline constexpr UI_DiagSection UI_DiagSectionTable[DIAG_SECTIONS] = {
    {4, 2537, 118, 256, 0xFF000A00u},   {1, 4, 256, 256, 0xFF000B00u},      {2, 260, 1006, 1024, 0xFF000C00u},
    {3, 1266, 1271, 1280, 0xFF001000u}, {7, 4309, 1463, 2048, 0xFF001800u}, {5, 2655, 668, 768, 0xFF001500u},
    {6, 3323, 986, 4096, 0xFF003000u},  {8, 5772, 3202, 4096, 0x0C750000u},
};
// The section of that id (1..8), null for another id.
constexpr const UI_DiagSection* UI_DiagSectionById(uint8_t id) {
  // The rows are in registration order, so the id is not a subscript: index 0 holds section 4.
  // Hence the search by id. The pointer returned refers to the constant table and stays valid.
  for (const UI_DiagSection& s : UI_DiagSectionTable)
    if (s.id == id) return &s;
  // Reached for id 0 or an id above 8; callers have to test for null before using the section.
  return nullptr;
}
// The stored address of byte `offset` of diag, 0 for bytes 0..3.
constexpr uint32_t UI_DiagNvAddress(uint32_t offset) {
  // Finds the section holding the byte and adds the distance from its start: offset 303 lies in
  // section 2, 303 - 260 = 43 = 0x2B, giving 0xFF000C2B. The upper end is exclusive, so byte 1266
  // belongs to section 3 alone. Stored copies do not adjoin as the sections do: byte 1265 is at
  // 0xFF000FED, byte 1266 at 0xFF001000. A block read or written through one address must
  // therefore stay inside one section.
  for (const UI_DiagSection& s : UI_DiagSectionTable)
    if (offset >= s.first && offset < uint32_t(s.first) + s.length) return s.nv_address + (offset - s.first);
  // Also the answer for offsets from 8974 on. Treat 0 as "not stored" and do not pass it on as an
  // address.
  return 0;
}
// ECU_Definition.cpp computes these same three addresses and reads them without the section load.
// The check stops the build if a change to the record or the table would make those early reads
// hit other bytes.
static_assert(UI_DiagNvAddress(offsetof(_diag, CAN_Bus_topology)) == 0xFF000C2Bu &&
                  UI_DiagNvAddress(offsetof(_diag, FixedCfg.Function_Instance)) == 0xFF000B3Au &&
                  UI_DiagNvAddress(offsetof(_diag, Injection_units_ECU_Number)) == 0xFF001485u,
              "stored places of the settings read before the sections are loaded");

// Holds zeros until the sections are loaded. Code that runs earlier has to read its bytes with
// PROM_ReadNVData at UI_DiagNvAddress, as the partner declaration does, and must bound them
// itself.
extern _diag diag;

// The record of side `side` (0..17), spraying area `area` (0..7); null
// outside the table.
_SideSpraying_area* UI_SideSprayingArea(uint8_t side, uint8_t area);
