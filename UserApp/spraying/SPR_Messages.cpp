// The spraying task's mailbox and its posting operations (SPR_Messages.h).
// Guard: blocks are handled in the spraying task under resource 20; the
// posting operations touch only the message pool (SPR_Send_Data_to_TDX
// reads the section mask and the main switch without the lock).
#include "SPR_Messages.h"

#include <string.h>

#include "CL_Alarm.h"
#include "CL_Debug.h"
#include "CL_DiagSection.h"
#include "CL_Display.h"
#include "CL_Hard.h"
#include "CL_Log.h"
#include "CL_Process.h"
#include "CL_Service.h"
#include "CL_VtServices.h"
#include "SPR_Counters.h"
#include "SPR_FaceValues.h"
#include "SPR_Functions.h"
#include "SPR_Inputs.h"
#include "QMRIII_I_Sensors.h"
#include "SPR_DataRegistration.h"
#include "SPR_FanControl.h"
#include "SSM_SensorTask.h"
#include "SprayingCondition_analog.h"
#include "UI_Display.h"
#include "UI_Process.h"
#include "UI_SideDisplay.h"
#include "Units.h"
#include "SPR_Nozzles.h"
#include "SPR_PumpFan.h"
#include "SPR_Regulation.h"
#include "SPR_Rinsing.h"
#include "SPR_Sections.h"
#include "SPR_Session.h"
#include "SPR_Speed.h"
#include "SPR_SprayingControl.h"
#include "SPR_Startup.h"
#include "SPR_SwitchBox.h"
#include "SPR_Tank.h"
#include "SPR_TankMessages.h"
#include "SPR_Task.h"
#include "SPR_Units.h"
#include "SPR_ValveDrive.h"
#include "UI_Diag.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "UI_PoolNames.h"
#include "SPR_Hooks.h"

// Empties the spraying task's mailbox and turns its blocks into session, section, nozzle, tank and
// calibration actions. Soft keys are routed through a table from key mask to handler, the other
// opcodes through a switch. A block has one owner: a handler that returns true has handed it on,
// otherwise the dispatcher releases it to the pool. The posting functions fill a zeroed block and
// send it to this task, the hardware side or another task. Handlers share their state through
// globals, so the order of key events matters.
uint8_t Qmr3_Data_Sprayed_Volume_Counting;
// Loaded through set_sk_counter(); the check box buttons below set it to 150.
uint16_t sk_switch_SU_toggle_counter;
// Progress of a long press of the main key: 5 down to 1 while holding, 0 when the press is
// settled, 0xFF when the press already acted at its start and its later events must be ignored.
uint8_t CountDown_SprayingOn_Softkey;
uint8_t AuxN_OnOff_switch_state;
// 0xFF means that no condition function is selected; otherwise a number counted from 0.
uint8_t Selected_condition_function = 0xFF;
// Bit number, 0 to 17, of the section picked in switch simulation mode.
uint8_t TB_index;
// The low four bits are the nozzle positions selected by hand; NOZZLE_MANUAL_MODE is a separate
// flag in the same byte. Code that compares selections must mask with 0x0F.
uint8_t nozzle_manual_mask;
uint8_t NullPressureCalib_timeout, MaxPressureCalib_timeout, PressureCalibWait_timeout;
uint8_t work_pressure_teldrix_activated;
float work_pressure_teldrix_target;
uint8_t SENSOR_enable_options;
uint32_t SSM_switched_off_mask, SSM_spraying_default_mask;

