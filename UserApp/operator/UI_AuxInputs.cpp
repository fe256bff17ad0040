// The sprayer's auxiliary control (UI_AuxInputs.h; the runtime's hooks
// UI_CheckIfAuxiliaryFunctionIsActive and UI_ProcessAuxiliaryInputEvent hand
// over to it): which auxiliary function objects (20000..20289) this machine
// offers in its present configuration (UI_AuxiliaryFunctionOffered: a
// function that is not offered is left out of the auxiliary pool and cannot
// be assigned), and the auxiliary input messages of type 1
// (UI_AuxiliaryInputEvent): the
// maker's multi-function joystick,
// whose digital inputs act as the joystick keys of the soft-key dispatch,
// and the maker's switch box, whose inputs go to the spraying task. A
// message of an input device that is not connected asks for the address
// claims again, so that the device is found; the message itself is lost.
// The availability runs in the pool manager's task and reads the settings
// and the machine's configuration without a lock (single bytes); the input
// messages run in the process task, the block is consumed (handed on or
// released). No kernel objects.
#include <string.h>

#include "CL_AddressManager.h"
#include "CL_Hard.h"
#include "CL_Message.h"
#include "CL_MsgPool.h"
#include "CL_Process.h"
#include "ECU_Definition.h"
#include "QMRIII_I_Sensors.h"
#include "SPR_DataRegistration.h"
#include "SPR_FanControl.h"
#include "SPR_RecyclingPanel.h"
#include "SPR_SprayingControl.h"
#include "SSM_SensorTask.h"
#include "ScissorPosition_Task.h"
#include "TDX_Task.h"
#include "UI_Display.h"
#include "Units.h"
#include "WorkingPosition.h"
#include "SPR_Nozzles.h"
#include "SPR_Session.h"
#include "SPR_Startup.h"
#include "SPR_Tank.h"
#include "SPR_Units.h"
#include "UI_AuxFunctionsDeps.h"
#include "UI_Hardware.h"
#include "UI_HwFunctions.h"
#include "UI_PoolObjects.h"
#include "UI_Process.h"
#include "UI_SoftkeyMasks.h"
#include "UI_AuxFunctions.h"
#include "UI_AuxInputs.h"
#include "UI_Diag.h"
#include "UI_VTEvent.h"
#include "cmx_mem.h"

namespace {

constexpr uint8_t kJoystickInputs = 24;
constexpr uint8_t kSwitchBoxInput1 = 250, kSwitchBoxInput2 = 251;
constexpr uint16_t kDigital = 0xFFFFu;

uint8_t release(uint8_t* block) {
  k_mem_fb_release_s(&MSG_POOL, block);
  return 0;
}

// The device must be connected and the message its own.
bool from_device(uint8_t partner, uint8_t sender) {
  if (ADRMG_IsPartnerConnected(partner) != 1u) {
    ADRMG_RequestAddressClaim();
    return false;
  }
  return sender == partner;
}

} // namespace

uint8_t UI_AuxiliaryInputEvent(uint8_t* block) {
  if (!block) return 0;
  CL_Message* m = reinterpret_cast<CL_Message*>(block);
  if (m->app_msg.app_opcode != AUXILIARY_INPUT_EVENT) return release(block);
  const _Iso_aux1_status s = m->app_msg.msg.Iso_aux1_status; // a copy: the block is rewritten below
  if (s.Input_code < kJoystickInputs && s.Analyse_Value == kDigital) {
    if (!from_device(Joystick_PartnerId, s.Partner_Idx)) return release(block);
    memset(&m->app_msg.msg, 0, sizeof m->app_msg.msg);
    m->app_msg.app_opcode = SOFTKEY_EVENT;
    _Iso_key_message& k = m->app_msg.msg.Iso_key_message;
    k.Partner_Idx = s.Partner_Idx;
    k.event = s.Input_State;
    k.key_code = AuxInputNumber_Keycode_relation_table[s.Input_code];
    k.alarm_hidden_index = 0xFF;
    (void)UI_SoftkeyEvent(block);
    return 0;
  }
  const uint8_t mode = diag.Tastor & 0x03u;
  if ((s.Input_code == kSwitchBoxInput1 || s.Input_code == kSwitchBoxInput2) && mode != 0 && mode != 2) {
    if (!from_device(Tastor_PartnerId, s.Partner_Idx)) return release(block);
    UI_RedirectMessageToSprayer(block);
    return 0;
  }
  return release(block);
}

