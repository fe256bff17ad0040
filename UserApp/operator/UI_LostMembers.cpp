// Members of the working set lost by their alive time-out (UI_LostMembers.h).
// At a member's loss (the address manager's partner event, 3 s after its
// last maintenance), and when a member this machine needs has not come
// within 5 s of our address claim (missing), the operator is told at once
// which member is lost or missing and what of this machine it carries,
// named as he knows it (alarm 96: its text written for every such member,
// within its place on the alarm mask, the fans first where they carry the
// spray, for without them spraying stops; the functions that stop or hold
// because an input the member lends has no value are named by what they
// do: "boom locked", "filling stopped", "pump speed held"...); the boom
// outputs it carried go off (the safety function's own output too), the
// boom's automatic work stops (height regulation, folding, row spacing and
// scissor: nothing of it may drive an output that is not there, nor catch
// up at once when it is back), and every press of a function whose output
// it carried is
// refused and shows the alarm again (also after its acknowledgement). At
// the member's return its functions stay off: the automatic work waits for
// the operator's key, and starts from the heights and positions measured
// then. The work mask's status names the lost member.
//
// Guard: the process task alone writes the state (partner events, the
// 100 ms cycle). The hardware task's user-action hook reads the lost mask
// (one byte) and counts a refusal atomically; the process task shows it.
// The display task reads the lost mask only.
#include "UI_LostMembers.h"
#include "CL_Partners.h"

#include <initializer_list>
#include <stdio.h>
#include <string.h>

#include "CL_AddressManager.h"
#include "CL_Alarm.h"
#include "CL_Display.h"
#include "CL_Hard.h"
#include "CL_Message.h"
#include "CL_Process.h"
#include "CL_Service.h"
#include "CL_VtServices.h"
#include "Folding_PWM.h"
#include "HaHr_Task.h"
#include "SPR_FanControl.h"
#include "SPR_RpmRegulation.h"
#include "SecurityFunction.h"
#include "UI_Diag.h"
#include "UI_HwFunctions.h"
#include "UI_PoolNames.h"
#include "UI_Tasks.h"
#include "cmx_kernel.h"
#include "UI_None.h"

volatile uint8_t LostMembers_mask;