namespace {

// Terminal masks and objects of the keys (the object pool's identifiers).
enum : uint16_t {
  MASK_WORK_KEYS = UI_SKM_WORK_SECTIONS,
  MASK_WORK_KEYS_2 = UI_SKM_WORK_MAIN,
  MASK_FAN = UI_SKM_WORK_AXLE_FAN,
  MASK_DROP_SIZE = UI_SKM_WORK_TILT_STIRRING,
  MASK_CLEANING = UI_SKM_ADDITIONAL_1,
  MASK_RINSING = UI_SKM_ADDITIONAL_2,
  MASK_PUMP_SPEED = UI_SKM_WORK_RATES,
  MASK_PUMP_SPEED_2 = UI_SKM_WORK_BOOM_SIDES,
  MASK_SENSORS = UI_SKM_WORK_BOOM_LIFT,
  MASK_NOZZLE_MANUAL = UI_SKM_NOZZLE_SETTINGS,
  MASK_NULL_PRESSURE = UI_SKM_MENU_SETTINGS_2,
  MASK_NOZZLE_RESTORE = UI_SKM_NOZZLE_CALIBRATION,
  MASK_SPEED_CAL = UI_SKM_SPEED_CALIBRATION,
  MASK_FLOW_CAL = UI_SKM_FLOW_CALIBRATION,
  MASK_COUNTERS = UI_SKM_COUNTERS,
  MASK_TANK = UI_SKM_FILLING,
  MASK_PRESSURE_CAL = UI_SKM_PRESSURE_CALIBRATION,
  MASK_AUXN_1 = UI_SKM_SPRAYING_KEYS_1,
  MASK_AUXN_2 = UI_SKM_SPRAYING_KEYS_2,
  MASK_AUXN_SWITCH = UI_SKM_RETURN,
  DATA_MASK_SPEED_CAL = UI_MASK_SPEED_CALIBRATION,
  DATA_MASK_FLOW_CAL = UI_MASK_FLOW_CALIBRATION,
  BUTTON_COND_SENSOR = 140,
  BUTTON_ACT = 1087,
  BUTTON_GROUP = 1088,
  OBJECT_COND_SENSOR = UI_OBJ_COND_SENSORS_MARK,
};
constexpr uint16_t OUTPUT_FORCED_VALVE = 0x50;
// The pressure calibration page's display command and its waiting state
// (the red count-down runs until the operator confirms).
constexpr uint8_t kPressurePageCommand = 0x37, kPressurePageWaiting = 3, kBlockCommand = 1, kNoArg = 0xFF;
// The display's block commands the keys below ask for: the nozzle page's
// keys follow the holders ('*'); the two-step filling's limits are drawn
// again ('.'). They are commands to the display task, not block groups.
constexpr uint8_t kNozzleKeysCommand = 0x2A, kTwoStepFillingCommand = 0x2E;

// Sends a command to the display task with all its argument slots left at the filler value.
void display_command(uint8_t command) {
  (void)DISP_ComposeBlockMessage(command, 0, kBlockCommand, kNoArg, kNoArg, kNoArg, kNoArg, kNoArg, kNoArg, kNoArg,
                                 kNoArg);
}

// Returns a block owned by the caller, or null when the pool has none. It is zeroed because the
// senders fill only some of the fields, and the rest would otherwise carry data of an earlier
// message.
_app_message* new_block(void) {
  CMXBlock* b = nullptr;
  if (k_mem_fb_get_s(&MSG_POOL, &b) != 0u || !b) return nullptr;
  memset(b->data, 0, CL_MSG_SIZE);
  return &b->app_msg;
}

void release(_app_message* m) { k_mem_fb_release_s(&MSG_POOL, m); }

// Posts to an application mailbox; a failed post returns the block.
uint8_t post(uint8_t mailbox, _app_message* m) {
  // Ownership leaves the caller in both cases: the mailbox has the block, or it is back in the
  // pool. The caller must not touch or release it afterwards.
  const uint8_t r = K_I_Mesg_Send_Common(mailbox, 0, m, 0);
  if (r != K_OK) release(m);
  return r == K_OK ? 1 : 0;
}

// Groups the stopped session with the four waiting ones. In these states the main key offers its
// long press, and the AuxN key 0x0D may be turned into a main key.
bool waiting_only_for_sections(void) {
  switch (spraying_session) {
  case SESSION_STOPPED:
  case SESSION_WAIT_TSB:
  case SESSION_WAIT_SETVAL_TSB:
  case SESSION_WAIT_TSB_SPEED:
  case SESSION_WAIT_SETVAL_TSB_SPEED:
    return true;
  default:
    return false;
  }
}

// ---- soft keys
void acknowledge_alarm(uint8_t alarm) {
  switch (alarm) {
  case 21:
  case 20:
  case 30:
  case 34:
  case 35:
    (void)ALARM_SetAlarmRequestState(alarm, 0);
    break;
  // Besides withdrawing the alarm, this switches the full alarm off and ends a running filling
  // stop count-down.
  case ALARM_TANK_FULL:
    (void)ALARM_SetAlarmRequestState(alarm, 0);
    Enable_Full_Alarm = 0;
    if (FillingStop_option) FillingStop_countdown = 0;
    System_Alarm_Arbitration(0x7C, SPR_OWN_REQUESTER, 0);
    break;
  // Like the full tank, this alarm is also withdrawn from the system arbitration, under its own
  // number.
  case ALARM_RINSING_TANK_EMPTY:
    (void)ALARM_SetAlarmRequestState(alarm, 0);
    System_Alarm_Arbitration(0x79, SPR_OWN_REQUESTER, 0);
    break;
  // Any other index withdraws no alarm here; it only clears the weather alarm's flag.
  default:
    enable_spray_off_weather_alarm = 0;
    break;
  }
}

void main_spraying_key(uint8_t key, uint8_t event) {
  // The key is dead while another control owns the main switch or no section operation is
  // required.
  if (Tastor_drives_main_switch || AuxN_OnOff_switch_active || !Section_Operation_required) return;
  // Only here does the key tell a short press from a long one, so its action waits for the release
  // or for the end of the count. In other states it acts at the start of the press.
  if (GPS_Sections_Selection == 1 && waiting_only_for_sections()) {
    if (event == KEY_BEGIN) {
      CountDown_SprayingOn_Softkey = 5;
    } else if (event == KEY_HOLD) {
      // The press began on the plain path below and has already switched the session. Without this
      // check the same press could lock the sections on if the session is waiting by now.
      if (CountDown_SprayingOn_Softkey == 0xFF) return;
      // Starting at 5, the first five hold events only count down; the sixth finds 0 and locks the
      // sections on.
      if (CountDown_SprayingOn_Softkey > 0) {
        --CountDown_SprayingOn_Softkey;
        return;
      }
      // A section is locked on only if its bit is set in both masks.
      LockedOn_SectionsMask = SectionsFullBitMask & sections_perm_off;
      CountDown_AllSectionsLockedOn =
          diag.JumpStart_simulated_speed_time > 1 ? uint8_t(4u * diag.JumpStart_simulated_speed_time) : 25u;
      // The simulated speed is used only when it is above the real one, so it does not slow down a
      // machine that is already driving faster.
      if (diag.SimulatedSpeedValue_f > speed_f) SimulateSpeed_on_LockedOnSections = 1;
      (void)DISP_EmitAudioWarning(1000, 2, 200, 200);
      // A stopped session is started before the sections are driven; a waiting session is already
      // running and must not be toggled off.
      if (spraying_session == SESSION_STOPPED) SessionControl(CTRL_KEY_ON_OFF);
      ExternalSectionDriving();
    } else if (event == KEY_RELEASED) {
      // A count of 0 means that the long press has done its work. Its release must not toggle the
      // session, or the spraying just started would be switched again.
      if (CountDown_SprayingOn_Softkey == 0xFF || CountDown_SprayingOn_Softkey == 0) return;
      CountDown_SprayingOn_Softkey = 0;
      // Short press: 0x0C toggles the session in any of the waiting states, while 0x14, which the
      // AuxN key sends, only starts a stopped one.
      if (key == 0x0C || spraying_session == SESSION_STOPPED) SessionControl(CTRL_KEY_ON_OFF);
    }
    return;
  }
  if (event != KEY_BEGIN) return;
  // Marks this press as used up, so its hold and release events do nothing even if the session
  // changes to a waiting state meanwhile.
  CountDown_SprayingOn_Softkey = 0xFF;
  LockedOn_SectionsMask = 0;
  CountDown_AllSectionsLockedOn = 0;
  SessionControl(CTRL_KEY_ON_OFF);
}

// Isolates the lowest set bit by two's complement: 0b1100 gives 0b0100, and 0 gives 0.
uint32_t lowest_bit(uint32_t m) { return m & (~m + 1u); }
uint32_t highest_bit(uint32_t m) {
  uint32_t h = 0;
  // The test of b for zero ends the loop when the bit is shifted out past bit 31. Without it a
  // mask with bit 31 set would loop forever, since 0 is below any mask.
  for (uint32_t b = 1; b && b <= m; b <<= 1)
    if (m & b) h = b;
  return h;
}

// The same four keys serve three modes: moving and switching a simulated switch, stepping the
// sections directly, or widening and narrowing the override of the GPS section control.
void section_key(uint8_t key) {
  if (!Section_Operation_required) return;
  if (switch_simulation_mode) {
    if (key == 0x0D || key == 0x0E) {
      const int step = key == 0x0D ? -1 : 1;
      // Searches from the current index for the next bit present in all three masks and skips
      // gaps. From 3 with key 0x0E, bit 4 missing and bit 5 present, it moves to 5; if none is
      // found the index stays.
      for (int i = int(TB_index) + step; i >= 0 && i < 18; i += step) {
        const uint32_t bit = 1u << i;
        if ((SectionsFullBitMask & bit) && (sections_perm_off & bit) && (FoldConditionSectionsMask & bit)) {
          TB_index = uint8_t(i);
          break;
        }
      }
      SPR_OperatorValues().section_square(TB_index);
    } else if (!External_Section_Selection) {
      switch_partial_width(2, TB_index);
    }
    return;
  }
  if (!External_Section_Selection) {
    // The key gives both arguments: 0x0D is 1 and left, 0x0E is 1 and right, 0x0F is 0 and left,
    // 0x10 is 0 and right.
    switch_partial_width(key <= 0x0E ? 1 : 0, (key == 0x0D || key == 0x0F) ? KEY_LEFT : KEY_RIGHT);
    return;
  }
  if (GPS_Sections_Selection != 1) return;
  uint32_t& m = OverwriteGPSSteeringMask;
  // Kept to find what this key changed. Going from 0b0111 to 0b0110 sets bit 0 in SectionsHeldOff;
  // adding the bit again clears it there.
  const uint32_t before = m;
  switch (key) {
  case 0x0D:
    if (m == 0) {
      m = 1u;
    } else {
      // Grows the override by one existing section below its lowest one. With sections 0b11011 and
      // an override of 0b01000, bit 2 does not exist, so bit 1 is added and the result is 0b01010.
      for (uint32_t b = lowest_bit(m) >> 1; b; b >>= 1)
        if (SectionsFullBitMask & b) {
          m |= b;
          break;
        }
    }
    break;
  case 0x0E:
    if (m == 0) {
      // Mirror of the key above: an empty override starts at the highest section, and a further
      // press grows it upwards.
      m = highest_bit(SectionsFullBitMask);
    } else {
      for (uint32_t b = highest_bit(m) << 1; b && b <= highest_bit(SectionsFullBitMask); b <<= 1)
        if (SectionsFullBitMask & b) {
          m |= b;
          break;
        }
    }
    break;
  case 0x0F:
    // Narrows the override from its low end. An empty mask stays empty, since the lowest bit of 0
    // is 0.
    m &= ~lowest_bit(m);
    break;
  case 0x10:
    m &= ~highest_bit(m);
    break;
  default:
    break;
  }
  // His override: what he takes from the task controller is held off, what he gives it is his again.
  SectionsHeldOff = (SectionsHeldOff | (before & ~m)) & ~(m & ~before);
  // Comes after both masks are settled, so the sections are driven from a matching pair.
  ExternalSectionDriving();
}

// Nozzle page 2: a position used only by manual selection, while at least
// two positions stay for the automatic selection.
void only_manual_key(uint8_t pos) {
  uint8_t* t = Installed_nozzle_table();
  if (t[pos] & NOZZLE_ONLY_MANUAL) {
    t[pos] = uint8_t(t[pos] & ~NOZZLE_ONLY_MANUAL);
  } else {
    uint8_t automatic = 0;
    for (uint8_t i = 0; i < 4; ++i)
      if ((t[i] & 0x1Fu) < NO_NOZZLE && !(t[i] & NOZZLE_ONLY_MANUAL)) ++automatic;
    // The count still includes the position being changed, so three are needed for two to remain.
    // With exactly two automatic positions the key is refused and the operator gets the alarm.
    if (automatic < 3) {
      (void)ALARM_SetAlarmRequestState(ALARM_VARIO_TWO_NOZZLES, 1);
      return;
    }
    t[pos] = uint8_t(t[pos] | NOZZLE_ONLY_MANUAL);
  }
  (void)DIAG_SaveVariable(&t[pos], 1);
  uint8_t* strategy = Vario_strategy();
  // With this option bit set, strategy 2 is put back to 0 whenever a position changes between
  // automatic and manual only.
  if (*strategy == 2 && (diag.Vario_Select_option_bits & 0x01u)) {
    (void)DIAG_SaveByte(strategy, 0);
    (void)LOG_AppendText("Vario strategy is forced = %u", unsigned(*strategy));
  }
  // The blocks and the sorting follow only after the table has its new content; a refused key
  // returns before this.
  Refresh_multi_nozzle_blocks();
  Sort_Nozzles();
}

void drop_size_key(uint8_t key) {
  uint8_t* total = Total_drop_sizes();
  uint8_t* actual = Actual_drop_size();
  // With fewer than two sizes there is nothing to choose. The index stays between 0 and the total
  // less 1: with three sizes, 0x38 at index 2 returns without a save or a redraw.
  if (*total < 2 || nozzles_locked_in_manual) return;
  if (key == 0x37 && *actual > 0)
    (void)DIAG_SaveByte(actual, uint8_t(*actual - 1));
  else if (key == 0x38 && *actual < *total - 1)
    (void)DIAG_SaveByte(actual, uint8_t(*actual + 1));
  else
    return;
  Refresh_multi_nozzle_blocks();
  Recompute_Transitions(1);
}

// The installed single nozzle back to its factory coefficient.
void restore_factory_nozzle(void) {
  const uint8_t n = diag.InstalledSingleNozzle;
  // The number serves both as a shift count and as an index into the coefficients, so it has to be
  // in range before either use.
  if (n >= NOZZLE_TYPES) return;
  const uint32_t bit = 1u << n;
  (void)DIAG_SaveDWord(&diag.Calibrated_FirstPoint_Nozzles, diag.Calibrated_FirstPoint_Nozzles & ~bit);
  (void)LOG_AppendText("Calibrated first point = %x", unsigned(diag.Calibrated_FirstPoint_Nozzles));
  (void)DIAG_SaveDWord(&diag.Calibrated_SecondPoint_Nozzles, diag.Calibrated_SecondPoint_Nozzles & ~bit);
  (void)LOG_AppendText("Calibrated 2nd point = %x", unsigned(diag.Calibrated_SecondPoint_Nozzles));
  (void)DIAG_SaveDWord(&diag.User_Nozzle_coef_uli[n], Nozzle_standard_coefficient(n) / 100u);
  (void)LOG_AppendText("Restore factory nozzle factor = %u", unsigned(diag.User_Nozzle_coef_uli[n]));
  // Only the user nozzles have second-point data, kept in arrays that start at 0 for the first
  // user nozzle; hence the subtraction.
  if (n >= FIRST_USER_NOZZLE && n <= LAST_USER_NOZZLE) {
    const uint8_t u = uint8_t(n - FIRST_USER_NOZZLE);
    // Set in memory first, because the save call is given only the address and the size, not a
    // value.
    diag.User_Second_Point_coef[u] = 0;
    (void)DIAG_SaveVariable(&diag.User_Second_Point_coef[u], 2);
    (void)DIAG_SaveFloat(&diag.User_Second_Point_Press_f[u], 100.0f);
    (void)DIAG_SaveFloat(&diag.Pressure_ref_Nozzle_no_ISO[u], 3.0f);
    NozzleCalPoint1_Pres_f = 300.0f;
    NozzleCalPoint2_Pres_f = 100.0f;
  }
  // The checksum is stored after the coefficients are in their final state, and the event that
  // starts the recomputation comes last.
  Store_nozzle_checksum();
  SPR_SignalEvent((diag.Nozzles_combinations & 0x0Fu) ? REORDER_NOZZLE_MN : RECOMPUTE_WORK_RANGE_MN);
}

void manual_nozzle_key(uint8_t key) {
  if (!nozzles_selectable) return;
  if (key == 0x0B) {
    // The mode can be switched only from page 1 or out of the pass-over mode, and switching it
    // always ends the pass-over mode.
    if (Page_Index_MultiNozzle == 1 || nozzle_pass_over_mode) {
      nozzle_manual_mask ^= NOZZLE_MANUAL_MODE;
      nozzle_pass_over_mode = 0;
      display_command(kNozzleKeysCommand); // the page's keys follow the mode
    }
    return;
  }
  if (key == 0x0C) {
    // Clears a selection by hand only where the nozzles are not locked in manual and the manual
    // mode flag is not set.
    if (!nozzles_locked_in_manual && (nozzle_manual_mask & 0x0Fu) && !(nozzle_manual_mask & NOZZLE_MANUAL_MODE))
      nozzle_manual_mask = 0;
    return;
  }
  // Keys 0x0D to 0x10 become positions 0 to 3. The check that follows also refuses a position
  // without a nozzle, whose type is in the low five bits.
  const uint8_t pos = uint8_t(key - 0x0D);
  if (pos > 3 || (nozzle_manual_mask & NOZZLE_MANUAL_MODE) || (Installed_nozzle_table()[pos] & 0x1Fu) >= NO_NOZZLE)
    return;
  // On page 2 the same keys mark a position as manual only instead of selecting it.
  if (Page_Index_MultiNozzle == 2) {
    only_manual_key(pos);
    return;
  }
  const uint8_t before = nozzle_manual_mask;
  nozzle_manual_mask ^= uint8_t(1u << pos);
  // Undoes the toggle when it would leave nothing selected while locked in manual: 0b0001 with
  // position 0 pressed becomes 0 and is set back to 0b0001.
  if ((nozzle_manual_mask & 0x0Fu) == 0 && nozzles_locked_in_manual) nozzle_manual_mask ^= uint8_t(1u << pos);
  Save_nozzle_state(uint8_t(nozzle_manual_mask & 0x0Fu));
  // The blocks are redrawn only when the selection changes between empty and not empty or the mode
  // flag differs. Going from one nozzle to two needs no redraw here.
  if (((before ^ nozzle_manual_mask) & NOZZLE_MANUAL_MODE) ||
      (((before & 0x0Fu) == 0) != ((nozzle_manual_mask & 0x0Fu) == 0)))
    Refresh_multi_nozzle_blocks();
  Recompute_Transitions(0);
  compute_LHA_covered();
  nozzles_combination_select(0xFF);
  display_command(kNozzleKeysCommand);
}

void tank_key(uint8_t key) {
  switch (key) {
  case 0x0B:
    container_filling(2, 3);
    break;
  case 0x0C:
    Tank_mark_full_or_reference();
    break;
  case 0x0D:
    // Ignored while the external fill switch is active.
    if (!ExternalFillSwitch_single_state) container_filling(2, 1);
    break;
  case 0x0E:
    Tank_content_to_zero();
    break;
  case 0x10:
    Tank_limit_to_maximum();
    break;
  case 0x11:
    boom_rinsing_session(0);
    break;
  // Key 0x0F passes the range check in tank_keys() but has no action here, so it returns without a
  // redraw.
  default:
    return;
  }
  // A new limit: the two-step filling's limits drawn again; a new content
  // or a rinsing: the page drawn again at once.
  if (key == 0x10)
    display_command(kTwoStepFillingCommand);
  else
    DISP_RequestSynchronousDisplayUpdate();
}

void auxn_switch_key(_app_message* m, uint8_t key, uint8_t event, bool* passed_on) {
  if (key == 0x0B) {
    // Any event but the release counts as on. The comparison below then lets only a change
    // through, so hold events do not repeat the command.
    const uint8_t state = event == KEY_RELEASED ? 0 : 1;
    if (state != AuxN_OnOff_switch_state) {
      AuxN_OnOff_switch_state = state;
      // The state is recorded even while the switch is not in charge. Forcing on is held back when
      // the external spraying switch has control, is not discarded and is off; forcing off has no
      // such condition.
      if (AuxN_OnOff_switch_active) {
        if (!state)
          SessionControl(CTRL_FORCE_OFF);
        else if (!(external_spraying_switch_control && !external_spraying_switch_control_discarded &&
                   !extern_spraying_state))
          SessionControl(CTRL_FORCE_ON);
      }
    }
  } else if (key == 0x0D) {
    if (waiting_only_for_sections()) {
      // The received block itself is rewritten into the work mask's key 0x14 and posted again,
      // keeping its event, so press, hold and release all reach main_spraying_key(). It counts as
      // passed on even if the post fails, since post() has then released it.
      m->msg.Iso_key_message.mask_Object_ID = MASK_WORK_KEYS;
      m->msg.Iso_key_message.key_code = 0x14;
      *passed_on = true;
      (void)post(SPR_MAILBOX, m); // handled as the main key in a later wake-up
    }
  } else if (key == 0x0C) {
    // This key can only stop spraying; with the session stopped it does nothing.
    if (spraying_session != SESSION_STOPPED) SessionControl(CTRL_FORCE_OFF);
  }
}

// The soft keys of each mask: a handler a mask, true when it passed the
// block on (no longer ours).

// An alarm is shown: its key stops spraying, it starts nothing.
bool alarm_keys(_app_message*, uint8_t key, uint8_t event) {
  const bool begin = event == KEY_BEGIN;
  if (key == SPR_KEY_ALARM_STOP_SPRAYING && begin && spraying_session != SESSION_STOPPED)
    SessionControl(CTRL_FORCE_OFF);
  return false;
}
bool work_keys(_app_message*, uint8_t key, uint8_t event) {
  const bool begin = event == KEY_BEGIN;
  if (key == 0x0B) {
    if (!TDX_Stand_Alone_mode_b) application_rate_adjust(0xFE, event, 0, 1);
  } else if (key == 0x0C || key == 0x14) {
    main_spraying_key(key, event);
  } else if (key >= 0x0D && key <= 0x10) {
    if (begin) section_key(key);
  } else if (key == 0x11 || key == 0x12) {
    // The plus and minus keys are dead while another control adjusts the rate or the device runs
    // in stand-alone mode.
    if (Tastor_drives_plus_minus || QmR2_controlled_RegValve || TDX_Stand_Alone_mode_b) return false;
    const uint8_t dir = key == 0x11 ? 0xF1 : 0xF0;
    // The key events are translated into the steps of application_rate_adjust(): press is 1,
    // release is 0 and hold is 2. Hold is passed on only in working states 1 and 2.
    if (event == KEY_BEGIN)
      application_rate_adjust(dir, 1, 0, 1);
    else if (event == KEY_RELEASED)
      application_rate_adjust(dir, 0, 0, 1);
    else if (event == KEY_HOLD && (working_state_b == 1 || working_state_b == 2))
      application_rate_adjust(dir, 2, 0, 1);
  }
  return false;
}
bool work_keys_2(_app_message* m, uint8_t key, uint8_t event) {
  const bool begin = event == KEY_BEGIN;
  bool passed = false;
  if (key == 0x17 && begin && !QmR2_controlled_RegValve && !TDX_Stand_Alone_mode_b && working_state_b == 1) {
    // For this customer a valve output that is still forced is ended first. The block is then
    // reused as a message for that output with key code 0 and given to the hardware side, so it is
    // no longer ours.
    if (SPR_CustomerCode() == CUSTOMER_KR && SPR_OutputOn(OUTPUT_FORCED_VALVE)) {
      force_regulation_valve_movement(0, 0, 1);
      m->msg.Iso_key_message.key_code = 0;
      m->msg.Iso_key_message.HydId = OUTPUT_FORCED_VALVE;
      passed = true;
      (void)PROC_RedirectMessageToHardware(reinterpret_cast<uint8_t*>(m));
    }
    // Runs with or without the forced valve; it does not use the block, which may be gone by now.
    FlowControl(20);
  } else if (key == 0x19 && begin) {
    Define_button_state(0);
  }
  return passed;
}
bool fan_keys(_app_message*, uint8_t key, uint8_t event) {
  const bool begin = event == KEY_BEGIN;
  if (begin && (key == 0x2D || key == 0x31 || key == 0x32)) Fan_options_management(key);
  return false;
}
bool drop_size_keys(_app_message*, uint8_t key, uint8_t) {
  if (key == 0x37 || key == 0x38) drop_size_key(key);
  return false;
}
bool cleaning_keys(_app_message* m, uint8_t key, uint8_t event) {
  const bool begin = event == KEY_BEGIN;
  bool passed = false;
  if (key == 0x3C && filter_cleaning_session_enabled) filter_cleaning_session(0);
  if (key == 0x3D && stiring_exclusive_session_enabled) stiring_session(0);
  if (key == 0x3E) {
    if (SPR_CustomerCode() == CUSTOMER_KR && begin) {
      if (!SPR_OutputOn(OUTPUT_FORCED_VALVE)) {
        // Flow control and the exclusive sessions that are enabled are dealt with first, and only
        // then is the valve movement forced.
        if (working_state_b == 0 || working_state_b == 2) FlowControl(20);
        if (stiring_exclusive_session_enabled) stiring_session(5);
        if (filter_cleaning_session_enabled) filter_cleaning_session(4);
        if (rinsing_exclusive_session_enabled) rinsing_session(7);
        force_regulation_valve_movement(1, 0, 0);
      }
      if (SPR_OutputOn(OUTPUT_FORCED_VALVE)) force_regulation_valve_movement(0, 0, 1);
    }
    // Key 0x3E goes on to the hardware side for each event and each customer, so the block must
    // not be released here.
    passed = true;
    (void)PROC_RedirectMessageToHardware(reinterpret_cast<uint8_t*>(m));
  }
  if (key == 0x41 && begin) rinseflow_session(1);
  return passed;
}
bool rinsing_keys(_app_message*, uint8_t key, uint8_t) {
  if (key == 0x4D && rinsing_exclusive_session_enabled) rinsing_session(0);
  return false;
}
bool pump_speed_keys(_app_message*, uint8_t key, uint8_t event) {
  const bool begin = event == KEY_BEGIN;
  if (begin && key == 0x6F) RPMReg_management(2);
  if (begin && key == 0x71) RPMReg_management(3);
  if (begin && key == 0x76) IncreasePressure_fct_management(1);
  return false;
}
bool pump_speed_keys_2(_app_message*, uint8_t key, uint8_t event) {
  const bool begin = event == KEY_BEGIN;
  if (begin && key == 0x7F) RPMReg_management(13);
  return false;
}
bool sensor_keys(_app_message*, uint8_t key, uint8_t) {
  if (key == 0x86) {
    (void)SPR_BoomFeatures().sensor_states(2);
    SPR_BoomFeatures().sensor_outputs(2);
  }
  return false;
}
bool manual_nozzle_keys(_app_message*, uint8_t key, uint8_t) {
  if (key >= 0x0B && key <= 0x10) manual_nozzle_key(key);
  return false;
}
// A zero of the pressure sensor reads its line: asked while the line is
// under pressure it is refused and the operator told why (once a press),
// or the pressure of that moment would be stored as none (and kept
// through a power cycle).
bool zero_refused(uint8_t event) {
  if (!SPR_PressureLineLoaded()) return false;
  if (event == KEY_BEGIN) SPR_TellCalibrationRefused("Pressure zero refused: the line is under pressure");
  return true;
}
bool null_pressure_keys(_app_message*, uint8_t key, uint8_t event) {
  if (key == 0x0C && !zero_refused(event)) {
    NullPressureCalib_timeout = 16;
    // Older measurements are dropped so that the zero is not mixed with readings from before the
    // key.
    Pressure_calibration_clear_measures();
    SPR_OperatorValues().reload_count_up();
  }
  return false;
}
bool nozzle_restore_keys(_app_message*, uint8_t key, uint8_t event) {
  const bool begin = event == KEY_BEGIN;
  if (key == 0x11 && begin) restore_factory_nozzle();
  return false;
}
bool speed_calibration_keys(_app_message* m, uint8_t, uint8_t) {
  // Keys count while the calibration page is shown or a calibration run is active, so a run can
  // still be served from another page. The block then belongs to the calibration, hence true.
  if (DISP_GetDisplayMask() != DATA_MASK_SPEED_CAL && !kalibrierfahrt_bool) return false;
  kalibrier_fahrt(m);
  return true;
}
bool flow_calibration_keys(_app_message* m, uint8_t, uint8_t) {
  // Same rule as for the speed calibration: page shown or run active, and the block is handed
  // over.
  if (DISP_GetDisplayMask() != DATA_MASK_FLOW_CAL && !kalibrierung_dfm1_bool) return false;
  kalibrier_dfm1(m);
  return true;
}
bool counter_keys(_app_message*, uint8_t key, uint8_t) {
  if (key >= 0x0B && key <= 0x13) Counter_key(key);
  return false;
}
bool tank_keys(_app_message*, uint8_t key, uint8_t) {
  if (key >= 0x0B && key <= 0x11) tank_key(key);
  return false;
}
bool pressure_calibration_keys(_app_message*, uint8_t key, uint8_t event) {
  const bool begin = event == KEY_BEGIN;
  // Only the zero key 0x0B is tested against the line pressure. The test sits behind the key
  // comparison because it also tells the operator, which key 0x0D must not cause.
  if (begin && (key == 0x0D || (key == 0x0B && !zero_refused(event)))) {
    (key == 0x0B ? NullPressureCalib_timeout : MaxPressureCalib_timeout) = 16;
    PressureCalibWait_timeout = 16;
    Pressure_calibration_clear_measures();
    SPR_OperatorValues().reload_count_down();
    (void)DISP_ComposeBlockMessage(kPressurePageCommand, 0, kBlockCommand, kNoArg, kPressurePageWaiting, kNoArg, kNoArg,
                                   kNoArg, kNoArg, kNoArg, kNoArg);
  }
  return false;
}
// The AuxN keys of its two masks go to the AuxN handling.
bool auxn_keys(_app_message* m, uint8_t key, uint8_t first, uint8_t last) {
  // A key outside the range stays ours and is released by the dispatcher; one inside it is handed
  // over with its block.
  if (key < first || key > last) return false;
  Process_AuxN_Tastor_message(m);
  return true;
}
bool auxn_keys_1(_app_message* m, uint8_t key, uint8_t) { return auxn_keys(m, key, 0x0B, 0x13); }
bool auxn_keys_2(_app_message* m, uint8_t key, uint8_t) { return auxn_keys(m, key, 0x14, 0x1B); }
bool auxn_switch_keys(_app_message* m, uint8_t key, uint8_t event) {
  bool passed = false;
  if (key >= 0x0B && key <= 0x0D) auxn_switch_key(m, key, event, &passed);
  return passed;
}

// One row of the dispatch table. The handler's return value is about ownership, not success: true
// only if the block has been handed on.
struct MaskKeys {
  uint16_t mask;
  bool (*keys)(_app_message* m, uint8_t key, uint8_t event);
};
// Searched from the top, and the first matching mask decides, so a second row with the same mask
// would not be reached.
const MaskKeys kMaskKeys[] = {
    {SPR_ALARM_KEYS_MASK, alarm_keys},
    {MASK_WORK_KEYS, work_keys},
    {MASK_WORK_KEYS_2, work_keys_2},
    {MASK_FAN, fan_keys},
    {MASK_DROP_SIZE, drop_size_keys},
    {MASK_CLEANING, cleaning_keys},
    {MASK_RINSING, rinsing_keys},
    {MASK_PUMP_SPEED, pump_speed_keys},
    {MASK_PUMP_SPEED_2, pump_speed_keys_2},
    {MASK_SENSORS, sensor_keys},
    {MASK_NOZZLE_MANUAL, manual_nozzle_keys},
    {MASK_NULL_PRESSURE, null_pressure_keys},
    {MASK_NOZZLE_RESTORE, nozzle_restore_keys},
    {MASK_SPEED_CAL, speed_calibration_keys},
    {MASK_FLOW_CAL, flow_calibration_keys},
    {MASK_COUNTERS, counter_keys},
    {MASK_TANK, tank_keys},
    {MASK_PRESSURE_CAL, pressure_calibration_keys},
    {MASK_AUXN_1, auxn_keys_1},
    {MASK_AUXN_2, auxn_keys_2},
    {MASK_AUXN_SWITCH, auxn_switch_keys},
};

// Returns true when the block was passed on (no longer ours).
bool softkey(_app_message* m) {
  const _Iso_key_message& k = m->msg.Iso_key_message;
  // Key code 0 is not a key but the acknowledgement of an alarm, whose index travels in the same
  // block.
  if (k.key_code == 0) {
    acknowledge_alarm(k.alarm_hidden_index);
    return false;
  }
  // Each event of a key reaches its handler, press, hold and release alike; a handler that should
  // act once per press checks for KEY_BEGIN itself.
  for (const MaskKeys& r : kMaskKeys)
    if (r.mask == k.mask_Object_ID) return r.keys(m, k.key_code, k.event);
  return false;
}

void button(_app_message* m) {
  const _Iso_button_message& b = m->msg.Iso_button_message;
  // Acts on event 1 only, so one operation of the toggle button below does not flip the option
  // twice.
  if (b.event != 1) return;
  switch (b.Object_ID) {
  case BUTTON_COND_SENSOR:
    // The option bit in diag is the master: it is flipped and saved first, and the working flag
    // and the mark on the terminal then follow its new value.
    diag.Cond_Sensors_options[0] ^= 1u;
    (void)DIAG_SaveVariable(&diag.Cond_Sensors_options[0], 4);
    if (diag.Cond_Sensors_options[0] & 1u) {
      (void)LOG_AppendText("Sensor : enable cond sensor");
      SENSOR_enable_options = 1;
      (void)VT_ShowObject(OBJECT_COND_SENSOR);
    } else {
      (void)LOG_AppendText("Sensor : disable cond sensor");
      SENSOR_enable_options = 0;
      (void)VT_HideObject(OBJECT_COND_SENSOR);
    }
    (void)SPR_BoomFeatures().sensor_states(3);
    SPR_BoomFeatures().sensor_outputs(3);
    break;
  case BUTTON_ACT:
  case BUTTON_GROUP:
    if (b.Object_ID == BUTTON_ACT) {
      Define_act_CB_state(1, b.button_code, b.mask_Object_ID);
      Printf("\r\n Button act event for spr_task, idx = %u", unsigned(b.button_code));
    } else {
      Define_group_CB_state(1, b.button_code, b.mask_Object_ID);
      Printf("\r\n Button group event for spr_task, idx = %u", unsigned(b.button_code));
    }
    set_sk_counter(150);
    switch_partial_width(OUTER_SECTION_TELDRIX, ALL_KEYS);
    break;
  default:
    break;
  }
}

// Returns true when the block was passed on.
bool application(_app_message* m) {
  // A typed view of the same block, valid only for the opcodes below that carry such data.
  Data_To_task& d = SPR_DataView(m);
  switch (m->app_opcode) {
  case AUXILIARY_INPUT_EVENT:
    Process_Tastor_message(m, 1);
    // The block was given away in the line above; this second step must work without it.
    Process_Tastor_PlusMinus_Event();
    return true;
  case DUESEN_TEILBREITEN:
  case DUESEN_TEILBREITEN_REINIT:
    duesen_teilbreiten(m);
    return true;
  case TOGGLE_SECTION_PERMANENT_OFF:
    toggle_section_permanent_off_on(m->msg.data[4], 1);
    break;
  case MSG_FROM_MSR_FOR_SPRAYING:
    // Reads the event byte that SPR_SendMSRMessage() writes; without an enabled rinsing session it
    // is dropped.
    if (rinsing_exclusive_session_enabled) rinsing_session(m->msg.data[2]);
    break;
  case MSG_FROM_UI_PROCESS_FOR_SPRAYING: {
    const Cyclic_Data& c = SPR_CyclicView(m);
    Receive_Cyclic_Data(c.Data_Id, c.event);
    break;
  }
  case MSG_CAL_POINT_ID:
    if (d.Data_ID == CAL_POINT_CONDITION_FUNCTION) {
      const uint8_t v = uint8_t(d.int_value);
      // The received value counts from 1, with 0 for none: 0 is stored as 0xFF and 5 as 4.
      Selected_condition_function = v == 0 ? 0xFF : uint8_t(v - 1);
      Define_SU_state(1);
    }
    break;
  case MSG_SECTION_EVENT:
    if (d.Data_ID == SECTION_EVENT_TELDRIX_MASK) {
      TELDRIX_SectionMask = d.int_value;
      switch_partial_width(OUTER_SECTION_TELDRIX, ALL_KEYS);
    } else if (d.Data_ID == SECTION_EVENT_SENSOR_MASKS) {
      // Copied as bytes, so the masks need no particular alignment in the block. Both are in place
      // before the sensor outputs are evaluated.
      memcpy(&SSM_switched_off_mask, &m->msg.data[4], 4);
      memcpy(&SSM_spraying_default_mask, &m->msg.data[8], 4);
      SPR_BoomFeatures().sensor_outputs(6);
    } else if (d.Data_ID == SECTION_EVENT_HEIGHT_AREA) {
      SPR_height_working_area = m->msg.data[4];
      SPR_manage_height_working_area();
    }
    break;
  case MSG_PRESSURE_BORDERS:
    if (d.Data_ID == PRESSURE_BORDERS_ID) {
      work_pressure_teldrix_activated = m->msg.data[8];
      work_pressure_teldrix_target = d.float_data;
      Printf("\r\n New Max pressure border = %u, %u", unsigned(work_pressure_teldrix_activated),
             unsigned(work_pressure_teldrix_target * 10.0f));
    }
    break;
  case WS_MESSAGE:
    process_prioprietary_spraying_messages(m);
    return true;
  default:
    // An unknown opcode is only reported; false then lets the dispatcher release the block.
    Printf("uom for SPR \r\n");
    break;
  }
  return false;
}

} // namespace

