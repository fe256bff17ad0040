// Spraying inputs and the counter keys (SPR_Inputs.h). Guard: everything
// runs in the spraying task under resource 20; reading a stored counter set
// takes resource 22 as well (the sets' copies in the non-volatile
// application area).
#include "SPR_Inputs.h"

#include "CL_Alarm.h"
#include "CL_Display.h"
#include "CL_Hard.h"
#include "CL_Process.h"
#include "CL_Prom.h"
#include "CL_Service.h"
#include "CL_DiagSection.h"
#include "SPR_Counters.h"
#include "SPR_Functions.h"
#include "SPR_DataRegistration.h"
#include "SPR_FanControl.h"
#include "SPR_Hooks.h"
#include "SPR_PartnerMessages.h"
#include "SprayingCondition_analog.h"
#include "UI_Display.h"
#include "UI_MaskBlocks.h"
#include "Units.h"
#include "SPR_Rinsing.h"
#include "SPR_Speed.h"
#include "SPR_SprayingControl.h"
#include "SPR_Tank.h"
#include "SPR_Task.h"
#include "UI_Diag.h"
#include "cmx_checked_locks.h"
#include "UI_PoolNames.h"

// State of this module that its neighbours read (extern in their headers).
uint8_t LeftActualtransportSensorValue, RightActualtransportSensorValue;

// input() counts the pump oil input only while this is nonzero; with 0 the reading is not even
// taken.
uint8_t AlarmOilPumpEnable;
// Starts at 1 so that the first complete pass of input() sends the states out even where they
// equal the zeros they were born with.
uint8_t Input_FirstRun = 1;
uint8_t boom_pole_state, boom_pole_state_old, folding_mask_access_state, folding_mask_access_state_old;
uint8_t ActualtransportSensorValue, SavedTransportSensor, AlarmCounterTransportSensor;
uint8_t AlarmCounterOilPump;
uint8_t ActualPendLockValue, SavedPendLockValue, PendLockTimer;
uint8_t Filter_OverPressure, AlarmCounterFilterPressure;
uint8_t BoomIsAtFoldingHeight, SlantingIsCentered, LeftBoomPaketIsFoldedIn, RightBoomPaketIsFoldedIn;
// The not-configured value stands here until folding_state() has asked the hardware layer, so an
// earlier reader finds no packet sensors.
uint16_t LeftBoomPaketFoldedIdx = 0xFFFFu, RightBoomPaketFoldedIdx = 0xFFFFu;
uint8_t OilPressure_is_Down, AlarmCounterOilPressure;
uint16_t SavedDisplayMask, SavedSoftkeyMask;

