// Section switching and valve driving (SPR_Sections.h): the section masks
// (which sections may spray, which do), switching on operator keys, the
// switch box, the task controller and the fold state, the widths that follow
// from the sections that spray, the mirror of the section states for the
// task controller, the section valves (simple on/off valves or two-wire
// motor valves behind a common line, with per-section on/off delays; the
// same engine drives the actuator and group valves of SPR_Units.cpp) and
// the section messages to partners.
// Guard: kernel resource 20. The spraying task holds it for each wake-up;
// the sensor task and the mailbox handlers that call switch_partial_width
// take it first. The valve banks are touched only from those callers.
#include "SPR_Sections.h"

#include <string.h>

#include "CL_AddressManager.h"
#include "CL_DiagSection.h"
#include "CL_Display.h"
#include "CL_Hard.h"
#include "CL_Message.h"
#include "CL_MsgPool.h"
#include "CL_Service.h"
#include "ECU_Definition.h"
#include "SPR_Counters.h"
#include "SPR_FaceValues.h"
#include "SPR_Messages.h"
#include "QMRIII_I_Sensors.h"
#include "SPR_DataRegistration.h"
#include "SPR_FanControl.h"
#include "SPR_Tank.h"
#include "UI_MaskBlocks.h"
#include "UI_Process.h"
#include "Units.h"
#include "SPR_Nozzles.h"
#include "SPR_PumpFan.h"
#include "SPR_Regulation.h"
#include "SPR_Rinsing.h"
#include "SPR_Session.h"
#include "SPR_SingleNozzle.h"
#include "SPR_SprayingControl.h"
#include "SPR_Startup.h"
#include "SPR_SwitchBox.h"
#include "SPR_Task.h"
#include "SPR_Units.h"
#include "SPR_ValveDrive.h"
#include "UI_Diag.h"
#include "UI_SideDisplay.h"
#include "cmx_mem.h"

uint32_t ActiveSectionsMask, SectionsFullBitMask, NonNullRateSectionsMask, TELDRIX_SectionMask,
    FoldConditionSectionsMask, ExternalActiveSectionsMask, Tastor_ActiveSectionsMask, OverwriteGPSSteeringMask,
    LockedOn_SectionsMask, sections_perm_off, outside_sections;
uint32_t SectionsHeldOff;
uint8_t External_Section_Selection, GPS_Sections_Selection, Section_Is_Off_When_0lha, General_Section_Condition_state,
    anz_teilbreiten_total_b;
uint8_t CountDown_AllSectionsLockedOn;
uint8_t show_GPS_SectionsOff_old;
uint8_t emit_sections_to_partner_request, emit_sections_to_fixed_SA_request;
uint8_t Y_offset_computation_pending;

uint32_t GPS_ActiveSectionsMask, LockedOff_SectionsMask, current_LockedOn_sections_mask,
    current_LockedOff_sections_mask;
uint32_t ActiveSectionsMask_old, NonNullRateSectionsMask_old, FoldConditionSectionsMask_old, outside_sections_old,
    sections_old;
uint8_t total_open_sections, total_open_sections_old;
uint8_t LetSectionPermanentlyOpen;
uint32_t SectionsLostMask;
uint32_t GPS_FullActiveNozzleMask[MAX_SECTIONS], GPS_ActiveNozzleMask[MAX_SECTIONS],
    GPS_ActiveNozzleMask_old[MAX_SECTIONS];
uint8_t mirrored_SectionsStateTable[MAX_SECTIONS], mirrored_NozzlesStateTable[MIRRORED_NOZZLES];
uint32_t CWS_mirrored_SectionsStateTable[MIRRORED_NOZZLES / 16u];
float eff_width_factor_f, eff_width_SU_f, plausible_width_factor_f, plausible_effective_width_f,
    enlarge_l_ha_lock_range, sprayed_width_f;
uint8_t Total_Open_Section_Circulations, Total_Open_Sides, enlarge_l_ha_lock_range_per_mil;
SPR_ValveBank SectionValves = {{0}, {VALVE_TIMER_IDLE}, {VALVE_TIMER_IDLE}, 0, 0, 0, {0xFF}, 0xFF};

