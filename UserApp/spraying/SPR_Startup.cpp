// The spraying task's start-up (SPR_Startup.h): the stored settings it
// works with brought into range (replaced values saved), and the derived
// state of every function group, in a fixed order. Guard: none needed; it
// runs before the task's first wait, when no other task uses the spraying
// state yet.
#include "SPR_Startup.h"

#include <math.h>
#include <string.h>

#include "CL_Debug.h"
#include "CL_DiagSection.h"
#include "CL_Hard.h"
#include "QMRIII_I.h"
#include "QMRIII_I_Units.h"
#include "SPR_BoomGeometry.h"
#include "SPR_Counters.h"
#include "SPR_FaceValues.h"
#include "SPR_Functions.h"
#include "SPR_Messages.h"
#include "QMRIII_I_Sensors.h"
#include "SPR_DataRegistration.h"
#include "SPR_FanControl.h"
#include "UI_Process.h"
#include "SPR_Nozzles.h"
#include "SPR_RecyclingPanel.h"
#include "SPR_PumpFan.h"
#include "SPR_Regulation.h"
#include "SPR_Rinsing.h"
#include "SPR_Sections.h"
#include "SPR_Session.h"
#include "SPR_Speed.h"
#include "SPR_SpeedCheck.h"
#include "SPR_SprayingControl.h"
#include "SPR_SwitchBox.h"
#include "SPR_Tank.h"
#include "SPR_TankMessages.h"
#include "SPR_Task.h"
#include "SPR_TcCoupling.h"
#include "SPR_Units.h"
#include "SPR_ValveDrive.h"
#include "UI_Diag.h"
#include "UI_PoolNames.h"
#include "SPR_SettingLimits.h"
#include "Units.h"
#include "ptr32.h"

// State of this module that its neighbours read (extern in their headers).
uint8_t ISB_AvailableFunctions;
uint8_t CWS_Mode, New_Work_State_DDI, DDOP_with_2nd_Connector, DDOP_with_nozzles_as_unit, Full_AEF_Compliant_PCS;
uint8_t pnv_mode, Section_Operation_required, reset_virgin_counters;
_Injection_Unit_State Injection_Units_state_table[4];

uint8_t Section_MotorValveDelay, Actuator_MotorValveDelay, Group_MotorValveDelay;
uint8_t Section_DelayOn_reload[MAX_SECTIONS], Section_DelayOff_reload[MAX_SECTIONS];
uint8_t TDX_Stand_Alone_mode_b;
uint8_t preset_SetValue_LHa_enabled;
float delta_display_facevalue_l_ha_f;