void SPR_ProcessMessage(_app_message* m) {
  // The opcode has a meaning here only for application messages, so the type is checked before the
  // opcode is looked at.
  if (m->msg_type != APPLICATION_MESSAGE) {
    Printf("umsg for SPR \r\n");
    release(m);
    return;
  }
  bool passed_on;
  switch (m->app_opcode) {
  case SOFTKEY_EVENT:
    passed_on = softkey(m);
    break;
  case BUTTON_EVENT:
    button(m);
    passed_on = false;
    break;
  default:
    passed_on = application(m);
    break;
  }
  // The one place where a handled block is released. Releasing one that was passed on would return
  // it to the pool while its new owner still uses it.
  if (!passed_on) release(m);
}

uint16_t SPR_ProcessMailbox(void) {
  uint16_t n = 0;
  // Every waiting block is taken now: a block left in the mailbox would
  // wait for the next post, since the mailbox raises its event only when a
  // block arrives. A block re-posted by a handler is taken in a later
  // wake-up, whose event its post raises.
  uint16_t waiting = 0;
  for (;;) {
    // Does not wait: an empty mailbox gives null and ends the loop, so the task is not blocked
    // here.
    void* b = K_I_Mesg_Wait_Common(SPR_MAILBOX, 0, K_NO_WAIT);
    if (!b) break;
    ++n;
    ++waiting;
    SPR_ProcessMessage(static_cast<_app_message*>(b));
    if (waiting >= MSG_POOL_BLOCKS) break; // a handler that re-posts forever cannot hold the task
  }
  return n;
}