namespace {

constexpr uint8_t GROUP_SECTIONS_REFRESH = '#';
constexpr SPR_ValveOutputs kSectionOutputs = {202, 203, 198, 199};
// Above this share of the maximum pressure closing sections wait for the
// regulating valve (closing_waits_for_the_valve).
constexpr float kClosingRiskShare = 0.75f;

uint8_t bits(uint32_t m) {
  uint8_t n = 0;
  for (; m; m &= m - 1u) ++n;
  return n;
}
uint32_t spraying_mask(void) { return ActiveSectionsMask & NonNullRateSectionsMask & TELDRIX_SectionMask; }
// What sprays: the asked sections less those whose member is gone.
uint32_t sprays_mask(void) { return spraying_mask() & ~SectionsLostMask; }
uint32_t allowed_mask(void) { return sections_perm_off & FoldConditionSectionsMask & SectionsFullBitMask; }
uint8_t section_count(void) { return anz_teilbreiten_total_b <= MAX_SECTIONS ? anz_teilbreiten_total_b : MAX_SECTIONS; }
int lowest(uint32_t m) {
  for (int s = 0; s < int(MAX_SECTIONS); ++s)
    if (m & (1u << s)) return s;
  return -1;
}
int highest(uint32_t m) {
  for (int s = int(MAX_SECTIONS) - 1; s >= 0; --s)
    if (m & (1u << s)) return s;
  return -1;
}

bool single_nozzle_outputs_elsewhere(void) {
  return (pnv_mode || pnv_as_section_mode) && !pnv_also_drives_normal_outputs;
}
bool spraying_allowed(void) {
  return (SPR_IntrlCtrlBool && !CloseSectionWhenSuspendedSpraying) || controlling_bool || LetSectionPermanentlyOpen;
}

// Sides of the sections of `mask`, and the units of those sections that are on.
void count_sides(uint32_t mask, uint8_t* sides, uint8_t* units_on) {
  uint8_t unit = 0, s_sum = 0, u_sum = 0;
  for (uint8_t s = 0; s < section_count(); ++s) {
    const uint8_t n = diag.Side_Table[s];
    for (uint8_t k = 0; k < n; ++k, ++unit)
      if ((mask & (1u << s)) && unit < SU_MAX && SU_open_areas(unit) != 0) ++u_sum;
    if (mask & (1u << s)) s_sum = uint8_t(s_sum + n);
  }
  *sides = s_sum;
  if (units_on) *units_on = u_sum;
}
// Nozzles of the sections of `mask` that section control keeps fully active.
uint16_t count_active_nozzles(uint32_t mask) {
  uint16_t n = 0;
  for (uint8_t s = 0; s < section_count(); ++s)
    if (mask & (1u << s)) n = uint16_t(n + bits(GPS_FullActiveNozzleMask[s] & GPS_ActiveNozzleMask[s]));
  return n;
}

uint8_t lock_band(float factor) { return factor >= 0.3f ? 0 : factor >= 0.15f ? 15 : 30; }

void widths(void) {
  const bool nozzles = pnv_mode && GPS_Sections_Selection;
  const uint32_t possible =
      SectionsFullBitMask & sections_perm_off & FoldConditionSectionsMask & ~LockedOff_SectionsMask;
  uint8_t f = 0, g = 0, d = 0;
  count_sides(possible, &f, nullptr);
  count_sides(sprays_mask(), &g, &d);
  uint16_t f_count = f, g_count = g;
  uint16_t all = side_total_b;
  if (nozzles) {
    f_count = count_active_nozzles(possible);
    g_count = count_active_nozzles(sprays_mask());
    all = diag.anz_duesen_total_i;
  }
  Total_Open_Section_Circulations = bits(sprays_mask());
  Total_Open_Sides = g;
  if (diag.FlowConfig & 0x80u) Compute_semi_continuous_circulation_factors();
  const float old_su_factor = eff_width_SU_factor_f;
  eff_width_factor_f = all ? float(g_count) / float(all) : 0.0f;
  // Per-unit regulation: the width of the open nozzles against the
  // regulation's reference nozzles.
  if (RegulationMode_SU_option)
    eff_width_SU_factor_f = Nozzle_coef_current_f / 100.0f;
  else
    eff_width_SU_factor_f = side_total_b ? float(d) / float(side_total_b) : 0.0f;
  // The plausible width counts what could spray in the same unit as the
  // whole (sides, or nozzles in single-nozzle mode); nothing possible
  // counts as one of them.
  if (f_count == 0) f_count = 1;
  plausible_width_factor_f = all ? float(f_count) / float(all) : 0.0f;
  eff_width_f = eff_width_factor_f * diag.working_width_f;
  // What sprays of it: the sections' width less their units held shut.
  sprayed_width_f = nozzles || g == 0 ? eff_width_f : eff_width_f * float(d) / float(g);
  eff_width_SU_f = eff_width_SU_factor_f * diag.working_width_f;
  plausible_effective_width_f = plausible_width_factor_f * diag.working_width_f;
  enlarge_l_ha_lock_range_per_mil = lock_band(eff_width_SU_factor_f);
  enlarge_l_ha_lock_range = float(enlarge_l_ha_lock_range_per_mil) / 1500.0f;
  if (lock_band(eff_width_SU_factor_f) != lock_band(old_su_factor))
    delta_display_facevalue_l_ha_f =
        (float(diag.l_ha_lock_range) + float(enlarge_l_ha_lock_range_per_mil)) * diag.ApplicationRateSet / 1000.0f;
}

void switch_on(uint8_t s) {
  ActiveSectionsMask |= 1u << s;
  check_total_open_sections_change();
}

void command_on(uint8_t parameter) {
  const uint32_t allowed = allowed_mask();
  const uint32_t on = ActiveSectionsMask & SectionsFullBitMask;
  if (parameter == KEY_LEFT) {
    if (on) {
      for (int s = lowest(on) - 1; s >= 0; --s)
        if (allowed & (1u << s)) {
          switch_on(uint8_t(s));
          break;
        }
    } else if (allowed) {
      switch_on(uint8_t(lowest(allowed)));
    }
  } else if (parameter == KEY_RIGHT) {
    if (on) {
      for (int s = highest(on) + 1; s < int(section_count()); ++s)
        if (allowed & (1u << s)) {
          switch_on(uint8_t(s));
          break;
        }
    } else if (allowed) {
      switch_on(uint8_t(highest(allowed)));
    }
  } else if (parameter == ALL_KEYS) {
    sections_perm_off &= SectionsFullBitMask;
    ActiveSectionsMask |= allowed_mask();
    check_total_open_sections_change();
  }
}

void command_off(uint8_t parameter) {
  const uint32_t on = ActiveSectionsMask & SectionsFullBitMask;
  if (parameter == KEY_LEFT && on)
    ActiveSectionsMask &= ~(1u << lowest(on));
  else if (parameter == KEY_RIGHT && on)
    ActiveSectionsMask &= ~(1u << highest(on));
  const uint8_t n = count_total_open_sections();
  if (n == total_open_sections_old) return;
  total_open_sections_old = n;
  RegulationDelay = Sections_RegulationDelay;
  freeze_display_l_ha = 1;
  if (!SPR_IntrlCtrlBool) return;
  if ((ActiveSectionsMask & SectionsFullBitMask) == 0)
    SessionControl(CTRL_NO_MORE_TB);
  else if (n == 0)
    SessionControl(CTRL_TSB_ZERO);
}

void recompute(uint8_t command) {
  if (command == EXTERNAL_REQUEST_UPDATE)
    ActiveSectionsMask = ExternalActiveSectionsMask & allowed_mask() & ~SectionsHeldOff;
  if (command == FOLD_CONDITION_UPDATE) {
    const uint32_t folded = FoldConditionSectionsMask_old & ~FoldConditionSectionsMask;
    const uint32_t unfolded = FoldConditionSectionsMask & ~FoldConditionSectionsMask_old;
    ActiveSectionsMask &= ~folded;
    ActiveSectionsMask |=
        unfolded & ExternalActiveSectionsMask & sections_perm_off & SectionsFullBitMask & ~SectionsHeldOff;
    FoldConditionSectionsMask_old = FoldConditionSectionsMask;
  }
  if (command == RATE_MASK_UPDATE) NonNullRateSectionsMask_old = NonNullRateSectionsMask;
}

void send_block(uint8_t address, uint8_t bus, const uint8_t* data) {
  CMXBlock* b = nullptr;
  if (k_mem_fb_get_s(&MSG_POOL, &b) != 0u || !b) return; // no block: dropped
  memset(b->data, 0, CL_MSG_SIZE);
  _iso_frame& f = b->ISO_msg;
  f.SourceAddress = ISO_Application.SA_Value;
  f.PDU_Specific = address;
  f.PDU_Format = uint8_t(CL_PROPRIETARY_A_PGN >> 8);
  f.Priority = 7;
  f.EDP_DP = 0;
  f.dlc = 8;
  f.Entry_info = 0;
  f.Bus_ID = bus;
  f.msg_type = EXTERNAL_MESSAGE;
  memcpy(f._data, data, 8);
  if (BRIDGE_SendMesgToTask(b->data) != 0u) k_mem_fb_release_s(&MSG_POOL, b);
}

// ---- valve outputs
void write_output(uint16_t fct, bool on) {
  HW_ApplySoftkeyByFunction(fct, KEY_OPPOSITE, on ? KEY_TYPE_SET : KEY_TYPE_RESET);
}
// Writes the pair (bit 0 on, bit 1 off) when it differs from what was written or when forced.
bool write_pair(uint8_t& last, uint8_t want, uint16_t on_fct, uint16_t off_fct, bool force) {
  if (!force && last == want) return false;
  write_output(on_fct, want & 1u);
  write_output(off_fct, want & 2u);
  last = want;
  return true;
}

bool running(uint16_t p, uint16_t direction) { return (p & direction) && (p & VALVE_RUNNING); }

} // namespace