namespace {

// A stored float that is not a number fails every range test as "out of
// range" (a plain `x < min` would let it through).
bool within(float v, float lo, float hi) { return v >= lo && v <= hi; }
constexpr float kDefaultPulsesPerLitre = 200.0f; // a flowmeter's pulses without a valid setting

void save_float(float& f, float v) { (void)DIAG_SaveFloat(&f, v); }
void save_byte(uint8_t& b, uint8_t v) { (void)DIAG_SaveByte(&b, v); }

uint8_t motor_delay(uint16_t f1, uint16_t f2, uint16_t stored) {
  if (!SPR_Configured(f1) || !SPR_Configured(f2)) return 0;
  return (stored >= 1 && stored <= 10) ? uint8_t(stored) : 2;
}

void step2_motor_delays(void) {
  Section_MotorValveDelay = motor_delay(SECTION_VALVE_MOTOR_1, SECTION_VALVE_MOTOR_2, diag.MotorValveDelay);
  Actuator_MotorValveDelay = motor_delay(ACTUATOR_MOTOR_1, ACTUATOR_MOTOR_2, diag.Actuator_rotation_time);
  Group_MotorValveDelay = motor_delay(GROUP_MOTOR_1, GROUP_MOTOR_2, diag.Group_rotation_time);
}

void step3_section_delays(void) {
  for (uint8_t s = 0; s < MAX_SECTIONS; ++s) {
    const uint8_t on = uint8_t(diag.Booms_SectionsDelay[s] >> 4), off = uint8_t(diag.Booms_SectionsDelay[s] & 0x0Fu);
    Section_DelayOn_reload[s] = on ? uint8_t(2u * on + 1u) : 0;
    Section_DelayOff_reload[s] = off ? uint8_t(2u * off + 1u) : 0;
  }
}

void step4_modes(void) {
  TDX_Stand_Alone_mode_b = SPR_Configured(TELDRIX_STAND_ALONE) ? 1 : 0;
  emit_sections_to_partner_request = emit_sections_to_fixed_SA_request = 0;
  outside_sections = 0;
  SPR_IntrlCtrlBool = 0;
  time_step = 1.0f / 60.0f;
  InitBrimlockValve(0);
}

// A stored float within its entry's limits (SPR_SettingLimits.cpp), else
// `replacement`, saved, and told.
void keep(float& f, uint16_t variable, float replacement, const char* name) {
  if (!SPR_KeptAtStart(variable, f, replacement, name)) save_float(f, replacement);
}

void step6_rate(void) {
  constexpr float kDefaultRate = 100.0f; // l/ha
  if (diag.Rate_Unit > 1) save_byte(diag.Rate_Unit, 0);
  keep(diag.ApplicationRateSet, UI_NV_RATE_SET_POINT, kDefaultRate, "Setpoint rate l/ha");
  preset_SetValue_LHa_enabled = 0;
  if (SPR_Configured(PRESET_RATE_1)) {
    preset_SetValue_LHa_enabled = 1;
    keep(diag.Default_ApplicationRateSet, UI_NV_RATE_SET_POINT, diag.ApplicationRateSet, "Default setpoint rate");
    keep(diag.Preset1_ApplicationRateSet, UI_NV_RATE_SET_POINT, diag.ApplicationRateSet, "Preset 1 setpoint rate");
    if (SPR_Configured(PRESET_RATE_2)) {
      preset_SetValue_LHa_enabled = 2;
      keep(diag.Preset2_ApplicationRateSet, UI_NV_RATE_SET_POINT, diag.ApplicationRateSet, "Preset 2 setpoint rate");
    }
  }
  if (diag.Spraying_Lha_Preset > preset_SetValue_LHa_enabled) save_byte(diag.Spraying_Lha_Preset, 0);
  if (preset_SetValue_LHa_enabled) {
    const float r = diag.Spraying_Lha_Preset == 1   ? diag.Preset1_ApplicationRateSet
                    : diag.Spraying_Lha_Preset == 2 ? diag.Preset2_ApplicationRateSet
                                                    : diag.Default_ApplicationRateSet;
    diag.ApplicationRateSet = r;
  }
}

void step7_rate_steps(void) {
  const uint8_t s = diag.Spraying_Lha_StepsChoice;
  if (!(s == 5 || s == 10 || s == 15 || s == 20 || s == 25)) save_byte(diag.Spraying_Lha_StepsChoice, 10);
  if (diag.l_ha_lock_range < 10 || diag.l_ha_lock_range > 55) save_byte(diag.l_ha_lock_range, 25);
  delta_display_facevalue_l_ha_f = float(diag.l_ha_lock_range) * diag.ApplicationRateSet / 1000.0f;
}

void step8_tank(void) {
  bins_content_table_f[0] = diag.bin_contents_f;
  tank_contents_max_table_f[0] = diag.tank_contents_max_f;
  tank_contents_max_table_f[1] = diag._2nd_Tank_contents_max_f;
  tank_contents_max_table_f[2] = diag.tank_contents_max_f + diag._2nd_Tank_contents_max_f;
  tank_contents_set_table_f[0] = diag.tank_contents_max_f;
  tank_contents_set_table_f[1] = diag._2nd_Tank_contents_max_f;
  if (diag.add_bin_contents_f > diag.add_bin_contents_max_f) diag.add_bin_contents_f = diag.add_bin_contents_max_f;
  manual_refill_offset_f = diag.tank_contents_max_f;
  if (!(diag.l_pro_impuls_brim_lock_f >= 0.2f)) diag.l_pro_impuls_brim_lock_f = 2.6212f; // working copy
  corrected_l_pro_impuls_brim_lock_f =
      diag.tank_contents_max_f > 9999.9f ? 2.0f * diag.l_pro_impuls_brim_lock_f : diag.l_pro_impuls_brim_lock_f;
  keep(diag.impulse_l_backflow_f, UI_NV_PULSES_BACKFLOW, kDefaultPulsesPerLitre, "Pulses/l backflow");
  cal_impulse_l_back_flowmeter_f = diag.impulse_l_backflow_f;
}

void step9_regulation(void) {
  force_regulation_valve_movement_request = 0;
  pulse_reg_valve_running_bool = 0;
  DoubledRegulationPort = ((diag.SectionMode & 0x80u) || (diag.ConfigBitSet & 0x02u)) ? 1
                          : (diag.SectionMode & 0x40u)                                ? 2
                                                                                      : 0;
  sections_perm_off = uint32_t(diag.sections_perm_off_1_to_16) + uint32_t(diag.sections_perm_off_17_to_24) * 65536u;
  if (diag.Regulation_Delay_On_Sections & 0x80u) {
    Main_OnOff_RegulationDelay = uint8_t(diag.max_unterbrechung_gleichdruck_ohne_rfl_b & 0x0Fu);
    Sections_RegulationDelay = uint8_t(diag.Regulation_Delay_On_Sections & 0x7Fu);
  } else {
    Main_OnOff_RegulationDelay = Sections_RegulationDelay = diag.max_unterbrechung_gleichdruck_ohne_rfl_b;
  }
  if (diag.ConfigBitSet & 0x01u) {
    gleichdruck_b = self_adjusting_regulation = 1;
  } else {
    gleichdruck_b = 0;
    const uint16_t c = SPR_CustomerCode();
    self_adjusting_regulation = (c == CUSTOMER_KR || c == CUSTOMER_WY || (diag.SectionMode & 0x04u)) ? 1 : 0;
  }
  // With the pressure limitation the lowest and highest pressures within
  // their limits (their entries take no more: SPR_SettingLimits.cpp).
  if (diag.Pressure_Config & 0x40u) {
    keep(diag.min_pressure_f, UI_NV_MIN_PRESSURE, 1.5f, "Min pressure");
    keep(diag.max_pressure_f, UI_NV_MAX_PRESSURE, diag.min_pressure_f + 4.0f, "Max pressure");
  }
  work_pressure_teldrix_activated = 0;
  if (SPR_Configured(HEADLAND_REGULATION)) {
    self_adjusting_regulation = 1;
    ReturnFlowEquivalentFactor = diag.BoomReturnFlowAt3Bars ? float(diag.BoomReturnFlowAt3Bars) / sqrtf(3.0f) : 20.0f;
  }
  headland_regulation_b = 0;
  PressureBasedRegulation = (diag.ConfigBitSet & 0x80u) ? 1 : 0;
  CloseSectionWhenSuspendedSpraying = (diag.OtherConfigBits & 0x02u) ? 1 : 0;
  // Fast update of speed and pressure: the settable filters
  // (diag.SpeedFiltering, diag.PressureFiltering; 0 = the newest reading)
  // in place of the mean of three readings.
  AdjustfilterForSpeedPressure = (diag.OtherConfigBits & 0x04u) ? 1 : 0;
  if (diag.Other_TC_ConfigBits > 7) save_byte(diag.Other_TC_ConfigBits, 0);
  for (float& w : diag.stored_track_width_f)
    if (!SPR_KeptAtStart(UI_NV_TRACK_WIDTH, w * 100.0f, 200.0f, "Track width cm")) save_float(w, 2.0f);
  if (diag.Wheel_Index > 3) save_byte(diag.Wheel_Index, 0);
  if (diag.Wheel_Index >= 1) diag.impulse_100m_f = diag.stored_wheels_cal_f[diag.Wheel_Index - 1];
  switch_simulation_mode = 0;
  freeze_counters = 0;
  spraying_session = SESSION_STOPPED;
  speed_state = SPEED_UNDEFINED;
  true_flow_reading = (SPR_Configured(FLOWMETER_1) && PressureBasedRegulation) ? 1 : 0;
  Regulation_startup_options();
}

void step10_density(void) {
  if (SPR_Configured(LIQUID_DENSITY) && diag.NumberOfLiquidDensity == 0) save_byte(diag.NumberOfLiquidDensity, 1);
  // The combined pressure/flow regulation needs both sensors and the flowmeter-based regulation.
  RInter_activation(SPR_Configured(FLOWMETER_1) && SPR_Configured(WATER_PRESSURE) && PressureBasedRegulation == 0 ? 1
                                                                                                                  : 0);
  RInter_Init_Range_value();
  Product_lib_event(0);
  if (diag.NumberOfLiquidDensity > 5) save_byte(diag.NumberOfLiquidDensity, 0);
  for (float& d : diag.Density_Liquid_f)
    if (!within(d, 0.5f, 2.0f)) d = 1.0f; // working copy
  if (diag.NumberOfLiquidDensity == 0) {
    liquid_density_f = 1.0f;
    flow_density_factor = 1.0f;
  } else {
    compute_flow_density_factor(diag.Density_Liquid_f[diag.NumberOfLiquidDensity - 1]);
  }
}

// The tank gauge's sensors from the input functions 0x278 and 0x279: an
// analog port gives an analog sensor (valid raw range by its signal kind,
// as the pressure input's), a frequency port a frequency sensor, a
// function not configured a CAN level sensor whose id is the sensor number.
void tank_gauge_sensors(_Sensors_Definition& def) {
  memset(&def, 0xFF, sizeof def);
  const uint16_t fct[2] = {TANK_GAUGE_SENSOR_1, TANK_GAUGE_SENSOR_2};
  for (uint8_t k = 0; k < 2u; ++k) {
    _Sensor_Def d;
    memset(&d, 0xFF, sizeof d);
    if (!SPR_Configured(fct[k])) {
      d.Type = QMRIII_I_CAN_SENSOR;
      d.Fct_Id = k;
    } else {
      const uint16_t port = HW_GetInputPortDefinition(fct[k]);
      d.Fct_Id = fct[k];
      if ((port & 0x600u) == 0x600u) {
        d.Type = QMRIII_I_ANALOG_SENSOR;
        const uint16_t signal = uint16_t(port & 0x180u);
        d.Min = signal == 0x180u   ? 3500u // not an object id: microamperes
                : signal == 0x080u ? 450u
                                   : 900u;
        d.Max = signal == 0x180u ? 22000u : signal == 0x080u ? 5500u : 10500u;
      } else if ((port & 0x600u) == 0x200u) {
        d.Type = QMRIII_I_FREQ_SENSOR;
      }
    }
    memcpy(&def.Sens[k], &d, sizeof d);
  }
}

void step12_tank_gauge(void) {
  Brim_Lock_III_Integrated = Brim_Lock_II = reject_Brim_Lock_II_measure = 0;
  const uint8_t mode = uint8_t(diag.container_state_b & 0x8Fu);
  if (mode == 0x82u && !SPR_Configured(TANK_FILL_SENSOR)) reject_Brim_Lock_II_measure = 1;
  if (mode == 2 && !SPR_Configured(TANK_FILL_SENSOR)) {
    if ((diag.Brim_Lock_III & 0x81u) == 0x80u) {
      Brim_Lock_III_Integrated = 1;
    } else {
      Brim_Lock_II = 1;
    }
  }
  if (Brim_Lock_III_Integrated) {
    _Sensors_Definition def;
    tank_gauge_sensors(def);
    QMRIII_UI_Prepare_Record();
    QMRIII_I_Config_Init(&diag.QMRIII_I_Diag, nullptr, 0, 10, 0, &def, 0xFF, 0xFF);
    // No unit tables of its own: the library shows its values in the application's units.
    _QMRIII_I_Units_Lib_Struct host{};
    host.Max_Categories = host.Max_Subcategories = host.Max_Units = host.Max_Variable = host.Items_Per_Line = 0xFFFF;
    QMRIII_I_Units_Config_Init(host, 0);
  }
  RPanel_init();
}

void step16_system_state(void) {
  System_State = UNDEFINED_STATE;
  System_State_Owner = UNDEFINED_OWNER;
  System_State_old_1 = UNDEFINED_STATE;
  System_Alarm = 0xFF;
  for (SystemStateFonctionActivation& r : SystemStateFonctionActivationTable)
    r = {0xFF, NO_FUNCTION, NO_FUNCTION, NO_FUNCTION};
  SPR_ChooseReadyLists();
}

// Raw plausibility limits of the pressure input from its port definition,
// lowered to the alarm limit and below the null value.
void pressure_limits(void) {
  const uint16_t port = HW_GetInputPortDefinition(WATER_PRESSURE);
  uint16_t lo = 0, hi = 0;
  WaterPressure_current_input = 0;
  if ((port & 0x600u) == 0x600u) {
    switch (port & 0x180u) {
    case 0x180u:
      lo = 3500; // not an object id: microamperes
      hi = 22000;
      WaterPressure_current_input = 1;
      break;
    case 0x000u:
      lo = 900;
      hi = 10500;
      break;
    case 0x080u:
      lo = 450;
      hi = 5500;
      break;
    default:
      break;
    }
    if (hi != 0 && diag.alarm_min_pressure_measure_w < lo) lo = diag.alarm_min_pressure_measure_w;
  } else {
    hi = 0; // no upper limit
    lo = diag.alarm_min_pressure_measure_w;
    if (diag.Water_Null_Pressure_measure_w < 10 && !(diag.Pressure_Config & 0x01u))
      diag.Water_Null_Pressure_measure_w = 10; // working copy
  }
  if (diag.Water_Null_Pressure_measure_w < lo) lo = uint16_t(diag.Water_Null_Pressure_measure_w / 2u);
  WaterPressure_Measure_Min = lo;
  WaterPressure_Measure_Max = hi;
  const uint8_t scale = uint8_t(diag.Pressure_Config & 0x03u);
  if ((scale & 0x01u) || scale == 0) {
    WaterPressure_Scale_Factor = diag.unit_per_bar_w ? float(diag.unit_per_bar_w) : 382.0f;
  } else if (diag.WaterPressure_Scale_Step_2 > 0.1f &&
             diag.WaterPressure_Measure_Step_2 > diag.Water_Null_Pressure_measure_w) {
    WaterPressure_Scale_Factor =
        float(diag.WaterPressure_Measure_Step_2 - diag.Water_Null_Pressure_measure_w) / diag.WaterPressure_Scale_Step_2;
  } else {
    WaterPressure_Scale_Factor = 382.0f;
  }
}

void step17_pressure(void) {
  NullPressureCalib_timeout = MaxPressureCalib_timeout = PressureCalibWait_timeout = 0;
  keep(diag.WaterPressure_Scale_Step_2, UI_NV_PRESSURE_SCALE, 1.0f, "Pressure cal. max point");
  const bool pressure = SPR_Configured(WATER_PRESSURE);
  if (!pressure)
    pressure_f = 0.0f;
  else
    pressure_limits();
  // Headland pressure regulation.
  if (!(SPR_Configured(HEADLAND_PRESSURE_REGULATION) && pressure)) {
    if (diag.Spraying_config_bits & 0x02u)
      save_byte(diag.Spraying_config_bits, uint8_t(diag.Spraying_config_bits & ~0x02u));
    Headland_PressRegul_option = 0;
  } else {
    Headland_PressRegul_option = (diag.Spraying_config_bits & 0x02u) ? 1 : 0;
    keep(diag.Pressure_Regulation_Spraying_Off, UI_NV_HEADLAND_PRESSURE, 3.0f, "Headland target pressure");
  }
  // User pressure boost.
  user_boost_pressure_regulation_option = (SPR_Configured(USER_BOOST_PRESSURE) && pressure) ? 1 : 0;
  user_boost_pressure_regulation_option_variant = (diag.Pressure_Config & 0x04u) ? 1 : 0;
  keep(diag.User_Pressure_Boost, UI_NV_BOOST_PRESSURE, 5.0f, "User boost target pressure");
  // Time-controlled regulating valve in the headland, and for the spraying/filling mode.
  const bool headland_valve = SPR_Configured(HEADLAND_TIME_CTRL_VALVE);
  if (headland_valve) {
    Headland_TimeCtrl_RegValve_option = (diag.Spraying_config_bits & 0x04u) ? 1 : 0;
    if (diag.Headland_RegValve_CtrlTime < 5 || diag.Headland_RegValve_CtrlTime > 100)
      save_byte(diag.Headland_RegValve_CtrlTime, 20);
  } else {
    Headland_TimeCtrl_RegValve_option = 0;
    if (diag.Spraying_config_bits & 0x04u)
      save_byte(diag.Spraying_config_bits, uint8_t(diag.Spraying_config_bits & ~0x04u));
  }
  TimeCtrl_RegValve_SprayingFillingMode_option =
      (SPR_Configured(SPRAYING_FILLING_TIME_CTRL_VALVE) && (!headland_valve || (diag.Spraying_config_bits & 0x08u)))
          ? 1
          : 0;
  if (TimeCtrl_RegValve_SprayingFillingMode_option &&
      (diag.Total_Valve_Travel_time < 10 || diag.Total_Valve_Travel_time > 250))
    save_byte(diag.Total_Valve_Travel_time, 70);
  // The l/ha-based headland pressure regulation is off after start-up.
  headland_lha_based_pressure_regulation_option = 0;
  if (diag.Spraying_config_bits & 0x10u)
    save_byte(diag.Spraying_config_bits, uint8_t(diag.Spraying_config_bits & ~0x10u));
  headland_lha_based_pressure_regulation_option_active = 0;
  if (diag.HeadlandRegulation_gain < 1 || diag.HeadlandRegulation_gain > 99)
    save_byte(diag.HeadlandRegulation_gain, 10);
  // Rate deviation alarm: bit 0x80 puts the pump alarm in its place.
  pump_alarm_for_rate_alarm = (diag.SetValAlarmDeviation & 0x80u) ? 1 : 0;
  if ((diag.SetValAlarmDeviation & 0x7Fu) > 100)
    save_byte(diag.SetValAlarmDeviation, uint8_t((diag.SetValAlarmDeviation & 0x80u) | 100u));
  max_lha_setvalue_deviation = uint8_t(diag.SetValAlarmDeviation & 0x7Fu);
  RPMReg_init();
  SimulatedPressureDisplay = (SPR_Configured(SIMULATED_PRESSURE) && !SPR_Configured(WATER_PRESSURE)) ? 1 : 0;
  JumpStart_fct_management(JUMPSTART_EVENT_INIT);
  SimulateSpeed = SimulateSpeed_on_JumpStart = SimulateSpeed_on_LockedOnSections = 0;
}

void step18_rinsing(void) {
  Rinsing_systems_startup();
  if (diag.RinseflowProg & RINSEFLOW_CAN_MODULE) {
    SystemStateFonctionActivationTable[0] = {18, 0xFD, NO_FUNCTION, NO_FUNCTION};
    SystemStateFonctionActivationTable[1] = {22, 0xFD, NO_FUNCTION, NO_FUNCTION};
  }
  WashingGun_system_state = ((diag.RinseflowProg & 0xA0u) == 0xA0u) ? 22 : 23;
}

// Step 19.1 and 19.2: the reversed-driving and forward-speed sources.
void step19_speed_sources(void) {
  SpeedIdx = HW_IsFunctionConfigured(WHEEL_SPEED);
  const bool reverse_input = SPR_Configured(REVERSED_SPEED_SENSOR);
  uint8_t r = diag.ReversedSpeedMode;
  if ((r & 0x7Fu) > 2) r = 0x80;
  ReversedSpeed_OnCAN = ReversedSpeed_SensorActivated = 0;
  const uint8_t mode = uint8_t(r & 0x7Fu);
  if (r & 0x80u) {
    if (!reverse_input && mode == 2)
      r = 0x80;
    else if (mode == 1)
      ReversedSpeed_OnCAN = 1;
    else if (mode == 2)
      ReversedSpeed_SensorActivated = 1;
  } else if (!reverse_input) {
    if (mode == 1) ReversedSpeed_OnCAN = 1;
    if (mode == 2) r = 0;
  } else {
    r = 2;
    ReversedSpeed_SensorActivated = 1;
  }
  if (r != diag.ReversedSpeedMode) save_byte(diag.ReversedSpeedMode, r);
  SpeedIsReversed = Remote_Direction_Valid = 0;

  uint8_t f = diag.ForwardSpeedMode;
  if ((f & 0x7Fu) > 2) f = 0;
  SpeedSource_SensorActivated = SpeedSource_OnCAN = SpeedSource_AutoPrioOnCAN = 0;
  SpeedSource_CAN_to_Sensor_timer = 0;
  SpeedSource_CAN_defect = 0;
  SPR_SpeedCheckInit();
  if (SpeedIdx == FCT_TABLE_NOT_FOUND) {
    f = uint8_t((f & 0x80u) | 1u);
    SpeedSource_OnCAN = 1;
  } else {
    switch (f & 0x7Fu) {
    case 0:
      SpeedSource_SensorActivated = 1;
      break;
    case 1:
      SpeedSource_OnCAN = 1;
      break;
    default:
      SpeedSource_AutoPrioOnCAN = 1;
      break;
    }
  }
  if (f != diag.ForwardSpeedMode) save_byte(diag.ForwardSpeedMode, f);
  temporary_speed_from_partner = TEMPORARY_SPEED_NONE;
  temporary_speed_timeout = 0;
  old_speed_state = SPEED_UNDEFINED;
}

void step20_sections(void) {
  uint8_t n = diag.anz_teilbreiten_total_b_conf;
  if (diag.embedded_sections != 0xFF && diag.embedded_sections > n) save_byte(diag.embedded_sections, n);
  if ((n == 0 || n > MAX_SECTIONS) && !TDX_Stand_Alone_mode_b) {
    n = 2;
    diag.embedded_sections = 2;
    diag.anz_duesen_total_i = 2;
    diag.Side_Table[0] = diag.Side_Table[1] = diag.Side_Table[2] = 2;
    anz_teilbreiten_total_b = 2;
    SectionsFullBitMask = 0x3;
    ActiveSectionsMask = 0x1F;
  } else {
    anz_teilbreiten_total_b = n;
    SectionsFullBitMask = n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1u;
    ActiveSectionsMask = 0;
  }
  weather_stops_spray = 0;
  enable_spray_off_weather_alarm = 0;
  if (SPR_Configured(BYPASS_VALVE) && !SPR_OutputOn(BYPASS_VALVE)) (void)HW_SendFunctionAction(BYPASS_VALVE, 1, 0, 0);
  ExternalActiveSectionsMask = Tastor_ActiveSectionsMask = NonNullRateSectionsMask = TELDRIX_SectionMask =
      FoldConditionSectionsMask = OverwriteGPSSteeringMask = SectionsFullBitMask;
  LockedOn_SectionsMask = 0;
  External_Section_Selection = 0;
  GPS_Sections_Selection = 0;
  Section_Is_Off_When_0lha = (diag.Other_TC_ConfigBits & 0x01u) ? 0 : 1;
  General_Section_Condition_state = 1;
  CountDown_SprayingOn_Softkey = 0;
  CountDown_AllSectionsLockedOn = 0;
  if (n > 0) request_nozzle_section_init();
  Compute_total_side();
  // The stored row-spacing choice, so that a later choice keeps its fixed mark.
  Row_spacing_selection = (diag.Boom_spacing_selection & 0x7Fu) < Row_spacing_selection_max
                              ? uint8_t(diag.Boom_spacing_selection & 0x7Fu)
                              : 0u;
  Row_spacing_no_edition_function = (diag.Boom_spacing_selection & 0x80u) ? 1u : 0u;
  Compute_working_width();
  SU_startup();
  // The per-unit regulation mode needs the actuators' function.
  if ((diag.ConfigBitSet & 0x20u) && !SPR_Configured(ACT_FCT_FOR_SU))
    save_byte(diag.ConfigBitSet, uint8_t(diag.ConfigBitSet & ~0x20u));
  RegulationMode_SU_option = (diag.ConfigBitSet & 0x20u) ? 1 : 0;
  Regulation_management(1);
  TC_coupling_startup();
  if (diag.Pressure_Config & 0x80u) RB_App_Data_registration(1);
}

void step21_external_switch(void) {
  if (SPR_Configured(EXTERNAL_SPRAYING_SWITCH)) {
    external_spraying_switch_control = 1;
    extern_spraying_state = extern_spraying_state_old = 0;
  } else {
    external_spraying_switch_control = 0;
  }
  const uint8_t discarded = (SPR_Configured(SPRAYING_SWITCH_DISCARD) && !(diag.Spraying_config_bits & 0x01u)) ? 1 : 0;
  external_spraying_switch_control_discarded = external_spraying_switch_control_discarded_old = discarded;
}

void step22_sections_and_counters(void) {
  const uint32_t limited = sections_perm_off & SectionsFullBitMask;
  if (limited != sections_perm_off) {
    sections_perm_off = limited;
    (void)DIAG_SaveWord(&diag.sections_perm_off_1_to_16, uint16_t(limited));
    (void)DIAG_SaveByte(&diag.sections_perm_off_17_to_24, uint8_t(limited >> 16));
  }
  if (!switch_simulation_mode)
    toggle_section_permanent_off_on((limited & SectionsFullBitMask) == 0 ? 0xFE : 0xFD, 1);
  else
    switch_partial_width(0xFD, 0xFE);
  // Outputs 0x40 (on) and 0x4B (off) get a key press; the valve message
  // and the outputs follow.
  if (SPR_OutputOn(0x40)) HW_ApplySoftkeyByFunction(0x40, 1, 0);
  if (SPR_Configured(0x4B) && !SPR_OutputOn(0x4B)) HW_ApplySoftkeyByFunction(0x4B, 1, 0);
  InitBrimlockValve(1);
  (void)HW_SignalOutputUpdateEvent();
  working_state_b = 0;
  extern_application_rate_factor_w = 100;
  average_section_deviation_f = 1.0f;
  external_absolut_application_rate = external_absolut_application_rate_by_vote_on_sections = 0;
  application_rate_adjust(0xFE, 0, 0, 0);
  for (uint8_t s = 0; s < MAX_SECTIONS; ++s) {
    extern_section_application_rate_deviation_w[s] = SECTION_DEVIATION_NONE;
    extern_section_application_rate_absolut_f[s] = -diag.ApplicationRateSet;
  }
  SessionControl(SPRAYING_INITIALIZE);
  SPR_CountersStartup();
  // Pulses per litre below 0.1 (or not a number) would make every flow
  // infinite: 200 pulses per litre, saved.
  keep(diag.impulse_l_dfm1_f, UI_NV_PULSES_FLOW1, kDefaultPulsesPerLitre, "Pulses/l flow 1");
  keep(diag.impulse_l_transfert_f, UI_NV_PULSES_TRANSFER, kDefaultPulsesPerLitre, "Pulses/l transfert");
  cal_impulse_l_main_flowmeter_f = diag.impulse_l_dfm1_f;
  cal_impulse_l_transfert_flowmeter_f = diag.impulse_l_transfert_f;
}

void step23_switch_box(void) {
  Tastor_startup_options();
  force_Spraying_On_event = 0;
}

void step24_task_controller(void) {
  if (Section_Operation_required || TDX_Stand_Alone_mode_b) {
    const uint8_t files =
        PDAT_SetDCMFilesAccess(u32_to_ptr<const uint8_t>(PDAT_DD_TEMPLATE_ADDRESS), PDAT_DD_TEMPLATE_VERSION);
    const uint8_t strings = PDAT_SetDCMStringsAccess(u32_to_ptr<const uint8_t>(PDAT_DD_STRINGS_ADDRESS),
                                                     PDAT_DD_STRINGS_MAGIC, PDAT_DD_STRINGS_VERSION);
    if (!files || !strings) Printf("\r\nTC: stored data invalid...");
    SPR_PDAT_InitializeTable();
    SPR_Process_Data = {SPR_PDat_table,    SPR_PDAT_NUMBER,        &SPR_Slot,          TASK_SESSION_STOP,
                        TASK_SESSION_STOP, NEW_PROCESS_DATA_EVENT, &SPR_Process_Events};
    PDAT_InitializeLink(&SPR_Process_Data);
  }
  ISB_AvailableFunctions |= 0x01u;
}

void step25_last(void) {
  IncreasePressure_fct_init();
  Fan_options_init();
  SSM_switched_off_mask = SSM_spraying_default_mask = 0;
  SPR_height_working_area = 1;
  SPR_force_nozzle_configuration(1);
  SPR_descent_forbidden_option = SPR_Configured(DESCENT_FORBIDDEN) ? 1 : 0;
  kalibrierfahrt_bool = 0;
}

} // namespace

void SPR_Startup(void) {
  Printf("\r\nSpraying task active %u ", unsigned(SPR_Slot)); // 1
  step2_motor_delays();
  step3_section_delays();
  step4_modes();
  Nozzle_tables_startup(); // 5
  step6_rate();
  step7_rate_steps();
  step8_tank();
  step9_regulation();
  step10_density();
  Nozzle_holder_startup(); // 11
  step12_tank_gauge();
  Liquid_sessions_startup(); // 13
  SprayingPump_startup();    // 14
  Fan_startup();             // 15
  step16_system_state();
  step17_pressure();
  step18_rinsing();
  step19_speed_sources();
  Nozzle_selection_startup(); // 19.3 .. 19.8
  step20_sections();
  step21_external_switch();
  step22_sections_and_counters();
  step23_switch_box();
  step24_task_controller();
  step25_last();
}