namespace {

constexpr uint8_t kLocations = 8;
constexpr uint8_t kReshowCycles = 5; // 100 ms cycles between withdrawal and request: two display cycles at least
constexpr uint16_t kTextSize = 160;  // the alarm text's length in the pool
// The alarm text's place on the alarm masks: 380 x 200 pixels in font size
// 5 (16 x 24 pixels a character), wrapped at spaces by the terminal.
constexpr uint16_t kTextWidthPx = 380, kTextHeightPx = 200, kCharWidthPx = 16, kCharHeightPx = 24;
constexpr uint16_t kLineChars = kTextWidthPx / kCharWidthPx, kTextLines = kTextHeightPx / kCharHeightPx;
// A member announces itself (address claim, then its maintenance every
// second) once we have claimed ours and asked the bus for the claims; one
// that has not within this many 100 ms cycles of our claim is missing.
constexpr uint8_t kExpectedWithinCycles = 50;
constexpr uint8_t kSections = 18;

volatile uint8_t s_refusals; // counted by any task
uint8_t s_refusals_seen;     // those the process task has acted on
uint8_t s_reshow;            // cycles left until the alarm is requested again
uint8_t s_text_pending;      // the alarm's text still to reach the terminal
uint8_t s_missing;           // bit n: the member at location n never came
uint8_t s_expect_cycles;     // 100 ms cycles since our address claim
bool s_expect_done;          // the members expected at the start were looked for
bool s_display_ready;        // the display was up at the last cycle
char s_text[kTextSize + 1];

// What of this machine a member carries, named as the operator knows it:
// the functions whose keys its loss refuses, and what stops or holds
// because an input it lends has no value.
enum Named : uint8_t {
  kFans, // the fans' valves on a machine whose fans carry the spray: told first
  kFlowmeter,
  kBoomHeight,
  kScissor,
  kRowSpacing,
  kFolding,
  kTilt,
  kPendulumLock,
  kSlope,
  kBoomLocked,     // the boom safety input: the boom locked as while it is held
  kFoldingLocked,  // a transport sensor: the hydraulic movements it guards forbidden
  kFillingStopped, // the filling's level sensor, flowmeter or switch
  kPumpSpeedHeld,  // the speed regulation's speed input (pump or fan)
  kFanSpeedHeld,
  kWindAlarmOff, // the anemometer
  kNamedCount
};
const char* const kNames[kNamedCount] = {"fans (spraying stopped)",
                                         "flowmeter",
                                         "boom height",
                                         "scissor",
                                         "row spacing",
                                         "folding",
                                         "tilt",
                                         "pendulum lock",
                                         "slope",
                                         "boom locked",
                                         "folding locked",
                                         "filling stopped",
                                         "pump speed held",
                                         "fan speed held",
                                         "wind alarm off"};

struct Carried {
  uint32_t sections = 0; // bit k - 1: section k's valve
  bool named[kNamedCount] = {};
  bool boom = false;  // outputs that move the boom
  uint8_t others = 0; // further functions
  bool any() const {
    if (sections || boom || others) return true;
    for (bool n : named)
      if (n) return true;
    return false;
  }
};

bool in(uint16_t n, uint16_t first, uint16_t last) { return n >= first && n <= last; }

bool on_location(const FunctionConfig& f, uint8_t location) {
  for (uint16_t port : {f.PortDef1, f.PortDef2, f.PortDef3})
    if (port != 0u && (port >> PORT_LOCATION_SHIFT) == location) return true;
  return false;
}

// The safety function's own output (it moves the boom too).
bool safety_output(uint16_t n) {
  return SecurityFunction_is_activated() && n == (diag.SecurityFunction_output_FctId & FUNCTION_ID);
}

// What an input's loss stops or holds; kNamedCount when nothing named.
Named input_kind(uint16_t number) {
  using namespace hwf;
  if (number == FLOWMETER_1) return kFlowmeter;
  if (SecurityFunction_is_activated() && number == (diag.SecurityFunction_input_FctId & FUNCTION_NUMBER))
    return kBoomLocked;
  switch (number) {
  case BOOM_LEFT_SENSOR:
  case BOOM_RIGHT_SENSOR:
    return kFoldingLocked;
  case TANK_FILL_SENSOR:
  case FILL_STOP_SWITCH:
    return kFillingStopped;
  case RPM_SPEED:
    if (!RPMReg_option_value()) return kNamedCount;
    return RPMReg_is_pump_display_and_configured() ? kPumpSpeedHeld : kFanSpeedHeld;
  case WIND_SPEED:
    return kWindAlarmOff;
  case BOOM_POTI_MIDDLE:
  case BOOM_POTI_LEFT:
  case BOOM_POTI_RIGHT:
    return kBoomHeight;
  case LEFT_ARM_ANGLE:
  case RIGHT_ARM_ANGLE:
    return kFolding;
  case BOOM_SPACING_LEFT_ARM:
  case BOOM_SPACING_RIGHT_ARM:
    return kRowSpacing;
  case BOOM_RP_SPACING_LEFT:
  case BOOM_RP_SPACING_MIDDLE:
  case BOOM_RP_SPACING_RIGHT:
    return kScissor;
  case SLANT_ANGLE:
  case SLANTING_CENTRED:
    return kSlope;
  case PENDULUM_IS_LOCK:
  case PENDULUM_IS_UNLOCK:
    return kPendulumLock;
  default:
    return kNamedCount;
  }
}

// The fans carry the spray on this machine: their valves follow the
// sections or the bypass; without them the sections do not spray.
bool fans_carry_spray(void) { return !Fan_wrong_config && (Fan_state_linked_to_section || Fan_state_linked_to_bypass); }

bool fan_output(uint16_t n) {
  using namespace hwf;
  return n == FAN_RIGHT_ON_OFF || n == FAN_LEFT_ON_OFF || n == FAN_MIDDLE_ON_OFF || n == FAN;
}

// What a boom output moves; kNamedCount for another boom output.
Named output_kind(uint16_t n) {
  using namespace hwf;
  if (in(n, BOOM_UP_MIDDLE, BOOM_DOWN_MIDDLE) || in(n, BOOM_UP_LEFT_RIGHT, BOOM_DOWN_LEFT_MIDDLE_RIGHT) ||
      in(n, BOOM_UP_LEFT, BOOM_DOWN_RIGHT))
    return kBoomHeight;
  if (in(n, BOOM_LEFT_UP, BOOM_RIGHT_UP) || n == BOOM_SLANT_RIGHT_UP_CONTROL) return kSlope;
  if (in(n, TILT_RIGHT_UP, TILT_DOWN)) return kTilt;
  if (in(n, LOCK, UNLOCK)) return kPendulumLock;
  if (in(n, RP_LEFT_IN, RP_LEFT_MIDDLE_RIGHT_OUT)) return kScissor;
  if (in(n, BOOM_LEFT_OUT, BOOM_RIGHT_IN) || in(n, BOOM_ENTIRE_IN, BOOM_ENTIRE_OUT)) return kRowSpacing;
  if (in(n, FLAP_IN_LEFT, FLAP_7_NEG) || in(n, FLAP_IN, FLAP_OUT) || in(n, FLAP_IN_OUTER_LEFT, FLAP_OUT_INNER_RIGHT) ||
      in(n, MIDDLE_OUTER_FOLD_IN, MIDDLE_OUTER_FOLD_OUT) || in(n, FULL_FLAPPING, HALF_FLAPPING) ||
      in(n, CENTRAL_ELEMENT_DOWN, SECOND_OUTER_FOLD_OUT) || in(n, BOOM_CATCHING_HOOKS_DOWN, BOOM_CATCHING_HOOKS_UP) ||
      in(n, FLAP_IN_INNER_MIDDLE_LEFT, INNER_MIDDLE_FOLD_OUT))
    return kFolding;
  return kNamedCount;
}

void classify(const FunctionConfig& f, Carried& c) {
  const uint16_t type = uint16_t(f.FctId & FUNCTION_TYPE);
  if (type == FUNCTION_TYPE_INPUT) {
    const Named k = input_kind(uint16_t(f.FctId & FUNCTION_NUMBER));
    if (k < kNamedCount)
      c.named[k] = true;
    else
      ++c.others;
    return;
  }
  if (type != FUNCTION_TYPE_OUTPUT) return;
  const uint16_t n = uint16_t(f.FctId & FUNCTION_ID);
  if (n >= hwf::SECTION_1_ON && n <= hwf::SECTION_18_ON && (n - hwf::SECTION_1_ON) % 2u == 0u) {
    c.sections |= 1u << ((n - hwf::SECTION_1_ON) / 2u);
    return;
  }
  if (fan_output(n) && fans_carry_spray()) {
    c.named[kFans] = true;
    return;
  }
  const Named k = output_kind(n);
  if (k == kNamedCount && !SecurityFunction_is_boom_output(n) && !safety_output(n)) {
    ++c.others;
    return;
  }
  c.boom = true;
  if (k < kNamedCount)
    c.named[k] = true;
  else
    ++c.others; // a boom output of another kind
}

Carried carried_by(uint8_t location) {
  Carried c;
  for (const FunctionConfig& f : diag.FctTable)
    if (f.FctId != 0u && on_location(f, location)) classify(f, c);
  return c;
}

// Appends `text` within the buffer.
void put(char* out, size_t size, size_t* at, const char* text) {
  const int n = snprintf(out + *at, size - *at, "%s", text);
  if (n > 0) *at = *at + size_t(n) < size ? *at + size_t(n) : size - 1u;
}

// The lines `text` takes on the terminal: wrapped at the last space that
// leaves a line within its width (a longer word broken at the width).
uint16_t wrapped_lines(const char* text) {
  size_t n = strlen(text), i = 0;
  while (n > 0 && text[n - 1] == ' ') --n;
  uint16_t lines = 1;
  while (n - i > kLineChars) {
    size_t next = kLineChars;
    for (size_t k = kLineChars; k > 0; --k)
      if (text[i + k] == ' ') {
        next = k + 1;
        break;
      }
    ++lines;
    i += next;
    while (i < n && text[i] == ' ') ++i;
  }
  return lines;
}

bool fits(const char* text) { return strlen(text) < kTextSize && wrapped_lines(text) <= kTextLines; }

// The named entries of one member in the order they are told: what stops
// all spraying (the fans that carry it), its sections, then what it
// carries (kNamedCount stands for the sections).
uint8_t entries_of(const Carried& c, uint8_t* out) {
  uint8_t n = 0;
  if (c.named[kFans]) out[n++] = kFans;
  if (c.sections) out[n++] = kNamedCount;
  for (uint8_t k = 0; k < kNamedCount; ++k)
    if (c.named[k] && k != kFans) out[n++] = k;
  return n;
}

// One member's part: "Module 3 lost: boom height, scissor, 2 more." with
// its first `keep` entries named and the rest counted with its others.
void compose_member(char* out, size_t size, size_t* at, uint8_t loc, const Carried& c, uint8_t keep) {
  uint8_t entries[kNamedCount + 1];
  const uint8_t n = entries_of(c, entries);
  char head[32];
  snprintf(head, sizeof head, "%sModule %u %s:", *at ? " " : "", unsigned(loc),
           (s_missing & (1u << loc)) ? "missing" : "lost");
  put(out, size, at, head);
  const char* sep = " ";
  for (uint8_t e = 0; e < n && e < keep; ++e) {
    put(out, size, at, sep);
    if (entries[e] == kNamedCount) {
      uint8_t count = 0;
      for (uint8_t s = 0; s < kSections; ++s) count = uint8_t(count + ((c.sections >> s) & 1u));
      put(out, size, at, count > 1u ? "sections" : "section");
      const char* comma = " ";
      for (uint8_t s = 0; s < kSections; ++s)
        if (c.sections & (1u << s)) {
          char num[6];
          snprintf(num, sizeof num, "%s%u", comma, unsigned(s + 1u));
          put(out, size, at, num);
          comma = ",";
        }
    } else {
      put(out, size, at, kNames[entries[e]]);
    }
    sep = ", ";
  }
  const unsigned more = unsigned(c.others) + unsigned(n > keep ? n - keep : 0u);
  if (more) {
    char text[24];
    snprintf(text, sizeof text, "%s%u more", sep, more);
    put(out, size, at, text);
  }
  put(out, size, at, ".");
}

// "Module 3 lost: boom height, scissor. Its keys are refused until it is
// back." for every member lost or missing ("Their keys are refused until
// they are back." for several), within the alarm text's length and place:
// while it does not fit, the ending is "Keys refused until back.", then
// the member with the most entries named names one fewer ("2 more").
void compose(char* out, size_t size) {
  uint8_t keep[kLocations] = {};
  Carried carried[kLocations];
  uint8_t count = 0;
  for (uint8_t loc = 1; loc < kLocations; ++loc)
    if (LostMembers_mask & (1u << loc)) {
      carried[loc] = carried_by(loc);
      uint8_t entries[kNamedCount + 1];
      keep[loc] = entries_of(carried[loc], entries);
      ++count;
    }
  const char* const ending =
      count > 1u ? " Their keys are refused until they are back." : " Its keys are refused until it is back.";
  bool short_ending = false;
  for (;;) {
    size_t at = 0;
    out[0] = '\0';
    for (uint8_t loc = 1; loc < kLocations; ++loc)
      if (LostMembers_mask & (1u << loc)) compose_member(out, size, &at, loc, carried[loc], keep[loc]);
    put(out, size, &at, short_ending ? " Keys refused until back." : ending);
    if (fits(out)) return;
    if (!short_ending) { // first the shorter ending, then fewer names
      short_ending = true;
      continue;
    }
    uint8_t most = 0;
    for (uint8_t loc = 1; loc < kLocations; ++loc)
      if (keep[loc] > keep[most]) most = loc;
    if (keep[most] == 0u) return; // nothing left to count (the text as far as it goes)
    --keep[most];
  }
}

void send_text(void) {
  s_text_pending = VT_ChangeStringValue(UI_TXT_ALARM_96, s_text, uint16_t(strlen(s_text))) == VT_RESULT_SENT ? 0u : 1u;
}

// The alarm for the members lost now (withdrawn when none is).
void tell(void) {
  if (LostMembers_mask == 0u) {
    s_reshow = 0;
    (void)ALARM_SetAlarmRequestState(LOST_MEMBERS_ALARM, 0);
    return;
  }
  compose(s_text, sizeof s_text);
  send_text();
  (void)ALARM_SetAlarmRequestState(LOST_MEMBERS_ALARM, 1);
}

bool boom_lost(void) {
  for (uint8_t loc = 1; loc < kLocations; ++loc)
    if ((LostMembers_mask & (1u << loc)) && carried_by(loc).boom) return true;
  return false;
}

// The boom outputs on `location` that are on go off (any key type), the
// safety function's own output too.
void release_boom_outputs(uint8_t location) {
  bool switched = false;
  for (const FunctionConfig& f : diag.FctTable) {
    const uint16_t n = uint16_t(f.FctId & FUNCTION_ID);
    if (f.FctId == 0u || (f.FctId & FUNCTION_TYPE) != FUNCTION_TYPE_OUTPUT || !on_location(f, location) ||
        !(SecurityFunction_is_boom_output(n) || safety_output(n)) || !HW_IsOutFunctionActive(n))
      continue;
    HW_ApplySoftkeyByFunction(n, KEY_OPPOSITE, KEY_TYPE_RESET);
    switched = true;
  }
  if (switched) (void)HW_SignalOutputUpdateEvent();
}

const FunctionConfig* output_row(uint16_t function) {
  const uint16_t n = uint16_t(function & FUNCTION_ID);
  for (const FunctionConfig& f : diag.FctTable)
    if (f.FctId != 0u && (f.FctId & FUNCTION_TYPE) == FUNCTION_TYPE_OUTPUT && (f.FctId & FUNCTION_ID) == n) return &f;
  return nullptr;
}

// The members this machine needs that have not announced themselves within
// a few seconds of our address claim are missing: told, stopped and refused
// as a lost one (once per start; one that comes later is found as a lost
// one that returns).
void expected_members(void) {
  if (s_expect_done) return;
  if (PROC_GetGlobalState() < GLOBAL_STATE_ADDRESS_CLAIMED) {
    s_expect_cycles = 0;
    return;
  }
  if (++s_expect_cycles < kExpectedWithinCycles) return;
  s_expect_done = true;
  uint8_t missing = 0;
  bool boom = false;
  for (uint8_t loc = 1; loc < kLocations; ++loc) {
    if (ADRMG_CheckIfPartnerInstanceIsMatching(loc) || (LostMembers_mask & (1u << loc))) continue;
    const Carried c = carried_by(loc);
    if (!c.any()) continue;
    missing = uint8_t(missing | 1u << loc);
    boom = boom || c.boom;
  }
  if (!missing) return;
  s_missing = uint8_t(s_missing | missing);
  LostMembers_mask = uint8_t(LostMembers_mask | missing);
  if (boom) SecurityFunction_stop_boom_work(1); // as at the safety input's edge
  tell();
}

} // namespace