namespace {

using namespace hwf;

bool configured(uint16_t function) { return HW_IsFunctionConfigured(function) != 0xFFFFu; }

// Hidden for a customer variant with an external tank control.
bool hidden_for(char a, char b, bool with) { return with && diag.FixedCfg.customer_id_machine == CUSTOMER_CODE(a, b); }
bool zk_b2(void) { return hidden_for('Z', 'K', Brim_Lock_II != 0); }
bool zw_b3(void) { return hidden_for('Z', 'W', diag.Brim_Lock_III != 0); }
bool zq_b3(void) { return hidden_for('Z', 'Q', diag.Brim_Lock_III != 0); }

bool pto_first_pump(void) { return !(Pump_PTO_Config_1st_Pump & 0x02u) || (Pump_PTO_Config_1st_Pump & 0x03u) == 0x03u; }

// The four boom shapes of the folding pairs, in id order.
bool boom_shape(uint8_t n) {
  switch (n) {
  case 0:
    return diag.gestaenge_typ_b == 5;
  case 1:
    return diag.gestaenge_typ_b == 6;
  case 2:
    return boom_type_b == 7;
  default:
    return boom_type_b == 9;
  }
}

// A pair of folding functions over the four shapes from `first`.
bool fold_pair(uint16_t off, uint16_t first, uint16_t even_fn, uint16_t odd_fn) {
  const uint16_t k = uint16_t(off - first);
  return configured((k & 1u) ? odd_fn : even_fn) && boom_shape(uint8_t(k / 2u));
}

bool first_ids(uint16_t k) {
  const bool sections = Section_Operation_required != 0;
  switch (k) {
  case 0:
  case 1:
  case 2:
    return sections;
  case 3:
  case 4:
  case 5:
  case 14:
  case 16:
  case 18:
  case 23:
    return !TDX_Stand_Alone_mode_b;
  case 6:
  case 8:
  case 10:
  case 12:
    return sections && switch_simulation_mode == 0;
  case 7:
  case 9:
  case 11:
  case 13:
    return sections && switch_simulation_mode == 1;
  case 17:
    if (TDX_Stand_Alone_mode_b && !diag.container_state_b) return false;
    return !Brim_Lock_II;
  case 19:
    return diag.gestaenge_typ_b != 6;
  case 20:
    return diag.gestaenge_typ_b == 6;
  case 24:
    return Act_function_defined || Group_function_defined;
  case 26:
    return diag.Height_management_options.bits.HaHr != 0;
  case 27:
    return configured(FAN) && FanControl_Mode == 0xFF;
  case 28:
    return WorkingPosition_is_activated() != 0;
  case 29:
    return RPanel_sk_option_is_active() != 0;
  case 42:
  case 44:
    return configured(TELDRIX_OUT) && side_total_b == 2;
  case 43:
    return configured(TELDRIX_OUT) && side_total_b == 6;
  default: // 15, 21, 22, 25, 30..41
    return false;
  }
}

// The auxiliary function objects offered on a condition of their own
// (UserApp/pools/AUXINXA.list gives each its key).
enum : uint16_t {
  kAuxTeldrixTwoSides1 = 20045, // the boom guidance with two sides, or six
  kAuxTeldrixTwoSides2 = 20048,
  kAuxTeldrixTwoSides3 = 20049,
  kAuxTeldrixSixSides = 20050,
  kAuxTeldrixTwoSides4 = 20051,
  kAuxSensorSettings = 20061,
  kAuxHeightManagementBoom = 20062,
  kAuxFanRegulation = 20080,
  kAuxSmallerDrops = 20091,
  kAuxLargerDrops = 20092,
  kAuxScissorRegulation = 20102,
  kAuxIncreasePressure = 20103,
  kAuxPressureBoost = 20104,
  kAuxSpeedFan = 20105,
  kAuxSpeedPump = 20106,
  kAuxSpeedFan2 = 20107,
  kAuxSpeedPump2 = 20108,
  kAuxAutoFolding = 20110,
  kAuxSpeedManualFan = 20111,
  kAuxSpeedManualPump = 20112,
  kAuxAirEmptying = 20141,
  kAuxCleaningBin = 20148,
  kAuxFreshWater = 20149,
  kAuxSuspensionLow = 20164,
  kAuxSuspensionHigh = 20165,
  kAuxExclusiveRinsing = 20168,
  kAuxSprayingPump = 20174,
  kAuxLowPressureWasher = 20181,
  kAuxHighPressureWasher = 20185,
  kAuxNozzleLightingAuto = 20187,
  kAuxDrainOutlet = 20188,
  kAuxSuckFreshWater = 20190,
  kAuxPumpStage2 = 20191,
  kAuxPumpStage3 = 20192,
  kAuxFlowReturnToFilter = 20195,
  // folding: pairs (in, out) over the four boom shapes, then the selector
  // variant (two boom types)
  kAuxFoldWhole = 20230,
  kAuxFoldWholeSelector = 20238,
  kAuxFoldWholeSelector6 = 20239,
  kAuxFoldLeft = 20240,
  kAuxFoldLeftSelector = 20248,
  kAuxFoldLeftSelector6 = 20249,
  kAuxFoldRight = 20250,
  kAuxFoldRightSelector = 20258,
  kAuxFoldRightSelector6 = 20259,
  kAuxFlaps3 = 20260,
  kAuxFlaps5 = 20261,
  kAuxFlaps7 = 20262,
  kAuxInnerIn = 20270,
  kAuxInnerOut = 20271,
  kAuxFoldInner = 20272,
  kAuxInnerSelector = 20280,
  kAuxInnerSelector6 = 20281,
  kAuxFoldMiddle = 20282,
};
constexpr uint16_t kAuxFoldPairIds = 8; // in and out over the four boom shapes

// The options' functions: the Teldrix sides, the settings, the drops, the
// pressure, the fan's and pump's speeds.
bool option_ids(uint16_t id) {
  const bool fan_display = RPMReg_is_fan_display_and_configured() != 0;
  const bool pump_display = RPMReg_is_pump_display_and_configured() != 0;
  switch (id) {
  case kAuxTeldrixTwoSides1:
  case kAuxTeldrixTwoSides2:
  case kAuxTeldrixTwoSides3:
  case kAuxTeldrixTwoSides4:
    return configured(TELDRIX_OUT) && side_total_b == 2;
  case kAuxTeldrixSixSides:
    return configured(TELDRIX_OUT) && side_total_b == 6;
  case kAuxSensorSettings:
    return SENSOR_settings_access != 0;
  case kAuxHeightManagementBoom:
    return diag.Height_management_options.bits.HaHr != 0;
  case kAuxFanRegulation:
    return configured(FAN) && FanControl_Mode != 0xFF;
  case kAuxSmallerDrops:
  case kAuxLargerDrops:
    return !nozzles_locked_in_manual && (diag.MN_Total_Drop_Sizes > 1 || diag.MN_Set2_Total_Drop_Sizes > 1);
  case kAuxScissorRegulation:
    return ScissorPosition_regulation_is_available() != 0;
  case kAuxIncreasePressure:
    return IncreasePressure_FctIdx != 0xFFFFu && user_boost_pressure_regulation_option == 0;
  case kAuxPressureBoost:
    return user_boost_pressure_regulation_option != 0;
  case kAuxSpeedFan:
  case kAuxSpeedFan2:
    return fan_display;
  case kAuxSpeedPump:
  case kAuxSpeedPump2:
    return pump_display;
  case kAuxAutoFolding:
    return (diag.AutoFolding_options[0] & 4u) == 4u;
  case kAuxSpeedManualFan:
    return fan_display && RPMReg_manual_option_bool;
  case kAuxSpeedManualPump:
    return pump_display && RPMReg_manual_option_bool;
  default:
    return false;
  }
}

// The hydraulic functions: the rinsing and washing valves, the suspension,
// the pump's stages.
bool hydraulic_ids(uint16_t id) {
  switch (id) {
  case kAuxAirEmptying:
    return configured(hwf::AIR_EMPTYING) && !zk_b2();
  case kAuxCleaningBin:
    return configured(hwf::CLEANING_BIN) && !zw_b3();
  case kAuxFlowReturnToFilter:
    return configured(hwf::FLOW_RETURN_TO_FILTER) && !zw_b3();
  case kAuxSuckFreshWater:
    return configured(hwf::SUCK_FROM_FRESH_WATER_TANK) && !zw_b3();
  case kAuxFreshWater:
    return configured(hwf::FRESH_WATER) && !zw_b3() && !zq_b3();
  case kAuxSuspensionLow:
    return configured(hwf::SUSPENSION_LOW);
  case kAuxSuspensionHigh:
    return configured(hwf::SUSPENSION_HIGH);
  case kAuxExclusiveRinsing:
    return Rinsing_Exclus_HydIdx != 0xFFFFu && !zq_b3();
  case kAuxSprayingPump:
    return configured(hwf::SPRAYING_PUMP) && pto_first_pump();
  case kAuxLowPressureWasher:
    return configured(hwf::LOW_PRESSURE_WASHER) && !zk_b2();
  case kAuxDrainOutlet:
    return configured(hwf::DRAIN_OUTLET) && !zk_b2();
  case kAuxHighPressureWasher:
    return configured(hwf::HIGH_PRESSURE_WASHER) && diag.RinseflowProg != 0x20 && diag.RinseflowProg != 0x40 &&
           !zk_b2();
  case kAuxNozzleLightingAuto:
    return configured(hwf::NOZZLE_LIGHTNING) && configured(hwf::NOZZLE_LIGHTNING_AUTO);
  case kAuxPumpStage2:
    return configured(hwf::SPRAYING_PUMP) && pto_first_pump() &&
           SetSkTableEntry(UI_SKM_ADDITIONAL_5, 2, PUMP_STAGE_2, 0) == 1;
  case kAuxPumpStage3:
    return configured(hwf::SPRAYING_PUMP) && pto_first_pump() && configured(hwf::PUMP_STAGE_2) &&
           configured(hwf::PUMP_STAGE_3);
  default:
    return false;
  }
}

// The folding selectors, the flaps and the inner arms.
bool selector_and_flap_ids(uint16_t id) {
  switch (id) {
  case kAuxFoldWholeSelector:
  case kAuxFoldWholeSelector6:
    return !configured(FLAP_OUT) && configured(hwf::SELECTOR_FOLDING) &&
           (diag.gestaenge_typ_b == 6) == (id == kAuxFoldWholeSelector6);
  case kAuxFoldLeftSelector:
  case kAuxFoldLeftSelector6:
    return !configured(FLAP_IN_LEFT) && configured(hwf::SELECTOR_LEFT_FOLDING) &&
           (diag.gestaenge_typ_b == 6) == (id == kAuxFoldLeftSelector6);
  case kAuxFoldRightSelector:
  case kAuxFoldRightSelector6:
    return !configured(FLAP_IN_RIGHT) && configured(hwf::SELECTOR_RIGHT_FOLDING) &&
           (diag.gestaenge_typ_b == 6) == (id == kAuxFoldRightSelector6);
  case kAuxFlaps3:
    return configured(hwf::FLAP_3_ALL) || configured(hwf::FLAP_3_NEG);
  case kAuxFlaps5:
    return boom_type_b >= 5 && (configured(hwf::FLAP_5_ALL) || configured(hwf::FLAP_5_NEG));
  case kAuxFlaps7:
    return boom_type_b >= 7 && (configured(hwf::FLAP_7_ALL) || configured(hwf::FLAP_7_NEG));
  case kAuxInnerIn:
    return configured(FLAP_IN_INNER) && boom_type_b == 3;
  case kAuxInnerOut:
    return configured(FLAP_OUT_INNER) && boom_type_b == 3;
  case kAuxInnerSelector:
    return !configured(FLAP_OUT_INNER) && configured(hwf::SELECTOR_INNER_FOLDING) && diag.gestaenge_typ_b != 6 &&
           diag.gestaenge_typ_b != 3;
  case kAuxInnerSelector6:
    return !configured(FLAP_OUT_INNER) && configured(hwf::SELECTOR_INNER_FOLDING) && diag.gestaenge_typ_b == 6;
  default:
    return false;
  }
}

bool later_ids(uint16_t id) {
  if (id >= kAuxFoldWhole && id < kAuxFoldWhole + kAuxFoldPairIds)
    return fold_pair(id, kAuxFoldWhole, FLAP_IN, FLAP_OUT);
  if (id >= kAuxFoldLeft && id < kAuxFoldLeft + kAuxFoldPairIds)
    return fold_pair(id, kAuxFoldLeft, FLAP_IN_LEFT, FLAP_OUT_LEFT);
  if (id >= kAuxFoldRight && id < kAuxFoldRight + kAuxFoldPairIds)
    return fold_pair(id, kAuxFoldRight, FLAP_IN_RIGHT, FLAP_OUT_RIGHT);
  if (id >= kAuxFoldInner && id < kAuxFoldInner + kAuxFoldPairIds)
    return fold_pair(id, kAuxFoldInner, FLAP_IN_INNER, FLAP_OUT_INNER);
  if (id >= kAuxFoldMiddle && id < kAuxFoldMiddle + kAuxFoldPairIds)
    return fold_pair(id, kAuxFoldMiddle, FLAP_IN_MIDDLE, FLAP_OUT_MIDDLE);
  return option_ids(id) || hydraulic_ids(id) || selector_and_flap_ids(id);
}

} // namespace

uint8_t UI_AuxiliaryFunctionOffered(uint16_t object, uint16_t) {
  if (object < UI_AUX_FUNCTION_FIRST || object > UI_AUX_FUNCTION_LAST) return 0;
  const uint16_t k = uint16_t(object - UI_AUX_FUNCTION_FIRST);
  return (k <= 44 ? first_ids(k) : later_ids(object)) ? 1 : 0;
}