// Posts a block shaped like an operator's key, which then takes the same way through the table. It
// is handled when the mailbox is next read, not within this call; with the pool empty it is
// dropped silently.
void SPR_EmulateSoftkey(uint16_t function_id, uint16_t key_mask, uint8_t key_code, uint8_t key_event) {
  _app_message* m = new_block();
  if (!m) return;
  m->app_opcode = SOFTKEY_EVENT;
  m->msg_type = APPLICATION_MESSAGE;
  _Iso_key_message& k = m->msg.Iso_key_message;
  k.Partner_Idx = 0;
  k.HydId = function_id;
  k.FctIdx = HW_IsFunctionConfigured(function_id);
  k.event = key_event;
  k.Object_ID = 0;
  k.mask_Object_ID = key_mask;
  k.key_code = key_code;
  // No alarm index, because this block stands for a key and not for an acknowledgement.
  k.alarm_hidden_index = 0xFF;
  (void)post(SPR_MAILBOX, m);
}

// Translates three output functions into the fan keys that fan_keys() accepts. The block goes to
// the hardware side instead of this mailbox, and other functions return before a block is taken.
void Sprayer_EmulateSoftkey(uint8_t p_Event, uint16_t fct_ID) {
  uint8_t key;
  switch (fct_ID) {
  case 0x24:
    key = 0x32;
    break;
  case 0x25:
    key = 0x31;
    break;
  case 0x4C:
    key = 0x2D;
    break;
  default:
    return;
  }
  _app_message* m = new_block();
  if (!m) return;
  m->app_opcode = SOFTKEY_EVENT;
  m->msg_type = APPLICATION_MESSAGE;
  _Iso_key_message& k = m->msg.Iso_key_message;
  k.HydId = fct_ID;
  k.FctIdx = HW_IsFunctionConfigured(fct_ID);
  k.event = p_Event;
  k.mask_Object_ID = 0xFFFF;
  k.key_code = key;
  k.alarm_hidden_index = 0xFF;
  (void)PROC_RedirectMessageToHardware(reinterpret_cast<uint8_t*>(m));
}

