// Task-controller coupling of the spraying task (SPR_TcCoupling.h).
//
// The process-data service writes the task controller's values into the
// sprayer's table (UserApp/spraying/SPR_PDat.cpp), sets bits of SPR_Process_Events
// and wakes the spraying task with event 0x0004; process_data_events takes
// the word and handles its bits in a fixed order: prescription control, the
// task controller's set rate, the effective set rate (with the partner's
// temporary rate), the rate factor, section control on/off, the section
// (or nozzle) states, the per-section rates and the area still to work.
// The cycle adds the supervision of the per-section rates (250 ms), the
// end of a partner's temporary rate (500 ms), the count-down of the rate
// factor (1 s), and the reports of the boom's actual rate and of each
// section's (100 ms).
//
// Guard: everything here runs in the spraying task under resource 20 (its
// whole wake-up); the event word is read and cleared under semaphore 10
// (PDAT_GetEvents / PDAT_ResetEvents). The task's own requests (the end of
// a partner rate) go through a private word of the same task.
#include "SPR_TcCoupling.h"

#include <math.h>
#include <string.h>

#include "CL_Alarm.h"
#include "CL_DiagSection.h"
#include "CL_Display.h"
#include "CL_Log.h"
#include "CL_Service.h"
#include "SPR_FaceValues.h"
#include "SPR_Functions.h"
#include "QMRIII_I_Sensors.h"
#include "SPR_DataRegistration.h"
#include "TDX_Task.h"
#include "UI_SideDisplay.h"
#include "SPR_Hooks.h"
#include "SPR_Nozzles.h"
#include "SPR_PDat.h"
#include "SPR_Regulation.h"
#include "SPR_Sections.h"
#include "SPR_SwitchBox.h"
#include "SPR_Speed.h"
#include "SPR_SprayingControl.h"
#include "SPR_Startup.h"
#include "SPR_TankMessages.h"
#include "SPR_Task.h"
#include "SPR_Units.h"
#include "UI_Diag.h"
#include "UI_Display.h"
#include "UI_Process.h"
#include "UI_Tasks.h"
#include "UI_VTChange.h"

uint8_t SRC_by_sensors_option_active, SRC_PeerControlAssignment_OK;
uint8_t SRC_by_sensors_option, SRC_by_TC_option;
uint8_t extern_section_application_rate_deviation_timeout[18], extern_section_application_rate_absolut_timeout[18];
uint8_t Currently_Use_RemainingArea_from_pdat, Accept_RemainingArea_from_pdat = 1;
uint8_t user_triggered_set_value_event;
uint32_t target_ha_to_work_uli;
float TC_reported_l_ha_f;
uint8_t TC_lost;

