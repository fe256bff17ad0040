// Settings replaced by their defaults at the start, told by name
// (UI_SettingsReplaced.h).
//
// Guard: the process task alone writes the text and its pending flag.
#include "UI_SettingsReplaced.h"

#include <stddef.h>
#include <string.h>

#include "CL_Alarm.h"
#include "CL_DiagCheck.h"
#include "CL_Display.h"
#include "CL_Process.h"
#include "CL_Service.h"
#include "CL_VtServices.h"
#include "UI_Diag.h"
#include "UI_PoolNames.h"

namespace {

constexpr uint16_t kTextSize = 96; // the alarm text's length in the pool

// The groups of settings each stored section holds, as the operator knows
// them (sections 1..7).
const char* const kGroups[DIAG_CHECKED_SECTIONS + 1] = {
    nullptr, "identity, totals", "machine, tank, boom", "side spraying, slope, modes",
    "units", "tank gauge",       "sensors, folding",    "screen layout, joystick",
};

// Settings named by themselves when one flipped bit is found in them; one
// row a line.
struct Named {
  size_t first, size;
  const char* name;
};
#define UI_NAMED(field, text)                                                                                          \
  { offsetof(_diag, field), sizeof(_diag::field), text }
const Named kNamed[] = {
    {offsetof(_diag, FixedCfg.area_worked_overall_f), 5 * sizeof(float), "total counters"},
    UI_NAMED(area_worked_trip_f, "trip area"),
    UI_NAMED(trip_volume_f, "trip volume"),
    UI_NAMED(ApplicationRateSet, "set rate"),
    UI_NAMED(min_pressure_f, "minimum pressure"),
    UI_NAMED(max_pressure_f, "maximum pressure"),
    UI_NAMED(anz_teilbreiten_total_b_conf, "section count"),
    UI_NAMED(anz_duesen_total_i, "nozzle count"),
    UI_NAMED(User_Nozzle_coef_uli, "nozzle sizes"),
    UI_NAMED(working_width_f, "working width"),
    UI_NAMED(tank_contents_max_f, "tank volume"),
    UI_NAMED(bin_contents_f, "tank contents"),
    UI_NAMED(impulse_l_dfm1_f, "flowmeter pulses"),
    UI_NAMED(impulse_100m_f, "wheel pulses"),
};
#undef UI_NAMED

char s_text[kTextSize + 1];
uint8_t s_pending; // the text still to reach the terminal
bool s_display_ready;
bool s_looked; // this start's replaced sections looked at

void put(char* out, size_t* at, const char* s) {
  const size_t n = strlen(s);
  if (*at + n > kTextSize) return;
  memcpy(out + *at, s, n);
  *at += n;
  out[*at] = '\0';
}

// The setting one flipped bit of section n damaged, null when none is
// known by name.
const char* located_name(uint8_t n) {
  const int32_t byte = DIAG_SectionDamagedByte(n);
  const UI_DiagSection* s = UI_DiagSectionById(n);
  if (byte < 0 || !s) return nullptr;
  const size_t at = size_t(s->first) + size_t(byte);
  for (const Named& r : kNamed)
    if (at >= r.first && at < r.first + r.size) return r.name;
  return nullptr;
}

// "Stored working width damaged. Set to defaults: machine, tank, boom.
// Check them." (without a named setting "Stored settings damaged"); the
// groups that do not fit are left out behind "...".
void compose(void) {
  const char* named = nullptr;
  for (uint8_t n = 1; n <= DIAG_CHECKED_SECTIONS && !named; ++n)
    if (DIAG_SectionReplaced(n)) named = located_name(n);
  size_t at = 0;
  s_text[0] = '\0';
  put(s_text, &at, "Stored ");
  put(s_text, &at, named ? named : "settings");
  put(s_text, &at, " damaged. Set to defaults: ");
  static const char kEnd[] = ". Check them.";
  bool first = true;
  for (uint8_t n = 1; n <= DIAG_CHECKED_SECTIONS; ++n) {
    if (!DIAG_SectionReplaced(n)) continue;
    const size_t room = kTextSize - at - (sizeof kEnd - 1u) - 3u; // "..." kept free
    if (strlen(kGroups[n]) + 2u > room) {
      put(s_text, &at, "...");
      break;
    }
    if (!first) put(s_text, &at, "; ");
    put(s_text, &at, kGroups[n]);
    first = false;
  }
  put(s_text, &at, kEnd);
}

void send_text(void) {
  s_pending = VT_ChangeStringValue(UI_TXT_ALARM_130, s_text, uint16_t(strlen(s_text))) == VT_RESULT_SENT ? 0u : 1u;
}

// Composes the text and raises the alarm when a section was replaced.
void tell(void) {
  s_text[0] = '\0';
  for (uint8_t n = 1; n <= DIAG_CHECKED_SECTIONS; ++n)
    if (DIAG_SectionReplaced(n)) {
      compose();
      break;
    }
  if (!s_text[0]) return;
  s_pending = 1;
  (void)ALARM_SetAlarmRequestState(UI_ALARM_SETTINGS_REPLACED, 1);
}

} // namespace

void UI_ReplacedSettingsCyclic(void) {
  if (!s_looked) {
    s_looked = true;
    tell();
  }
  // What was sent before the pool was on the terminal is not there.
  const bool ready = PROC_GetGlobalState() >= GLOBAL_STATE_TERMINAL_CONNECTED && DISP_GetDisplayState() >= 3;
  if (ready && !s_display_ready) s_pending = 1;
  s_display_ready = ready;
  if (s_pending && s_text[0] && ready) send_text();
}

const char* UI_ReplacedSettingsText(void) { return s_text; }