bool SPR_SectionsWaitingToClose(void) {
  for (uint8_t v = 0; v < MAX_SECTIONS; ++v) {
    const uint8_t t = SectionValves.off_timer[v];
    if (t != VALVE_TIMER_IDLE && t > 0) return true;
  }
  return false;
}

// ------------------------------------------------------------ valve engine
void SPR_ResetValveBank(SPR_ValveBank* b) {
  memset(b, 0, sizeof(*b));
  memset(b->on_timer, VALVE_TIMER_IDLE, sizeof(b->on_timer));
  memset(b->off_timer, VALVE_TIMER_IDLE, sizeof(b->off_timer));
  memset(b->out, 0xFF, sizeof(b->out));
  b->common_out = 0xFF;
}

uint8_t SPR_ApplyValveDelay(SPR_ValveBank* b, uint8_t count_down, uint8_t v, uint8_t on, uint8_t on_reload,
                            uint8_t off_reload) {
  if (v >= MAX_SECTIONS) return 0;
  uint8_t& mine = on ? b->on_timer[v] : b->off_timer[v];
  uint8_t& other = on ? b->off_timer[v] : b->on_timer[v];
  other = VALVE_TIMER_IDLE;
  if (mine == VALVE_TIMER_IDLE) {
    mine = on ? on_reload : off_reload;
    return mine == 0;
  }
  if (mine > 0 && count_down) --mine;
  return mine == 0;
}