namespace {

constexpr uint32_t kNoPartnerRate = 0xFFFFFFFFu;
constexpr float kZeroRate = 0.9f;   // l/ha: a section below it is off (section off at 0 l/ha)
constexpr float kReportStep = 0.9f; // l/ha: a section's reported rate moves by more than this
constexpr uint8_t kReportWait = 3u; // calls between two reports of a section
constexpr uint8_t kFactorSeconds = 10u;

uint8_t Section_Control_suspended_old;
// The operator's rate the task controller's rates replaced, while they do
// (the task controller's rates are written into the set rate, never stored).
uint8_t tc_rate_in_use;
float operator_rate;
uint32_t own_events;               // requests of the task to itself
uint8_t report_wait[MAX_SECTIONS]; // calls left before a section's next report
uint32_t report_on_old;
float reported_width_old;   // the sprayed width of the last sample (m)
uint8_t reported_rate_hold; // samples left to hold the reported rate
// The last second of 100 ms samples: litres counted and m2 sprayed.
constexpr uint8_t kRateSamples = 10, kRateSamplesAtLeast = 3;
float rate_litres[kRateSamples], rate_m2[kRateSamples];
uint8_t rate_next, rate_count;

uint8_t sections(void) { return anz_teilbreiten_total_b <= MAX_SECTIONS ? anz_teilbreiten_total_b : MAX_SECTIONS; }

bool alarm_silent_terminal(void) {
  return ISO_Application.VT.Properties.VTName._All_Fields.ManufacturerCode == TC_ALARM_SILENT_MANUFACTURER;
}
void not_prescribed(void) {
  if (!alarm_silent_terminal()) (void)ALARM_SetAlarmRequestState(ALARM_NO_PRESCRIPTION_CONTROL, 1);
}

// A per-section absolute rate is "fresh" while not negative; taking it
// negates it. A 0 l/ha taken is -0.0: the sign bit, not a comparison, tells.
bool fresh_rate(float r) { return !signbit(r); }
bool fresh_deviation(uint16_t d) { return (d & 0x8000u) == 0; }

bool rate_from_sections(void) {
  return extern_section_application_rate_absolut_started || external_absolut_application_rate_by_vote_on_sections;
}

float tolerance(float rate, float divisor) {
  return float(diag.l_ha_lock_range + enlarge_l_ha_lock_range_per_mil) * rate / divisor;
}

// ---- 1
void prescription_control_state(void) {
  const uint8_t request = PrescriptionControl_Request;
  if (!Full_AEF_Compliant_PCS) {
    if (request & 0x02u) return; // not yet compliant: such a request changes nothing
    const uint8_t options = uint8_t(diag.FixedCfg.Iso_Options | ISO_OPT_FULL_AEF_PCS);
    (void)DIAG_SaveByte(&diag.FixedCfg.Iso_Options, options);
    (void)LOG_AppendText("ISO options = %u", unsigned(options));
    Full_AEF_Compliant_PCS = 1;
  }
  if ((request & 0x03u) == 1u)
    PrescriptionControl = 1;
  else if (PrescriptionControl)
    Set_PrescriptionControl_false();
}

// ---- 2
bool tc_application_rate_set(void) {
  if (!PrescriptionControl) {
    not_prescribed();
    return false;
  }
  float r = diag_ApplicationRateSet_buffer;
  if (!(r >= 0.0f) || !isfinite(r)) return false; // a negative or broken rate is never taken
  // A rate no machine like this could spray (DDI 1's largest value, or far
  // beyond its reach) is held at its reach, and told; reading DDI 1 back
  // gives the task controller the rate held.
  const float reach = SPR_RateReach();
  const bool beyond = reach > 0.0f && r > reach;
  (void)ALARM_SetAlarmRequestState(ALARM_SET_RATE_BEYOND_REACH, beyond ? 1 : 0);
  if (beyond) {
    (void)LOG_AppendText("Set rate from the task controller beyond the machine's reach: held at %u l/ha",
                         unsigned(reach));
    r = reach;
  }
  if (!tc_rate_in_use) {
    operator_rate = diag.ApplicationRateSet;
    tc_rate_in_use = 1;
  }
  diag.ApplicationRateSet = r;
  return true;
}

// ---- 3
void application_rate_set(void) {
  if (temporary_l_ha_timeout > 1) {
    delta_display_facevalue_l_ha_f = tolerance(float(temporary_l_ha_from_partner), 100000.0f);
    compute_set_value_l_ha(1);
  } else if (temporary_l_ha_timeout == 1) {
    (void)LOG_AppendText("Partner stops sending l/ha");
    temporary_l_ha_from_partner = kNoPartnerRate;
    temporary_l_ha_timeout = 0;
    delta_display_facevalue_l_ha_f = tolerance(diag.ApplicationRateSet, 1000.0f);
    compute_set_value_l_ha(1);
    (void)DISP_ComposeBlockMessage(0x29, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF);
  } else {
    if (user_triggered_set_value_event) {
      tc_rate_in_use = 0; // the operator's own rate from now on
      if (extern_application_rate_factor_w != 100) set_value_deviation_counter = 3;
      extern_application_rate_factor_w = 100;
      external_absolut_application_rate = 0;
      user_triggered_set_value_event = 0;
    } else if (!rate_from_sections()) {
      external_absolut_application_rate = 1;
    }
    if (!rate_from_sections()) {
      delta_display_facevalue_l_ha_f = tolerance(diag.ApplicationRateSet, 1000.0f);
      compute_set_value_l_ha(1);
    }
  }
  if (!rate_from_sections()) {
    compute_LHA_covered();
    if (nozzles_selectable) nozzles_combination_select(0xFF);
  }
}

// ---- 4, 5
bool tc_application_rate_factor(void) {
  if (!PrescriptionControl) {
    not_prescribed();
    return false;
  }
  extern_application_rate_factor_w = extern_application_rate_factor_buffer_w;
  return true;
}
void application_rate_factor(void) {
  external_application_rate_deviation = kFactorSeconds;
  compute_set_value_l_ha(1);
  if (nozzles_selectable) nozzles_combination_select(0xFF);
}

// ---- 6
void all_tables_not_given(void) {
  memset(GPS_SectionsStateTable, 0xFF, sizeof GPS_SectionsStateTable);
  memset(GPS_NozzlesStateTable, 0xFF, sizeof GPS_NozzlesStateTable);
  memset(CWS_SectionsStateTable, 0xFF, sizeof CWS_SectionsStateTable);
}

void global_section_state(void) {
  const uint8_t suspended = QmR2_disables_SectionControl ? 1 : 0;
  const uint8_t requested = (!suspended && GPS_Sections_Selection_Request == 1u) ? 1 : 0;
  if (Section_Control_suspended_old && !suspended && requested) {
    // Back after a suspension: the section states are delivered again.
    own_events |= NEW_GPS_SECTION_STATE;
    SPR_SignalEvent(NEW_PROCESS_DATA_EVENT);
  }
  const uint8_t selection_old = GPS_Sections_Selection;
  if (requested != GPS_Sections_Selection) {
    GPS_feedback_event_triggered = 0;
    GPS_Sections_Selection = requested;
    Emit_Message_to_mail_box(SECTION_CONTROL_DATA_ITEM, requested, 2);
    if (requested) {
      GPS_ActiveSectionsMask =
          ActiveSectionsMask & NonNullRateSectionsMask & GPS_SU_ActiveSectionsMask & TELDRIX_SectionMask;
      for (uint8_t s = 0; s < MAX_SECTIONS; ++s)
        GPS_ActiveNozzleMask[s] = (GPS_ActiveSectionsMask >> s) & 1u ? GPS_FullActiveNozzleMask[s] : 0u;
    } else {
      // The next activation starts from the machine's own section state.
      all_tables_not_given();
      GPS_ActiveSectionsMask = 0;
      memset(GPS_ActiveNozzleMask, 0, sizeof GPS_ActiveNozzleMask);
    }
    LockedOn_SectionsMask = LockedOff_SectionsMask = 0;
    CountDown_AllSectionsLockedOn = 0;
    OverwriteGPSSteeringMask = SectionsFullBitMask & ~SectionsHeldOff; // what the operator holds off stays off
    ExternalSectionDriving();
    if (!GPS_feedback_event_triggered) (void)PDAT_SignalThresholdCheck();
  }
  if (selection_old != GPS_Sections_Selection || suspended != Section_Control_suspended_old)
    SPR_OperatorValues().gps_sections_driving(GPS_Sections_Selection, suspended);
  Section_Control_suspended_old = suspended;
}

// ---- 7
// The state of entry n (section or nozzle) the task controller gave: 1 on,
// 0 off, -1 not given.
int entry_state(uint16_t n, const uint8_t* table, uint16_t table_size) {
  if (CWS_Mode) {
    if (n >= MIRRORED_NOZZLES) return -1;
    const uint32_t v = (CWS_SectionsStateTable[n / 16u] >> (2u * (n % 16u))) & 3u;
    return v == 1u ? 1 : v == 0u ? 0 : -1;
  }
  if (n >= table_size || table[n] == 0xFFu) return -1;
  return table[n] ? 1 : 0;
}

void section_states(void) {
  if (!GPS_Sections_Selection) return;
  uint32_t mask = GPS_ActiveSectionsMask;
  if (!pnv_mode) {
    for (uint8_t s = 0; s < sections(); ++s) {
      const int v = entry_state(s, GPS_SectionsStateTable, MAX_SECTIONS);
      if (v == 1) mask |= 1u << s;
      if (v == 0) mask &= ~(1u << s);
    }
  } else {
    // Nozzle after nozzle: each section takes as many as its full mask has bits.
    uint16_t n = 0;
    for (uint8_t s = 0; s < sections(); ++s) {
      uint32_t active = GPS_ActiveNozzleMask[s];
      for (uint8_t b = 0; b < 32; ++b) {
        if (!((GPS_FullActiveNozzleMask[s] >> b) & 1u)) continue;
        const int v = entry_state(n++, GPS_NozzlesStateTable, MIRRORED_NOZZLES);
        if (v == 1) active |= 1u << b;
        if (v == 0) active &= ~(1u << b);
      }
      GPS_ActiveNozzleMask[s] = active;
      if (active & GPS_FullActiveNozzleMask[s])
        mask |= 1u << s;
      else
        mask &= ~(1u << s);
    }
  }
  GPS_ActiveSectionsMask = mask;
  ExternalSectionDriving();
}

// ---- 8
void section_rates(void) {
  if (Section_Is_Off_When_0lha) {
    uint32_t mask = SectionsFullBitMask;
    for (uint8_t s = 0; s < sections(); ++s)
      if (!(fabsf(extern_section_application_rate_absolut_f[s]) >= kZeroRate)) mask &= ~(1u << s);
    const uint32_t old = NonNullRateSectionsMask;
    NonNullRateSectionsMask = mask;
    if (mask != old) switch_partial_width(RATE_MASK_UPDATE, ALL_KEYS);
  }
  if ((SRC_by_sensors_option_active && SRC_PeerControlAssignment_OK) || SRC_by_TC_option_active) {
    bool started = false;
    for (uint8_t s = 0; s < MAX_SECTIONS; ++s) {
      if (fresh_deviation(extern_section_application_rate_deviation_w[s]) &&
          !extern_section_application_rate_deviation_started) {
        extern_section_application_rate_deviation_started = 1;
        started = true;
      }
      if (fresh_rate(extern_section_application_rate_absolut_f[s]) &&
          !extern_section_application_rate_absolut_started) {
        extern_section_application_rate_absolut_started = 1;
        started = true;
      }
    }
    if (started) nozzles_combination_select(0xFF);
  } else if (Section_Is_Off_When_0lha) {
    external_absolut_application_rate_by_vote_on_sections = 1;
    compute_most_probable_applicationrateset();
  }
}

// ---- 9
void remaining_area(void) {
  if (target_ha_to_work_Pdat_uli == 0 || !Accept_RemainingArea_from_pdat) return;
  target_ha_to_work_uli = target_ha_to_work_Pdat_uli;
  Currently_Use_RemainingArea_from_pdat = 1;
}

void neutral_section_rates(void) {
  for (uint8_t s = 0; s < MAX_SECTIONS; ++s) {
    extern_section_application_rate_deviation_w[s] = SECTION_DEVIATION_NONE;
    extern_section_application_rate_absolut_f[s] = -diag.ApplicationRateSet;
    extern_section_application_rate_deviation_timeout[s] = extern_section_application_rate_absolut_timeout[s] = 0;
  }
}

} // namespace