uint8_t LostMembers_location_of(uint16_t function) {
  const FunctionConfig* f = output_row(function);
  if (!f) return 0;
  for (uint16_t port : {f->PortDef1, f->PortDef2, f->PortDef3})
    if (port != 0u && (port >> PORT_LOCATION_SHIFT) != 0u) return uint8_t(port >> PORT_LOCATION_SHIFT);
  return 0;
}

void LostMembers_PartnerEvent(uint8_t partner, uint8_t connected) {
  if (partner >= ADRMG_GetNumberOfPartnerTracked() || ADRMG_GetPartnerType(partner) != PARTNER_WORKING_SET_MEMBER)
    return;
  const uint8_t location = ADRMG_GetPartnerInstance(partner);
  if (location == 0u || location >= kLocations) return;
  const uint8_t bit = uint8_t(1u << location);
  if (connected) {
    if (!(LostMembers_mask & bit)) return;
    LostMembers_mask = uint8_t(LostMembers_mask & ~bit);
    s_missing = uint8_t(s_missing & ~bit);
  } else {
    const Carried c = carried_by(location);
    if (!c.any()) return; // nothing of this machine on it
    s_missing = uint8_t(s_missing & ~bit);
    LostMembers_mask = uint8_t(LostMembers_mask | bit);
    release_boom_outputs(location);
    if (c.boom) SecurityFunction_stop_boom_work(1); // as at the safety input's edge
  }
  tell();
}