uint8_t SPR_DriveValveBank(SPR_ValveBank* b, const SPR_ValveOutputs* o, uint32_t driven, uint32_t wanted,
                           const uint8_t* on_reload, const uint8_t* off_reload, uint8_t motor_delay,
                           uint32_t out_of_common_line, uint8_t count_down, uint8_t step_100ms, uint8_t refresh_1s) {
  bool started = false;
  for (uint8_t v = 0; v < MAX_SECTIONS; ++v) {
    if (!(driven & (1u << v))) continue;
    const uint8_t on = (wanted >> v) & 1u;
    const uint8_t ready =
        SPR_ApplyValveDelay(b, count_down, v, on, on_reload ? on_reload[v] : 0, off_reload ? off_reload[v] : 0);
    uint16_t& p = b->progress[v];
    if (on && !(p & VALVE_OPENING) && ready) {
      p = motor_delay ? VALVE_START_OPEN : VALVE_OPENING;
      started = true;
    } else if (!on && !(p & VALVE_CLOSING) && ready) {
      p = motor_delay ? VALVE_START_CLOSE : VALVE_CLOSING;
      started = true;
    }
  }
  const uint32_t common = driven & ~out_of_common_line;
  bool stepped = false;
  if (motor_delay && step_100ms) {
    if (b->timer > 0) {
      --b->timer;
    } else {
      b->timer = uint8_t(motor_delay - 1u);
      stepped = true;
      bool closing = false;
      for (uint8_t v = 0; v < MAX_SECTIONS; ++v)
        if ((common & (1u << v)) && running(b->progress[v], VALVE_CLOSING)) closing = true;
      for (uint8_t v = 0; v < MAX_SECTIONS; ++v) {
        if (!(driven & (1u << v))) continue;
        uint16_t& p = b->progress[v];
        const bool own = (out_of_common_line >> v) & 1u;
        if (running(p, VALVE_CLOSING))
          p = uint16_t(p >> 1);
        else if (running(p, VALVE_OPENING) && (own || !closing))
          p = uint16_t(p << 1);
      }
    }
  }
  // The common line's phase: closing first, then opening.
  uint8_t closing = 0, opening = 0;
  if (motor_delay) {
    for (uint8_t v = 0; v < MAX_SECTIONS; ++v)
      if ((common & (1u << v)) && running(b->progress[v], VALVE_CLOSING)) closing = 1;
    if (!closing)
      for (uint8_t v = 0; v < MAX_SECTIONS; ++v)
        if ((common & (1u << v)) && running(b->progress[v], VALVE_OPENING)) opening = 1;
  }
  if ((b->closing && !closing) || (b->opening && !opening)) b->timer = 1; // a phase ended
  b->closing = closing;
  b->opening = opening;

  const bool force = refresh_1s || (!count_down && !step_100ms && !started && !stepped);
  bool wrote = false;
  for (uint8_t v = 0; v < MAX_SECTIONS; ++v) {
    if (!(driven & (1u << v))) continue;
    const uint16_t p = b->progress[v];
    uint8_t want;
    if (motor_delay && (common & (1u << v))) {
      if (closing)
        want = running(p, VALVE_CLOSING) ? 2u : 0u;
      else if (opening)
        want = running(p, VALVE_OPENING) ? 1u : 0u;
      else
        want = 0;
    } else {
      want = (p & VALVE_OPENING) ? 1u : (p & VALVE_CLOSING) ? 2u : 0u;
    }
    wrote |= write_pair(b->out[v], want, uint16_t(o->on_fct + 2u * v), uint16_t(o->off_fct + 2u * v), force);
  }
  if (motor_delay && common) {
    const uint8_t want = closing ? 2u : opening ? 1u : 0u;
    wrote |= write_pair(b->common_out, want, o->common_on, o->common_off, force);
  }
  return wrote ? 1 : 0;
}

