// The liquid system's operator sessions (SPR_Rinsing.h): exclusive
// rinsing, pressure-filter cleaning and tank stirring on one or two
// levels, each a small state machine driven by numbered events (operator
// key, regulation start and stop, content thresholds, filling) and by the
// states a water-management unit forces (16 on, 17 off, 18 released);
// the start-up of the liquid sessions. Rinseflow, boom rinsing, the
// circulation factors and the rinsing CAN I/O message: SPR_Rinseflow.cpp.
// Guard: the spraying task under resource 20.
#include "SPR_Rinsing.h"

#include "CL_Display.h"
#include "CL_Hard.h"
#include "SPR_Functions.h"
#include "SPR_DataRegistration.h"
#include "Units.h"
#include "SPR_Session.h"
#include "SPR_ValveDrive.h"
#include "SPR_SprayingControl.h"
#include "SPR_Tank.h"
#include "SPR_TankMessages.h"
#include "UI_Diag.h"

// State of this module that its neighbours read (extern in their headers).
uint8_t filter_cleaning_state;

uint8_t rinsing_exclusive_session_enabled, filter_cleaning_session_enabled, stiring_exclusive_session_enabled,
    stiring_exclusive_2nd_level_session_enabled;
uint8_t rinsing_exclusive_state = RINSING_OFF,
        stiring_exclusive_state = STIRING_OFF; // filter_cleaning_state: SPR_Rinsing.h
uint8_t display_stiring_off_logo;
uint8_t QMR2_forced_state = FORCED_NONE, QMR2_forced_state_1 = FORCED_NONE, QMR2_forced_state_2 = FORCED_NONE;

namespace {

constexpr uint16_t FN_CLEAN_PRESSURE_FILTER = 87, FN_AIR_EMPTYING = 80, FN_2ND_BIN_STIRING = 364,
                   FN_RINSING_KEEPS_ON = 0x418;
constexpr uint8_t RINSING_DISPLAY_READY = 3; // display state above which rinsing starts off
constexpr uint8_t OTHER_CONFIG_STIRING_WAITS = 0x10u;

// Switches `id` to `on` (a toggle action) when it is configured and differs.
void want(uint16_t id, bool on) {
  if (SPR_Configured(id) && SPR_OutputOn(id) != on) (void)HW_SendFunctionAction(id, 1, 0, 0);
}

// A forced-state event (16, 17, 18) stores the forced state; true when it was one.
bool forced_event(uint8_t event, uint8_t* forced) {
  if (event == FORCED_ON || event == FORCED_OFF) {
    *forced = event;
    return true;
  }
  if (event == FORCED_RELEASE) {
    *forced = FORCED_NONE;
    return true;
  }
  return false;
}

// Writes a 2-bit field into byte `byte` of a valve copy.
void field(uint8_t* copy, uint8_t byte, uint8_t shift, uint8_t value) {
  copy[byte] = uint8_t((copy[byte] & ~(3u << shift)) | (value & 3u) << shift);
}
// The received field that mirrors a forced state: 11 not forced, 01 on, 00 off.
uint8_t forced_field(uint8_t forced) { return forced == FORCED_NONE ? 3u : forced == FORCED_ON ? 1u : 0u; }
void mirror_forced(uint8_t byte, uint8_t shift, uint8_t forced) {
  field(ValveMessagesReceived, byte, shift, forced_field(forced));
  field(ValveMessagesReceived_old, byte, shift, forced_field(forced));
}

bool customer(uint16_t code) { return SPR_CustomerCode() == code; }

// The spraying pump held at its spraying-off level while nothing is sprayed.
bool at_spraying_off_level() { return set_Pump_PWM_Level_SprayingOff != 0u; }

} // namespace

void rinsing_session(uint8_t event) {
  if (!forced_event(event, &QMR2_forced_state_2)) {
    if (event == RINSING_EV_KEY && QMR2_forced_state_2 != FORCED_NONE) event = 255; // the unit holds it
    uint8_t& s = rinsing_exclusive_state;
    if (event == RINSING_EV_DISABLE) {
      s = RINSING_DISABLED;
    } else if (s == RINSING_DISABLED) {
      if (event == RINSING_EV_ENABLE)
        s = DISP_GetDisplayState() > RINSING_DISPLAY_READY ? RINSING_OFF : RINSING_RUNNING;
    } else if (s == RINSING_OFF) {
      if (event == RINSING_EV_KEY) s = controlling_bool ? RINSING_HELD : RINSING_RUNNING;
    } else if (s == RINSING_HELD) {
      if (event == RINSING_EV_KEY || event == RINSING_EV_STOP) s = RINSING_OFF;
      if (event == RINSING_EV_REGULATION_STOP) s = RINSING_RUNNING;
    } else if (s == RINSING_RUNNING) {
      if (event == RINSING_EV_KEY || event == RINSING_EV_STOP) s = RINSING_OFF;
      if (event == RINSING_EV_REGULATION_START) s = RINSING_HELD;
    }
  }
  const bool on = QMR2_forced_state_2 != FORCED_NONE ? QMR2_forced_state_2 == FORCED_ON
                                                     : rinsing_exclusive_state == RINSING_RUNNING;
  if (customer(CUSTOMER_KR)) {
    field(ValveMessagesSend, 0, 0, on ? 1u : 0u);
    mirror_forced(0, 0, QMR2_forced_state_2);
  }
  if (!(customer(CUSTOMER_SV) && (diag.Brim_Lock_III & 0x01u))) want(RINSING_EXCL, on);
}