namespace {

constexpr uint16_t FN_PENDULUM_LOCK = 0x203, FN_POLE = 0x217, FN_PUMP_OIL = 0x224, FN_TRANSPORT = 0x225,
                   FN_FILTER_OVERPRESSURE = 0x23E, FN_TANK_FULL = 0x244, FN_BOOM_FOLDING_HEIGHT = 0x249,
                   FN_SLANTING_CENTRED = 0x24A, FN_LEFT_PACKAGE_IN = 0x24B, FN_RIGHT_PACKAGE_IN = 0x24C,
                   FN_OIL_PRESSURE = 0x272;
// Counted in calls of input(). At one call every 500 ms, ten bad readings span about 4.5 s from
// the first to the last, and five span about 2 s.
constexpr uint8_t DEBOUNCE_CALLS = 10, OIL_PRESSURE_CALLS = 5;
constexpr uint16_t FOLDING_ACCESS_MASK = UI_MASK_WORK, FOLDING_ACCESS_SOFTKEYS = UI_SKM_WORK_MAIN,
                   FOLDING_MASK = UI_MASK_BOOM_OVERVIEW, FOLDING_MASK_SOFTKEYS = 629;
constexpr uint8_t BLOCK_FOLDING_ACCESS = 0x26, BLOCK_TANK_CONTENT = 0x25, BLOCK_POLE = 7, BLOCK_TRANSPORT = 0x27,
                  BLOCK_FOLDING_HEIGHT = 0x1B, BLOCK_SLANTING = 0x1A;
constexpr uint8_t FILTER_CLEANING_OVERPRESSURE = 7;
// Values for the display blocks, not booleans: a 0/1 state has to be mapped to one of them before
// it is sent.
constexpr uint8_t ON = 0x10, OFF = 1;

// Both end values are refused before SPR_Configured() is asked, because pole_and_mask_access()
// passes a function number taken from diag, not a constant of this module.
bool configured(uint16_t fn) { return fn != 0 && fn != 0xFFFF && SPR_Configured(fn); }

// An input of the table: 0 until the terminal is up, or when not configured.
uint8_t read(uint16_t fn, bool display_up) { return display_up && configured(fn) && HW_GetStaticState(fn) ? 1 : 0; }

// Fills one pair of block and value and leaves the other slots at 0xFF. transport() composes its
// own message because it sends two pairs at once.
void global_block(uint8_t block, uint8_t value) {
  (void)DISP_ComposeBlockMessage(GLOBAL_UpdateId, 1, 2, block, value, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF);
}

// A debounced alarm: `bad` for `calls` calls in a row raises it, one good reading clears it.
bool debounce(bool bad, uint8_t& count, uint8_t calls, uint8_t alarm) {
  // The alarm is withdrawn only when something had been counted, so an input that stays good makes
  // no request on each call. The withdrawal is also sent when the count never reached the limit.
  if (!bad) {
    if (count) (void)ALARM_SetAlarmRequestState(alarm, 0);
    count = 0;
    return false;
  }
  // The count stops at the limit, so a lasting fault cannot wrap the byte. With a limit of 10, bad
  // calls 1 to 9 return false, and call 10 and those after it return true and request the alarm
  // again.
  if (count < calls) ++count;
  if (count == calls) {
    (void)ALARM_SetAlarmRequestState(alarm, 1);
    return true;
  }
  // Bad but not yet confirmed returns false just like a good reading. filter() and oil_pressure()
  // therefore also look at the raw reading to tell the two apart.
  return false;
}

// Joins two sources, the pole input and a condition function chosen in diag, into one folding
// access. Either one configured is enough for the method to run; the other then reads as 0.
void pole_and_mask_access(bool up) {
  const uint16_t access_fn = diag.MaskAccess_ConditionFunction;
  if (!configured(FN_POLE) && !configured(access_fn)) return;
  boom_pole_state = read(FN_POLE, up);
  uint8_t access = read(access_fn, up);
  // The reversal must not apply while the terminal is down: read() returns 0 then, and turning
  // that round would report an access that nobody asked for.
  if (configured(access_fn) && diag.MaskAccess_ReversedCondition) access = up ? !access : 0;
  folding_mask_access_state = access;
  // Edges are taken on the combination, not on each source. If the pole is already on and the
  // condition joins it, the result stays 1 and no folding access block is sent.
  const bool either = boom_pole_state || folding_mask_access_state;
  const bool either_old = boom_pole_state_old || folding_mask_access_state_old;
  // A limit of 0 switches the speed condition off. Otherwise the speed must be strictly below it,
  // so a speed equal to the limit does not count as slow.
  const bool slow = diag.InnerFoldingMaxSpeed == 0 || speed_f < float(diag.InnerFoldingMaxSpeed);
  if ((either != either_old || Input_FirstRun) && slow) {
    if (either) {
      SavedDisplayMask = FOLDING_ACCESS_MASK; // the main menus return here
      SavedSoftkeyMask = FOLDING_ACCESS_SOFTKEYS;
      global_block(BLOCK_FOLDING_ACCESS, ON);
    } else if (DISP_GetDisplayMask() == FOLDING_MASK && DISP_GetSoftkeyMask() != FOLDING_MASK_SOFTKEYS) {
      global_block(BLOCK_TANK_CONTENT, ON);
    }
  }
  if (boom_pole_state != boom_pole_state_old || Input_FirstRun) global_block(BLOCK_POLE, boom_pole_state ? ON : OFF);
  // The old states are taken over only after both comparisons above; done earlier, no change would
  // be seen.
  boom_pole_state_old = boom_pole_state;
  folding_mask_access_state_old = folding_mask_access_state;
}

void transport(bool up) {
  if (!configured(FN_TRANSPORT)) return;
  ActualtransportSensorValue = read(FN_TRANSPORT, up);
  if (ActualtransportSensorValue != SavedTransportSensor || Input_FirstRun) {
    SavedTransportSensor = ActualtransportSensorValue;
    // An arm whose own sensor is active gets 0xFF, the filler of unused slots, instead of OFF.
    // With the common sensor 0, left 1 and right 0, the left block is sent 0xFF and the right one
    // OFF.
    const uint8_t left = ActualtransportSensorValue ? ON : LeftActualtransportSensorValue ? 0xFF : OFF;
    const uint8_t right = ActualtransportSensorValue ? ON : RightActualtransportSensorValue ? 0xFF : OFF;
    (void)DISP_ComposeBlockMessage(GLOBAL_UpdateId, 2, 2, BLOCK_TRANSPORT, left, BLOCK_TRANSPORT + 1, right, 0xFF, 0xFF,
                                   0xFF, 0xFF);
  }
  // A limit of 0 disables the check. With a limit of 8, a speed of 8.0 passes and 8.1 counts as
  // too fast; ten such calls in a row raise the alarm.
  const bool too_fast = !ActualtransportSensorValue && diag.max_speed_out_of_transport_position != 0 &&
                        speed_f > float(diag.max_speed_out_of_transport_position);
  (void)debounce(too_fast, AlarmCounterTransportSensor, DEBOUNCE_CALLS, ALARM_TRANSPORT_SPEED);
}

void pendulum_lock(bool up) {
  // This bit lets the method run without a configured input. read() then gives 0, so the lock
  // shows only while PendLockTimer, which is visible outside this module, is above 0.
  const bool simulated = (diag.ConfigBitSet & 0x40u) != 0;
  if (!configured(FN_PENDULUM_LOCK) && !simulated) return;
  const uint8_t in = read(FN_PENDULUM_LOCK, up);
  // Reloaded on each call with the input active, so the hold time starts when the input drops. The
  // setting is halved in whole numbers: 9 gives 4 calls.
  if (in) PendLockTimer = uint8_t(diag.PendulumLockDisplayTimeout / 2u);
  // Evaluated before the count goes down. A timer of 4 therefore keeps the lock shown for four
  // calls after the input drops, and the fifth call shows it open.
  ActualPendLockValue = in || PendLockTimer > 0 ? 1 : 0;
  if (!in && PendLockTimer > 0) --PendLockTimer; // DecreaseLockTimer
  if (ActualPendLockValue != SavedPendLockValue || Input_FirstRun) {
    SavedPendLockValue = ActualPendLockValue;
    SPR_OperatorValues().boom_lock(ActualPendLockValue);
  }
}

void filter(bool up) {
  if (!configured(FN_FILTER_OVERPRESSURE)) return;
  const bool bad = read(FN_FILTER_OVERPRESSURE, up);
  // Taken before the flag is set below, so the cleaning session is requested only when the
  // over-pressure is newly confirmed and not again on each call while it lasts.
  const bool first = !Filter_OverPressure;
  if (debounce(bad, AlarmCounterFilterPressure, DEBOUNCE_CALLS, ALARM_FILTER_OVERPRESSURE)) {
    Filter_OverPressure = 1;
    if (first && filter_cleaning_session_enabled) filter_cleaning_session(FILTER_CLEANING_OVERPRESSURE);
  } else if (!bad) {
    // Reached only on a good reading. While bad readings are still being counted neither branch
    // runs, and the flag keeps its last value.
    Filter_OverPressure = 0;
  }
}

void folding_state(bool up) {
  // Copies one input into its state and tells the display only on a change or in the first pass.
  // An input that is not configured leaves its state untouched.
  auto follow = [up](uint16_t fn, uint8_t& state, uint8_t block) {
    if (!configured(fn)) return;
    const uint8_t v = read(fn, up);
    if (v != state || Input_FirstRun) {
      state = v;
      // Block 0 marks a state without a block of its own, which is shown by redrawing the page
      // instead.
      if (block)
        global_block(block, v ? ON : OFF);
      else
        DISP_RequestSynchronousDisplayUpdate(); // boom packages: every block
    }
  };
  follow(FN_BOOM_FOLDING_HEIGHT, BoomIsAtFoldingHeight, BLOCK_FOLDING_HEIGHT);
  follow(FN_SLANTING_CENTRED, SlantingIsCentered, BLOCK_SLANTING);
  // The packet sensors' configuration indices tell the folding pages
  // whether to draw the packets' state.
  LeftBoomPaketFoldedIdx = HW_IsFunctionConfigured(FN_LEFT_PACKAGE_IN);
  RightBoomPaketFoldedIdx = HW_IsFunctionConfigured(FN_RIGHT_PACKAGE_IN);
  follow(FN_LEFT_PACKAGE_IN, LeftBoomPaketIsFoldedIn, 0);
  follow(FN_RIGHT_PACKAGE_IN, RightBoomPaketIsFoldedIn, 0);
  static uint8_t s_reversed;
  // The direction is compared with the value last shown, kept between calls in the static
  // variable, so the hydraulics blocks are updated once per change of direction.
  if (ReversedSpeed_SensorActivated && (SpeedIsReversed != s_reversed || Input_FirstRun)) {
    s_reversed = SpeedIsReversed;
    DISP_UpdateToggleBlockList(HYDRAULICS_UpdateId);
  }
}

void oil_pressure(bool up) {
  if (!configured(FN_OIL_PRESSURE)) return;
  const bool down = read(FN_OIL_PRESSURE, up);
  // Three outcomes: confirmed sets 1, bad but not yet confirmed keeps the old value, good sets 0.
  // After a good reading, four bad ones leave 0 and the fifth sets 1.
  OilPressure_is_Down = debounce(down, AlarmCounterOilPressure, OIL_PRESSURE_CALLS, ALARM_OIL_PRESSURE) ? 1
                        : down ? OilPressure_is_Down
                               : 0;
}

// Reads stored set `n` (1..20) into the shown counters.
void read_set(uint8_t n) {
  // The lock covers the clearing and both reads, so other code that takes the same resource cannot
  // change the set between its main part and its additional value.
  ResourceGuard lock(SPR_COUNTER_RESOURCE);
  counter = {};
  add_counter = 0.0f;
  // The counters are already cleared here, so a number out of range shows zeros. Sets count from 1
  // and the number is used directly in the offset: set 3 starts 48 bytes into the first area and
  // 12 into the second.
  if (n == 0 || n > COUNTER_SETS) return;
  (void)PROM_ReadAppData(COUNTER_SET_AREA + 16u * n, sizeof counter, reinterpret_cast<uint8_t*>(&counter));
  (void)PROM_ReadAppData(COUNTER_SET_ADD_AREA + 4u * n, sizeof add_counter, reinterpret_cast<uint8_t*>(&add_counter));
}

void freeze_mark(void) {
  // The mark belongs to the active set, so it goes out while another set is paged in and returns
  // with the active one. Only this bit of the page state is changed.
  const bool lit = freeze_counters && diag.index_of_counters == visible_counters;
  Counters_page_state =
      uint8_t(lit ? Counters_page_state | COUNTERS_FREEZE_MARK : Counters_page_state & ~COUNTERS_FREEZE_MARK);
}

// Field `field` (0 area, 1 volume, 2 distance, 3 time) of a set that is not active written as 0.
void zero_field(uint8_t set, uint8_t field, bool additional) {
  // The set number goes straight into the address, so anything outside the stored sets must stop
  // here. Set 2, field 1 is written at offset 2 * 16 + 4 = 36.
  if (set == 0 || set > COUNTER_SETS) return;
  ResourceGuard lock(SPR_COUNTER_RESOURCE);
  (void)PROM_WriteFloatToMemory(0.0f, PROM_TYPE_APP_DATA, 0, uint16_t(COUNTER_SET_AREA + 16u * set + 4u * field),
                                PROM_NO_TASK, PROM_NO_EVENT, PROM_NO_EVENT, PROM_NO_RESOURCE);
  // The additional value is a single float per set in its own area; only the volume key asks for
  // it to be cleared.
  if (additional)
    (void)PROM_WriteFloatToMemory(0.0f, PROM_TYPE_APP_DATA, 0, uint16_t(COUNTER_SET_ADD_AREA + 4u * set), PROM_NO_TASK,
                                  PROM_NO_EVENT, PROM_NO_EVENT, PROM_NO_RESOURCE);
}

// Active set: the trip field saved as 0 and its sum folded into the overall total.
void reset_active(float& trip, float& sum, float& overall) {
  // The running sum must reach the total before it is cleared, or that work would be missing from
  // it. An overall of 100 with a sum of 2.5 becomes 102.5, and then the sum and the trip go to 0.
  overall += sum;
  sum = 0.0f;
  trip = 0.0f;
  (void)DIAG_SaveFloat(&overall, overall);
  (void)DIAG_SaveFloat(&trip, 0.0f);
  // Called last, when the total, the sum and the trip already hold their new values.
  SPR_UpdateShownTotals();
}

} // namespace