uint8_t SPR_AppplySectionsOnOffDelay(uint8_t count_down, uint8_t section, uint8_t on) {
  if (section >= MAX_SECTIONS) return 0;
  const uint8_t on_reload = pnv_mode ? 0 : Section_DelayOn_reload[section];
  const uint8_t off_reload = pnv_mode ? 0 : Section_DelayOff_reload[section];
  return SPR_ApplyValveDelay(&SectionValves, count_down, section, on, on_reload, off_reload);
}

// ------------------------------------------------------------ sections
uint32_t SPR_SectionsSprayingMask(void) { return sprays_mask(); }

uint8_t count_total_open_sections(void) {
  total_open_sections = bits(sprays_mask() & SectionsFullBitMask);
  return total_open_sections;
}

void check_total_open_sections_change(void) {
  const uint8_t n = count_total_open_sections();
  if (n == total_open_sections_old) return;
  const uint8_t before = total_open_sections_old;
  total_open_sections_old = n;
  RegulationDelay = Sections_RegulationDelay;
  freeze_display_l_ha = 1;
  if (before != 0 && n == 0)
    SessionControl(CTRL_TSB_ZERO);
  else if (before == 0 && n != 0)
    SessionControl(CTRL_TSB_NOT_ZERO);
}

// Two-way section valves hold a closed section's flow back: closed while the
// line stands near the machine's maximum they would lift it over at once,
// long before the regulating valve has moved. Then the closing sections
// wait (their off-delay) for the pre-control's pulse, which opens the
// valve's return first; at the cap the regulation waits for them and for
// the readings' lag after (a reading of the line before they closed would
// move the valve back towards the cap).
static void closing_waits_for_the_valve(uint32_t closing) {
  const float max_bar = diag.max_pressure_f;
  if (!closing || !controlling_bool || !(max_bar > 0.0f) || !(SPR_LineBar() > kClosingRiskShare * max_bar)) return;
  if (gleichdruck_b || !(regelzeit_f > 0.0f)) return; // three-way valves keep the line; no pulse asked
  constexpr float kUnitsPerCycle = 625.0f * 50.0f;    // one 50 ms cycle of the valve engine
  const float cycles = regelzeit_f / kUnitsPerCycle + 1.0f;
  const uint8_t wait = cycles >= 250.0f ? uint8_t(250) : uint8_t(cycles);
  for (uint8_t v = 0; v < MAX_SECTIONS; ++v)
    if ((closing >> v) & 1u)
      SectionValves.off_timer[v] = wait > Section_DelayOff_reload[v] ? wait : Section_DelayOff_reload[v];
  // (at the cap: the pre-control's pulse took the line there from the new width's)
  constexpr uint8_t kCyclesPerStep = 5, kLagSteps = 3; // 250 ms steps; the readings lag about 0.75 s
  const uint8_t steps = uint8_t(wait / kCyclesPerStep + 1u + kLagSteps);
  if (pressure_cap_reached && RegulationDelay < steps) RegulationDelay = steps;
}

