// The sprayer's hooks of auxiliary control: which auxiliary function
// objects (20000..20289) this machine offers in its present configuration
// (UI_CheckIfAuxiliaryFunctionIsActive: a function that is not offered is
// left out of the auxiliary pool and cannot be assigned), and the
// auxiliary input messages of type 1 (UI_ProcessAuxiliaryInputEvent): the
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
#include "SPR_Neighbours.h"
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

uint8_t UI_ProcessAuxiliaryInputEvent(uint8_t* block) {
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
    (void)UI_ProcessSoftkeyEvent(block);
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

bool later_ids(uint16_t id) {
  const bool fan_display = RPMReg_is_fan_display_and_configured() != 0;
  const bool pump_display = RPMReg_is_pump_display_and_configured() != 0;
  if (id >= 20230 && id <= 20237) return fold_pair(id, 20230, FLAP_IN, FLAP_OUT);
  if (id >= 20240 && id <= 20247) return fold_pair(id, 20240, FLAP_IN_LEFT, FLAP_OUT_LEFT);
  if (id >= 20250 && id <= 20257) return fold_pair(id, 20250, FLAP_IN_RIGHT, FLAP_OUT_RIGHT);
  if (id >= 20272 && id <= 20279) return fold_pair(id, 20272, FLAP_IN_INNER, FLAP_OUT_INNER);
  if (id >= 20282 && id <= 20289) return fold_pair(id, 20282, 22, 23);
  switch (id) {
  case 20045:
  case 20048:
  case 20049:
  case 20051:
    return configured(TELDRIX_OUT) && side_total_b == 2;
  case 20050:
    return configured(TELDRIX_OUT) && side_total_b == 6;
  case 20061:
    return SENSOR_settings_access != 0;
  case 20062:
    return diag.Height_management_options.bits.HaHr != 0;
  case 20080:
    return configured(FAN) && FanControl_Mode != 0xFF;
  case 20091:
  case 20092:
    return !nozzles_locked_in_manual && (diag.MN_Total_Drop_Sizes > 1 || diag.MN_Set2_Total_Drop_Sizes > 1);
  case 20102:
    return ScissorPosition_regulation_is_available() != 0;
  case 20103:
    return IncreasePressure_FctIdx != 0xFFFFu && user_boost_pressure_regulation_option == 0;
  case 20104:
    return user_boost_pressure_regulation_option != 0;
  case 20105:
  case 20107:
    return fan_display;
  case 20106:
  case 20108:
    return pump_display;
  case 20110:
    return (diag.AutoFolding_options[0] & 4u) == 4u;
  case 20111:
    return fan_display && RPMReg_manual_option_bool;
  case 20112:
    return pump_display && RPMReg_manual_option_bool;
  case 20141:
    return configured(hwf::AIR_EMPTYING) && !zk_b2();
  case 20148:
    return configured(hwf::CLEANING_BIN) && !zw_b3();
  case 20195:
    return configured(hwf::FLOW_RETURN_TO_FILTER) && !zw_b3();
  case 20190:
    return configured(hwf::SUCK_FROM_FRESH_WATER_TANK) && !zw_b3();
  case 20149:
    return configured(hwf::FRESH_WATER) && !zw_b3() && !zq_b3();
  case 20164:
    return configured(hwf::SUSPENSION_LOW);
  case 20165:
    return configured(hwf::SUSPENSION_HIGH);
  case 20168:
    return Rinsing_Exclus_HydIdx != 0xFFFFu && !zq_b3();
  case 20174:
    return configured(hwf::SPRAYING_PUMP) && pto_first_pump();
  case 20181:
    return configured(hwf::LOW_PRESSURE_WASHER) && !zk_b2();
  case 20188:
    return configured(hwf::DRAIN_OUTLET) && !zk_b2();
  case 20185:
    return configured(hwf::HIGH_PRESSURE_WASHER) && diag.RinseflowProg != 0x20 && diag.RinseflowProg != 0x40 &&
           !zk_b2();
  case 20187:
    return configured(hwf::NOZZLE_LIGHTNING) && configured(hwf::NOZZLE_LIGHTNING_AUTO);
  case 20191:
    return configured(hwf::SPRAYING_PUMP) && pto_first_pump() && SetSkTableEntry(UI_SKM_ADDITIONAL_5, 2, 156, 0) == 1;
  case 20192:
    return configured(hwf::SPRAYING_PUMP) && pto_first_pump() && configured(hwf::PUMP_STAGE_2) &&
           configured(hwf::PUMP_STAGE_3);
  case 20238:
  case 20239:
    return !configured(FLAP_OUT) && configured(hwf::SELECTOR_FOLDING) && (diag.gestaenge_typ_b == 6) == (id == 20239);
  case 20248:
  case 20249:
    return !configured(FLAP_IN_LEFT) && configured(hwf::SELECTOR_LEFT_FOLDING) &&
           (diag.gestaenge_typ_b == 6) == (id == 20249);
  case 20258:
  case 20259:
    return !configured(FLAP_IN_RIGHT) && configured(hwf::SELECTOR_RIGHT_FOLDING) &&
           (diag.gestaenge_typ_b == 6) == (id == 20259);
  case 20260:
    return configured(hwf::FLAP_3_ALL) || configured(hwf::FLAP_3_NEG);
  case 20261:
    return boom_type_b >= 5 && (configured(hwf::FLAP_5_ALL) || configured(hwf::FLAP_5_NEG));
  case 20262:
    return boom_type_b >= 7 && (configured(hwf::FLAP_7_ALL) || configured(hwf::FLAP_7_NEG));
  case 20270:
    return configured(FLAP_IN_INNER) && boom_type_b == 3;
  case 20271:
    return configured(FLAP_OUT_INNER) && boom_type_b == 3;
  case 20280:
    return !configured(FLAP_OUT_INNER) && configured(hwf::SELECTOR_INNER_FOLDING) && diag.gestaenge_typ_b != 6 &&
           diag.gestaenge_typ_b != 3;
  case 20281:
    return !configured(FLAP_OUT_INNER) && configured(hwf::SELECTOR_INNER_FOLDING) && diag.gestaenge_typ_b == 6;
  default:
    return false;
  }
}

} // namespace

uint8_t UI_CheckIfAuxiliaryFunctionIsActive(uint16_t object, uint16_t) {
  if (object < UI_AUX_FUNCTION_FIRST || object > UI_AUX_FUNCTION_LAST) return 0;
  const uint16_t k = uint16_t(object - UI_AUX_FUNCTION_FIRST);
  return (k <= 44 ? first_ids(k) : later_ids(object)) ? 1 : 0;
}