// Returns 1 only when the message is in the mailbox, and 0 when no block was free or the post
// failed.
uint8_t SPR_SendMSRMessage(uint8_t p_Event) {
  _app_message* m = new_block();
  if (!m) return 0;
  m->app_opcode = MSG_FROM_MSR_FOR_SPRAYING;
  m->msg_type = APPLICATION_MESSAGE;
  m->msg.data[2] = p_Event; // bytes 4..5 of the block
  m->msg.data[3] = 0;
  return post(SPR_MAILBOX, m);
}

void SPR_Send_Data_to_TDX(uint8_t data_id) {
  // Sent only from display state 3 and global state 5 upwards, and only if the function is
  // configured.
  if (DISP_GetDisplayState() <= 2 || PROC_GetGlobalState() <= 4 || !SPR_Configured(TELDRIX_FUNCTION)) return;
  _app_message* m = new_block();
  if (!m) return;
  m->app_opcode = MSG_SECTION_EVENT;
  m->msg_type = APPLICATION_MESSAGE;
  Data_To_task& d = SPR_DataView(m);
  d.Data_ID = data_id;
  // An identifier other than these two goes out with the value 0, since the block was zeroed.
  if (data_id == TDX_DATA_ACTIVE_SECTIONS) d.int_value = ActiveSectionsMask;
  if (data_id == TDX_DATA_MAIN_SWITCH) d.int_value = Main_OnOff_bool;
  (void)post(TDX_MAILBOX, m);
}