// Evaluates the inputs one after another in a single pass. Until the terminal is connected it
// returns at once and leaves Input_FirstRun set, so the first-pass messages are not lost.
void input(void) {
  if (PROC_GetGlobalState() < GLOBAL_STATE_TERMINAL_CONNECTED) return;
  // Handed to each helper: below display state 3 read() reports every input as 0.
  const bool up = DISP_GetDisplayState() >= 3;
  pole_and_mask_access(up);
  transport(up);
  if (configured(FN_PUMP_OIL) && AlarmOilPumpEnable)
    (void)debounce(read(FN_PUMP_OIL, up), AlarmCounterOilPump, DEBOUNCE_CALLS, ALARM_PUMP_OIL);
  pendulum_lock(up);
  filter(up);
  // Either source is enough to report a full tank. Without a configured input Tank_Is_Full_CanBus
  // decides alone.
  Tank_Is_Full =
      configured(FN_TANK_FULL) ? uint8_t(Tank_Is_Full_CanBus || read(FN_TANK_FULL, up)) : Tank_Is_Full_CanBus;
  folding_state(up);
  oil_pressure(up);
  // Cleared only at the end, so that each helper above has seen the first pass.
  Input_FirstRun = 0;
}

void ExternalOnOff_input(void) {
  if (PROC_GetGlobalState() < GLOBAL_STATE_TERMINAL_CONNECTED) return;
  // Below display state 3 the switch counts as off, whatever its contact says.
  extern_spraying_state = DISP_GetDisplayState() >= 3 ? HW_GetStaticState(EXTERNAL_SPRAYING_SWITCH) : 0;
}