void switch_partial_width(uint8_t command, uint8_t parameter) {
  const uint32_t before = ActiveSectionsMask, sprays_before = sprays_mask();
  switch (command) {
  case SECTION_ON:
    command_on(parameter);
    break;
  case SECTION_OFF:
    command_off(parameter);
    break;
  case SECTION_TOGGLE:
    if (parameter < section_count()) ActiveSectionsMask ^= 1u << parameter;
    ActiveSectionsMask &= allowed_mask();
    break;
  case RATE_MASK_UPDATE:
  case FOLD_CONDITION_UPDATE:
  case EXTERNAL_REQUEST_UPDATE:
  case OUTER_SECTION_TELDRIX:
    recompute(command);
    break;
  default:
    break;
  }
  ActiveSectionsMask &= SectionsFullBitMask; // sections beyond the configured count never switch
  if (command <= SECTION_TOGGLE) {
    // The operator's own switching: what he switched off is held off, what
    // he switched on is his again.
    SectionsHeldOff = (SectionsHeldOff | (before & ~ActiveSectionsMask)) & ~ActiveSectionsMask;
  }
  const bool changed = ActiveSectionsMask != before;
  if (changed || command >= RATE_MASK_UPDATE) check_total_open_sections_change();
  // 4. units, actuators and the regulation follow.
  Define_SU_state(1);
  Define_actuator_fct_state(1);
  Regulation_management(2);
  // 5 to 8. counts and widths; the single-nozzle device and the average
  // section rate follow the new sections at once.
  const float su_factor_before = eff_width_SU_factor_f;
  widths();
  refresh_PNV_nozzles();
  Compute_AverageApplied_ApplicationRateSet();
  // 9. a new width: the regulating valve takes at once the step that the
  // flow of the old width asks on the new one, while regulating too (the
  // section valves change the pressure at once: held for the sections'
  // delay, the valve let it pass the machine's maximum), and the delay
  // then runs as loaded (the pre-control skips a self-adjusting
  // regulation and a width of nothing, before or after).
  // (A member's sections closed, or opened, when the member went or came,
  // before this computer could tell: no pre-control for what already happened.)
  if (changed && eff_width_SU_factor_f != su_factor_before) {
    const uint8_t delay = RegulationDelay;
    eff_width_SU_factor_f_old = su_factor_before;
    vorsteuerung_kugelhahn();
    RegulationDelay = delay;
    closing_waits_for_the_valve(sprays_before & ~sprays_mask());
  }
  // 10. the task controller's mirror.
  if (Mirror_SectionsState_To_TC()) GPS_feedback_event_triggered = 1;
  delay_section_refresh = pnv_mode ? 5 : 0;
  // 11.
  if (ActiveSectionsMask != ActiveSectionsMask_old) {
    SPR_Send_Data_to_TDX(10);
    if (controlling_bool) Fan_options_management(4);
  }
  ActiveSectionsMask_old = ActiveSectionsMask;
  // 12.
  (void)SPR_DriveSections(0, 0, 0);
  SPR_DriveActuator(0, 0, 0);
  SPR_DriveGroup(0, 0, 0);
  (void)HW_SignalOutputUpdateEvent();
  (void)DISP_ComposeBlockMessage(GROUP_SECTIONS_REFRESH, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF);
}

void toggle_section_permanent_off_on(uint8_t section, uint8_t save) {
  const uint32_t full = SectionsFullBitMask;
  if (section < section_count()) {
    const uint32_t bit = 1u << section;
    sections_perm_off ^= bit;
    if (!(sections_perm_off & bit))
      ActiveSectionsMask &= ~bit;
    else if (ExternalActiveSectionsMask & FoldConditionSectionsMask & bit)
      ActiveSectionsMask |= bit;
  } else if (section == ALL_SECTIONS_ON) {
    sections_perm_off = full;
    ActiveSectionsMask = full & FoldConditionSectionsMask;
  } else if (section == SECTIONS_FROM_EXTERNAL) {
    ActiveSectionsMask = allowed_mask() & ExternalActiveSectionsMask & ~SectionsHeldOff;
  } else if (section == FILL_SECTION_GAPS) {
    const uint32_t on = ActiveSectionsMask & full;
    if (on) {
      const int lo = lowest(on), hi = highest(on);
      for (int s = lo; s <= hi; ++s) ActiveSectionsMask |= 1u << s;
      ActiveSectionsMask &= allowed_mask() & ~SectionsHeldOff;
    }
  } else {
    return;
  }
  // A section the operator switched on (one allowed again, all on) is his again.
  if (section < section_count() || section == ALL_SECTIONS_ON) SectionsHeldOff &= ~ActiveSectionsMask;
  sections_perm_off &= full;
  if (save) teilbreite_aus_eeprom();
  check_total_open_sections_change();
  switch_partial_width(OUTER_SECTION_TELDRIX, ALL_KEYS);
}

void SPR_HoldSectionsOff(uint32_t sections) {
  sections &= SectionsFullBitMask;
  SectionsHeldOff |= sections;
  if (GPS_Sections_Selection) OverwriteGPSSteeringMask &= ~sections; // the task controller's override too
  if (!(ActiveSectionsMask & sections)) return;
  ActiveSectionsMask &= ~sections;
  switch_partial_width(OUTER_SECTION_TELDRIX, ALL_KEYS);
  if (GPS_Sections_Selection) ExternalSectionDriving();
}

void teilbreite_aus_eeprom(void) {
  (void)DIAG_SaveWord(&diag.sections_perm_off_1_to_16, uint16_t(sections_perm_off));
  (void)DIAG_SaveByte(&diag.sections_perm_off_17_to_24, uint8_t(sections_perm_off >> 16));
}

