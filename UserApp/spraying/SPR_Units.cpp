// Spraying units, actuators and groups (SPR_Units.h): below the sections
// the boom is described as units (section n holds diag.Side_Table[n] of
// them, 18 at most), each with up to 8 spraying areas that name an
// actuator and a group valve. This module checks that description, finds
// which actuators and groups exist, computes per unit the areas that are
// open (operator keys, regulation choice, conditional inputs, the section
// when actuators follow it), handles the keys of the actuator and group
// pages and drives the actuator and group valves with the section valves'
// engine (SPR_Sections.cpp). Messages: the display's block commands 49
// (the key page changed: old and new page) and 50 (the units' open areas
// or height-sensor defaults changed).
// Guard: kernel resource 20 (the spraying task's wake-up, or the caller
// takes it).
#include "SPR_Units.h"

#include <string.h>

#include "CL_Debug.h"
#include "CL_DiagSection.h"
#include "CL_Display.h"
#include "CL_Hard.h"
#include "CL_Process.h"
#include "CL_Service.h"
#include "SPR_Messages.h"
#include "QMRIII_I_Sensors.h"
#include "SPR_DataRegistration.h"
#include "SPR_Inputs.h"
#include "TDX_Task.h"
#include "Units.h"
#include "SPR_Sections.h"
#include "SPR_SprayingControl.h"
#include "SPR_Startup.h"
#include "SPR_Task.h"
#include "UI_Diag.h"

// State of this module that its neighbours read (extern in their headers).
uint32_t _3rdParty_Actuator_state;

SU_Area SU_Areas[SU_MAX][SU_AREAS];
uint8_t SU_state[SU_MAX];
uint8_t side_total_b;
// The last area of a side offers no distributor beyond the first type.
uint8_t Distri_available[SU_AREAS] = {15, 15, 15, 15, 15, 15, 15, 3};
uint32_t GPS_SU_ActiveSectionsMask = 0xFFFFFFFFu;

uint32_t Act_fct_available, Group_fct_available;
uint8_t Act_function_defined, Group_function_defined;
uint16_t Act_fct_SU_Mask[SU_MAX][SU_MAX], Group_fct_SU_Mask[SU_MAX][SU_MAX];
uint32_t Actuator_CB_state, Group_CB_state;
uint32_t Actuator_CondFct_state, Group_CondFct_state, Actuator_CondFct_available, Group_CondFct_available,
    Actuator_CondFct_Default_State, Group_CondFct_Default_State;
uint16_t Input_Conditions_fct_table[SU_MAX + 1u];
uint8_t SU_state_display[SU_MAX], SU_state_display_old[SU_MAX], SU_Regulation_SU_State[SU_MAX],
    US_Sensors_SU_State[SU_MAX], US_Sensors_Default_display[SU_MAX];
uint32_t ActiveActuator_Mask;
uint8_t button_switch_SU_state;
SPR_ValveBank ActuatorValves = {{0}, {VALVE_TIMER_IDLE}, {VALVE_TIMER_IDLE}, 0, 0, 0, {0xFF}, 0xFF};
SPR_ValveBank GroupValves = {{0}, {VALVE_TIMER_IDLE}, {VALVE_TIMER_IDLE}, 0, 0, 0, {0xFF}, 0xFF};