void TC_coupling_startup(void) {
  // Section-rate options: only with nozzle combinations, in the single-nozzle
  // or the nozzle-as-section mode.
  SRC_by_sensors_option_active = SRC_by_TC_option_active = SRC_PeerControlAssignment_OK = 0;
  SRC_by_sensors_option = SRC_by_TC_option = 0;
  if ((diag.Nozzles_combinations & 0x0Fu) && (pnv_mode || (diag.SectionMode & 0x08u))) {
    const uint8_t bits = diag.Vario_Select_option_bits;
    // Bits 0 and 2 offer the two sources (the operator's option buttons
    // then switch them on and off with bits 1 and 3).
    SRC_by_sensors_option = (bits & 0x01u) ? 1 : 0;
    SRC_by_TC_option = (bits & 0x04u) ? 1 : 0;
    SRC_by_sensors_option_active = (bits & 0x03u) == 0x03u ? 1 : 0;
    if (SRC_by_sensors_option_active)
      diag.Vario_Select_option_bits = uint8_t(bits & ~0x08u);
    else
      SRC_by_TC_option_active = (bits & 0x0Cu) == 0x0Cu ? 1 : 0;
  }
  extern_section_application_rate_deviation_started = extern_section_application_rate_absolut_started = 0;
  neutral_section_rates();
  PrescriptionControl = Full_AEF_Compliant_PCS ? 0 : 1;
  GPS_Sections_Selection = 0;
  Section_Control_suspended_old = 0;
  own_events = 0;
  // The task controller's section (nozzle) states start "on": 1 per entry,
  // 01 per condensed pair, 11 beyond the last.
  all_tables_not_given();
  const uint16_t entries = pnv_mode ? SPR_DescribedNozzles() : sections();
  uint8_t* table = pnv_mode ? GPS_NozzlesStateTable : GPS_SectionsStateTable;
  for (uint16_t n = 0; n < entries; ++n) {
    table[n] = 1;
    CWS_SectionsStateTable[n / 16u] &= ~(2u << (2u * (n % 16u)));
  }
  temporary_l_ha_from_partner = kNoPartnerRate;
  temporary_l_ha_timeout = 0;
  Accept_RemainingArea_from_pdat = 1;
  Currently_Use_RemainingArea_from_pdat = 0;
  memset(report_wait, 0, sizeof report_wait);
  report_on_old = 0;
  reported_width_old = 0.0f;
  reported_rate_hold = 0;
  rate_count = rate_next = 0;
  TC_reported_l_ha_f = 0.0f;
  tc_rate_in_use = 0;
}