void ExternalSectionDriving(void) {
  uint32_t ext;
  if (GPS_Sections_Selection) {
    LockedOff_SectionsMask =
        ~(Tastor_Section_Selection ? Tastor_ActiveSectionsMask : OverwriteGPSSteeringMask) & SectionsFullBitMask;
    ext = (GPS_ActiveSectionsMask | LockedOn_SectionsMask) & ~LockedOff_SectionsMask;
    // The task controller's sections are shown switched off (block 114 in
    // place of 113) while none it asks for is allowed and unfolded; the
    // section-control message (the operator's gps_sections_driving row) draws the same.
    const uint8_t gps_off = (GPS_ActiveSectionsMask & allowed_mask()) == 0 ? 1u : 0u;
    show_GPS_SectionsOff_old = gps_off;
    (void)DISP_ComposeBlockMessage(HYDRAULICS_UpdateId, 2, 2, UI_BLOCK_GPS_SECTIONS_ON,
                                   gps_off ? UI_BLOCK_HIDE : UI_BLOCK_SHOW, UI_BLOCK_GPS_SECTIONS_OFF,
                                   gps_off ? UI_BLOCK_SHOW : UI_BLOCK_HIDE, 0xFF, 0xFF, 0xFF, 0xFF);
  } else {
    ext = Tastor_ActiveSectionsMask;
    show_GPS_SectionsOff_old = 0;
  }
  ext &= SectionsFullBitMask;
  const uint8_t selection = (Tastor_Section_Selection || GPS_Sections_Selection) ? 1 : 0;
  bool nozzles = false;
  for (uint8_t s = 0; s < MAX_SECTIONS; ++s)
    if (GPS_ActiveNozzleMask[s] != GPS_ActiveNozzleMask_old[s]) {
      nozzles = true;
      GPS_ActiveNozzleMask_old[s] = GPS_ActiveNozzleMask[s];
    }
  const uint8_t was = External_Section_Selection;
  const bool mask_changed = ext != ExternalActiveSectionsMask;
  External_Section_Selection = selection;
  ExternalActiveSectionsMask = ext;
  if (selection != was || mask_changed || nozzles) {
    if (selection) {
      switch_partial_width(EXTERNAL_REQUEST_UPDATE, ALL_KEYS);
    } else if (was && !switch_simulation_mode) {
      if ((ActiveSectionsMask & SectionsFullBitMask) && Tastor_handing_over)
        switch_partial_width(OUTER_SECTION_TELDRIX, ALL_KEYS); // a lost box's sections stay as they are
      else if (ActiveSectionsMask & SectionsFullBitMask)
        toggle_section_permanent_off_on(FILL_SECTION_GAPS, 0);
      else
        SessionControl(CTRL_FORCE_OFF);
    }
  }
  const bool locks = LockedOn_SectionsMask != current_LockedOn_sections_mask ||
                     LockedOff_SectionsMask != current_LockedOff_sections_mask;
  current_LockedOn_sections_mask = LockedOn_SectionsMask;
  current_LockedOff_sections_mask = LockedOff_SectionsMask;
  if (locks && nozzles)
    (void)DISP_ComposeBlockMessage(GROUP_SECTIONS_REFRESH, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF);
}

// The sections' actual work state: a section is on while it sprays, that
// is while the boom sprays (the regulation runs), the section is switched
// on with a rate, its member is there and a unit of it is open; a section
// asked for while nothing sprays (spraying stopped, the main key off, a
// module gone, its units held shut, the line gone dry) is off, so that the task controller
// records as treated only what was sprayed.
static uint32_t actual_sections(void) {
  if (!controlling_bool || SPR_LineDry()) return 0;
  uint32_t units_open = 0;
  uint8_t unit = 0;
  for (uint8_t s = 0; s < section_count(); ++s)
    for (uint8_t k = 0; k < diag.Side_Table[s]; ++k, ++unit)
      if (unit < SU_MAX && SU_open_areas(unit) != 0) units_open |= 1u << s;
  return sprays_mask() & units_open & GPS_SU_ActiveSectionsMask;
}

uint8_t Mirror_SectionsState_To_TC(void) {
  const uint32_t m = actual_sections();
  uint8_t changed = 0;
  uint32_t words[MIRRORED_NOZZLES / 16u];
  memset(words, 0xFF, sizeof(words));
  uint16_t entry = 0;
  auto condensed = [&](uint8_t on) {
    if (entry >= MIRRORED_NOZZLES) return;
    const uint32_t shift = 2u * (entry % 16u);
    words[entry / 16u] = (words[entry / 16u] & ~(3u << shift)) | (uint32_t(on) << shift);
    ++entry;
  };
  for (uint8_t s = 0; s < section_count(); ++s) {
    const uint8_t on = (m >> s) & 1u;
    if (mirrored_SectionsStateTable[s] != on) changed = 1;
    mirrored_SectionsStateTable[s] = on;
    if (!pnv_mode) condensed(on);
  }
  if (pnv_mode) {
    uint16_t k = 0;
    for (uint8_t s = 0; s < section_count(); ++s)
      for (uint8_t n = 0; n < 32u && k < MIRRORED_NOZZLES; ++n) {
        if (!(GPS_FullActiveNozzleMask[s] & (1u << n))) continue;
        const uint8_t on =
            ((m >> s) & 1u) && (!GPS_Sections_Selection || (GPS_ActiveNozzleMask[s] & (1u << n))) ? 1 : 0;
        if (mirrored_NozzlesStateTable[k] != on) changed = 1;
        mirrored_NozzlesStateTable[k++] = on;
        condensed(on);
      }
  }
  // The condensed form changes with the plain tables; kept in every mode,
  // read in the condensed work-state mode.
  memcpy(CWS_mirrored_SectionsStateTable, words, sizeof(words));
  return changed;
}