// Each resetting key has two paths. The active set lives in diag with its running sums and is
// reset there; any other set exists only in the stored area and is zeroed in place.
void Counter_key(uint8_t key) {
  const bool active = diag.index_of_counters == visible_counters;
  switch (key) {
  case COUNTER_KEY_ALL:
    if (active) {
      NeedsDeltaReset(key);
    } else {
      const _CounterStruct zero = {};
      ResourceGuard lock(SPR_COUNTER_RESOURCE);
      SPR_WriteCounterSet(visible_counters, zero, 0.0f);
    }
    break;
  case COUNTER_KEY_VOLUME:
    if (active) {
      // The volume key resets two pairs, the trip volume and the sprayed volume, each folded into
      // its own total. For a stored set the second value is the additional float.
      reset_active(diag.trip_volume_f, sum_delta_volume, diag.FixedCfg.overall_volume_f);
      reset_active(diag.volume_sprayed_trip_f, sum_delta_real_volume_sprayed, diag.overall_volume_sprayed_f);
    } else {
      zero_field(visible_counters, 1, true);
    }
    break;
  case COUNTER_KEY_FREEZE:
    // Freezing applies to the active set only; with another set shown the key does nothing.
    if (active) NeedsDeltaReset(key);
    break;
  case COUNTER_KEY_AREA:
    if (active)
      reset_active(diag.area_worked_trip_f, sum_delta_area, diag.FixedCfg.area_worked_overall_f);
    else
      zero_field(visible_counters, 0, false);
    break;
  case COUNTER_KEY_DISTANCE:
    if (active)
      reset_active(diag.trip_distance_f, sum_delta_distance, diag.FixedCfg.overall_distance_f);
    else
      zero_field(visible_counters, 2, false);
    break;
  case COUNTER_KEY_TIME:
    if (active)
      reset_active(diag.working_hours_f, sum_delta_time, diag.FixedCfg.overall_working_hours_f);
    else
      zero_field(visible_counters, 3, false);
    break;
  // Paging wraps round at both ends: from set 20 the next is 1, and from set 1 the previous is 20.
  // A value of 0 is also brought back into the range.
  case COUNTER_KEY_NEXT:
  case COUNTER_KEY_PREVIOUS:
    if (key == COUNTER_KEY_NEXT)
      visible_counters = uint8_t(visible_counters >= COUNTER_SETS ? 1 : visible_counters + 1);
    else
      visible_counters = uint8_t(visible_counters <= 1 ? COUNTER_SETS : visible_counters - 1);
    // The new set is read and the mark settled before the redraw is requested, so the page is
    // drawn with the values of the set now shown.
    read_set(visible_counters);
    freeze_mark();
    DISP_RequestSynchronousDisplayUpdate();
    break;
  case COUNTER_KEY_MAKE_ACTIVE:
    // Called while diag still names the previous active set; the new index is saved only
    // afterwards.
    NeedsDeltaReset(key);
    (void)DIAG_SaveByte(&diag.index_of_counters, visible_counters);
    freeze_mark();
    DISP_RequestSynchronousDisplayUpdate();
    break;
  default:
    break;
  }
}