void filter_cleaning_session(uint8_t event) {
  uint8_t& s = filter_cleaning_state;
  const bool held = controlling_bool || at_spraying_off_level();
  const uint8_t from_key = SPR_OutputOn(FN_AIR_EMPTYING) ? FILTER_AIR_EMPTYING : held ? FILTER_HELD : FILTER_READY;
  if (!forced_event(event, &QMR2_forced_state)) {
    if (event == FILTER_EV_KEY && QMR2_forced_state != FORCED_NONE) event = 255;
    if (event == FILTER_EV_STOP_REQUEST && s <= FILTER_CLEANING) {
      s = FILTER_AIR_EMPTYING;
    } else {
      switch (s) {
      case FILTER_IDLE:
        if (event == FILTER_EV_KEY) s = from_key;
        break;
      case FILTER_READY:
        if (event == FILTER_EV_KEY) s = FILTER_IDLE;
        if (event == FILTER_EV_REGULATION_START)
          s = HW_GetStaticState(FILTER_OVERPRESSURE_INPUT) ? FILTER_CLEANING : FILTER_HELD;
        if (event == FILTER_EV_OVERPRESSURE) s = FILTER_CLEANING;
        if (event == FILTER_EV_HOLD) s = FILTER_HELD;
        break;
      case FILTER_HELD:
        if (event == FILTER_EV_KEY) s = FILTER_IDLE;
        if (event == FILTER_EV_REGULATION_STOP && !at_spraying_off_level()) s = FILTER_READY;
        if (event == FILTER_EV_OVERPRESSURE) s = FILTER_CLEANING;
        if (event == FILTER_EV_RELEASE && !controlling_bool) s = FILTER_READY;
        break;
      case FILTER_CLEANING:
        if (event == FILTER_EV_KEY) s = held ? FILTER_HELD : FILTER_READY;
        if (event == FILTER_EV_REGULATION_STOP) s = at_spraying_off_level() ? FILTER_HELD : FILTER_READY;
        break;
      default: // air emptying
        if (event == FILTER_EV_KEY) s = FILTER_IDLE;
        break;
      }
    }
  }
  const bool valve = QMR2_forced_state != FORCED_NONE ? QMR2_forced_state == FORCED_ON
                                                      : (s == FILTER_HELD || s == FILTER_AIR_EMPTYING);
  want(FN_CLEAN_PRESSURE_FILTER, valve);
  if (customer(CUSTOMER_KR)) {
    const bool wanted =
        QMR2_forced_state == FORCED_ON ||
        (QMR2_forced_state == FORCED_NONE && (s == FILTER_IDLE || s == FILTER_READY || s == FILTER_CLEANING));
    field(ValveMessagesSend, 1, 4, wanted ? 1u : 0u);
    mirror_forced(1, 4, QMR2_forced_state);
  }
}