namespace {

constexpr SPR_ValveOutputs kActuatorOutputs = {ACTUATOR_1_ON, ACTUATOR_1_ON + 1u, ACTUATOR_COMMON_LINE_ON,
                                               ACTUATOR_COMMON_LINE_ON + 1u};
constexpr SPR_ValveOutputs kGroupOutputs = {GROUP_1_ON, GROUP_1_ON + 1u, GROUP_COMMON_LINE_ON,
                                            GROUP_COMMON_LINE_ON + 1u};
constexpr uint8_t BLOCK_KEY_PAGE = '1';
constexpr uint8_t BLOCK_UNITS = '2';
// The unit values the display was last told of (its block command "2"):
// the spraying, regulation and sensor states and the sensor defaults.
// SU_state_display_old is the display's own, what its side drawing shows.
uint8_t units_told[4][SU_MAX];

bool configured(uint16_t fn) { return HW_IsFunctionConfigured(fn) != FCT_TABLE_NOT_FOUND; }
uint16_t actuator_output(uint8_t n) { return uint16_t(ACTUATOR_1_ON + 2u * (n - 1u)); }
uint16_t group_output(uint8_t n) { return uint16_t(GROUP_1_ON + 2u * (n - 1u)); }

// Units in section order: the first unit of section s and how many it holds.
uint8_t units_total(void) {
  uint16_t n = 0;
  for (uint8_t s = 0; s < anz_teilbreiten_total_b && s < MAX_SECTIONS; ++s) n = uint16_t(n + diag.Side_Table[s]);
  return n > SU_MAX ? SU_MAX : uint8_t(n);
}
int section_of_unit(uint8_t unit) {
  uint16_t first = 0;
  for (uint8_t s = 0; s < anz_teilbreiten_total_b && s < MAX_SECTIONS; ++s) {
    if (unit < first + diag.Side_Table[s]) return s;
    first = uint16_t(first + diag.Side_Table[s]);
  }
  return -1;
}

_SideSpraying_area* area_of(uint8_t unit, uint8_t area) { return UI_SideSprayingArea(unit, area); }

uint32_t available_of(uint16_t enabling, uint16_t (*output)(uint8_t), uint8_t _SideSpraying_area::*index) {
  if (!configured(enabling)) return 0;
  uint32_t m = 0;
  for (uint8_t u = 0; u < SU_MAX; ++u)
    for (uint8_t a = 0; a < SU_AREAS; ++a) {
      const _SideSpraying_area* r = area_of(u, a);
      if (!r || r->Distributor_type == 0) continue;
      const uint8_t n = r->*index;
      if (n >= 1 && n <= SU_MAX && configured(output(n))) m |= 1u << (n - 1u);
    }
  return m;
}

void fct_mask(uint16_t (&table)[SU_MAX][SU_MAX], uint32_t available, uint8_t _SideSpraying_area::*index) {
  memset(table, 0, sizeof(table));
  for (uint8_t i = 0; i < SU_MAX; ++i) {
    if (!(available & (1u << i))) continue;
    for (uint8_t u = 0; u < SU_MAX; ++u)
      for (uint8_t a = 0; a < SU_AREAS; ++a) {
        const _SideSpraying_area* r = area_of(u, a);
        if (r && r->Distributor_type != 0 && r->*index == i + 1u) table[i][u] = uint16_t(table[i][u] | (1u << a));
      }
  }
}

uint32_t spraying_sections(void) { return SPR_SectionsSprayingMask(); }
bool spraying_allowed(void) {
  return (SPR_IntrlCtrlBool && !CloseSectionWhenSuspendedSpraying) || controlling_bool || LetSectionPermanentlyOpen;
}
bool app_running(void) {
  return DISP_GetDisplayState() >= 3 && PROC_GetGlobalState() >= GLOBAL_STATE_TERMINAL_CONNECTED;
}

} // namespace

// ------------------------------------------------------------ configuration
uint8_t Check_act_fct_output_defined(void) {
  Act_fct_available = available_of(ACT_FCT_FOR_SU, actuator_output, &_SideSpraying_area::Actuator_fct_index);
  Act_function_defined = Act_fct_available ? 1 : 0;
  return Act_function_defined;
}
uint8_t Check_group_fct_output_defined(void) {
  Group_fct_available = available_of(GROUP_FCT_FOR_SU, group_output, &_SideSpraying_area::Group_fct_index);
  Group_function_defined = Group_fct_available ? 1 : 0;
  return Group_function_defined;
}

void Check_distri_profile(void) {
  for (uint8_t u = 0; u < SU_MAX; ++u)
    for (uint8_t a = 0; a < SU_AREAS; ++a) {
      _SideSpraying_area* r = area_of(u, a);
      if (!r) continue;
      if (r->Actuator_fct_index != 0 &&
          (r->Actuator_fct_index > SU_MAX || !configured(actuator_output(r->Actuator_fct_index))))
        (void)DIAG_SaveByte(&r->Actuator_fct_index, 0);
      if (r->Group_fct_index != 0 && (r->Group_fct_index > SU_MAX || !configured(group_output(r->Group_fct_index))))
        (void)DIAG_SaveByte(&r->Group_fct_index, 0);
      if (r->Distributor_type > 3) (void)DIAG_SaveByte(&r->Distributor_type, 0);
      if (r->Nozzle_number == 0) (void)DIAG_SaveByte(&r->Nozzle_number, 1);
      if (side_total_b > 8 && (a == 0 || a == 6) && r->Nozzle_number != 0) (void)DIAG_SaveByte(&r->Nozzle_number, 0);
      SU_Areas[u][a].Nozzle_number = r->Distributor_type ? r->Nozzle_number : 0;
      SU_Areas[u][a].Nozzle_index = r->Nozzle_index;
    }
}