void process_data_events(void) {
  uint32_t ev = PDAT_GetEvents();
  PDAT_ResetEvents(ev);
  ev |= own_events;
  own_events = 0;
  if (ev & NEW_PRESCRIPTION_CONTROL_STATE) prescription_control_state();
  if ((ev & NEW_TC_APPLICATION_RATE_SET) && tc_application_rate_set()) {
    ev |= NEW_APPLICATION_RATE_SET;
    SPR_OperatorValues().rate_set_shown(1); // the work mask's set rate shows the prescription's
  }
  if (ev & NEW_APPLICATION_RATE_SET) application_rate_set();
  if ((ev & NEW_TC_APPLICATION_RATE_FACTOR) && tc_application_rate_factor()) ev |= NEW_APPLICATION_RATE_FACTOR;
  if (ev & NEW_APPLICATION_RATE_FACTOR) application_rate_factor();
  if (ev & NEW_GPS_GLOBAL_SECTION_STATE) global_section_state();
  if (ev & NEW_GPS_SECTION_STATE) section_states();
  if (ev & NEW_APPLICATION_RATE_SECTION) section_rates();
  if (ev & NEW_REMAINING_AREA_FROM_TC) remaining_area();
}

void section_rate_supervision(void) {
  const bool sensors = SRC_by_sensors_option_active && SRC_PeerControlAssignment_OK;
  const uint8_t timeout = SRC_by_TC_option_active ? SRC_TIMEOUT_TC : SRC_TIMEOUT_SENSORS;
  bool deviation_running = false;
  for (uint8_t s = 0; s < MAX_SECTIONS; ++s) {
    uint16_t& d = extern_section_application_rate_deviation_w[s];
    uint8_t& dt = extern_section_application_rate_deviation_timeout[s];
    if (fresh_deviation(d) && (sensors || SRC_by_TC_option_active)) {
      dt = timeout;
      d = uint16_t(d | 0x8000u);
    } else if (dt > 0 && --dt == 0 && SRC_by_sensors_option_active) {
      d = SECTION_DEVIATION_NONE; // a silent sensor: back to 100 %
    }
    deviation_running = deviation_running || dt > 0;
    float& a = extern_section_application_rate_absolut_f[s];
    uint8_t& at = extern_section_application_rate_absolut_timeout[s];
    if (fresh_rate(a) && SRC_by_TC_option_active) {
      at = SRC_TIMEOUT_TC;
      a = -a;
    } else if (at > 0) {
      --at;
    }
  }
  if (SRC_by_sensors_option_active && extern_section_application_rate_deviation_started && !deviation_running)
    extern_section_application_rate_deviation_started = 0;
  if ((extern_section_application_rate_deviation_started || extern_section_application_rate_absolut_started) &&
      !SRC_by_sensors_option_active && !SRC_by_TC_option_active) {
    extern_section_application_rate_deviation_started = extern_section_application_rate_absolut_started = 0;
    neutral_section_rates();
    average_extern_section_application_rate_deviation_f = 1.0f;
    compute_set_value_l_ha(1);
    nozzles_combination_select(0xFF);
  }
}