// The sections whose member came or went: recomputed as a switched section.
// A member lost was silent for its alive time-out, and it shuts an output
// its master no longer refreshes within kMemberReleasesMs (its check of
// the held outputs every 500 ms): its sections that sprayed stopped that
// much less before the sprayer knew, and the area counted for them since
// is taken back.
static void follow_lost_sections(void) {
  constexpr uint16_t kMemberReleasesMs = 1000;
  uint32_t lost = 0;
  uint16_t silence_ms = 0;
  for (uint8_t s = 0; s < section_count(); ++s) {
    const uint16_t on = uint16_t(kSectionOutputs.on_fct + 2u * s);
    if (!HW_IsOutputLost(on)) continue;
    lost |= 1u << s;
    if (!(SectionsLostMask & (1u << s))) {
      const uint16_t ms = HW_OutputSilenceMs(on);
      silence_ms = ms > silence_ms ? ms : silence_ms;
    }
  }
  if (lost == SectionsLostMask) return;
  const float width_before = sprayed_width_f;
  SectionsLostMask = lost;
  switch_partial_width(OUTER_SECTION_TELDRIX, ALL_KEYS);
  if (controlling_bool && width_before > sprayed_width_f && silence_ms > kMemberReleasesMs)
    SPR_CountersTakeBackArea(width_before - sprayed_width_f, float(silence_ms - kMemberReleasesMs) / 1000.0f);
}

uint8_t SPR_DriveSections(uint8_t count_down, uint8_t step_100ms, uint8_t refresh_1s) {
  if (count_down) follow_lost_sections();
  if (!single_nozzle_outputs_elsewhere()) {
    const uint32_t wanted = spraying_allowed() ? spraying_mask() : 0u;
    const uint8_t n = section_count();
    const uint8_t embedded = diag.embedded_sections == 0xFF || diag.embedded_sections > n ? n : diag.embedded_sections;
    const uint32_t own = embedded >= 32 ? 0xFFFFFFFFu : (1u << embedded) - 1u;
    const uint32_t driven = own & SectionsFullBitMask;
    outside_sections = wanted & SectionsFullBitMask & ~own;
    if (outside_sections != outside_sections_old) {
      outside_sections_old = outside_sections;
      emit_sections_to_partner_request = 1;
    }
    if (SPR_DriveValveBank(&SectionValves, &kSectionOutputs, driven, wanted, Section_DelayOn_reload,
                           Section_DelayOff_reload, Section_MotorValveDelay, diag.Sections_out_of_CommonLine_control,
                           count_down, step_100ms, refresh_1s))
      (void)HW_SignalOutputUpdateEvent();
  }
  const uint32_t result = spraying_mask();
  if (result == sections_old) return 0;
  sections_old = result;
  emit_sections_to_fixed_SA_request = 1;
  return 1;
}

void emit_sections_to_fixed_SA_on_prop_bus(void) {
  const uint32_t m = spraying_mask();
  const uint8_t d[8] = {SECTIONS_MSG_FIXED,
                        0xFF,
                        uint8_t(controlling_bool ? 1 : 0),
                        uint8_t(m),
                        uint8_t(m >> 8),
                        uint8_t(m >> 16),
                        uint8_t(m >> 24),
                        anz_teilbreiten_total_b};
  send_block(SECTIONS_FIXED_ADDRESS, SECTIONS_FIXED_BUS, d);
}

void emit_sections_to_partner(void) {
  const uint8_t embedded = diag.embedded_sections;
  if (embedded == 0xFF) return;
  uint8_t partner = SectionsMgt_PartnerId;
  if (!ADRMG_IsPartnerConnected(partner)) partner = WaterMgt_PartnerId;
  if (!ADRMG_IsPartnerConnected(partner)) return;
  const uint32_t outside = embedded < 32 ? outside_sections >> embedded : 0u;
  const uint8_t d[8] = {SECTIONS_MSG_PARTNER,
                        uint8_t(outside),
                        uint8_t(outside >> 8),
                        0,
                        0,
                        0xFF,
                        0xFF,
                        uint8_t(anz_teilbreiten_total_b - embedded)};
  send_block(ADRMG_GetPartnerAddress(partner), ADRMG_GetPartnerBusIdentifier(partner), d);
}