void Send_msg_to_UI_Process(uint16_t Data_ID, float Value_f) {
  _app_message* m = new_block();
  if (!m) return;
  m->app_opcode = WS_MESSAGE;
  m->msg_type = EXTERNAL_MESSAGE;
  Cyclic_Data& c = SPR_CyclicView(m);
  c.Partner_idx = 0xFF;
  c.Message_type = 10;
  c.Command_Byte = 0xD0;
  c.Data_float = Value_f;
  c.Data_Id = Data_ID;
  // This path does not use post(), so it must give the block back itself when sending fails.
  if (PROC_SendMesgToTask(reinterpret_cast<uint8_t*>(m)) != K_OK) release(m);
}

void Send_info_to_UI_Process(void) {
  // Sent only while counting has been switched on through Receive_Cyclic_Data(). A flow of 60
  // l/min gives 0.1, the litres of a tenth of a second.
  if (Qmr3_Data_Sprayed_Volume_Counting == 1)
    Send_msg_to_UI_Process(QMR3_SPRAYED_VOLUME, effective_facevalue_l_min_f / 600.0f);
}

void Receive_Cyclic_Data(uint16_t Data_ID, uint8_t event) {
  // Events above 1 are ignored, so the flag can hold only 0 or 1, which the comparison in
  // Send_info_to_UI_Process() relies on.
  if (Data_ID != QMR3_SPRAYED_VOLUME || event > 1) return;
  Qmr3_Data_Sprayed_Volume_Counting = event;
}

void set_sk_counter(uint16_t temp_value) { sk_switch_SU_toggle_counter = temp_value; }