void Define_actuator_SU_fct_mask(void) {
  Check_act_fct_output_defined();
  fct_mask(Act_fct_SU_Mask, Act_fct_available, &_SideSpraying_area::Actuator_fct_index);
}
void Define_group_SU_fct_mask(void) {
  Check_group_fct_output_defined();
  fct_mask(Group_fct_SU_Mask, Group_fct_available, &_SideSpraying_area::Group_fct_index);
}

void Actuator_Group_Condfct_management(uint8_t event) {
  Actuator_CondFct_available = Group_CondFct_available = 0;
  if (event != 1) return;
  for (uint8_t i = 0; i < SU_MAX; ++i) {
    const uint16_t input = Input_Conditions_fct_table[i + 1u];
    if (input == 0 || !configured(input)) continue;
    const uint32_t link = diag.Cond_Sensors_act_group_link[i];
    if (link & 0x80000000u)
      Group_CondFct_available |= link & Group_fct_available & 0x3FFFFu;
    else
      Actuator_CondFct_available |= link & Act_fct_available & 0x3FFFFu;
  }
}

// ------------------------------------------------------------ states
void Define_actuator_fct_state(uint8_t event) {
  const bool follow = (diag.Actuator_options & 0x01u) != 0;
  if (event == 0) {
    Actuator_configuration_error = 0;
    if (!follow) return;
    for (uint8_t i = 0; i < SU_MAX; ++i) {
      int section = -1;
      for (uint8_t u = 0; u < SU_MAX; ++u) {
        if (!Act_fct_SU_Mask[i][u]) continue;
        const int s = section_of_unit(u);
        if (section >= 0 && s != section) Actuator_configuration_error = 1;
        section = s;
      }
    }
    return;
  }
  if (Actuator_configuration_error) return;
  uint32_t m = 0;
  for (uint8_t i = 0; i < SU_MAX; ++i) {
    if (!(Act_fct_available & (1u << i))) continue;
    for (uint8_t u = 0; u < SU_MAX; ++u) {
      if (!Act_fct_SU_Mask[i][u]) continue;
      if (SU_state[u] & Act_fct_SU_Mask[i][u]) m |= 1u << i;
      break; // the first unit it serves decides
    }
  }
  ActiveActuator_Mask = m;
  _3rdParty_Actuator_state = m;
}

// Every unit's states and the task controller's mask of the units'
// sections reset.
static void clear_unit_states(void) {
  memset(SU_state, 0xFF, sizeof(SU_state));
  memset(SU_state_display, 0xFF, sizeof(SU_state_display));
  memset(SU_Regulation_SU_State, 0xFF, sizeof(SU_Regulation_SU_State));
  memset(US_Sensors_SU_State, 0xFF, sizeof(US_Sensors_SU_State));
  memset(US_Sensors_Default_display, 0xFF, sizeof(US_Sensors_Default_display));
  GPS_SU_ActiveSectionsMask = 0xFFFFFFFFu;
}

// One unit's states by area: open (actuator and group), regulated, linked to
// the selected condition sensor, and the sensor's default.
static void unit_state(uint8_t u, bool follow, uint32_t act_link, uint32_t grp_link, uint32_t spraying) {
  uint8_t open_a = 0xFF, open_g = 0xFF, reg = 0xFF, sensor = 0xFF, def = 0, configured_areas = 0;
  for (uint8_t k = 0; k < SU_AREAS; ++k) {
    const _SideSpraying_area* r = area_of(u, k);
    if (!r || r->Distributor_type == 0) continue;
    configured_areas = uint8_t(configured_areas | (1u << k));
    const uint8_t bit = uint8_t(1u << k);
    const uint8_t a = r->Actuator_fct_index, g = r->Group_fct_index;
    if (a >= 1 && a <= SU_MAX) {
      const uint32_t m = 1u << (a - 1u);
      if ((Actuator_CB_state | Actuator_CondFct_state) & m) open_a = uint8_t(open_a & ~bit);
      if (diag.SU_Regulation_Act_State & m) reg = uint8_t(reg & ~bit);
      if (act_link & m) sensor = uint8_t(sensor & ~bit);
      if (Actuator_CondFct_Default_State & m) def = uint8_t(def | bit);
    }
    if (g >= 1 && g <= SU_MAX) {
      const uint32_t m = 1u << (g - 1u);
      if ((Group_CB_state | Group_CondFct_state) & m) open_g = uint8_t(open_g & ~bit);
      if (diag.SU_Regulation_Group_State & m) reg = uint8_t(reg & ~bit);
      if (grp_link & m) sensor = uint8_t(sensor & ~bit);
      if (Group_CondFct_Default_State & m) def = uint8_t(def | bit);
    }
  }
  const int s = section_of_unit(u);
  const uint8_t open = uint8_t(open_a & open_g);
  const bool section_sprays = s >= 0 && (spraying & (1u << s));
  SU_state[u] = (follow && !section_sprays) ? 0 : open;
  SU_state_display[u] = open;
  SU_Regulation_SU_State[u] = reg;
  US_Sensors_SU_State[u] = sensor;
  US_Sensors_Default_display[u] = def;
}