void partner_rate_timeout(void) {
  if (temporary_l_ha_timeout <= 1) return;
  if (--temporary_l_ha_timeout == 1) {
    // The next wake-up ends the partner's rate (its own word: the partner
    // rate runs with or without a task controller's table registered).
    own_events |= NEW_APPLICATION_RATE_SET;
    SPR_SignalEvent(NEW_PROCESS_DATA_EVENT);
  }
}

void rate_factor_countdown(void) {
  if (!(diag.FixedCfg.Iso_Options & 0x01u) || external_application_rate_deviation == 0) return;
  if (--external_application_rate_deviation == 0) {
    extern_application_rate_factor_w = 100;
    compute_set_value_l_ha(1);
  }
}

void Report_Actual_Section_ApplicationRate(uint8_t) {
  const uint32_t on = ActiveSectionsMask & NonNullRateSectionsMask & TELDRIX_SectionMask;
  const float average = average_extern_section_application_rate_deviation_f > 0.0f
                            ? average_extern_section_application_rate_deviation_f
                            : 1.0f;
  bool refreshed = false;
  for (uint8_t s = 0; s < sections(); ++s) {
    const bool is_on = (on >> s) & 1u;
    if (is_on != bool((report_on_old >> s) & 1u)) report_wait[s] = 0;
    if (report_wait[s] > 0) {
      --report_wait[s];
      continue;
    }
    float rate = facevalue_l_ha_f;
    if (extern_section_application_rate_deviation_active)
      rate = (is_on ? facevalue_l_ha_f / average : 0.0f) *
             float(applied_direct_deviation_rate_to_section[s].true_rate_factor_w) / 1000.0f;
    if (fabsf(rate - mirrored_applied_section_rate_absolut[s]) > kReportStep) {
      mirrored_applied_section_rate_absolut[s] = rate;
      report_wait[s] = kReportWait;
      refreshed = true;
    }
  }
  report_on_old = on;
  if (refreshed) (void)PDAT_SignalThresholdCheck();
}

