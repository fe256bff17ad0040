// Stored layout of the settings record `diag`: every field at its offset
// with its size, no field across a section boundary, the sections covering
// the record from byte 4 to its end, and the element records.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "UI_Diag.h"

namespace {

// Compares the settings record as compiled with a hand-written table of the stored format, so that
// a change that would misread saved settings fails here. The table pairs measured offsets and
// sizes with literal ones; the first test walks it as one unbroken chain, and the second puts its
// rows against the firmware's section table through section_of. The remaining tests fix the
// section table itself, the mapping from record byte to storage address, the bit order inside
// packed words, and the side-spraying lookup. The tests only read the shared diag, so they can run
// in any order.
struct Field {
  // Used only in failure messages. It is spelled like the member, with the FixedCfg prefix where
  // needed, so that a failed row can be searched for in the record's declaration.
  const char* name;
  // Filled by the compiler through offsetof and sizeof, so these two follow whatever the
  // declaration of _diag currently says.
  size_t offset, size;         // as built
  // Typed in as literals, so they stay put when the declaration changes; the difference between
  // the two pairs is what the tests detect. Edit them only when the stored format itself is meant
  // to change, because records already saved keep their old places.
  size_t want_offset, want_size; // the stored format
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// Rows must stand in record order and leave no byte out, since the first test chains each offset
// to the end of the row before. FixedCfg is listed member by member, while an array is one row
// with its total size. A new field has to take its bytes from an existing row if later offsets are
// to stay: 4 bytes taken from the front of FixedCfg.reserved (152, 104) would make the rows (152,
// 4) and (156, 100), which still end at 256. The sizeof operands are not evaluated, so building
// the table reads nothing from diag.
const Field kFields[] = {
    {"dummy_diag_sensors", offsetof(_diag, dummy_diag_sensors), sizeof(diag.dummy_diag_sensors), 0, 2},
    {"dummy_diag_actors", offsetof(_diag, dummy_diag_actors), sizeof(diag.dummy_diag_actors), 2, 2},
    {"FixedCfg.serialnr_job", offsetof(_diag, FixedCfg.serialnr_job), sizeof(diag.FixedCfg.serialnr_job), 4, 4},
    {"FixedCfg.customer_id_job", offsetof(_diag, FixedCfg.customer_id_job), sizeof(diag.FixedCfg.customer_id_job), 8, 2},
    {"FixedCfg.tool_last_modifications_1", offsetof(_diag, FixedCfg.tool_last_modifications_1), sizeof(diag.FixedCfg.tool_last_modifications_1), 10, 2},
    {"FixedCfg.tool_last_modifications_2", offsetof(_diag, FixedCfg.tool_last_modifications_2), sizeof(diag.FixedCfg.tool_last_modifications_2), 12, 2},
    {"FixedCfg.tool_private_data", offsetof(_diag, FixedCfg.tool_private_data), sizeof(diag.FixedCfg.tool_private_data), 14, 2},
    {"FixedCfg.serialnr_machine", offsetof(_diag, FixedCfg.serialnr_machine), sizeof(diag.FixedCfg.serialnr_machine), 16, 4},
    {"FixedCfg.customer_id_machine", offsetof(_diag, FixedCfg.customer_id_machine), sizeof(diag.FixedCfg.customer_id_machine), 20, 2},
    {"FixedCfg.tool_version", offsetof(_diag, FixedCfg.tool_version), sizeof(diag.FixedCfg.tool_version), 22, 1},
    {"FixedCfg.tool_release", offsetof(_diag, FixedCfg.tool_release), sizeof(diag.FixedCfg.tool_release), 23, 1},
    {"FixedCfg.area_worked_overall_f", offsetof(_diag, FixedCfg.area_worked_overall_f), sizeof(diag.FixedCfg.area_worked_overall_f), 24, 4},
    {"FixedCfg.overall_volume_f", offsetof(_diag, FixedCfg.overall_volume_f), sizeof(diag.FixedCfg.overall_volume_f), 28, 4},
    {"FixedCfg.overall_distance_f", offsetof(_diag, FixedCfg.overall_distance_f), sizeof(diag.FixedCfg.overall_distance_f), 32, 4},
    {"FixedCfg.overall_working_hours_f", offsetof(_diag, FixedCfg.overall_working_hours_f), sizeof(diag.FixedCfg.overall_working_hours_f), 36, 4},
    {"FixedCfg.running_hours_f", offsetof(_diag, FixedCfg.running_hours_f), sizeof(diag.FixedCfg.running_hours_f), 40, 4},
    {"FixedCfg.tool_identifier", offsetof(_diag, FixedCfg.tool_identifier), sizeof(diag.FixedCfg.tool_identifier), 44, 1},
    {"FixedCfg.soft_version", offsetof(_diag, FixedCfg.soft_version), sizeof(diag.FixedCfg.soft_version), 45, 1},
    {"FixedCfg.soft_release", offsetof(_diag, FixedCfg.soft_release), sizeof(diag.FixedCfg.soft_release), 46, 1},
    {"FixedCfg.OP_version", offsetof(_diag, FixedCfg.OP_version), sizeof(diag.FixedCfg.OP_version), 47, 1},
    {"FixedCfg.OP_release", offsetof(_diag, FixedCfg.OP_release), sizeof(diag.FixedCfg.OP_release), 48, 1},
    {"FixedCfg.profil_name", offsetof(_diag, FixedCfg.profil_name), sizeof(diag.FixedCfg.profil_name), 49, 10},
    {"FixedCfg.profil_version", offsetof(_diag, FixedCfg.profil_version), sizeof(diag.FixedCfg.profil_version), 59, 1},
    {"FixedCfg.Header_DM_Id", offsetof(_diag, FixedCfg.Header_DM_Id), sizeof(diag.FixedCfg.Header_DM_Id), 60, 1},
    {"FixedCfg.Iso_Options", offsetof(_diag, FixedCfg.Iso_Options), sizeof(diag.FixedCfg.Iso_Options), 61, 1},
    {"FixedCfg.Function_Instance", offsetof(_diag, FixedCfg.Function_Instance), sizeof(diag.FixedCfg.Function_Instance), 62, 1},
    {"FixedCfg.fixed_dummy_8", offsetof(_diag, FixedCfg.fixed_dummy_8), sizeof(diag.FixedCfg.fixed_dummy_8), 63, 1},
    {"FixedCfg.fixed_dummy_9", offsetof(_diag, FixedCfg.fixed_dummy_9), sizeof(diag.FixedCfg.fixed_dummy_9), 64, 2},
    {"FixedCfg.fixed_dummy_10", offsetof(_diag, FixedCfg.fixed_dummy_10), sizeof(diag.FixedCfg.fixed_dummy_10), 66, 2},
    {"FixedCfg.tool_database_signature", offsetof(_diag, FixedCfg.tool_database_signature), sizeof(diag.FixedCfg.tool_database_signature), 68, 32},
    {"FixedCfg.tool_profil_name", offsetof(_diag, FixedCfg.tool_profil_name), sizeof(diag.FixedCfg.tool_profil_name), 100, 10},
    {"FixedCfg.tool_profil_version", offsetof(_diag, FixedCfg.tool_profil_version), sizeof(diag.FixedCfg.tool_profil_version), 110, 1},
    {"FixedCfg.current_software_version", offsetof(_diag, FixedCfg.current_software_version), sizeof(diag.FixedCfg.current_software_version), 111, 5},
    {"FixedCfg.VIN_string", offsetof(_diag, FixedCfg.VIN_string), sizeof(diag.FixedCfg.VIN_string), 116, 17},
    {"FixedCfg.VIN_crc", offsetof(_diag, FixedCfg.VIN_crc), sizeof(diag.FixedCfg.VIN_crc), 133, 1},
    {"FixedCfg.WS_platform", offsetof(_diag, FixedCfg.WS_platform), sizeof(diag.FixedCfg.WS_platform), 134, 16},
    {"FixedCfg.WS_platform_crc", offsetof(_diag, FixedCfg.WS_platform_crc), sizeof(diag.FixedCfg.WS_platform_crc), 150, 1},
    {"FixedCfg.reserved_32", offsetof(_diag, FixedCfg.reserved_32), sizeof(diag.FixedCfg.reserved_32), 151, 1},
    {"FixedCfg.reserved", offsetof(_diag, FixedCfg.reserved), sizeof(diag.FixedCfg.reserved), 152, 104},
    {"FixedCfg.reserved_01", offsetof(_diag, FixedCfg.reserved_01), sizeof(diag.FixedCfg.reserved_01), 256, 4},
    {"machine_category", offsetof(_diag, machine_category), sizeof(diag.machine_category), 260, 1},
    {"axle_category", offsetof(_diag, axle_category), sizeof(diag.axle_category), 261, 1},
    {"ConfigBitSet", offsetof(_diag, ConfigBitSet), sizeof(diag.ConfigBitSet), 262, 1},
    {"OtherConfigBits", offsetof(_diag, OtherConfigBits), sizeof(diag.OtherConfigBits), 263, 1},
    {"area_worked_trip_f", offsetof(_diag, area_worked_trip_f), sizeof(diag.area_worked_trip_f), 264, 4},
    {"trip_volume_f", offsetof(_diag, trip_volume_f), sizeof(diag.trip_volume_f), 268, 4},
    {"trip_distance_f", offsetof(_diag, trip_distance_f), sizeof(diag.trip_distance_f), 272, 4},
    {"working_hours_f", offsetof(_diag, working_hours_f), sizeof(diag.working_hours_f), 276, 4},
    {"auftrag_area_worked_trip_f", offsetof(_diag, auftrag_area_worked_trip_f), sizeof(diag.auftrag_area_worked_trip_f), 280, 4},
    {"auftrag_trip_volume_f", offsetof(_diag, auftrag_trip_volume_f), sizeof(diag.auftrag_trip_volume_f), 284, 4},
    {"auftrag_trip_distance_f", offsetof(_diag, auftrag_trip_distance_f), sizeof(diag.auftrag_trip_distance_f), 288, 4},
    {"auftrag_working_hours_f", offsetof(_diag, auftrag_working_hours_f), sizeof(diag.auftrag_working_hours_f), 292, 4},
    {"index_of_counters", offsetof(_diag, index_of_counters), sizeof(diag.index_of_counters), 296, 1},
    {"Factory_parameter_filter", offsetof(_diag, Factory_parameter_filter), sizeof(diag.Factory_parameter_filter), 297, 1},
    {"Logger_Serial_Protocol", offsetof(_diag, Logger_Serial_Protocol), sizeof(diag.Logger_Serial_Protocol), 298, 2},
    {"reserved_300", offsetof(_diag, reserved_300), sizeof(diag.reserved_300), 300, 1},
    {"ISB_FunctionsList", offsetof(_diag, ISB_FunctionsList), sizeof(diag.ISB_FunctionsList), 301, 1},
    {"All_SK_default_position", offsetof(_diag, All_SK_default_position), sizeof(diag.All_SK_default_position), 302, 1},
    {"CAN_Bus_topology", offsetof(_diag, CAN_Bus_topology), sizeof(diag.CAN_Bus_topology), 303, 1},
    {"Other_TC_ConfigBits", offsetof(_diag, Other_TC_ConfigBits), sizeof(diag.Other_TC_ConfigBits), 304, 1},
    {"Intern_CL_TimeBaseFactor", offsetof(_diag, Intern_CL_TimeBaseFactor), sizeof(diag.Intern_CL_TimeBaseFactor), 305, 1},
    {"oil_level_detection_time", offsetof(_diag, oil_level_detection_time), sizeof(diag.oil_level_detection_time), 306, 1},
    {"dummy_u8", offsetof(_diag, dummy_u8), sizeof(diag.dummy_u8), 307, 1},
    {"volume_sprayed_trip_f", offsetof(_diag, volume_sprayed_trip_f), sizeof(diag.volume_sprayed_trip_f), 308, 4},
    {"overall_volume_sprayed_f", offsetof(_diag, overall_volume_sprayed_f), sizeof(diag.overall_volume_sprayed_f), 312, 4},
    {"auftrag_volume_sprayed_f", offsetof(_diag, auftrag_volume_sprayed_f), sizeof(diag.auftrag_volume_sprayed_f), 316, 4},
    {"ApplicationRateSet", offsetof(_diag, ApplicationRateSet), sizeof(diag.ApplicationRateSet), 320, 4},
    {"min_pressure_f", offsetof(_diag, min_pressure_f), sizeof(diag.min_pressure_f), 324, 4},
    {"max_pressure_f", offsetof(_diag, max_pressure_f), sizeof(diag.max_pressure_f), 328, 4},
    {"stellzeit_minimum_w", offsetof(_diag, stellzeit_minimum_w), sizeof(diag.stellzeit_minimum_w), 332, 2},
    {"stellzeit_2_5_w", offsetof(_diag, stellzeit_2_5_w), sizeof(diag.stellzeit_2_5_w), 334, 2},
    {"stellzeit_gross_uli", offsetof(_diag, stellzeit_gross_uli), sizeof(diag.stellzeit_gross_uli), 336, 4},
    {"max_unterbrechung_gleichdruck_ohne_rfl_b", offsetof(_diag, max_unterbrechung_gleichdruck_ohne_rfl_b), sizeof(diag.max_unterbrechung_gleichdruck_ohne_rfl_b), 340, 1},
    {"Regulation_Delay_On_Sections", offsetof(_diag, Regulation_Delay_On_Sections), sizeof(diag.Regulation_Delay_On_Sections), 341, 1},
    {"max_pump_performance_f", offsetof(_diag, max_pump_performance_f), sizeof(diag.max_pump_performance_f), 342, 4},
    {"SetValAlarmDeviation", offsetof(_diag, SetValAlarmDeviation), sizeof(diag.SetValAlarmDeviation), 346, 1},
    {"SetValAlarmDeviationCtrMax", offsetof(_diag, SetValAlarmDeviationCtrMax), sizeof(diag.SetValAlarmDeviationCtrMax), 347, 1},
    {"SimulatedFlowRateValue_f", offsetof(_diag, SimulatedFlowRateValue_f), sizeof(diag.SimulatedFlowRateValue_f), 348, 4},
    {"SimulatedSpeedValue_f", offsetof(_diag, SimulatedSpeedValue_f), sizeof(diag.SimulatedSpeedValue_f), 352, 4},
    {"MinWorkingSpeed", offsetof(_diag, MinWorkingSpeed), sizeof(diag.MinWorkingSpeed), 356, 4},
    {"MinAutoSpeed", offsetof(_diag, MinAutoSpeed), sizeof(diag.MinAutoSpeed), 360, 4},
    {"l_ha_lock_range", offsetof(_diag, l_ha_lock_range), sizeof(diag.l_ha_lock_range), 364, 1},
    {"Prop_Reg_min_PWM", offsetof(_diag, Prop_Reg_min_PWM), sizeof(diag.Prop_Reg_min_PWM), 365, 1},
    {"Prop_Reg_max_PWM", offsetof(_diag, Prop_Reg_max_PWM), sizeof(diag.Prop_Reg_max_PWM), 366, 1},
    {"SprayingPump_PWM_Start", offsetof(_diag, SprayingPump_PWM_Start), sizeof(diag.SprayingPump_PWM_Start), 367, 1},
    {"Manual_Pump_Control_Step", offsetof(_diag, Manual_Pump_Control_Step), sizeof(diag.Manual_Pump_Control_Step), 368, 1},
    {"Manual_Pump_Control_Acceleration", offsetof(_diag, Manual_Pump_Control_Acceleration), sizeof(diag.Manual_Pump_Control_Acceleration), 369, 1},
    {"enable_prop_pump_control", offsetof(_diag, enable_prop_pump_control), sizeof(diag.enable_prop_pump_control), 370, 1},
    {"low_deviation_PWM_factor", offsetof(_diag, low_deviation_PWM_factor), sizeof(diag.low_deviation_PWM_factor), 371, 1},
    {"max_prop_pump_performance_f", offsetof(_diag, max_prop_pump_performance_f), sizeof(diag.max_prop_pump_performance_f), 372, 4},
    {"Default_SprayingPump_PWM_start", offsetof(_diag, Default_SprayingPump_PWM_start), sizeof(diag.Default_SprayingPump_PWM_start), 376, 1},
    {"Spraying_config_bits", offsetof(_diag, Spraying_config_bits), sizeof(diag.Spraying_config_bits), 377, 1},
    {"Regulation_Interaction_ConfigBits", offsetof(_diag, Regulation_Interaction_ConfigBits), sizeof(diag.Regulation_Interaction_ConfigBits), 378, 1},
    {"Regulation_Interaction_flow_tolerance_b", offsetof(_diag, Regulation_Interaction_flow_tolerance_b), sizeof(diag.Regulation_Interaction_flow_tolerance_b), 379, 1},
    {"Regulation_Interaction_flow_threshold_f", offsetof(_diag, Regulation_Interaction_flow_threshold_f), sizeof(diag.Regulation_Interaction_flow_threshold_f), 380, 4},
    {"Spraying_MaxAllowedSpeed", offsetof(_diag, Spraying_MaxAllowedSpeed), sizeof(diag.Spraying_MaxAllowedSpeed), 384, 1},
    {"Spraying_Lha_Preset", offsetof(_diag, Spraying_Lha_Preset), sizeof(diag.Spraying_Lha_Preset), 385, 1},
    {"Spraying_Lha_StepsChoice", offsetof(_diag, Spraying_Lha_StepsChoice), sizeof(diag.Spraying_Lha_StepsChoice), 386, 1},
    {"HeadlandRegulation_gain", offsetof(_diag, HeadlandRegulation_gain), sizeof(diag.HeadlandRegulation_gain), 387, 1},
    {"Default_ApplicationRateSet", offsetof(_diag, Default_ApplicationRateSet), sizeof(diag.Default_ApplicationRateSet), 388, 4},
    {"Preset1_ApplicationRateSet", offsetof(_diag, Preset1_ApplicationRateSet), sizeof(diag.Preset1_ApplicationRateSet), 392, 4},
    {"Preset2_ApplicationRateSet", offsetof(_diag, Preset2_ApplicationRateSet), sizeof(diag.Preset2_ApplicationRateSet), 396, 4},
    {"Pressure_Regulation_Spraying_Off", offsetof(_diag, Pressure_Regulation_Spraying_Off), sizeof(diag.Pressure_Regulation_Spraying_Off), 400, 4},
    {"Headland_RegValve_CtrlTime", offsetof(_diag, Headland_RegValve_CtrlTime), sizeof(diag.Headland_RegValve_CtrlTime), 404, 1},
    {"Total_Valve_Travel_time", offsetof(_diag, Total_Valve_Travel_time), sizeof(diag.Total_Valve_Travel_time), 405, 1},
    {"JumpStart_simulated_speed_time", offsetof(_diag, JumpStart_simulated_speed_time), sizeof(diag.JumpStart_simulated_speed_time), 406, 1},
    {"dummy_spraying_regulation_7", offsetof(_diag, dummy_spraying_regulation_7), sizeof(diag.dummy_spraying_regulation_7), 407, 1},
    {"MaxPressure_Regulation_Spraying_Off", offsetof(_diag, MaxPressure_Regulation_Spraying_Off), sizeof(diag.MaxPressure_Regulation_Spraying_Off), 408, 4},
    {"User_Pressure_Boost", offsetof(_diag, User_Pressure_Boost), sizeof(diag.User_Pressure_Boost), 412, 4},
    {"dummy_spraying_regulation", offsetof(_diag, dummy_spraying_regulation), sizeof(diag.dummy_spraying_regulation), 416, 4},
    {"SectionMode", offsetof(_diag, SectionMode), sizeof(diag.SectionMode), 420, 1},
    {"anz_teilbreiten_total_b_conf", offsetof(_diag, anz_teilbreiten_total_b_conf), sizeof(diag.anz_teilbreiten_total_b_conf), 421, 1},
    {"embedded_sections", offsetof(_diag, embedded_sections), sizeof(diag.embedded_sections), 422, 1},
    {"MotorValveDelay", offsetof(_diag, MotorValveDelay), sizeof(diag.MotorValveDelay), 423, 1},
    {"Side_Table", offsetof(_diag, Side_Table), sizeof(diag.Side_Table), 424, 18},
    {"sections_perm_off_1_to_16", offsetof(_diag, sections_perm_off_1_to_16), sizeof(diag.sections_perm_off_1_to_16), 442, 2},
    {"sections_perm_off_17_to_24", offsetof(_diag, sections_perm_off_17_to_24), sizeof(diag.sections_perm_off_17_to_24), 444, 1},
    {"dummy_7", offsetof(_diag, dummy_7), sizeof(diag.dummy_7), 445, 1},
    {"Section_On_delay", offsetof(_diag, Section_On_delay), sizeof(diag.Section_On_delay), 446, 2},
    {"Section_Off_delay", offsetof(_diag, Section_Off_delay), sizeof(diag.Section_Off_delay), 448, 2},
    {"Sections_out_of_CommonLine_control", offsetof(_diag, Sections_out_of_CommonLine_control), sizeof(diag.Sections_out_of_CommonLine_control), 450, 4},
    {"dummy_8", offsetof(_diag, dummy_8), sizeof(diag.dummy_8), 454, 2},
    {"dummy_sections", offsetof(_diag, dummy_sections), sizeof(diag.dummy_sections), 456, 8},
    {"Group_options", offsetof(_diag, Group_options), sizeof(diag.Group_options), 464, 4},
    {"Group_electrovalve_available", offsetof(_diag, Group_electrovalve_available), sizeof(diag.Group_electrovalve_available), 468, 4},
    {"Group_stored_state", offsetof(_diag, Group_stored_state), sizeof(diag.Group_stored_state), 472, 4},
    {"Group_rotation_time", offsetof(_diag, Group_rotation_time), sizeof(diag.Group_rotation_time), 476, 2},
    {"dummy_group", offsetof(_diag, dummy_group), sizeof(diag.dummy_group), 478, 2},
    {"Connector_1_XOffset_f", offsetof(_diag, Connector_1_XOffset_f), sizeof(diag.Connector_1_XOffset_f), 480, 4},
    {"Connector_1_YOffset_f", offsetof(_diag, Connector_1_YOffset_f), sizeof(diag.Connector_1_YOffset_f), 484, 4},
    {"anz_duesen_total_i", offsetof(_diag, anz_duesen_total_i), sizeof(diag.anz_duesen_total_i), 488, 2},
    {"InstalledSingleNozzle", offsetof(_diag, InstalledSingleNozzle), sizeof(diag.InstalledSingleNozzle), 490, 1},
    {"Nozzle_rombal_delay", offsetof(_diag, Nozzle_rombal_delay), sizeof(diag.Nozzle_rombal_delay), 491, 1},
    {"User_Nozzle_coef_uli", offsetof(_diag, User_Nozzle_coef_uli), sizeof(diag.User_Nozzle_coef_uli), 492, 84},
    {"User_Second_Point_coef", offsetof(_diag, User_Second_Point_coef), sizeof(diag.User_Second_Point_coef), 576, 12},
    {"User_Second_Point_Press_f", offsetof(_diag, User_Second_Point_Press_f), sizeof(diag.User_Second_Point_Press_f), 588, 24},
    {"dummy_nozzle_definition", offsetof(_diag, dummy_nozzle_definition), sizeof(diag.dummy_nozzle_definition), 612, 16},
    {"Calibrated_FirstPoint_Nozzles", offsetof(_diag, Calibrated_FirstPoint_Nozzles), sizeof(diag.Calibrated_FirstPoint_Nozzles), 628, 4},
    {"Calibrated_SecondPoint_Nozzles", offsetof(_diag, Calibrated_SecondPoint_Nozzles), sizeof(diag.Calibrated_SecondPoint_Nozzles), 632, 4},
    {"UserNozzleChecksum", offsetof(_diag, UserNozzleChecksum), sizeof(diag.UserNozzleChecksum), 636, 4},
    {"dummy_nozzle_option", offsetof(_diag, dummy_nozzle_option), sizeof(diag.dummy_nozzle_option), 640, 4},
    {"gestaenge_typ_b", offsetof(_diag, gestaenge_typ_b), sizeof(diag.gestaenge_typ_b), 644, 1},
    {"Boom_Mode_Index", offsetof(_diag, Boom_Mode_Index), sizeof(diag.Boom_Mode_Index), 645, 1},
    {"Boom_Representation", offsetof(_diag, Boom_Representation), sizeof(diag.Boom_Representation), 646, 2},
    {"working_width_f", offsetof(_diag, working_width_f), sizeof(diag.working_width_f), 648, 4},
    {"Boom_Configuration", offsetof(_diag, Boom_Configuration), sizeof(diag.Boom_Configuration), 652, 4},
    {"Booms_XOffset_f", offsetof(_diag, Booms_XOffset_f), sizeof(diag.Booms_XOffset_f), 656, 4},
    {"Booms_MostRightYOffset_f", offsetof(_diag, Booms_MostRightYOffset_f), sizeof(diag.Booms_MostRightYOffset_f), 660, 4},
    {"Section_XOffset_Booms_f", offsetof(_diag, Section_XOffset_Booms_f), sizeof(diag.Section_XOffset_Booms_f), 664, 72},
    {"BoomSegment_Cond_Fn", offsetof(_diag, BoomSegment_Cond_Fn), sizeof(diag.BoomSegment_Cond_Fn), 736, 36},
    {"Sections_AssociatedFoldSegment", offsetof(_diag, Sections_AssociatedFoldSegment), sizeof(diag.Sections_AssociatedFoldSegment), 772, 18},
    {"Sections_FunctionCondition", offsetof(_diag, Sections_FunctionCondition), sizeof(diag.Sections_FunctionCondition), 790, 2},
    {"Reversed_Sections_FunctionCondition", offsetof(_diag, Reversed_Sections_FunctionCondition), sizeof(diag.Reversed_Sections_FunctionCondition), 792, 1},
    {"Booms_SectionsDelay", offsetof(_diag, Booms_SectionsDelay), sizeof(diag.Booms_SectionsDelay), 793, 18},
    {"Boom_spacing_selection", offsetof(_diag, Boom_spacing_selection), sizeof(diag.Boom_spacing_selection), 811, 1},
    {"Boom_options", offsetof(_diag, Boom_options), sizeof(diag.Boom_options), 812, 4},
    {"Boom_spacing", offsetof(_diag, Boom_spacing), sizeof(diag.Boom_spacing), 816, 20},
    {"boom_dummy_u32", offsetof(_diag, boom_dummy_u32), sizeof(diag.boom_dummy_u32), 836, 8},
    {"boom_certain_height_detection_time", offsetof(_diag, boom_certain_height_detection_time), sizeof(diag.boom_certain_height_detection_time), 844, 1},
    {"boom_dummy_u8", offsetof(_diag, boom_dummy_u8), sizeof(diag.boom_dummy_u8), 845, 1},
    {"Boom_available_SU", offsetof(_diag, Boom_available_SU), sizeof(diag.Boom_available_SU), 846, 2},
    {"SKM_Klappung", offsetof(_diag, SKM_Klappung), sizeof(diag.SKM_Klappung), 848, 2},
    {"Locking_Config", offsetof(_diag, Locking_Config), sizeof(diag.Locking_Config), 850, 1},
    {"PendulumLockDisplayTimeout", offsetof(_diag, PendulumLockDisplayTimeout), sizeof(diag.PendulumLockDisplayTimeout), 851, 1},
    {"max_speed_out_of_transport_position", offsetof(_diag, max_speed_out_of_transport_position), sizeof(diag.max_speed_out_of_transport_position), 852, 1},
    {"PendulumLockUnlockToggleTime", offsetof(_diag, PendulumLockUnlockToggleTime), sizeof(diag.PendulumLockUnlockToggleTime), 853, 1},
    {"InnerFoldingMaxSpeed", offsetof(_diag, InnerFoldingMaxSpeed), sizeof(diag.InnerFoldingMaxSpeed), 854, 1},
    {"OuterFoldingMaxSpeed", offsetof(_diag, OuterFoldingMaxSpeed), sizeof(diag.OuterFoldingMaxSpeed), 855, 1},
    {"MaskAccess_ReversedCondition", offsetof(_diag, MaskAccess_ReversedCondition), sizeof(diag.MaskAccess_ReversedCondition), 856, 1},
    {"MaskAccess_ConditionFunction", offsetof(_diag, MaskAccess_ConditionFunction), sizeof(diag.MaskAccess_ConditionFunction), 857, 2},
    {"Folding_current_min", offsetof(_diag, Folding_current_min), sizeof(diag.Folding_current_min), 859, 1},
    {"Folding_current_max", offsetof(_diag, Folding_current_max), sizeof(diag.Folding_current_max), 860, 1},
    {"Folding_PWM_manual_start_ramp", offsetof(_diag, Folding_PWM_manual_start_ramp), sizeof(diag.Folding_PWM_manual_start_ramp), 861, 1},
    {"Folding_PWM_manual_stop_ramp", offsetof(_diag, Folding_PWM_manual_stop_ramp), sizeof(diag.Folding_PWM_manual_stop_ramp), 862, 1},
    {"Folding_PWM_auto_start_ramp", offsetof(_diag, Folding_PWM_auto_start_ramp), sizeof(diag.Folding_PWM_auto_start_ramp), 863, 1},
    {"Folding_PWM_auto_stop_ramp", offsetof(_diag, Folding_PWM_auto_stop_ramp), sizeof(diag.Folding_PWM_auto_stop_ramp), 864, 1},
    {"Folding_PWM_auto_dead_zone", offsetof(_diag, Folding_PWM_auto_dead_zone), sizeof(diag.Folding_PWM_auto_dead_zone), 865, 1},
    {"Folding_PWM_auto_limit_1", offsetof(_diag, Folding_PWM_auto_limit_1), sizeof(diag.Folding_PWM_auto_limit_1), 866, 1},
    {"Folding_PWM_auto_limit_2", offsetof(_diag, Folding_PWM_auto_limit_2), sizeof(diag.Folding_PWM_auto_limit_2), 867, 1},
    {"Folding_PWM_auto_range_1", offsetof(_diag, Folding_PWM_auto_range_1), sizeof(diag.Folding_PWM_auto_range_1), 868, 1},
    {"Folding_PWM_auto_range_2", offsetof(_diag, Folding_PWM_auto_range_2), sizeof(diag.Folding_PWM_auto_range_2), 869, 1},
    {"Folding_PWM_auto_range_3", offsetof(_diag, Folding_PWM_auto_range_3), sizeof(diag.Folding_PWM_auto_range_3), 870, 1},
    {"dummy_fold", offsetof(_diag, dummy_fold), sizeof(diag.dummy_fold), 871, 1},
    {"Height_management_options", offsetof(_diag, Height_management_options), sizeof(diag.Height_management_options), 872, 4},
    {"Height_management_1stPoint_level", offsetof(_diag, Height_management_1stPoint_level), sizeof(diag.Height_management_1stPoint_level), 876, 12},
    {"Height_management_1stPoint", offsetof(_diag, Height_management_1stPoint), sizeof(diag.Height_management_1stPoint), 888, 6},
    {"Height_management_2ndPoint_level", offsetof(_diag, Height_management_2ndPoint_level), sizeof(diag.Height_management_2ndPoint_level), 894, 12},
    {"Height_management_2ndPoint", offsetof(_diag, Height_management_2ndPoint), sizeof(diag.Height_management_2ndPoint), 906, 6},
    {"Height_management_boom_type", offsetof(_diag, Height_management_boom_type), sizeof(diag.Height_management_boom_type), 912, 1},
    {"Height_management_working_area_coef", offsetof(_diag, Height_management_working_area_coef), sizeof(diag.Height_management_working_area_coef), 913, 3},
    {"Height_management_DeadZone", offsetof(_diag, Height_management_DeadZone), sizeof(diag.Height_management_DeadZone), 916, 12},
    {"Height_management_dummy", offsetof(_diag, Height_management_dummy), sizeof(diag.Height_management_dummy), 928, 4},
    {"Angle_management_options", offsetof(_diag, Angle_management_options), sizeof(diag.Angle_management_options), 932, 4},
    {"Angle_management_dummy", offsetof(_diag, Angle_management_dummy), sizeof(diag.Angle_management_dummy), 936, 12},
    {"Pressure_ref_Nozzle_no_ISO", offsetof(_diag, Pressure_ref_Nozzle_no_ISO), sizeof(diag.Pressure_ref_Nozzle_no_ISO), 948, 24},
    {"Actuator_options", offsetof(_diag, Actuator_options), sizeof(diag.Actuator_options), 972, 4},
    {"Actuator_electrovalve_available", offsetof(_diag, Actuator_electrovalve_available), sizeof(diag.Actuator_electrovalve_available), 976, 4},
    {"Actuator_rotation_time", offsetof(_diag, Actuator_rotation_time), sizeof(diag.Actuator_rotation_time), 980, 2},
    {"dummy_actuator", offsetof(_diag, dummy_actuator), sizeof(diag.dummy_actuator), 982, 2},
    {"container_state_b", offsetof(_diag, container_state_b), sizeof(diag.container_state_b), 984, 1},
    {"Brim_Lock_III", offsetof(_diag, Brim_Lock_III), sizeof(diag.Brim_Lock_III), 985, 1},
    {"VolumeDisplayResolution", offsetof(_diag, VolumeDisplayResolution), sizeof(diag.VolumeDisplayResolution), 986, 1},
    {"FillStop_alarm_settings", offsetof(_diag, FillStop_alarm_settings), sizeof(diag.FillStop_alarm_settings), 987, 1},
    {"tank_contents_max_f", offsetof(_diag, tank_contents_max_f), sizeof(diag.tank_contents_max_f), 988, 4},
    {"add_bin_contents_max_f", offsetof(_diag, add_bin_contents_max_f), sizeof(diag.add_bin_contents_max_f), 992, 4},
    {"bin_contents_f", offsetof(_diag, bin_contents_f), sizeof(diag.bin_contents_f), 996, 4},
    {"add_bin_contents_f", offsetof(_diag, add_bin_contents_f), sizeof(diag.add_bin_contents_f), 1000, 4},
    {"container_alarm_rest_f", offsetof(_diag, container_alarm_rest_f), sizeof(diag.container_alarm_rest_f), 1004, 4},
    {"minimum_bin_contents_for_stiring_f", offsetof(_diag, minimum_bin_contents_for_stiring_f), sizeof(diag.minimum_bin_contents_for_stiring_f), 1008, 4},
    {"l_pro_impuls_brim_lock_f", offsetof(_diag, l_pro_impuls_brim_lock_f), sizeof(diag.l_pro_impuls_brim_lock_f), 1012, 4},
    {"stiring_level_min", offsetof(_diag, stiring_level_min), sizeof(diag.stiring_level_min), 1016, 2},
    {"stiring_level_max", offsetof(_diag, stiring_level_max), sizeof(diag.stiring_level_max), 1018, 2},
    {"water_transfert_set_value_f", offsetof(_diag, water_transfert_set_value_f), sizeof(diag.water_transfert_set_value_f), 1020, 4},
    {"minimum_bin_contents_for_2nd_stiring_f", offsetof(_diag, minimum_bin_contents_for_2nd_stiring_f), sizeof(diag.minimum_bin_contents_for_2nd_stiring_f), 1024, 4},
    {"_2_Tanks_Display_Options", offsetof(_diag, _2_Tanks_Display_Options), sizeof(diag._2_Tanks_Display_Options), 1028, 1},
    {"_2_Tanks_Filling_Options", offsetof(_diag, _2_Tanks_Filling_Options), sizeof(diag._2_Tanks_Filling_Options), 1029, 1},
    {"dummy_tanks_1", offsetof(_diag, dummy_tanks_1), sizeof(diag.dummy_tanks_1), 1030, 2},
    {"_2nd_Tank_contents_max_f", offsetof(_diag, _2nd_Tank_contents_max_f), sizeof(diag._2nd_Tank_contents_max_f), 1032, 4},
    {"_2nd_Tank_alarm_rest_f", offsetof(_diag, _2nd_Tank_alarm_rest_f), sizeof(diag._2nd_Tank_alarm_rest_f), 1036, 4},
    {"dummy_tanks_2", offsetof(_diag, dummy_tanks_2), sizeof(diag.dummy_tanks_2), 1040, 4},
    {"impulse_pro_umdrehung_pumpe_w", offsetof(_diag, impulse_pro_umdrehung_pumpe_w), sizeof(diag.impulse_pro_umdrehung_pumpe_w), 1044, 2},
    {"min_pump_deviation", offsetof(_diag, min_pump_deviation), sizeof(diag.min_pump_deviation), 1046, 1},
    {"max_pump_deviation", offsetof(_diag, max_pump_deviation), sizeof(diag.max_pump_deviation), 1047, 1},
    {"max_pump_revolutions", offsetof(_diag, max_pump_revolutions), sizeof(diag.max_pump_revolutions), 1048, 2},
    {"RPM_SetPoint_pump_f", offsetof(_diag, RPM_SetPoint_pump_f), sizeof(diag.RPM_SetPoint_pump_f), 1050, 4},
    {"LevelPumpStopped", offsetof(_diag, LevelPumpStopped), sizeof(diag.LevelPumpStopped), 1054, 2},
    {"Pump_PWM_Level_SprayingOff", offsetof(_diag, Pump_PWM_Level_SprayingOff), sizeof(diag.Pump_PWM_Level_SprayingOff), 1056, 1},
    {"Pump_PTO_Config", offsetof(_diag, Pump_PTO_Config), sizeof(diag.Pump_PTO_Config), 1057, 1},
    {"dummy_19", offsetof(_diag, dummy_19), sizeof(diag.dummy_19), 1058, 1},
    {"dummy_20", offsetof(_diag, dummy_20), sizeof(diag.dummy_20), 1059, 1},
    {"dummy_spraying_pump", offsetof(_diag, dummy_spraying_pump), sizeof(diag.dummy_spraying_pump), 1060, 8},
    {"dummy_pump_u16", offsetof(_diag, dummy_pump_u16), sizeof(diag.dummy_pump_u16), 1068, 2},
    {"Product_associated_density_index", offsetof(_diag, Product_associated_density_index), sizeof(diag.Product_associated_density_index), 1070, 10},
    {"FlowConfig", offsetof(_diag, FlowConfig), sizeof(diag.FlowConfig), 1080, 1},
    {"Rate_Unit", offsetof(_diag, Rate_Unit), sizeof(diag.Rate_Unit), 1081, 1},
    {"dummy_21", offsetof(_diag, dummy_21), sizeof(diag.dummy_21), 1082, 1},
    {"dummy_22", offsetof(_diag, dummy_22), sizeof(diag.dummy_22), 1083, 1},
    {"Min_MainFlow_f", offsetof(_diag, Min_MainFlow_f), sizeof(diag.Min_MainFlow_f), 1084, 4},
    {"Max_MainFlow_f", offsetof(_diag, Max_MainFlow_f), sizeof(diag.Max_MainFlow_f), 1088, 4},
    {"impulse_l_dfm1_f", offsetof(_diag, impulse_l_dfm1_f), sizeof(diag.impulse_l_dfm1_f), 1092, 4},
    {"impulse_l_filling_f", offsetof(_diag, impulse_l_filling_f), sizeof(diag.impulse_l_filling_f), 1096, 4},
    {"impulse_l_backflow_f", offsetof(_diag, impulse_l_backflow_f), sizeof(diag.impulse_l_backflow_f), 1100, 4},
    {"impulse_l_transfert_f", offsetof(_diag, impulse_l_transfert_f), sizeof(diag.impulse_l_transfert_f), 1104, 4},
    {"BoomReturnFlowAt3Bars", offsetof(_diag, BoomReturnFlowAt3Bars), sizeof(diag.BoomReturnFlowAt3Bars), 1108, 1},
    {"NumberOfLiquidDensity", offsetof(_diag, NumberOfLiquidDensity), sizeof(diag.NumberOfLiquidDensity), 1109, 1},
    {"dummy_23", offsetof(_diag, dummy_23), sizeof(diag.dummy_23), 1110, 1},
    {"dummy_24", offsetof(_diag, dummy_24), sizeof(diag.dummy_24), 1111, 1},
    {"Density_Liquid_f", offsetof(_diag, Density_Liquid_f), sizeof(diag.Density_Liquid_f), 1112, 20},
    {"max_machine_flow", offsetof(_diag, max_machine_flow), sizeof(diag.max_machine_flow), 1132, 4},
    {"_3_ways_section_valve_ReturnFlowAt3Bars", offsetof(_diag, _3_ways_section_valve_ReturnFlowAt3Bars), sizeof(diag._3_ways_section_valve_ReturnFlowAt3Bars), 1136, 4},
    {"sections_ReturnFlowAt3Bars", offsetof(_diag, sections_ReturnFlowAt3Bars), sizeof(diag.sections_ReturnFlowAt3Bars), 1140, 4},
    {"dummy_flow", offsetof(_diag, dummy_flow), sizeof(diag.dummy_flow), 1144, 8},
    {"PressureFiltering", offsetof(_diag, PressureFiltering), sizeof(diag.PressureFiltering), 1152, 1},
    {"Pressure_Config", offsetof(_diag, Pressure_Config), sizeof(diag.Pressure_Config), 1153, 1},
    {"unit_per_bar_w", offsetof(_diag, unit_per_bar_w), sizeof(diag.unit_per_bar_w), 1154, 2},
    {"Water_Null_Pressure_measure_w", offsetof(_diag, Water_Null_Pressure_measure_w), sizeof(diag.Water_Null_Pressure_measure_w), 1156, 2},
    {"alarm_min_pressure_measure_w", offsetof(_diag, alarm_min_pressure_measure_w), sizeof(diag.alarm_min_pressure_measure_w), 1158, 2},
    {"WaterPressure_Scale_Step_2", offsetof(_diag, WaterPressure_Scale_Step_2), sizeof(diag.WaterPressure_Scale_Step_2), 1160, 4},
    {"WaterPressure_Measure_Step_2", offsetof(_diag, WaterPressure_Measure_Step_2), sizeof(diag.WaterPressure_Measure_Step_2), 1164, 2},
    {"AbsoluteMaxPressure", offsetof(_diag, AbsoluteMaxPressure), sizeof(diag.AbsoluteMaxPressure), 1166, 1},
    {"dummy_pressure_b", offsetof(_diag, dummy_pressure_b), sizeof(diag.dummy_pressure_b), 1167, 1},
    {"dummy_pressure", offsetof(_diag, dummy_pressure), sizeof(diag.dummy_pressure), 1168, 8},
    {"Wheel_Index", offsetof(_diag, Wheel_Index), sizeof(diag.Wheel_Index), 1176, 1},
    {"SpeedFiltering", offsetof(_diag, SpeedFiltering), sizeof(diag.SpeedFiltering), 1177, 1},
    {"ReversedSpeedMode", offsetof(_diag, ReversedSpeedMode), sizeof(diag.ReversedSpeedMode), 1178, 1},
    {"ForwardSpeedMode", offsetof(_diag, ForwardSpeedMode), sizeof(diag.ForwardSpeedMode), 1179, 1},
    {"impulse_100m_f", offsetof(_diag, impulse_100m_f), sizeof(diag.impulse_100m_f), 1180, 4},
    {"stored_wheels_cal_f", offsetof(_diag, stored_wheels_cal_f), sizeof(diag.stored_wheels_cal_f), 1184, 12},
    {"stored_track_width_f", offsetof(_diag, stored_track_width_f), sizeof(diag.stored_track_width_f), 1196, 12},
    {"VehiculeDirection_distance", offsetof(_diag, VehiculeDirection_distance), sizeof(diag.VehiculeDirection_distance), 1208, 4},
    {"VehiculeDirection_tolerance_angle", offsetof(_diag, VehiculeDirection_tolerance_angle), sizeof(diag.VehiculeDirection_tolerance_angle), 1212, 1},
    {"dummy_speed_u8", offsetof(_diag, dummy_speed_u8), sizeof(diag.dummy_speed_u8), 1213, 1},
    {"VehiculeDirection_options", offsetof(_diag, VehiculeDirection_options), sizeof(diag.VehiculeDirection_options), 1214, 2},
    {"VehiculeDirection_MaxSpeed", offsetof(_diag, VehiculeDirection_MaxSpeed), sizeof(diag.VehiculeDirection_MaxSpeed), 1216, 4},
    {"VehiculeDirection_unit_per_degree", offsetof(_diag, VehiculeDirection_unit_per_degree), sizeof(diag.VehiculeDirection_unit_per_degree), 1220, 4},
    {"VehiculeDirection_min_value", offsetof(_diag, VehiculeDirection_min_value), sizeof(diag.VehiculeDirection_min_value), 1224, 2},
    {"dummy_speed", offsetof(_diag, dummy_speed), sizeof(diag.dummy_speed), 1226, 2},
    {"max_wind_f", offsetof(_diag, max_wind_f), sizeof(diag.max_wind_f), 1228, 4},
    {"wind_offset_cm_per_second", offsetof(_diag, wind_offset_cm_per_second), sizeof(diag.wind_offset_cm_per_second), 1232, 2},
    {"impulse_pro_windmesser_w", offsetof(_diag, impulse_pro_windmesser_w), sizeof(diag.impulse_pro_windmesser_w), 1234, 2},
    {"Product_lib_options", offsetof(_diag, Product_lib_options), sizeof(diag.Product_lib_options), 1236, 2},
    {"Product_lib_current", offsetof(_diag, Product_lib_current), sizeof(diag.Product_lib_current), 1238, 1},
    {"Product_lib_factor", offsetof(_diag, Product_lib_factor), sizeof(diag.Product_lib_factor), 1239, 10},
    {"Product_lib_dummy", offsetof(_diag, Product_lib_dummy), sizeof(diag.Product_lib_dummy), 1249, 1},
    {"SU_Regulation_Act_State", offsetof(_diag, SU_Regulation_Act_State), sizeof(diag.SU_Regulation_Act_State), 1250, 4},
    {"SU_Regulation_Group_State", offsetof(_diag, SU_Regulation_Group_State), sizeof(diag.SU_Regulation_Group_State), 1254, 4},
    {"SU_Regulation_dummy", offsetof(_diag, SU_Regulation_dummy), sizeof(diag.SU_Regulation_dummy), 1258, 4},
    {"VehiculeDirection_MinSpeed", offsetof(_diag, VehiculeDirection_MinSpeed), sizeof(diag.VehiculeDirection_MinSpeed), 1262, 4},
    {"Side_spraying_description", offsetof(_diag, Side_spraying_description), sizeof(diag.Side_spraying_description), 1266, 864},
    {"NBS_dummy", offsetof(_diag, NBS_dummy), sizeof(diag.NBS_dummy), 2130, 28},
    {"HANGWINKEL_DELTA", offsetof(_diag, HANGWINKEL_DELTA), sizeof(diag.HANGWINKEL_DELTA), 2158, 2},
    {"digits_hang_mitte", offsetof(_diag, digits_hang_mitte), sizeof(diag.digits_hang_mitte), 2160, 2},
    {"endanschlag_rechts", offsetof(_diag, endanschlag_rechts), sizeof(diag.endanschlag_rechts), 2162, 2},
    {"endanschlag_links", offsetof(_diag, endanschlag_links), sizeof(diag.endanschlag_links), 2164, 2},
    {"KP_HANGREGLER", offsetof(_diag, KP_HANGREGLER), sizeof(diag.KP_HANGREGLER), 2166, 1},
    {"dummy_boom_slant_1", offsetof(_diag, dummy_boom_slant_1), sizeof(diag.dummy_boom_slant_1), 2167, 1},
    {"dummy_boom_slant_2", offsetof(_diag, dummy_boom_slant_2), sizeof(diag.dummy_boom_slant_2), 2168, 1},
    {"dummy_boom_slant_3", offsetof(_diag, dummy_boom_slant_3), sizeof(diag.dummy_boom_slant_3), 2169, 1},
    {"SecurityFunction_option", offsetof(_diag, SecurityFunction_option), sizeof(diag.SecurityFunction_option), 2170, 2},
    {"SecurityFunction_input_FctId", offsetof(_diag, SecurityFunction_input_FctId), sizeof(diag.SecurityFunction_input_FctId), 2172, 2},
    {"SecurityFunction_output_FctId", offsetof(_diag, SecurityFunction_output_FctId), sizeof(diag.SecurityFunction_output_FctId), 2174, 2},
    {"SecurityFunction_temporisation_value", offsetof(_diag, SecurityFunction_temporisation_value), sizeof(diag.SecurityFunction_temporisation_value), 2176, 2},
    {"SecurityFunction_alarm_temporisation", offsetof(_diag, SecurityFunction_alarm_temporisation), sizeof(diag.SecurityFunction_alarm_temporisation), 2178, 2},
    {"SecurityFunction_u16_dummy", offsetof(_diag, SecurityFunction_u16_dummy), sizeof(diag.SecurityFunction_u16_dummy), 2180, 2},
    {"SecurityFunction_dummy", offsetof(_diag, SecurityFunction_dummy), sizeof(diag.SecurityFunction_dummy), 2182, 8},
    {"RPanel_options", offsetof(_diag, RPanel_options), sizeof(diag.RPanel_options), 2190, 4},
    {"RPanel_reference_scheduling", offsetof(_diag, RPanel_reference_scheduling), sizeof(diag.RPanel_reference_scheduling), 2194, 2},
    {"RPanel_dummy_u16", offsetof(_diag, RPanel_dummy_u16), sizeof(diag.RPanel_dummy_u16), 2196, 2},
    {"RPanel_reference_offset", offsetof(_diag, RPanel_reference_offset), sizeof(diag.RPanel_reference_offset), 2198, 2},
    {"RPanel_dummy_2_u16", offsetof(_diag, RPanel_dummy_2_u16), sizeof(diag.RPanel_dummy_2_u16), 2200, 2},
    {"RPanel_dummy", offsetof(_diag, RPanel_dummy), sizeof(diag.RPanel_dummy), 2202, 8},
    {"Welcome_mask_parameter_ct", offsetof(_diag, Welcome_mask_parameter_ct), sizeof(diag.Welcome_mask_parameter_ct), 2210, 10},
    {"Welcome_mask_options", offsetof(_diag, Welcome_mask_options), sizeof(diag.Welcome_mask_options), 2220, 8},
    {"Welcome_mask_dummy", offsetof(_diag, Welcome_mask_dummy), sizeof(diag.Welcome_mask_dummy), 2228, 16},
    {"Work_mode_options", offsetof(_diag, Work_mode_options), sizeof(diag.Work_mode_options), 2244, 4},
    {"Work_mode_group_filter", offsetof(_diag, Work_mode_group_filter), sizeof(diag.Work_mode_group_filter), 2248, 4},
    {"Work_mode_index", offsetof(_diag, Work_mode_index), sizeof(diag.Work_mode_index), 2252, 1},
    {"Work_mode_dummy_u8", offsetof(_diag, Work_mode_dummy_u8), sizeof(diag.Work_mode_dummy_u8), 2253, 1},
    {"Work_mode_dummy", offsetof(_diag, Work_mode_dummy), sizeof(diag.Work_mode_dummy), 2254, 36},
    {"impulse_pro_umdrehung_geblaese_w", offsetof(_diag, impulse_pro_umdrehung_geblaese_w), sizeof(diag.impulse_pro_umdrehung_geblaese_w), 2290, 2},
    {"wind_tunnel_angle_min", offsetof(_diag, wind_tunnel_angle_min), sizeof(diag.wind_tunnel_angle_min), 2292, 2},
    {"wind_tunnel_angle_max", offsetof(_diag, wind_tunnel_angle_max), sizeof(diag.wind_tunnel_angle_max), 2294, 2},
    {"FanControl_PWM_OpeningOffset", offsetof(_diag, FanControl_PWM_OpeningOffset), sizeof(diag.FanControl_PWM_OpeningOffset), 2296, 1},
    {"FanControl_PWM_MaxOpeningOffset", offsetof(_diag, FanControl_PWM_MaxOpeningOffset), sizeof(diag.FanControl_PWM_MaxOpeningOffset), 2297, 1},
    {"FanControl_PWMStep", offsetof(_diag, FanControl_PWMStep), sizeof(diag.FanControl_PWMStep), 2298, 1},
    {"FanControl_Options", offsetof(_diag, FanControl_Options), sizeof(diag.FanControl_Options), 2299, 1},
    {"FanControl_HighSpeed", offsetof(_diag, FanControl_HighSpeed), sizeof(diag.FanControl_HighSpeed), 2300, 4},
    {"FanControl_dummy_5", offsetof(_diag, FanControl_dummy_5), sizeof(diag.FanControl_dummy_5), 2304, 1},
    {"FanControl_dummy_6", offsetof(_diag, FanControl_dummy_6), sizeof(diag.FanControl_dummy_6), 2305, 1},
    {"FanControl_dummy_7", offsetof(_diag, FanControl_dummy_7), sizeof(diag.FanControl_dummy_7), 2306, 1},
    {"FanControl_CurrentPreset", offsetof(_diag, FanControl_CurrentPreset), sizeof(diag.FanControl_CurrentPreset), 2307, 1},
    {"FanControl_dummy_8", offsetof(_diag, FanControl_dummy_8), sizeof(diag.FanControl_dummy_8), 2308, 1},
    {"FanControl_Preset1_Level", offsetof(_diag, FanControl_Preset1_Level), sizeof(diag.FanControl_Preset1_Level), 2309, 1},
    {"FanControl_Preset2_Level", offsetof(_diag, FanControl_Preset2_Level), sizeof(diag.FanControl_Preset2_Level), 2310, 1},
    {"FanControl_StartRamp", offsetof(_diag, FanControl_StartRamp), sizeof(diag.FanControl_StartRamp), 2311, 1},
    {"FanControl_max_speed", offsetof(_diag, FanControl_max_speed), sizeof(diag.FanControl_max_speed), 2312, 2},
    {"FanControl_LowSpeed", offsetof(_diag, FanControl_LowSpeed), sizeof(diag.FanControl_LowSpeed), 2314, 4},
    {"Fan_PTO_Config", offsetof(_diag, Fan_PTO_Config), sizeof(diag.Fan_PTO_Config), 2318, 1},
    {"FanControl_dummy_14", offsetof(_diag, FanControl_dummy_14), sizeof(diag.FanControl_dummy_14), 2319, 1},
    {"Fan_options", offsetof(_diag, Fan_options), sizeof(diag.Fan_options), 2320, 2},
    {"Fan_section_mask", offsetof(_diag, Fan_section_mask), sizeof(diag.Fan_section_mask), 2322, 12},
    {"dummy_fan", offsetof(_diag, dummy_fan), sizeof(diag.dummy_fan), 2334, 4},
    {"nozzle_1_perf", offsetof(_diag, nozzle_1_perf), sizeof(diag.nozzle_1_perf), 2338, 4},
    {"nozzle_2_perf", offsetof(_diag, nozzle_2_perf), sizeof(diag.nozzle_2_perf), 2342, 4},
    {"nozzle_3_perf", offsetof(_diag, nozzle_3_perf), sizeof(diag.nozzle_3_perf), 2346, 4},
    {"nozzle_4_perf", offsetof(_diag, nozzle_4_perf), sizeof(diag.nozzle_4_perf), 2350, 4},
    {"Nozzles_combinations", offsetof(_diag, Nozzles_combinations), sizeof(diag.Nozzles_combinations), 2354, 1},
    {"Vario_Nozzles_Switching_Delay", offsetof(_diag, Vario_Nozzles_Switching_Delay), sizeof(diag.Vario_Nozzles_Switching_Delay), 2355, 1},
    {"Nozzles_Switching_Hysteresis", offsetof(_diag, Nozzles_Switching_Hysteresis), sizeof(diag.Nozzles_Switching_Hysteresis), 2356, 1},
    {"MN_Total_Drop_Sizes", offsetof(_diag, MN_Total_Drop_Sizes), sizeof(diag.MN_Total_Drop_Sizes), 2357, 1},
    {"MN_Actual_Drop_Size", offsetof(_diag, MN_Actual_Drop_Size), sizeof(diag.MN_Actual_Drop_Size), 2358, 1},
    {"Vario_Select_option_bits", offsetof(_diag, Vario_Select_option_bits), sizeof(diag.Vario_Select_option_bits), 2359, 1},
    {"Vario_Select_option_bits_2", offsetof(_diag, Vario_Select_option_bits_2), sizeof(diag.Vario_Select_option_bits_2), 2360, 1},
    {"Vario_Select_strategy", offsetof(_diag, Vario_Select_strategy), sizeof(diag.Vario_Select_strategy), 2361, 1},
    {"LowWorkPressure_f", offsetof(_diag, LowWorkPressure_f), sizeof(diag.LowWorkPressure_f), 2362, 4},
    {"HighWorkPressure_f", offsetof(_diag, HighWorkPressure_f), sizeof(diag.HighWorkPressure_f), 2366, 4},
    {"NominalWorkSpeed_f", offsetof(_diag, NominalWorkSpeed_f), sizeof(diag.NominalWorkSpeed_f), 2370, 4},
    {"Vario_Nozzles_Add_Delay", offsetof(_diag, Vario_Nozzles_Add_Delay), sizeof(diag.Vario_Nozzles_Add_Delay), 2374, 1},
    {"UserSelected_VarioNozzlesSet", offsetof(_diag, UserSelected_VarioNozzlesSet), sizeof(diag.UserSelected_VarioNozzlesSet), 2375, 1},
    {"InstalledNozzle", offsetof(_diag, InstalledNozzle), sizeof(diag.InstalledNozzle), 2376, 4},
    {"dummy_vario_uli_2", offsetof(_diag, dummy_vario_uli_2), sizeof(diag.dummy_vario_uli_2), 2380, 4},
    {"saved_nozzle_state", offsetof(_diag, saved_nozzle_state), sizeof(diag.saved_nozzle_state), 2384, 1},
    {"dummy_vario_b", offsetof(_diag, dummy_vario_b), sizeof(diag.dummy_vario_b), 2385, 1},
    {"Vario_excluded_combination_mask", offsetof(_diag, Vario_excluded_combination_mask), sizeof(diag.Vario_excluded_combination_mask), 2386, 2},
    {"dummy_vario_u16", offsetof(_diag, dummy_vario_u16), sizeof(diag.dummy_vario_u16), 2388, 2},
    {"dummy_vario_l", offsetof(_diag, dummy_vario_l), sizeof(diag.dummy_vario_l), 2390, 8},
    {"RinseflowPTOSpeed_f", offsetof(_diag, RinseflowPTOSpeed_f), sizeof(diag.RinseflowPTOSpeed_f), 2398, 4},
    {"LiterPerTimeSlice", offsetof(_diag, LiterPerTimeSlice), sizeof(diag.LiterPerTimeSlice), 2402, 4},
    {"RinseflowProg", offsetof(_diag, RinseflowProg), sizeof(diag.RinseflowProg), 2406, 1},
    {"RinseflowTimeBase", offsetof(_diag, RinseflowTimeBase), sizeof(diag.RinseflowTimeBase), 2407, 1},
    {"Rinseflow_Output_Function_condition", offsetof(_diag, Rinseflow_Output_Function_condition), sizeof(diag.Rinseflow_Output_Function_condition), 2408, 2},
    {"rinseflow_dummy", offsetof(_diag, rinseflow_dummy), sizeof(diag.rinseflow_dummy), 2410, 4},
    {"Prop_MotorValve_Mini_Sliced_Voltage", offsetof(_diag, Prop_MotorValve_Mini_Sliced_Voltage), sizeof(diag.Prop_MotorValve_Mini_Sliced_Voltage), 2414, 1},
    {"Prop_MotorValve_Mini_Cont_Volt", offsetof(_diag, Prop_MotorValve_Mini_Cont_Volt), sizeof(diag.Prop_MotorValve_Mini_Cont_Volt), 2415, 1},
    {"Prop_MotorValve_Manual_Voltage", offsetof(_diag, Prop_MotorValve_Manual_Voltage), sizeof(diag.Prop_MotorValve_Manual_Voltage), 2416, 1},
    {"Prop_MotorValve_SlopeAB", offsetof(_diag, Prop_MotorValve_SlopeAB), sizeof(diag.Prop_MotorValve_SlopeAB), 2417, 1},
    {"Prop_MotorValve_SlopeBC", offsetof(_diag, Prop_MotorValve_SlopeBC), sizeof(diag.Prop_MotorValve_SlopeBC), 2418, 1},
    {"Prop_MotorValve_CorrA", offsetof(_diag, Prop_MotorValve_CorrA), sizeof(diag.Prop_MotorValve_CorrA), 2419, 1},
    {"Prop_MotorValve_CorrB", offsetof(_diag, Prop_MotorValve_CorrB), sizeof(diag.Prop_MotorValve_CorrB), 2420, 1},
    {"Injection_GeneralActivation", offsetof(_diag, Injection_GeneralActivation), sizeof(diag.Injection_GeneralActivation), 2421, 1},
    {"Injection_active_units", offsetof(_diag, Injection_active_units), sizeof(diag.Injection_active_units), 2422, 1},
    {"Injection_units_ECU_Number", offsetof(_diag, Injection_units_ECU_Number), sizeof(diag.Injection_units_ECU_Number), 2423, 4},
    {"Injection_dummy_1_u8", offsetof(_diag, Injection_dummy_1_u8), sizeof(diag.Injection_dummy_1_u8), 2427, 1},
    {"Injection_dummy_2_u16", offsetof(_diag, Injection_dummy_2_u16), sizeof(diag.Injection_dummy_2_u16), 2428, 2},
    {"RPM_reg_preset_1", offsetof(_diag, RPM_reg_preset_1), sizeof(diag.RPM_reg_preset_1), 2430, 2},
    {"RPM_reg_preset_2", offsetof(_diag, RPM_reg_preset_2), sizeof(diag.RPM_reg_preset_2), 2432, 2},
    {"RPM_reg_preset_headland", offsetof(_diag, RPM_reg_preset_headland), sizeof(diag.RPM_reg_preset_headland), 2434, 2},
    {"RPM_reg_preset_cleaning", offsetof(_diag, RPM_reg_preset_cleaning), sizeof(diag.RPM_reg_preset_cleaning), 2436, 2},
    {"RPM_reg_sensor_definition", offsetof(_diag, RPM_reg_sensor_definition), sizeof(diag.RPM_reg_sensor_definition), 2438, 2},
    {"RPM_reg_options", offsetof(_diag, RPM_reg_options), sizeof(diag.RPM_reg_options), 2440, 2},
    {"RPM_reg_regulation_gain", offsetof(_diag, RPM_reg_regulation_gain), sizeof(diag.RPM_reg_regulation_gain), 2442, 1},
    {"RPM_reg_ramp", offsetof(_diag, RPM_reg_ramp), sizeof(diag.RPM_reg_ramp), 2443, 1},
    {"RPM_reg_selected_preset_index", offsetof(_diag, RPM_reg_selected_preset_index), sizeof(diag.RPM_reg_selected_preset_index), 2444, 1},
    {"RPM_reg_no_regulation_zone", offsetof(_diag, RPM_reg_no_regulation_zone), sizeof(diag.RPM_reg_no_regulation_zone), 2445, 1},
    {"RPM_reg_min_PWM", offsetof(_diag, RPM_reg_min_PWM), sizeof(diag.RPM_reg_min_PWM), 2446, 1},
    {"RPM_reg_max_PWM", offsetof(_diag, RPM_reg_max_PWM), sizeof(diag.RPM_reg_max_PWM), 2447, 1},
    {"RPM_SetValAlarmDeviation", offsetof(_diag, RPM_SetValAlarmDeviation), sizeof(diag.RPM_SetValAlarmDeviation), 2448, 1},
    {"RPM_SetValAlarmDeviationCtrMax", offsetof(_diag, RPM_SetValAlarmDeviationCtrMax), sizeof(diag.RPM_SetValAlarmDeviationCtrMax), 2449, 1},
    {"RPM_MaxSpeed", offsetof(_diag, RPM_MaxSpeed), sizeof(diag.RPM_MaxSpeed), 2450, 2},
    {"RPM_reg_preset_filling", offsetof(_diag, RPM_reg_preset_filling), sizeof(diag.RPM_reg_preset_filling), 2452, 2},
    {"RPM_reg_preset_manual", offsetof(_diag, RPM_reg_preset_manual), sizeof(diag.RPM_reg_preset_manual), 2454, 2},
    {"RPM_reg_dummy", offsetof(_diag, RPM_reg_dummy), sizeof(diag.RPM_reg_dummy), 2456, 2},
    {"RPM_reg_listed_cleaning_function", offsetof(_diag, RPM_reg_listed_cleaning_function), sizeof(diag.RPM_reg_listed_cleaning_function), 2458, 8},
    {"MN_Set2_InstalledNozzle", offsetof(_diag, MN_Set2_InstalledNozzle), sizeof(diag.MN_Set2_InstalledNozzle), 2466, 4},
    {"MN_Set2_LowWorkPressure_f", offsetof(_diag, MN_Set2_LowWorkPressure_f), sizeof(diag.MN_Set2_LowWorkPressure_f), 2470, 4},
    {"MN_Set2_HighWorkPressure_f", offsetof(_diag, MN_Set2_HighWorkPressure_f), sizeof(diag.MN_Set2_HighWorkPressure_f), 2474, 4},
    {"MN_Set2_NominalWorkSpeed_f", offsetof(_diag, MN_Set2_NominalWorkSpeed_f), sizeof(diag.MN_Set2_NominalWorkSpeed_f), 2478, 4},
    {"MN_Set2_saved_nozzle_state", offsetof(_diag, MN_Set2_saved_nozzle_state), sizeof(diag.MN_Set2_saved_nozzle_state), 2482, 1},
    {"MN_Set2_Vario_Select_strategy", offsetof(_diag, MN_Set2_Vario_Select_strategy), sizeof(diag.MN_Set2_Vario_Select_strategy), 2483, 1},
    {"MN_Set2_Vario_excluded_combination_mask", offsetof(_diag, MN_Set2_Vario_excluded_combination_mask), sizeof(diag.MN_Set2_Vario_excluded_combination_mask), 2484, 2},
    {"MN_Set2_Total_Drop_Sizes", offsetof(_diag, MN_Set2_Total_Drop_Sizes), sizeof(diag.MN_Set2_Total_Drop_Sizes), 2486, 1},
    {"MN_Set2_Actual_Drop_Size", offsetof(_diag, MN_Set2_Actual_Drop_Size), sizeof(diag.MN_Set2_Actual_Drop_Size), 2487, 1},
    {"vario2_dummy", offsetof(_diag, vario2_dummy), sizeof(diag.vario2_dummy), 2488, 2},
    {"PNV_Config_Bits", offsetof(_diag, PNV_Config_Bits), sizeof(diag.PNV_Config_Bits), 2490, 1},
    {"type_of_nozzle_holder", offsetof(_diag, type_of_nozzle_holder), sizeof(diag.type_of_nozzle_holder), 2491, 1},
    {"nozzle_holder_per_PNV_Ecu", offsetof(_diag, nozzle_holder_per_PNV_Ecu), sizeof(diag.nozzle_holder_per_PNV_Ecu), 2492, 1},
    {"dummy_pnv_u8", offsetof(_diag, dummy_pnv_u8), sizeof(diag.dummy_pnv_u8), 2493, 1},
    {"Pnv_Holder_Orientation", offsetof(_diag, Pnv_Holder_Orientation), sizeof(diag.Pnv_Holder_Orientation), 2494, 32},
    {"dummy_pnv_l", offsetof(_diag, dummy_pnv_l), sizeof(diag.dummy_pnv_l), 2526, 10},
    {"dummy_page195_6_b", offsetof(_diag, dummy_page195_6_b), sizeof(diag.dummy_page195_6_b), 2536, 1},
    {"UnitsActivation", offsetof(_diag, UnitsActivation), sizeof(diag.UnitsActivation), 2537, 1},
    {"UnitsSystem", offsetof(_diag, UnitsSystem), sizeof(diag.UnitsSystem), 2538, 1},
    {"UnitSubcatDgnTable", offsetof(_diag, UnitSubcatDgnTable), sizeof(diag.UnitSubcatDgnTable), 2539, 114},
    {"EndOfGroupCalibration", offsetof(_diag, EndOfGroupCalibration), sizeof(diag.EndOfGroupCalibration), 2653, 2},
    {"Dummy_QMR1", offsetof(_diag, Dummy_QMR1), sizeof(diag.Dummy_QMR1), 2655, 4},
    {"QMRIII_I_Diag", offsetof(_diag, QMRIII_I_Diag), sizeof(diag.QMRIII_I_Diag), 2659, 660},
    {"Dummy_QMR2", offsetof(_diag, Dummy_QMR2), sizeof(diag.Dummy_QMR2), 3319, 4},
    {"Dummy_Sector6_start", offsetof(_diag, Dummy_Sector6_start), sizeof(diag.Dummy_Sector6_start), 3323, 4},
    {"Cond_Sensors_sens_window_lower_bound", offsetof(_diag, Cond_Sensors_sens_window_lower_bound), sizeof(diag.Cond_Sensors_sens_window_lower_bound), 3327, 12},
    {"Cond_Sensors_sens_window_upper_bound", offsetof(_diag, Cond_Sensors_sens_window_upper_bound), sizeof(diag.Cond_Sensors_sens_window_upper_bound), 3339, 12},
    {"Cond_Sensors_sens_type", offsetof(_diag, Cond_Sensors_sens_type), sizeof(diag.Cond_Sensors_sens_type), 3351, 3},
    {"Cond_Sensors_sens_available", offsetof(_diag, Cond_Sensors_sens_available), sizeof(diag.Cond_Sensors_sens_available), 3354, 1},
    {"Cond_Sensors_speed_reg_size_acc", offsetof(_diag, Cond_Sensors_speed_reg_size_acc), sizeof(diag.Cond_Sensors_speed_reg_size_acc), 3355, 1},
    {"Cond_Sensors_speed_reg_size_dec", offsetof(_diag, Cond_Sensors_speed_reg_size_dec), sizeof(diag.Cond_Sensors_speed_reg_size_dec), 3356, 1},
    {"Cond_Sensors_opening_delay", offsetof(_diag, Cond_Sensors_opening_delay), sizeof(diag.Cond_Sensors_opening_delay), 3357, 2},
    {"Cond_Sensors_closing_delay", offsetof(_diag, Cond_Sensors_closing_delay), sizeof(diag.Cond_Sensors_closing_delay), 3359, 2},
    {"Cond_Sensors_dummy_u16", offsetof(_diag, Cond_Sensors_dummy_u16), sizeof(diag.Cond_Sensors_dummy_u16), 3361, 2},
    {"Cond_Sensors_spraying_window_diameter", offsetof(_diag, Cond_Sensors_spraying_window_diameter), sizeof(diag.Cond_Sensors_spraying_window_diameter), 3363, 4},
    {"Cond_Sensors_options", offsetof(_diag, Cond_Sensors_options), sizeof(diag.Cond_Sensors_options), 3367, 8},
    {"Cond_Sensors_undef_sensor_diametre", offsetof(_diag, Cond_Sensors_undef_sensor_diametre), sizeof(diag.Cond_Sensors_undef_sensor_diametre), 3375, 8},
    {"Cond_Sensors_undef_sensor_min_distance", offsetof(_diag, Cond_Sensors_undef_sensor_min_distance), sizeof(diag.Cond_Sensors_undef_sensor_min_distance), 3383, 8},
    {"Cond_Sensors_undef_sensor_max_distance", offsetof(_diag, Cond_Sensors_undef_sensor_max_distance), sizeof(diag.Cond_Sensors_undef_sensor_max_distance), 3391, 8},
    {"Cond_Sensors_undef_sensor_time_response", offsetof(_diag, Cond_Sensors_undef_sensor_time_response), sizeof(diag.Cond_Sensors_undef_sensor_time_response), 3399, 4},
    {"Cond_Sensors_act_group_link", offsetof(_diag, Cond_Sensors_act_group_link), sizeof(diag.Cond_Sensors_act_group_link), 3403, 72},
    {"Cond_Sensors_dummy", offsetof(_diag, Cond_Sensors_dummy), sizeof(diag.Cond_Sensors_dummy), 3475, 100},
    {"Cond_Sensors_chain_opening_shift", offsetof(_diag, Cond_Sensors_chain_opening_shift), sizeof(diag.Cond_Sensors_chain_opening_shift), 3575, 4},
    {"Cond_Sensors_chain_closing_shift", offsetof(_diag, Cond_Sensors_chain_closing_shift), sizeof(diag.Cond_Sensors_chain_closing_shift), 3579, 4},
    {"Cond_Sensors_chain_opening_bit_field", offsetof(_diag, Cond_Sensors_chain_opening_bit_field), sizeof(diag.Cond_Sensors_chain_opening_bit_field), 3583, 4},
    {"Cond_Sensors_chain_closing_bit_field", offsetof(_diag, Cond_Sensors_chain_closing_bit_field), sizeof(diag.Cond_Sensors_chain_closing_bit_field), 3587, 4},
    {"Cond_Sensors_chain_dist_sens_nozzle", offsetof(_diag, Cond_Sensors_chain_dist_sens_nozzle), sizeof(diag.Cond_Sensors_chain_dist_sens_nozzle), 3591, 80},
    {"Dummy_Cond_sensor", offsetof(_diag, Dummy_Cond_sensor), sizeof(diag.Dummy_Cond_sensor), 3671, 20},
    {"TDX_Min_Wind_Speed", offsetof(_diag, TDX_Min_Wind_Speed), sizeof(diag.TDX_Min_Wind_Speed), 3691, 4},
    {"TDX_Max_Wind_Speed", offsetof(_diag, TDX_Max_Wind_Speed), sizeof(diag.TDX_Max_Wind_Speed), 3695, 4},
    {"TDX_Max_Speed_For_Manual", offsetof(_diag, TDX_Max_Speed_For_Manual), sizeof(diag.TDX_Max_Speed_For_Manual), 3699, 4},
    {"TDX_Flap_Sensor_In_In", offsetof(_diag, TDX_Flap_Sensor_In_In), sizeof(diag.TDX_Flap_Sensor_In_In), 3703, 12},
    {"TDX_Flap_Sensor_In_Out", offsetof(_diag, TDX_Flap_Sensor_In_Out), sizeof(diag.TDX_Flap_Sensor_In_Out), 3715, 12},
    {"TDX_Out", offsetof(_diag, TDX_Out), sizeof(diag.TDX_Out), 3727, 6},
    {"TDX_Filter_1_s", offsetof(_diag, TDX_Filter_1_s), sizeof(diag.TDX_Filter_1_s), 3733, 1},
    {"TDX_Filter_2_s", offsetof(_diag, TDX_Filter_2_s), sizeof(diag.TDX_Filter_2_s), 3734, 1},
    {"TDX_Filter_Selection", offsetof(_diag, TDX_Filter_Selection), sizeof(diag.TDX_Filter_Selection), 3735, 1},
    {"TDX_options", offsetof(_diag, TDX_options), sizeof(diag.TDX_options), 3736, 1},
    {"TDX_alarm_motor_factor", offsetof(_diag, TDX_alarm_motor_factor), sizeof(diag.TDX_alarm_motor_factor), 3737, 1},
    {"TDX_alarm_motor_counter", offsetof(_diag, TDX_alarm_motor_counter), sizeof(diag.TDX_alarm_motor_counter), 3738, 1},
    {"TDX_Right_Flapping_arm_coef", offsetof(_diag, TDX_Right_Flapping_arm_coef), sizeof(diag.TDX_Right_Flapping_arm_coef), 3739, 1},
    {"TDX_Left_Flapping_arm_coef", offsetof(_diag, TDX_Left_Flapping_arm_coef), sizeof(diag.TDX_Left_Flapping_arm_coef), 3740, 1},
    {"TDX_BorderMode_pressure", offsetof(_diag, TDX_BorderMode_pressure), sizeof(diag.TDX_BorderMode_pressure), 3741, 4},
    {"TDX_Deadzone", offsetof(_diag, TDX_Deadzone), sizeof(diag.TDX_Deadzone), 3745, 1},
    {"TDX_dummy_u8", offsetof(_diag, TDX_dummy_u8), sizeof(diag.TDX_dummy_u8), 3746, 3},
    {"TDX_dummy", offsetof(_diag, TDX_dummy), sizeof(diag.TDX_dummy), 3749, 4},
    {"AutoFolding_target", offsetof(_diag, AutoFolding_target), sizeof(diag.AutoFolding_target), 3753, 120},
    {"AutoFolding_delay", offsetof(_diag, AutoFolding_delay), sizeof(diag.AutoFolding_delay), 3873, 20},
    {"AutoFolding_options", offsetof(_diag, AutoFolding_options), sizeof(diag.AutoFolding_options), 3893, 8},
    {"AutoFolding_max_speed", offsetof(_diag, AutoFolding_max_speed), sizeof(diag.AutoFolding_max_speed), 3901, 4},
    {"AutoFolding_dummy_u32", offsetof(_diag, AutoFolding_dummy_u32), sizeof(diag.AutoFolding_dummy_u32), 3905, 4},
    {"AutoFolding_starting_event_input", offsetof(_diag, AutoFolding_starting_event_input), sizeof(diag.AutoFolding_starting_event_input), 3909, 2},
    {"AutoFolding_stored_last_sequence", offsetof(_diag, AutoFolding_stored_last_sequence), sizeof(diag.AutoFolding_stored_last_sequence), 3911, 1},
    {"AutoFolding_dummy_u8", offsetof(_diag, AutoFolding_dummy_u8), sizeof(diag.AutoFolding_dummy_u8), 3912, 1},
    {"AutoFolding_dummy", offsetof(_diag, AutoFolding_dummy), sizeof(diag.AutoFolding_dummy), 3913, 16},
    {"ArmAngleSensor_point", offsetof(_diag, ArmAngleSensor_point), sizeof(diag.ArmAngleSensor_point), 3929, 32},
    {"Not_used_point", offsetof(_diag, Not_used_point), sizeof(diag.Not_used_point), 3961, 56},
    {"ArmHeightSensor_point", offsetof(_diag, ArmHeightSensor_point), sizeof(diag.ArmHeightSensor_point), 4017, 60},
    {"ScissorSpacingSensor_point", offsetof(_diag, ScissorSpacingSensor_point), sizeof(diag.ScissorSpacingSensor_point), 4077, 48},
    {"ArmTelSensor_point", offsetof(_diag, ArmTelSensor_point), sizeof(diag.ArmTelSensor_point), 4125, 48},
    {"ScissorSpacing_options", offsetof(_diag, ScissorSpacing_options), sizeof(diag.ScissorSpacing_options), 4173, 4},
    {"ScissorSpacing_Dead_zone", offsetof(_diag, ScissorSpacing_Dead_zone), sizeof(diag.ScissorSpacing_Dead_zone), 4177, 12},
    {"ScissorSpacing_1stPoint_level", offsetof(_diag, ScissorSpacing_1stPoint_level), sizeof(diag.ScissorSpacing_1stPoint_level), 4189, 12},
    {"ScissorSpacing_1stPoint", offsetof(_diag, ScissorSpacing_1stPoint), sizeof(diag.ScissorSpacing_1stPoint), 4201, 6},
    {"ScissorSpacing_2ndPoint_level", offsetof(_diag, ScissorSpacing_2ndPoint_level), sizeof(diag.ScissorSpacing_2ndPoint_level), 4207, 12},
    {"ScissorSpacing_2ndPoint", offsetof(_diag, ScissorSpacing_2ndPoint), sizeof(diag.ScissorSpacing_2ndPoint), 4219, 6},
    {"ScissorSpacing_not_used", offsetof(_diag, ScissorSpacing_not_used), sizeof(diag.ScissorSpacing_not_used), 4225, 8},
    {"RowSpacing_options", offsetof(_diag, RowSpacing_options), sizeof(diag.RowSpacing_options), 4233, 4},
    {"RowSpacing_Dead_zone", offsetof(_diag, RowSpacing_Dead_zone), sizeof(diag.RowSpacing_Dead_zone), 4237, 8},
    {"RowSpacing_1stPoint_level", offsetof(_diag, RowSpacing_1stPoint_level), sizeof(diag.RowSpacing_1stPoint_level), 4245, 8},
    {"RowSpacing_1stPoint", offsetof(_diag, RowSpacing_1stPoint), sizeof(diag.RowSpacing_1stPoint), 4253, 4},
    {"RowSpacing_2ndPoint_level", offsetof(_diag, RowSpacing_2ndPoint_level), sizeof(diag.RowSpacing_2ndPoint_level), 4257, 8},
    {"RowSpacing_2ndPoint", offsetof(_diag, RowSpacing_2ndPoint), sizeof(diag.RowSpacing_2ndPoint), 4265, 4},
    {"RowSpacing_SelfDefined", offsetof(_diag, RowSpacing_SelfDefined), sizeof(diag.RowSpacing_SelfDefined), 4269, 4},
    {"RowSpacing_not_used", offsetof(_diag, RowSpacing_not_used), sizeof(diag.RowSpacing_not_used), 4273, 4},
    {"AnalogSensor_HighLimit_0_5V", offsetof(_diag, AnalogSensor_HighLimit_0_5V), sizeof(diag.AnalogSensor_HighLimit_0_5V), 4277, 2},
    {"AnalogSensor_LowLimit_0_5V", offsetof(_diag, AnalogSensor_LowLimit_0_5V), sizeof(diag.AnalogSensor_LowLimit_0_5V), 4279, 2},
    {"AnalogSensor_HighLimit_0_10V", offsetof(_diag, AnalogSensor_HighLimit_0_10V), sizeof(diag.AnalogSensor_HighLimit_0_10V), 4281, 2},
    {"AnalogSensor_LowLimit_0_10V", offsetof(_diag, AnalogSensor_LowLimit_0_10V), sizeof(diag.AnalogSensor_LowLimit_0_10V), 4283, 2},
    {"AnalogSensor_HighLimit_4_20mA", offsetof(_diag, AnalogSensor_HighLimit_4_20mA), sizeof(diag.AnalogSensor_HighLimit_4_20mA), 4285, 2},
    {"AnalogSensor_LowLimit_4_20mA", offsetof(_diag, AnalogSensor_LowLimit_4_20mA), sizeof(diag.AnalogSensor_LowLimit_4_20mA), 4287, 2},
    {"AnalogSensor_options", offsetof(_diag, AnalogSensor_options), sizeof(diag.AnalogSensor_options), 4289, 2},
    {"AnalogSensor_not_used", offsetof(_diag, AnalogSensor_not_used), sizeof(diag.AnalogSensor_not_used), 4291, 4},
    {"WorkingPosition_sk_time", offsetof(_diag, WorkingPosition_sk_time), sizeof(diag.WorkingPosition_sk_time), 4295, 1},
    {"WorkingPosition_u8_not_used", offsetof(_diag, WorkingPosition_u8_not_used), sizeof(diag.WorkingPosition_u8_not_used), 4296, 1},
    {"WorkingPosition_options", offsetof(_diag, WorkingPosition_options), sizeof(diag.WorkingPosition_options), 4297, 4},
    {"WorkingPosition_not_used", offsetof(_diag, WorkingPosition_not_used), sizeof(diag.WorkingPosition_not_used), 4301, 4},
    {"Dummy_Sector6_end", offsetof(_diag, Dummy_Sector6_end), sizeof(diag.Dummy_Sector6_end), 4305, 4},
    {"Joystick", offsetof(_diag, Joystick), sizeof(diag.Joystick), 4309, 1},
    {"Tastor", offsetof(_diag, Tastor), sizeof(diag.Tastor), 4310, 1},
    {"redirection_softkey", offsetof(_diag, redirection_softkey), sizeof(diag.redirection_softkey), 4311, 48},
    {"WorkingMask_ObjectGrid", offsetof(_diag, WorkingMask_ObjectGrid), sizeof(diag.WorkingMask_ObjectGrid), 4359, 200},
    {"WorkingMask_LineGrid", offsetof(_diag, WorkingMask_LineGrid), sizeof(diag.WorkingMask_LineGrid), 4559, 10},
    {"Header_1_ObjectGrid", offsetof(_diag, Header_1_ObjectGrid), sizeof(diag.Header_1_ObjectGrid), 4569, 96},
    {"Header_2_ObjectGrid", offsetof(_diag, Header_2_ObjectGrid), sizeof(diag.Header_2_ObjectGrid), 4665, 160},
    {"FoldingMask_object_dummy_1", offsetof(_diag, FoldingMask_object_dummy_1), sizeof(diag.FoldingMask_object_dummy_1), 4825, 208},
    {"FoldingMask_object_dummy_53", offsetof(_diag, FoldingMask_object_dummy_53), sizeof(diag.FoldingMask_object_dummy_53), 5033, 2},
    {"ParametersConfig", offsetof(_diag, ParametersConfig), sizeof(diag.ParametersConfig), 5035, 80},
    {"PasswordRestrictedArea", offsetof(_diag, PasswordRestrictedArea), sizeof(diag.PasswordRestrictedArea), 5115, 4},
    {"PasswordRestrictedSoftkeys", offsetof(_diag, PasswordRestrictedSoftkeys), sizeof(diag.PasswordRestrictedSoftkeys), 5119, 4},
    {"SKM_Relocation_Step", offsetof(_diag, SKM_Relocation_Step), sizeof(diag.SKM_Relocation_Step), 5123, 240},
    {"SKM_reallocation_checksum", offsetof(_diag, SKM_reallocation_checksum), sizeof(diag.SKM_reallocation_checksum), 5363, 2},
    {"Joystick_Assistant_timeout", offsetof(_diag, Joystick_Assistant_timeout), sizeof(diag.Joystick_Assistant_timeout), 5365, 1},
    {"dummy_var2_25", offsetof(_diag, dummy_var2_25), sizeof(diag.dummy_var2_25), 5366, 1},
    {"Remote_control_dummy_1", offsetof(_diag, Remote_control_dummy_1), sizeof(diag.Remote_control_dummy_1), 5367, 20},
    {"CAN_Remote_Control", offsetof(_diag, CAN_Remote_Control), sizeof(diag.CAN_Remote_Control), 5387, 16},
    {"CAN_Remote_Control_Function", offsetof(_diag, CAN_Remote_Control_Function), sizeof(diag.CAN_Remote_Control_Function), 5403, 96},
    {"SpecificSettingsMask_Level1_Protection", offsetof(_diag, SpecificSettingsMask_Level1_Protection), sizeof(diag.SpecificSettingsMask_Level1_Protection), 5499, 22},
    {"AlarmSourcefunctions", offsetof(_diag, AlarmSourcefunctions), sizeof(diag.AlarmSourcefunctions), 5521, 8},
    {"SKM_Relocation_Step_8sks", offsetof(_diag, SKM_Relocation_Step_8sks), sizeof(diag.SKM_Relocation_Step_8sks), 5529, 240},
    {"SKM_reallocation_checksum_8sks", offsetof(_diag, SKM_reallocation_checksum_8sks), sizeof(diag.SKM_reallocation_checksum_8sks), 5769, 2},
    {"dummy_var2_26", offsetof(_diag, dummy_var2_26), sizeof(diag.dummy_var2_26), 5771, 1},
    {"FctTable", offsetof(_diag, FctTable), sizeof(diag.FctTable), 5772, 3200},
    {"dummy_page200_8_w", offsetof(_diag, dummy_page200_8_w), sizeof(diag.dummy_page200_8_w), 8972, 2},
};
#pragma GCC diagnostic pop

// Finds the section holding one byte of the record by a linear scan. The table is not sorted by
// offset (section 7, from byte 4309, comes before section 5, from byte 2655), so a binary search
// would not work here. The ranges do not overlap, so the first match is the only one. The result
// points at the table's own entry, which lets callers test for the same section by comparing
// pointers.
const UI_DiagSection* section_of(size_t byte) {
  // The loop variable must stay a reference: its address is returned, and the address of a copy
  // would dangle once the loop ends. The range test is half-open. Section 2 starts at 260 with
  // 1006 bytes, so 1265 is its last byte, and 260 + 1006 = 1266 already belongs to section 3.
  for (const UI_DiagSection& s : UI_DiagSectionTable)
    if (byte >= s.first && byte < size_t(s.first) + s.length) return &s;
  // Reached for bytes 0 to 3, which lie before the first section, and for 8974 upwards, past the
  // end of the last one. Callers have to expect null: the straddle test uses it as the proof that
  // the two leading fields belong to no section.
  return nullptr;
}

// Walks the table once with a running end position. Two things are checked side by side: the
// compiled record against the literals, and the literals against each other. The second check
// matters because a row left out of the table would otherwise go unnoticed, with its bytes
// compared by nobody.
TEST(DiagLayout, EveryFieldAtItsOffsetWithItsSize) {
  // The total is checked first and without stopping the test, so that a wrong size is still
  // followed by the row checks that show where it comes from. The number agrees with the last row:
  // 8972 + 2 = 8974.
  EXPECT_EQ(sizeof(_diag), 8974u);
  // The byte at which the next row has to begin. It starts at 0 because the first row,
  // dummy_diag_sensors, opens the record; the four bytes ahead of section 1 are part of the chain
  // as well.
  size_t next = 0;
  // Rows are taken in table order, and the checks inside do not end the loop, so one run reports
  // the complete set of displaced fields and not just the first.
  for (const Field& f : kFields) {
    // A field that grows or shrinks moves what follows it, so one mistake can show up here for
    // hundreds of rows. The first name reported is the place to start: it is the field right after
    // the one that changed, or the first one that was moved or had something inserted before it.
    EXPECT_EQ(f.offset, f.want_offset) << f.name;
    // Checked apart from the offset, because a field with a wrong size still starts in the right
    // place. If working_width_f became a double, its own offset would stay 648 and only this line
    // would name it, while the offset check would begin failing at Boom_Configuration.
    EXPECT_EQ(f.size, f.want_size) << f.name;
    // Looks at the literals alone and does not depend on how the record was compiled. A missing
    // row, a swapped pair or a mistyped number breaks the chain here. For example, working_width_f
    // at 648 with 4 bytes demands that the next row begin at 652, which Boom_Configuration does.
    EXPECT_EQ(f.want_offset, next) << f.name << " follows the previous field without a gap";
    // Advances from the literal values and not from the compiled ones. A field that the compiler
    // put elsewhere therefore fails its own checks without also breaking the chain for the rows
    // after it, which keeps a layout mistake apart from a mistake in the table.
    next = f.want_offset + f.want_size;
  }
  // Closes the chain at the far end. A field added behind dummy_page200_8_w without a row, or
  // padding at the end of the record, would pass the checks in the loop, and it is the comparison
  // with the real size that shows it.
  EXPECT_EQ(next, sizeof(_diag));
}

// A section is stored as a block at its own address, with spare bytes possible behind it. Section
// 2 fills 1006 of its 1024 reserved bytes, so record bytes 1265 and 1266 are neighbours in memory
// but 19 addresses apart in storage. A field lying across such a border would be split between two
// blocks, and a copy of its bytes to or from one stored address would go wrong.
TEST(DiagLayout, NoFieldStraddlesASectionBoundary) {
  // Uses the literal offsets, so the verdict is about the stored format against the section table.
  // Whether the compiled record follows that format is settled by the test before this one.
  for (const Field& f : kFields) {
    // Bytes 0 to 3 stand before the first section, which begins at 4. Two rows fall in this range,
    // dummy_diag_sensors at 0 and dummy_diag_actors at 2, each 2 bytes long, so neither reaches
    // into section 1.
    if (f.want_offset < 4) {
      // Here null is the right answer. If a section were ever extended down over these bytes, the
      // two fields would start to be stored, and this line would report it.
      EXPECT_EQ(section_of(f.want_offset), nullptr) << f.name << " lies in no section";
      // Needed because the fatal null check further down would end the whole test at the first
      // row, before a single stored field had been looked at.
      continue;
    }
    // The section of the field's first byte serves as the reference for its last byte. Testing the
    // two ends is enough, since a section is one contiguous range: if both ends lie in it, so do
    // the bytes between.
    const UI_DiagSection* first = section_of(f.want_offset);
    // Fatal, unlike the other checks in the loop. A null here means that the section table has a
    // hole, and going on would let a field whose two ends both lie in the hole pass the next
    // comparison as null equal to null.
    ASSERT_NE(first, nullptr) << f.name;
    // The minus one takes the last byte that belongs to the field. VehiculeDirection_MinSpeed
    // starts at 1262 with 4 bytes, so its last byte is 1265, still in section 2; without the minus
    // one the check would look at 1266, find section 3, and fail a field that fits exactly. The
    // pointers can be compared because section_of returns table entries and not copies.
    EXPECT_EQ(section_of(f.want_offset + f.want_size - 1), first) << f.name;
  }
}

// Checks the section table in two passes. The first goes by table position and compares each entry
// with the expected values for its id; the second goes by id and checks that the ranges join up.
// Together with the fixed start and end, this proves that bytes 4 to 8973 are covered once each:
// the eight lengths add up to 8970, which is 8974 less the four leading bytes.
TEST(DiagLayout, SectionsCoverTheRecordInRegistrationOrder) {
  // The ids expected at table positions 0 to 7. This order follows neither the record offsets nor
  // the storage addresses: section 7 at 0xFF001800 comes before section 5 at 0xFF001500. Sorting
  // the table for tidiness would therefore fail the test. More than DIAG_SECTIONS values in the
  // list would not compile.
  const uint8_t order[DIAG_SECTIONS] = {4, 1, 2, 3, 7, 5, 6, 8};
  // Indexed by section id and not by table position, so the rows can be read in the order of the
  // record. Ids begin at 1, which is why slot 0 holds an empty entry and the array has nine places
  // for eight sections.
  const struct {
    // The last byte is inclusive, whereas the firmware's table holds a length; the comparison
    // below converts between the two. The reserved value is the space set aside in storage, which
    // may be larger than the section: section 4 needs 118 bytes (2537 to 2654) and has 256.
    uint16_t first, last, reserved;
    // Storage address of the section's first byte. Seven sections lie in the 0xFF00.... range and
    // section 8 lies apart at 0x0C750000. The reserved areas do not overlap: section 2 at
    // 0xFF000C00 with 1024 bytes ends exactly where section 3 begins, at 0xFF001000.
    uint32_t nv;
  } want[9] = {{}, {4, 259, 256, 0xFF000B00u},     {260, 1265, 1024, 0xFF000C00u}, {1266, 2536, 1280, 0xFF001000u},
               {2537, 2654, 256, 0xFF000A00u},     {2655, 3322, 768, 0xFF001500u}, {3323, 4308, 4096, 0xFF003000u},
               {4309, 5771, 2048, 0xFF001800u},    {5772, 8973, 4096, 0x0C750000u}};
  // Goes through the table by position, so a wrong order and wrong contents are reported
  // separately: the id is compared by position, the other values by the id that was found there.
  for (uint8_t i = 0; i < DIAG_SECTIONS; ++i) {
    // Bound by reference because the last check of the loop compares this entry's address with the
    // one the lookup returns; a copy would have a different address and fail for a correct table.
    const UI_DiagSection& s = UI_DiagSectionTable[i];
    // Ties the position to the id. It is also what makes the later pass by id meaningful, since it
    // shows that the ids 1 to 8 each occur exactly once.
    EXPECT_EQ(s.id, order[i]);
    // The expected row is picked by the id read from the entry, so two swapped entries fail on
    // their order and not on their contents as well.
    EXPECT_EQ(s.first, want[s.id].first) << "section " << int(s.id);
    // Turns first and length into the inclusive last byte. For section 3 this is 1266 + 1271 - 1 =
    // 2536, the single byte dummy_page195_6_b; section 4 then opens with UnitsActivation at 2537.
    EXPECT_EQ(s.first + s.length - 1, want[s.id].last) << "section " << int(s.id);
    // A change here alters how far a section may grow without moving its neighbours in storage.
    // Section 3 has only 9 bytes to spare (1280 less 1271), while section 6 uses 986 of 4096.
    EXPECT_EQ(s.reserved, want[s.id].reserved) << "section " << int(s.id);
    // Equality has to be allowed: section 1 fills its 256 reserved bytes completely. One more byte
    // in it would need 257 and run into 0xFF000C00, where section 2 is stored.
    EXPECT_GE(s.reserved, s.length);
    // Records already saved are looked up at these addresses. If an entry moved, the new program
    // would read other bytes as this section, even though the layout of the record in memory had
    // not changed at all.
    EXPECT_EQ(s.nv_address, want[s.id].nv) << "section " << int(s.id);
    // Compares addresses, not contents: the lookup by id must give back this very table entry. It
    // also proves that the lookup copes with a table whose order differs from the ids, for id 4
    // stands at position 0.
    EXPECT_EQ(UI_DiagSectionById(s.id), &s);
  }
  // Second pass, now in the order of the record, because neighbours in the table need not be
  // neighbours in the record. Pairs of consecutive ids are compared, so the loop has seven borders
  // to check for eight sections.
  for (uint8_t id = 1; id <= 8; ++id) {
    // The left side of the border. The first pass has already looked up each id found in the
    // table, so for 1 to 8 an entry is expected here.
    const UI_DiagSection* s = UI_DiagSectionById(id);
    // The sum is computed as an int, hence the cast back to the id's type. For id 8 this asks for
    // section 9, which does not exist and gives null.
    const UI_DiagSection* n = UI_DiagSectionById(uint8_t(id + 1));
    // Skips the step after the last section, which has no right-hand neighbour; the end of section
    // 8 is compared with the record size below instead.
    if (n) {
      // First plus length is the first byte after the section, so equality rules out both a gap
      // and an overlap. Section 6, for instance, gives 3323 + 986 = 4309, the byte where section 7
      // starts with Joystick. A field that grows at the end of a section therefore means changing
      // the length here and the first byte of the sections that follow.
      EXPECT_EQ(s->first + s->length, n->first) << "section " << int(id) << " ends where the next begins";
    }
  }
  // Fixes the open left end of the chain. The joins checked above would hold just as well if the
  // sections were shifted together, so one absolute position is needed.
  EXPECT_EQ(UI_DiagSectionById(1)->first, 4u);
  // Fixes the right end: 5772 + 3202 = 8974. A field appended to the record without lengthening
  // section 8 would have no place in storage, and this comparison would then fail.
  EXPECT_EQ(UI_DiagSectionById(8)->first + UI_DiagSectionById(8)->length, sizeof(_diag));
  // Id 0 sits just below the valid range. Callers can rely on null for it and must not take it as
  // the table's first position, which holds section 4.
  EXPECT_EQ(UI_DiagSectionById(0), nullptr);
  // The first id past the end also gives null. The loop above depends on this when it asks for the
  // neighbour of section 8.
  EXPECT_EQ(UI_DiagSectionById(9), nullptr);
  // Sections 5 and 8 as stored: the markers around the tank gauge record,
  // 160 rows and the trailing word.
  EXPECT_EQ(offsetof(_diag, QMRIII_I_Diag) - offsetof(_diag, Dummy_QMR1), 4u);
  // Section 8 consists of just these two members, so their sizes must add up to its length: 160
  // rows of 20 bytes make 3200, and the trailing word adds 2. That equals 8973 - 5772 + 1 = 3202.
  // Adding a row would change the record size, the section's length and its last byte together.
  EXPECT_EQ(sizeof(diag.FctTable) + sizeof(diag.dummy_page200_8_w), 3202u);
}

// Checks the step from record byte to storage address: the section's address plus the distance of
// the byte from the section's first byte. The values are literals, so a setting that moves within
// its section fails here, and so does a section that moves in storage. The power-cut test depends
// on the same mapping to find the width it damages: byte 648 is 388 bytes into section 2, hence at
// 0xFF000D84.
TEST(DiagLayout, StoredPlacesOfTheEarlyReadSettings) {
  // Section 2 starts at byte 260 and is stored at 0xFF000C00. The field is at 303, so the distance
  // is 43 = 0x2B and the address 0xFF000C2B.
  EXPECT_EQ(UI_DiagNvAddress(offsetof(_diag, CAN_Bus_topology)), 0xFF000C2Bu);
  // Section 1 starts at byte 4, not 0, and that start has to be subtracted: 62 - 4 = 58 = 0x3A on
  // top of 0xFF000B00. Adding the record offset directly would give 0xFF000B3E, four bytes too
  // far.
  EXPECT_EQ(UI_DiagNvAddress(offsetof(_diag, FixedCfg.Function_Instance)), 0xFF000B3Au);
  // A field deep inside its section: 2423 - 1266 = 1157 = 0x485, added to 0xFF001000 for section
  // 3. The distance no longer fits in one byte, so this also shows that it is not cut to 8 bits on
  // the way.
  EXPECT_EQ(UI_DiagNvAddress(offsetof(_diag, Injection_units_ECU_Number)), 0xFF001485u);
  // The first byte of a section must map to the section's own address with nothing added. It also
  // covers the one section that is stored outside the 0xFF00.... range, so the upper half of the
  // address must come from the table too.
  EXPECT_EQ(UI_DiagNvAddress(offsetof(_diag, FctTable)), 0x0C750000u);
  // Zero is the answer for a byte without a stored place, so code that uses the result as an
  // address has to check for it first. Byte 2 is the start of dummy_diag_actors, ahead of section
  // 1.
  EXPECT_EQ(UI_DiagNvAddress(2), 0u) << "bytes 0..3 are never stored";
}

// Element records, little-endian: a value written through the fields lands
// on the bytes the stored format gives.
TEST(DiagLayout, ElementRecordsAndBitFields) {
  // The field table fixes only the total size of an array, and a total stays the same when two
  // members of its element trade places. These offsets look inside the elements. This record is 6
  // bytes long in storage, as the side-spraying test below shows, so offset 5 makes
  // Group_fct_index its last byte.
  EXPECT_EQ(offsetof(_SideSpraying_area, Group_fct_index), 5u);
  // Four bytes come before Left_Right_arm. A member put in ahead of it, or padding between the
  // members, would shift it and change how stored elements are read.
  EXPECT_EQ(offsetof(BoomSegmentCondition_Type, Left_Right_arm), 4u);
  // Six bytes come before this threshold. Widening one of the members in front of it would move it
  // and make it read part of its neighbour from records saved earlier.
  EXPECT_EQ(offsetof(Left_right_SegmentCondition_Struct, Right_Seg_In_threshold), 6u);
  // Two bytes precede the icon. An element that was reordered could keep its size, and then the
  // array's row in the field table would still pass, so the position has to be fixed here.
  EXPECT_EQ(offsetof(CAN_Key_Type, AssociatedIcon), 2u);
  // With six bytes in front, the line number would be among the first members to move if an
  // earlier one changed its type, for instance an enum that the compiler stores in more bytes than
  // before.
  EXPECT_EQ(offsetof(_ParametersTable, line), 6u);
  // The new key follows two bytes of other data. The two relocation tables in the record take 240
  // bytes each, and their rows (5123 and 5529) see only that total.
  EXPECT_EQ(offsetof(_SKMRelocationStep, NewSK), 2u);
  // Sixteen bytes lie ahead of CondId1, so this one check covers the combined width of the members
  // before it.
  EXPECT_EQ(offsetof(FunctionConfig, CondId1), 16u);

  // Starts from zero so that bits not written below read as 0; otherwise the comparison of the
  // whole word would depend on leftover memory. The value is written through the named bit fields
  // and read back as one word, which shows where the compiler placed the fields.
  Target_ID t{};
  // The three values differ from one another, so that two fields that changed places would give a
  // different word and not slip through.
  t.bits.ID = 0x12;
  t.bits.sequence_ID = 0x3;
  t.bits.step_ID = 0x4;
  // Read by hex digit: the ID fills the low byte (0x12), the sequence starts at bit 8 (0x3 << 8 =
  // 0x0300) and the step at bit 12 (0x4 << 12 = 0x4000). The sum is 0x4312. The C++ language
  // leaves the order of bit fields to the compiler, so this has to be checked and cannot be taken
  // for granted.
  EXPECT_EQ(t.all, 0x4312u);
  // Again zeroed first, so the bits between the low byte and the three top bits must come out as
  // 0.
  _Sensor_point p{};
  p.options.bits.point_type_value = 0x5A;
  p.options.bits.row_overlapping = 1;
  p.options.bits.calibration_done = 1;
  p.options.bits.point_type = 1;
  // The low byte holds point_type_value, 0x5A. The three fields set to 1 contribute one bit
  // apiece, bits 13, 14 and 15, which together are 0xE000. Bits 8 to 12 are not written and stay
  // 0, giving 0xE05A.
  EXPECT_EQ(p.options.all, 0xE05Au);
  // A word of 32 bits this time, with fields at both ends and a wide unused stretch between them.
  _Height_options h{};
  h.bits.HaHr = 1;
  // The two point fields get different values, 5 and 3, on purpose for the comparison: exchanged,
  // they would give 0xD6000001 and not 0xBA000001.
  h.bits.calibration_done_2nd_point = 0x5;
  h.bits.calibration_done_1st_point = 0x3;
  h.bits.AB_mode = 1;
  // The shift binds more tightly than the bitwise or, so each term is one field in its place: bit
  // 0, then 5 from bit 25 (0x0A000000), 3 from bit 28 (0x30000000) and bit 31 for AB_mode.
  // Together they make 0xBA000001. The constants are unsigned because bit 31 does not fit in a
  // signed int.
  EXPECT_EQ(h.all, 0x01u | 0x5u << 25 | 0x3u << 28 | 0x80000000u);

  // A local record, so that the test values do not end up in the shared diag that the program and
  // other tests use. It is zeroed and takes nearly 9 KB of stack.
  _diag d{};
  // Four different bytes, so that a reversed or a half-swapped byte order can be told from the
  // right one.
  d.FixedCfg.serialnr_job = 0x11223344u;
  // A float whose bit pattern is well known under IEEE 754, placed at record byte 648. It shows
  // that floats follow the same byte order as integers.
  d.working_width_f = 1.0f;
  // Looks at the record as raw bytes, the form in which it is stored. Reading an object through a
  // pointer to unsigned bytes is allowed by the language, unlike reading it through an unrelated
  // type.
  const uint8_t* b = reinterpret_cast<const uint8_t*>(&d);
  // The lowest byte of 0x11223344 comes first, which is little-endian order. The index 4 also
  // confirms that serialnr_job opens section 1.
  EXPECT_EQ(b[4], 0x44);
  // The highest byte sits last, at 4 + 3. On a big-endian machine these two bytes would be
  // exchanged, and records saved in the other order would be misread.
  EXPECT_EQ(b[7], 0x11);
  // The highest byte of the float, with the sign and the upper seven exponent bits, lies at the
  // highest address, 651.
  EXPECT_EQ(b[648 + 3], 0x3F); // 1.0f = 0x3F800000
  // Byte 650 carries the lowest exponent bit in its top bit. This is the bit that the power-cut
  // test flips in the stored width: 24.0f is 0x41C00000, so the byte changes from 0xC0 to 0x40,
  // which leaves 0x41400000, or 12.0f. Losing one exponent bit halves the value here, so the
  // damaged width still looks plausible.
  EXPECT_EQ(b[648 + 2], 0x80);
}

// Side-spraying areas: stored as 8 rows (areas) of 18 records (sides), and
// reached by side and area in that one order.
TEST(DiagLayout, SideSprayingAreaBySideAndArea) {
  // Places are measured as byte distances from the start of the record, so the result can be
  // compared directly with the offsets in the field table.
  const uint8_t* base = reinterpret_cast<const uint8_t*>(&diag);
  // Covers both ends of the range of sides (0 and 17), a step of one, and 7 and 8, the last valid
  // area number and the first invalid one. Side 8 matters because it is valid as a side but would
  // be out of range if a lookup took its two arguments the wrong way round.
  for (uint8_t side : {0, 1, 7, 8, 17})
    for (uint8_t area : {0, 3, 7}) {
      // The arguments are side first, then area, while the storage runs the other way: the area
      // selects the row and the side the record within it.
      _SideSpraying_area* a = UI_SideSprayingArea(side, area);
      // Fatal, because the next line subtracts the record's address from this pointer, which makes
      // no sense for null.
      ASSERT_NE(a, nullptr);
      // The table starts at byte 1266; a record has 6 bytes and a row 18 records, so the next side
      // is 6 bytes on and the next area 108. Side 8 in area 3 gives 3 * 18 + 8 = 62 records, 372
      // bytes, offset 1638. With rows and columns exchanged it would be 8 * 8 + 3 = 67 records and
      // offset 1668.
      EXPECT_EQ(reinterpret_cast<const uint8_t*>(a) - base, 1266 + 6 * (area * 18 + side))
          << "side " << int(side) << " area " << int(area);
    }
  // The last record is number 7 * 18 + 17 = 143 and starts at 1266 + 858 = 2124. Six bytes more
  // give 2130, where NBS_dummy begins, so the 144 records fill the 864 bytes of the table exactly.
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(UI_SideSprayingArea(17, 7)) + 6 - base, 2130)
      << "the last record ends with the table";
  // The side needs a limit of its own. Without one, side 18 of area 0 would be 108 bytes into the
  // table, which is the valid record of side 0 in area 1: a wrong record that looks right.
  EXPECT_EQ(UI_SideSprayingArea(18, 0), nullptr);
  // Area 8 would start 8 * 108 = 864 bytes in, just behind the table at byte 2130, so a write
  // through such a pointer would change NBS_dummy. Callers have to be ready for null from both
  // limits.
  EXPECT_EQ(UI_SideSprayingArea(0, 8), nullptr);
}

} // namespace