void stiring_session(uint8_t event) {
  uint8_t& s = stiring_exclusive_state;
  const float l1 = diag.minimum_bin_contents_for_stiring_f, l2 = diag.minimum_bin_contents_for_2nd_stiring_f;
  const bool outputs = event != STIRING_EV_STARTUP;
  if (!forced_event(event, &QMR2_forced_state_1)) {
    if (event == STIRING_EV_KEY && QMR2_forced_state_1 != FORCED_NONE) event = 255;
    switch (s) {
    case STIRING_OFF:
      if (event == STIRING_EV_KEY) s = STIRING_RUNNING;
      break;
    case STIRING_SUSPENDED:
      if (event == STIRING_EV_KEY)
        s = (customer(CUSTOMER_KR) || (diag.OtherConfigBits & OTHER_CONFIG_STIRING_WAITS)) ? STIRING_OFF
                                                                                           : STIRING_RUNNING;
      if (event == STIRING_EV_CONTENT_BACK) s = STIRING_RUNNING;
      if (event == STIRING_EV_2ND_CONTENT_BACK && l2 >= 0.1f) s = STIRING_2ND_RUNNING;
      break;
    case STIRING_RUNNING:
      if (event == STIRING_EV_2ND_CONTENT_BACK && l2 >= 0.1f) s = STIRING_2ND_RUNNING;
      if (event == STIRING_EV_CONTENT_LOW) s = STIRING_SUSPENDED;
      if (event == STIRING_EV_STOP) s = STIRING_OFF;
      if (event == STIRING_EV_KEY)
        s = stiring_exclusive_2nd_level_session_enabled ? STIRING_2ND_RUNNING
            : l1 <= 0.1f                                ? STIRING_OFF
            : Stiring_level_too_low                     ? STIRING_SUSPENDED
                                                        : STIRING_OFF;
      break;
    case STIRING_2ND_RUNNING:
      if (event == STIRING_EV_CONTENT_LOW) s = STIRING_SUSPENDED;
      if (event == STIRING_EV_2ND_CONTENT_LOW) s = STIRING_RUNNING;
      if (event == STIRING_EV_KEY)
        s = l1 < 0.1f ? STIRING_OFF : Stiring_level_too_low ? STIRING_SUSPENDED : STIRING_OFF;
      break;
    default:
      break;
    }
  }
  const bool forced = QMR2_forced_state_1 != FORCED_NONE;
  const bool on = forced ? QMR2_forced_state_1 == FORCED_ON : (s == STIRING_RUNNING || s == STIRING_2ND_RUNNING);
  if (outputs) {
    want(BIN_STIRING, on);
    if (stiring_exclusive_2nd_level_session_enabled) want(FN_2ND_BIN_STIRING, !forced && s == STIRING_2ND_RUNNING);
  }
  if (customer(CUSTOMER_KR)) {
    field(ValveMessagesSend, 1, 6, on ? 1u : 0u);
    mirror_forced(1, 6, QMR2_forced_state_1);
  } else if (customer(CUSTOMER_HV)) {
    mirror_forced(2, 2, QMR2_forced_state_1);
  }
}

void Liquid_sessions_startup(void) {
  const float m = tank_contents_max_table_f[0];
  float& l1 = diag.minimum_bin_contents_for_stiring_f;
  float& l2 = diag.minimum_bin_contents_for_2nd_stiring_f;
  stirring_restart_hysteresis = l1 < 0.1f ? 0.0f : m * 0.005f + l1 * 0.05f;
  stirring_restart_2nd_hysteresis = l2 < 0.1f ? 0.0f : m * 0.005f + l2 * 0.05f;
  stiring_exclusive_session_enabled = stiring_exclusive_2nd_level_session_enabled = 0;
  display_stiring_off_logo = 0;
  Stiring_level_too_low = Stiring_2nd_level_too_low = 0;
  QMR2_forced_state = QMR2_forced_state_1 = QMR2_forced_state_2 = FORCED_NONE;
  if (SPR_Configured(BIN_STIRING)) {
    stiring_exclusive_session_enabled = 1;
    stiring_exclusive_2nd_level_session_enabled = SPR_Configured(FN_2ND_BIN_STIRING) ? 1u : 0u;
    if (stiring_exclusive_2nd_level_session_enabled) {
      // Working copies only: the second level lies above the first.
      if (l2 < l1 + 2.0f * stirring_restart_hysteresis && l2 >= 0.1f) l2 = 2.0f * l1;
      if (l1 < 0.1f) l2 = 0.0f;
    }
    if (customer(CUSTOMER_KR) || (diag.OtherConfigBits & OTHER_CONFIG_STIRING_WAITS)) {
      stiring_exclusive_state = l1 < 0.1f ? STIRING_RUNNING : STIRING_SUSPENDED;
      if (l1 < 0.1f)
        want(BIN_STIRING, true);
      else
        display_stiring_off_logo = 1; // waiting for its level: the stirring-off picture
    } else {
      stiring_exclusive_state = l1 < 0.1f ? STIRING_OFF : STIRING_SUSPENDED;
    }
    stiring_session(STIRING_EV_STARTUP);
  }
  rinsing_exclusive_session_enabled = 0;
  rinsing_exclusive_state = RINSING_OFF;
  if (SPR_Configured(RINSING_EXCL) && (customer(CUSTOMER_KR) || SPR_Configured(FN_RINSING_KEEPS_ON))) {
    rinsing_exclusive_session_enabled = 1;
    rinsing_exclusive_state = RINSING_RUNNING;
    if (!(customer(CUSTOMER_SV) && (diag.Brim_Lock_III & 0x01u))) (void)HW_SendFunctionAction(RINSING_EXCL, 1, 0, 0);
  }
  filter_cleaning_session_enabled = SPR_Configured(FN_CLEAN_PRESSURE_FILTER) ? 1u : 0u;
  filter_cleaning_state = FILTER_IDLE;
  Filling_sessions_startup();
}