void TC_report_actual_rate(void) {
  // The flow is measured over a window: right after the sprayed width
  // changed it still holds the former width's flow, and the rate formed
  // on the new width would be off by the ratio of the widths (twice the
  // rate when half the boom closes). The last rate stands meanwhile.
  // (so does a width whose closing sections still wait for the valve)
  if (eff_width_SU_f != reported_width_old || SPR_SectionsWaitingToClose()) {
    reported_width_old = eff_width_SU_f;
    reported_rate_hold = TC_WIDTH_CHANGE_HOLD;
  }
  if (!controlling_bool || reported_rate_hold > 0) {
    // The window starts again once the flow belongs to the new width.
    rate_count = 0;
  } else {
    // What was sprayed over the last second: the litres counted (the
    // flowmeter's, or the flow in its place) over the area sprayed at the
    // present speed, so that the rate reported is the field's over that
    // second while the speed changes too.
    rate_litres[rate_next] = SPR_ShownFlow() * 0.1f;
    rate_m2[rate_next] = SPR_SpeedNow_mps() * sprayed_width_f * curve_corrected_eff_width_factor_f * 0.1f;
    rate_next = uint8_t((rate_next + 1u) % kRateSamples);
    if (rate_count < kRateSamples) ++rate_count;
  }
  if (reported_rate_hold > 0) {
    --reported_rate_hold;
    return;
  }
  float litres = 0.0f, m2 = 0.0f;
  for (uint8_t i = 0; i < rate_count; ++i) {
    const uint8_t k = uint8_t((rate_next + kRateSamples - 1u - i) % kRateSamples);
    litres += rate_litres[k];
    m2 += rate_m2[k];
  }
  const bool windowed = rate_count >= kRateSamplesAtLeast && m2 > 0.1f && isfinite(litres / m2);
  TC_reported_l_ha_f = windowed ? litres / m2 * 10000.0f : displayed_l_ha_f;
}

bool TC_PrescriptionOwnsRate(void) {
  return extern_section_application_rate_absolut_started ||
         (PDAT_GetCountingFlag() && PrescriptionControl && external_absolut_application_rate);
}

void TC_withdraw_section_control(void) {
  // The lost or stopped task controller's last request would switch
  // section control on again: it no longer stands.
  GPS_Sections_Selection_Request = 0;
  PDAT_SetEvents(NEW_GPS_GLOBAL_SECTION_STATE);
  SPR_SignalEvent(NEW_PROCESS_DATA_EVENT);
}

void TC_task_ended(uint8_t lost) {
  if (lost) {
    TC_lost = 1;
    (void)ALARM_SetAlarmRequestState(ALARM_TASK_CONTROLLER_LOST, 1);
  }
  // The operator's rate, which the task controller's replaced (they are
  // never stored): the set rate again.
  external_absolut_application_rate = 0;
  if (tc_rate_in_use) {
    tc_rate_in_use = 0;
    diag.ApplicationRateSet = operator_rate;
    delta_display_facevalue_l_ha_f = tolerance(diag.ApplicationRateSet, 1000.0f);
    compute_set_value_l_ha(1);
  }
}

void TC_remaining_area_accepted_again(void) {
  Accept_RemainingArea_from_pdat = 1;
  Currently_Use_RemainingArea_from_pdat = 0;
}