void LostMembers_cyclic(void) {
  expected_members();
  // The text again once the display is up (again): what was sent before
  // the pool was on the terminal is not there.
  const bool ready = PROC_GetGlobalState() >= GLOBAL_STATE_TERMINAL_CONNECTED && DISP_GetDisplayState() >= 3;
  if (ready && !s_display_ready) s_text_pending = 1;
  s_display_ready = ready;
  if (s_text_pending && LostMembers_mask && ready) send_text();
  const uint8_t n = s_refusals;
  if (n != s_refusals_seen) {
    s_refusals_seen = n;
    if (LostMembers_mask) {
      if (boom_lost()) SecurityFunction_stop_boom_work(1); // as at the safety input's edge
      // Withdrawn, then requested again: an acknowledged alarm comes back.
      (void)ALARM_SetAlarmRequestState(LOST_MEMBERS_ALARM, 0);
      s_reshow = kReshowCycles;
    }
  }
  if (s_reshow && --s_reshow == 0u && LostMembers_mask) (void)ALARM_SetAlarmRequestState(LOST_MEMBERS_ALARM, 1);
}

uint8_t LostMembers_refuses(uint16_t function, uint8_t event) {
  if (event != KEY_BEGIN && event != KEY_HOLD) return 0;
  const uint8_t lost = LostMembers_mask;
  if (lost == 0u) return 0;
  const uint8_t location = LostMembers_location_of(function);
  if (location == 0u || !(lost & (1u << location))) return 0;
  const FunctionConfig* f = output_row(function);
  if (event == KEY_BEGIN && f && (f->FctId & KEY_TYPE) != KEY_TYPE_NORMAL &&
      HW_IsOutFunctionActive(uint16_t(function & FUNCTION_ID)))
    return 0; // a press that switches it off
  if (event == KEY_BEGIN) (void)__atomic_fetch_add(&s_refusals, uint8_t(1), __ATOMIC_RELAXED);
  return 1;
}