// The task controller's mask of the units' sections: all but those whose
// units have configured areas and none of them open.
static uint32_t units_sections_mask(uint8_t total) {
  uint32_t described = 0, open_somewhere = 0;
  for (uint8_t u = 0; u < total; ++u) {
    const int s = section_of_unit(u);
    if (s < 0) continue;
    uint8_t configured_areas = 0;
    for (uint8_t k = 0; k < SU_AREAS; ++k) {
      const _SideSpraying_area* r = area_of(u, k);
      if (r && r->Distributor_type != 0) configured_areas = uint8_t(configured_areas | (1u << k));
    }
    if (configured_areas) described |= 1u << s;
    if (SU_state_display[u] & configured_areas) open_somewhere |= 1u << s;
  }
  return ~(described & ~open_somewhere);
}

// The display told to redraw the units when a state it shows changed.
static void tell_display_on_change(void) {
  const uint8_t* const now[4] = {SU_state_display, SU_Regulation_SU_State, US_Sensors_SU_State,
                                 US_Sensors_Default_display};
  bool changed = false;
  for (uint8_t v = 0; v < 4u; ++v) changed = changed || memcmp(units_told[v], now[v], SU_MAX) != 0;
  if (app_running() && changed) {
    for (uint8_t v = 0; v < 4u; ++v) memcpy(units_told[v], now[v], SU_MAX);
    // the display's block command "2" (its refresh of the units' drawing)
    (void)DISP_ComposeBlockMessage(BLOCK_UNITS, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF);
  }
}

void Define_SU_state(uint8_t event) {
  if (event == 0) {
    clear_unit_states();
  } else if (event == 1) {
    const bool follow = (diag.Actuator_options & 0x01u) != 0;
    const uint8_t selected = Selected_condition_function;
    const uint32_t act_link = selected < SU_MAX && !(diag.Cond_Sensors_act_group_link[selected] & 0x80000000u)
                                  ? diag.Cond_Sensors_act_group_link[selected]
                                  : 0u;
    const uint32_t grp_link = selected < SU_MAX && (diag.Cond_Sensors_act_group_link[selected] & 0x80000000u)
                                  ? diag.Cond_Sensors_act_group_link[selected]
                                  : 0u;
    const uint32_t spraying = spraying_sections();
    uint32_t su_sections = 0xFFFFFFFFu;
    const uint8_t total = units_total();
    for (uint8_t u = 0; u < total; ++u) unit_state(u, follow, act_link, grp_link, spraying);
    // A section whose units have configured areas and none of them open
    // leaves the task controller's mask.
    if (diag.Other_TC_ConfigBits & 0x04u) su_sections = units_sections_mask(total);
    GPS_SU_ActiveSectionsMask = su_sections;
  }
  tell_display_on_change();
}

uint8_t SU_open_areas(uint8_t unit) {
  if (unit >= SU_MAX) return 0;
  uint8_t configured_areas = 0;
  for (uint8_t k = 0; k < SU_AREAS; ++k) {
    const _SideSpraying_area* r = area_of(unit, k);
    if (r && r->Distributor_type != 0) configured_areas = uint8_t(configured_areas | (1u << k));
  }
  return configured_areas ? uint8_t(SU_state[unit] & configured_areas) : SU_state[unit];
}

int SU_section_of_unit(uint8_t unit) { return section_of_unit(unit); }

// ------------------------------------------------------------ operator keys
void Define_act_CB_state(uint8_t event, uint8_t index, uint16_t mask) {
  if (event == 0 || index >= SU_MAX) return;
  const uint32_t bit = 1u << index;
  if (mask == MASK_SU_REGULATION) {
    (void)DIAG_SaveDWord(&diag.SU_Regulation_Act_State, diag.SU_Regulation_Act_State ^ bit);
  } else if (mask == MASK_SU_CONDITIONS) {
    const uint8_t c = Selected_condition_function;
    if (c >= SU_MAX) return; // no conditional input selected
    uint32_t link = diag.Cond_Sensors_act_group_link[c];
    if (link & 0x80000000u) link = 0; // it pointed at groups
    (void)DIAG_SaveDWord(&diag.Cond_Sensors_act_group_link[c], link ^ bit);
  } else {
    Actuator_CB_state ^= bit;
  }
  Define_SU_state(1);
  Define_actuator_fct_state(1);
}

void Define_group_CB_state(uint8_t event, uint8_t index, uint16_t mask) {
  if (event == 0) {
    Group_CB_state = diag.Group_stored_state & Group_fct_available;
    return;
  }
  if (index >= SU_MAX) return;
  const uint32_t bit = 1u << index;
  if (mask == MASK_SU_REGULATION) {
    (void)DIAG_SaveDWord(&diag.SU_Regulation_Group_State, diag.SU_Regulation_Group_State ^ bit);
  } else if (mask == MASK_SU_CONDITIONS) {
    const uint8_t c = Selected_condition_function;
    if (c >= SU_MAX) return;
    uint32_t link = diag.Cond_Sensors_act_group_link[c];
    if (!(link & 0x80000000u)) link = 0x80000000u; // it pointed at actuators
    (void)DIAG_SaveDWord(&diag.Cond_Sensors_act_group_link[c], link ^ bit);
  } else {
    Group_CB_state ^= bit;
    (void)DIAG_SaveDWord(&diag.Group_stored_state, Group_CB_state);
  }
  Define_SU_state(1);
}

void Define_button_state(uint8_t reset) {
  if (!Act_function_defined && !Group_function_defined) return;
  const uint8_t old = button_switch_SU_state;
  if (reset) {
    button_switch_SU_state = 0;
    set_sk_counter(0);
  } else if (button_switch_SU_state == 0) {
    button_switch_SU_state = Act_function_defined ? 1 : 2;
  } else if (button_switch_SU_state == 1) {
    button_switch_SU_state = Group_function_defined ? 2 : 0;
  } else {
    button_switch_SU_state = 0;
  }
  if (button_switch_SU_state) set_sk_counter(150);
  // the display's block command "1": the old page's buttons leave the
  // spraying areas, the new page's come
  (void)DISP_ComposeBlockMessage(BLOCK_KEY_PAGE, 0, 1, old, button_switch_SU_state, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF);
  Printf("\r\n Sk button : new state =  %u ; old state = %u", unsigned(button_switch_SU_state), unsigned(old));
}

uint8_t SU_button_held(void) { return 0; }

void SU_startup(void) {
  Check_distri_profile();
  Define_actuator_SU_fct_mask();
  Define_group_SU_fct_mask();
  Define_group_CB_state(0, 0xFF, 0xFFFF);
  Define_act_CB_state(0, 0xFF, 0xFFFF);
  Define_SU_state(0);
  Define_actuator_fct_state(0);
  Define_SU_state(1);
}

// ------------------------------------------------------------ valves
void SPR_DriveActuator(uint8_t count_down, uint8_t step_100ms, uint8_t refresh_1s) {
  const bool follow = (diag.Actuator_options & 0x01u) != 0;
  const uint32_t wanted = (!follow || spraying_allowed()) ? ActiveActuator_Mask : 0u;
  if (SPR_DriveValveBank(&ActuatorValves, &kActuatorOutputs, Act_fct_available, wanted, nullptr, nullptr,
                         Actuator_MotorValveDelay, diag.Actuator_electrovalve_available, count_down, step_100ms,
                         refresh_1s))
    (void)HW_SignalOutputUpdateEvent();
}

void SPR_DriveGroup(uint8_t count_down, uint8_t step_100ms, uint8_t refresh_1s) {
  const uint32_t wanted = ~Group_CB_state & Group_fct_available;
  if (SPR_DriveValveBank(&GroupValves, &kGroupOutputs, Group_fct_available, wanted, nullptr, nullptr,
                         Group_MotorValveDelay, diag.Group_electrovalve_available, count_down, step_100ms, refresh_1s))
    (void)HW_SignalOutputUpdateEvent();
}