uint8_t LostMembers_input_told(uint16_t function) {
  const uint8_t lost = LostMembers_mask;
  if (lost == 0u) return 0;
  const uint16_t n = uint16_t(function & FUNCTION_NUMBER);
  for (const FunctionConfig& f : diag.FctTable) {
    if (f.FctId == 0u || (f.FctId & FUNCTION_TYPE) != FUNCTION_TYPE_INPUT || (f.FctId & FUNCTION_NUMBER) != n) continue;
    for (uint8_t loc = 1; loc < kLocations; ++loc)
      if ((lost & (1u << loc)) && on_location(f, loc)) return 1;
    return 0;
  }
  return 0;
}

void LostMembers_refused(void) { (void)__atomic_fetch_add(&s_refusals, uint8_t(1), __ATOMIC_RELAXED); }

void LostMembers_status(char* out, uint8_t size) {
  if (!out || size == 0u) return;
  out[0] = '\0';
  const uint8_t lost = LostMembers_mask;
  uint8_t count = 0, first = 0;
  for (uint8_t loc = 1; loc < kLocations; ++loc)
    if (lost & (1u << loc)) {
      if (!count) first = loc;
      ++count;
    }
  if (count == 1u)
    snprintf(out, size, "Mod %u lost", unsigned(first));
  else if (count > 1u)
    snprintf(out, size, "Mods lost");
}
