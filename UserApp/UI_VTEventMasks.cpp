// Soft keys of the additional, folding, other work and menu soft key masks
// (607..698), called by the soft key dispatch (UI_VTEvent.cpp) after its
// entry filters. Most keys are one row of a const table (hand-on to a task,
// a boom function through the boom chain, a function straight to the
// hardware task, a selector, a transport-interlocked folding function, a
// page change with its access check); the keys that act on state are
// written out below the table. Every path consumes the block exactly once.
// Context: the process task only; no lock is taken: settings are saved
// through the settings record's save operations.
#include <string.h>

#include "CL_Alarm.h"
#include "CL_Display.h"
#include "CL_Hard.h"
#include "CL_Log.h"
#include "CL_Message.h"
#include "CL_MsgPool.h"
#include "CL_Process.h"
#include "SPR_Functions.h"
#include "SPR_Inputs.h"
#include "SPR_Messages.h"
#include "SPR_Nozzles.h"
#include "SPR_Neighbours.h"
#include "SPR_Rinsing.h"
#include "SPR_Session.h"
#include "SPR_SingleNozzle.h"
#include "SPR_Startup.h"
#include "SPR_Tank.h"
#include "SPR_Task.h"
#include "SPR_ValveDrive.h"
#include "UI_CyclicDeps.h"
#include "UI_Diag.h"
#include "UI_DisplayDeps.h"
#include "UI_Functions.h"
#include "UI_Hardware.h"
#include "UI_Process.h"
#include "UI_ProcessCyclic.h"
#include "CL_VtServices.h"
#include "UI_VTChange.h"
#include "UI_VTEvent.h"
#include "UI_VTEventDeps.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"

namespace {

constexpr uint16_t kNone = 0xFFFF;

void release(uint8_t* block) { k_mem_fb_release_s(&MSG_POOL, block); }
_Iso_key_message& key_of(uint8_t* block) { return reinterpret_cast<_app_message*>(block)->msg.Iso_key_message; }
bool configured(uint16_t id) { return HW_IsFunctionConfigured(id) != kNone; }
bool out_configured(uint16_t id) { return HW_IsOutFunctionConfigured(id) != kNone; }
void to_hardware(uint8_t* block) { (void)PROC_RedirectMessageToHardware(block); }
void to_hardware(uint8_t* block, uint16_t id) {
  key_of(block).HydId = id;
  to_hardware(block);
}
// Counts the holds of the menus' back key: 0 at the begin, +1 per hold.
void count_menu_back(uint8_t event) {
  if (event == KEY_BEGIN)
    navigation_key_hold = 0;
  else if (event == KEY_HOLD && navigation_key_hold < 255)
    ++navigation_key_hold;
}
void signal_sprayer(uint16_t event) {
  if (SPR_Slot != 255) (void)K_Event_Signal(0, SPR_Slot, event);
}

// Actions of the key table.
enum Act : uint8_t {
  A_HYD,     // f through the boom chain
  A_HW,      // f straight to the hardware task
  A_SEL_HYD, // selector alt when configured, else HYD(f)
  A_TG_L,    // f interlocked by the left transport sensor
  A_TG_R,    // ... the right one
  A_TG_BOTH, // ... both
  A_SPR,
  A_TDX,
  A_AUTO_FOLDING,
  A_ROW,
  A_NAV,      // Select_NextSkm(event, f, 1, 1)
  A_NAV_ADD,  // Navigate_or_Leave_AddMask(event, f)
  A_NAV_FOLD, // Navigate_or_Leave_FoldMask(event, f)
  A_GO,       // data mask f, soft key mask alt on KEY_BEGIN
};
// Row flags.
constexpr uint8_t F_PRESS = 0x01;     // acts on KEY_BEGIN only
constexpr uint8_t F_B5 = 0x02;        // boom type at least 5
constexpr uint8_t F_B7 = 0x04;        // boom type at least 7
constexpr uint8_t F_NOT_ZK_B2 = 0x08; // not for customer ZK with the second tank control
constexpr uint8_t F_NOT_ZW_B3 = 0x10; // not for customer ZW with the third tank control

struct Row {
  uint16_t mask;
  uint8_t key;
  Act act;
  uint16_t f, alt;
  uint8_t flags;
  uint8_t pw; // access check: area index << 4 | bit, 0xFF none
};
constexpr uint8_t NP = 0xFF;
#define PW(i, b) uint8_t((i) << 4 | (b))

const Row kRows[] = {
    // additional (filling) masks
    {607, 2, A_NAV_ADD, 14, 0, 0, NP},
    {607, 63, A_HW, 67, 0, 0, NP},
    {607, 64, A_HW, 38, 0, 0, NP},
    {607, 68, A_HW, 65, 0, 0, NP},
    {608, 2, A_NAV_ADD, 15, 0, 0, NP},
    {608, 69, A_HW, 79, 0, 0, NP},
    {608, 70, A_HW, 78, 0, 0, NP},
    {608, 72, A_HW, 70, 0, 0, NP},
    {608, 73, A_HW, 107, 0, 0, NP},
    {608, 74, A_HW, 110, 0, 0, NP},
    {608, 75, A_HW, 109, 0, 0, NP},
    {609, 2, A_NAV_ADD, 16, 0, 0, NP},
    {609, 79, A_HW, 71, 0, 0, NP},
    {609, 80, A_HW, 72, 0, 0, NP},
    {609, 81, A_HW, 73, 0, 0, NP},
    {609, 82, A_HW, 74, 0, 0, NP},
    {612, 4, A_NAV_ADD, 17, 0, 0, NP},
    {612, 89, A_HW, 124, 0, 0, NP},
    {612, 90, A_HW, 122, 0, F_NOT_ZK_B2, NP},
    {612, 91, A_HW, 123, 0, F_NOT_ZK_B2, NP},
    {612, 96, A_HW, 152, 0, F_NOT_ZK_B2, NP},
    {612, 93, A_HW, 155, 0, 0, NP},
    {612, 95, A_HW, 151, 0, 0, NP},
    {612, 97, A_HW, 150, 0, 0, NP},
    {613, 4, A_NAV_ADD, 18, 0, 0, NP},
    {613, 99, A_HW, 82, 0, F_NOT_ZW_B3, NP},
    {613, 100, A_HW, 81, 0, F_NOT_ZW_B3, NP},
    {613, 102, A_HW, 127, 0, 0, NP},
    {613, 105, A_HW, 186, 0, 0, NP},
    {613, 107, A_HW, 158, 0, 0, NP},
    {627, 4, A_NAV_ADD, 19, 0, 0, NP},
    {627, 11, A_HW, 83, 0, 0, NP},
    {627, 13, A_HW, 84, 0, 0, NP},
    {628, 4, A_NAV_ADD, 20, 0, 0, NP},
    // folding masks
    {610, 4, A_NAV_FOLD, 22, 0, 0, NP},
    {610, 11, A_HYD, 34, 0, 0, NP},
    {610, 12, A_SEL_HYD, 35, 168, 0, NP},
    {610, 13, A_SEL_HYD, 18, 171, 0, NP},
    {610, 14, A_SEL_HYD, 20, 172, 0, NP},
    {610, 15, A_HYD, 19, 0, 0, NP},
    {610, 16, A_HYD, 21, 0, 0, NP},
    {630, 4, A_NAV_FOLD, 23, 0, 0, NP},
    {630, 11, A_TG_BOTH, 53, 0, 0, NP},
    {630, 12, A_TG_BOTH, 54, 170, 0, NP},
    {630, 13, A_HYD, 22, 0, F_B5, NP},
    {630, 14, A_SEL_HYD, 23, 169, F_B5, NP},
    {630, 15, A_HYD, 24, 0, F_B7, NP},
    {630, 16, A_HYD, 25, 0, F_B7, NP},
    {630, 17, A_SEL_HYD, 32, 167, 0, NP},
    {631, 4, A_NAV_FOLD, 24, 0, 0, NP},
    {631, 21, A_SEL_HYD, 49, 184, F_B5, NP},
    {631, 22, A_SEL_HYD, 51, 185, F_B5, NP},
    {631, 23, A_HYD, 50, 0, F_B5, NP},
    {631, 24, A_HYD, 52, 0, F_B5, NP},
    {632, 4, A_NAV_FOLD, 25, 0, 0, NP},
    {632, 29, A_HYD, 98, 0, 0, NP},
    {632, 30, A_HYD, 99, 0, 0, NP},
    {632, 31, A_HYD, 94, 0, F_B7, NP},
    {632, 32, A_HYD, 95, 0, F_B7, NP},
    {632, 33, A_HYD, 45, 0, F_B7, NP},
    {632, 34, A_HYD, 47, 0, F_B7, NP},
    {632, 35, A_HYD, 46, 0, F_B7, NP},
    {632, 36, A_HYD, 48, 0, F_B7, NP},
    {633, 4, A_NAV_FOLD, 26, 0, 0, NP},
    {633, 39, A_HYD, 117, 0, 0, NP},
    {633, 40, A_HYD, 118, 0, 0, NP},
    {633, 41, A_HYD, 120, 0, 0, NP},
    {633, 42, A_HYD, 119, 0, 0, NP},
    {633, 43, A_HYD, 105, 0, 0, NP},
    {633, 45, A_HYD, 144, 0, 0, NP},
    {633, 46, A_HYD, 145, 0, 0, NP},
    {634, 4, A_NAV_FOLD, 27, 0, 0, NP},
    {634, 49, A_SEL_HYD, 90, 410, 0, NP},
    {634, 50, A_SEL_HYD, 92, 409, 0, NP},
    {634, 51, A_HYD, 91, 0, 0, NP},
    {634, 52, A_HYD, 93, 0, 0, NP},
    {634, 53, A_HYD, 140, 0, 0, NP},
    {634, 54, A_SEL_HYD, 142, 411, 0, NP},
    {634, 55, A_HYD, 141, 0, 0, NP},
    {634, 56, A_HYD, 143, 0, 0, NP},
    {680, 4, A_NAV_FOLD, 28, 0, 0, NP},
    {680, 59, A_HYD, 192, 0, 0, NP},
    {680, 60, A_HYD, 193, 0, 0, NP},
    {680, 61, A_HYD, 188, 0, 0, NP},
    {680, 62, A_HYD, 190, 0, 0, NP},
    {680, 63, A_HYD, 189, 0, 0, NP},
    {680, 64, A_HYD, 191, 0, 0, NP},
    {681, 4, A_NAV_FOLD, 29, 0, 0, NP},
    {681, 70, A_HYD, 263, 0, 0, NP},
    {681, 72, A_HYD, 262, 0, 0, NP},
    {681, 76, A_HYD, 260, 0, 0, NP},
    {681, 77, A_HYD, 261, 0, 0, NP},
    {682, 4, A_NAV_FOLD, 30, 0, 0, NP},
    {683, 4, A_NAV_FOLD, 31, 0, 0, NP},
    {684, 4, A_NAV_FOLD, 32, 0, 0, NP},
    // other work masks
    {611, 2, A_NAV, 6, 0, 0, NP},
    {611, 111, A_SPR, 0, 0, F_PRESS, NP},
    {611, 113, A_SPR, 0, 0, F_PRESS, NP},
    {611, 115, A_TDX, 0, 0, 0, NP},
    {611, 117, A_TDX, 0, 0, 0, NP},
    {611, 118, A_SPR, 0, 0, 0, NP},
    {618, 2, A_NAV, 7, 0, 0, NP},
    {618, 119, A_ROW, 0, 0, F_PRESS, NP},
    {618, 120, A_AUTO_FOLDING, 0, 0, 0, NP},
    {618, 122, A_AUTO_FOLDING, 0, 0, 0, NP},
    {618, 123, A_TG_L, 266, 0, 0, NP},
    {618, 124, A_HYD, 265, 0, 0, NP},
    {618, 125, A_TG_R, 268, 0, 0, NP},
    {618, 126, A_HYD, 267, 0, 0, NP},
    {618, 127, A_SPR, 0, 0, F_PRESS, NP},
    {619, 2, A_NAV, 8, 0, 0, NP},
    {619, 129, A_TG_BOTH, 256, 0, 0, NP},
    {619, 130, A_HYD, 255, 0, 0, NP},
    {619, 131, A_TG_BOTH, 258, 0, 0, NP},
    {619, 132, A_HYD, 257, 0, 0, NP},
    {619, 134, A_SPR, 0, 0, F_PRESS, NP},
    {624, 2, A_NAV, 9, 0, 0, NP},
    {624, 11, A_HW, 403, 0, 0, NP},
    {624, 12, A_HW, 401, 0, 0, NP},
    {624, 13, A_HW, 402, 0, 0, NP},
    {624, 14, A_HW, 400, 0, 0, NP},
    {624, 16, A_HW, 405, 0, 0, NP},
    {624, 18, A_HW, 404, 0, 0, NP},
    {625, 2, A_NAV, 10, 0, 0, NP},
    {625, 11, A_HW, 372, 0, 0, NP},
    {625, 12, A_HW, 370, 0, 0, NP},
    {625, 13, A_HW, 373, 0, 0, NP},
    {625, 14, A_HW, 371, 0, 0, NP},
    {625, 15, A_HW, 375, 0, 0, NP},
    {625, 16, A_HW, 374, 0, 0, NP},
    {663, 2, A_NAV, 11, 0, 0, NP},
    {663, 11, A_HYD, 376, 0, 0, NP},
    {663, 12, A_HYD, 378, 0, 0, NP},
    {663, 13, A_HYD, 377, 0, 0, NP},
    {663, 14, A_HYD, 379, 0, 0, NP},
    {663, 15, A_HYD, 380, 0, 0, NP},
    {663, 16, A_HYD, 382, 0, 0, NP},
    {663, 17, A_HYD, 381, 0, 0, NP},
    {663, 18, A_HYD, 383, 0, 0, NP},
    {664, 2, A_NAV, 12, 0, 0, NP},
    {664, 12, A_HYD, 384, 0, 0, NP},
    {664, 14, A_HYD, 385, 0, 0, NP},
    {667, 2, A_NAV, 13, 0, 0, NP},
    {689, 4, A_TDX, 0, 0, 0, NP},
    {689, 123, A_TDX, 0, 0, 0, NP},
    {693, 11, A_SPR, 0, 0, 0, NP},
    {693, 12, A_SPR, 0, 0, 0, NP},
    {693, 13, A_SPR, 0, 0, 0, NP},
    // the machine parameters menus (the data mask 14003)
    {636, 12, A_GO, 14010, 647, F_PRESS, PW(2, 5)},
    {636, 16, A_GO, 14018, 635, F_PRESS, NP}, // with nozzle combinations (below)
    {638, 11, A_GO, 14024, 657, F_PRESS, NP}, // its own access check (below)
    {638, 13, A_GO, 14026, 651, F_PRESS, PW(1, 2)},
    {638, 14, A_GO, 14022, 652, F_PRESS, PW(3, 1)},
    {638, 15, A_TDX, 0, 0, 0, NP},
    {638, 16, A_GO, 14030, 653, F_PRESS, PW(3, 3)},
    {657, 4, A_GO, 14003, 638, F_PRESS, NP},
    {657, 13, A_GO, 14025, 651, F_PRESS, PW(3, 0)},
    {657, 15, A_GO, 14027, 658, F_PRESS, PW(3, 4)},
    {657, 17, A_GO, 14028, 652, F_PRESS, PW(3, 2)},
    {658, 4, A_GO, 14024, 657, F_PRESS, NP},
    {673, 4, A_GO, 14001, 602, F_PRESS, NP},
};

const Row* find_row(uint16_t mask, uint8_t key) {
  for (const Row& r : kRows)
    if (r.mask == mask && r.key == key) return &r;
  return nullptr;
}

// The access check of a protected page: false (alarm 31) when refused.
bool access(uint8_t pw) {
  if (pw == NP || Password_User_OK) return true;
  if (!(diag.PasswordRestrictedArea[pw >> 4] & (1u << (pw & 0x0F)))) return true;
  (void)ALARM_SetAlarmRequestState(UI_ALARM_PASSWORD, 1);
  return false;
}

// Shows a page; 1 = refresh.
uint8_t go(uint16_t data_mask, uint16_t softkey_mask) {
  DISP_SetDisplayMask(data_mask);
  DISP_SetSoftkeyMask(softkey_mask);
  return 1;
}

// Opens a menu page from the menus with its access check; the block is released.
uint8_t go_checked(uint8_t* block, uint16_t dm, uint16_t skm, uint8_t pw) {
  const bool begin = key_of(block).event == KEY_BEGIN;
  release(block);
  if (!begin || !access(pw)) return 0;
  return go(dm, skm);
}

bool selector(uint8_t* block, uint16_t s) {
  if (!configured(s)) return false;
  if (key_of(block).event == KEY_BEGIN) Stop_others_SelectorFunctions(s);
  release(block);
  return true;
}

// A folding function guarded by the transport sensors: with a sensor active
// the press is refused (alarm 78), a hold becomes a release so that the
// running function stops, a release is dropped.
void transport_guarded(uint8_t* block, uint16_t f, bool left, bool right) {
  const bool active = (left && LeftActualtransportSensorValue) || (right && RightActualtransportSensorValue);
  _Iso_key_message& k = key_of(block);
  if (!active) {
    UI_PropagateHydraulicAction(block, f, 1);
    return;
  }
  if (k.event == KEY_RELEASED) {
    release(block);
    return;
  }
  (void)ALARM_SetAlarmRequestState(UI_ALARM_TRANSPORT_SENSOR, 1);
  if (k.event == KEY_HOLD) {
    k.event = KEY_RELEASED;
    UI_PropagateHydraulicAction(block, f, 1);
    return;
  }
  release(block);
}

// One table row; 1 = refresh.
uint8_t act(uint8_t* block, const Row& r) {
  _Iso_key_message& k = key_of(block);
  const uint8_t event = k.event;
  if ((r.flags & F_PRESS) && event != KEY_BEGIN) {
    release(block);
    return 0;
  }
  if (((r.flags & F_B5) && boom_type_b < 5) || ((r.flags & F_B7) && boom_type_b < 7) ||
      ((r.flags & F_NOT_ZK_B2) && SPR_CustomerCode() == CUSTOMER_ZK && Brim_Lock_II) ||
      ((r.flags & F_NOT_ZW_B3) && SPR_CustomerCode() == CUSTOMER_ZW && diag.Brim_Lock_III)) {
    release(block);
    return 0;
  }
  switch (r.act) {
  case A_HYD:
    UI_PropagateHydraulicAction(block, r.f, 1);
    return 0;
  case A_HW:
    UI_PropagateHydraulicAction(block, r.f, 0);
    return 0;
  case A_SEL_HYD:
    if (!selector(block, r.alt)) UI_PropagateHydraulicAction(block, r.f, 1);
    return 0;
  case A_TG_L:
  case A_TG_R:
  case A_TG_BOTH:
    if (r.alt && selector(block, r.alt)) return 0;
    transport_guarded(block, r.f, r.act != A_TG_R, r.act != A_TG_L);
    return 0;
  case A_SPR:
    UI_RedirectMessageToSprayer(block);
    return 0;
  case A_TDX:
    UI_RedirectMessageToTDX(block);
    return 0;
  case A_AUTO_FOLDING:
    UI_RedirectMessageToAutoFolding(block);
    return 0;
  case A_ROW:
    UI_RedirectMessageToRowTask(block);
    return 0;
  case A_NAV:
    release(block);
    return Select_NextSkm(event, uint8_t(r.f), 1, 1);
  case A_NAV_ADD:
    release(block);
    return Navigate_or_Leave_AddMask(event, uint8_t(r.f));
  case A_NAV_FOLD:
    release(block);
    return Navigate_or_Leave_FoldMask(event, uint8_t(r.f));
  case A_GO:
    return go_checked(block, r.f, r.alt, r.pw);
  }
  release(block);
  return 0;
}

// ---- keys acting on state, written out

// 607: direct injection 1 (key 66, function 39) and 2 (key 67, function 77).
void direct_injection(uint8_t* block, uint8_t unit) {
  uint8_t& run = unit == 1 ? mittel_1_run : mittel_2_run;
  const uint8_t other = unit == 1 ? mittel_2_run : mittel_1_run;
  key_of(block).HydId = unit == 1 ? 39 : 77;
  run = run ? 0 : 1;
  if (run)
    (void)SPR_SendMSRMessage(1);
  else if (!other)
    (void)SPR_SendMSRMessage(2);
  to_hardware(block);
}

// 609 key 87 and 627 key 19: a pump driven from the rear PTO is engaged
// through the tractor (the key asks the tractor to engage or disengage its
// rear PTO); bit 1 alone: the key does nothing.
bool pto_pump(uint8_t config, uint8_t event) {
  if (config & 0x01u) {
    if (event == KEY_BEGIN) ROT_PumpRequestRearPTOEngagement();
    return true;
  }
  return (config & 0x02u) != 0;
}

// 609 key 87: the spraying pump, refused with the tank at its stop level.
void spraying_pump(uint8_t* block) {
  if (SprayingPump_Idx == kNone) {
    release(block);
    return;
  }
  if (pto_pump(Pump_PTO_Config_1st_Pump, key_of(block).event)) {
    release(block);
    return;
  }
  key_of(block).HydId = SPRAYING_PUMP;
  if (bins_content_table_f[0] <= float(diag.LevelPumpStopped) + 10.0f) {
    (void)ALARM_SetAlarmRequestState(ALARM_SPRAYING_PUMP_LEVEL, 1);
    release(block);
    return;
  }
  static const uint16_t kStages[] = {157, 156};
  for (uint16_t stage : kStages)
    if (HW_IsOutFunctionActive(stage)) (void)HW_SendFunctionAction(stage, 1, 0, 0);
  to_hardware(block);
}

uint8_t additional_mask_special(uint8_t* block, uint16_t mask, uint8_t key, bool* taken) {
  _Iso_key_message& k = key_of(block);
  const bool begin = k.event == KEY_BEGIN;
  const uint16_t customer = SPR_CustomerCode();
  *taken = true;
  if (mask == 607 && key == 60 && Filter_Cleaning_HydIdx != kNone) {
    if (customer == CUSTOMER_ZK) {
      if (!begin) return release(block), 0;
      k.HydId = 87;
      UI_RedirectMessageToSprayer(block);
    } else {
      UI_PropagateHydraulicAction(block, 87, 0);
    }
    return 0;
  }
  if (mask == 607 && key == 61 && BinStiring_HydIdx != kNone) {
    if (!stiring_exclusive_session_enabled) return to_hardware(block), 0;
    if (!begin) return release(block), 0;
    k.HydId = BIN_STIRING;
    UI_RedirectMessageToSprayer(block);
    return 0;
  }
  if (mask == 607 && key == 62 && !(customer == CUSTOMER_ZK && Brim_Lock_II) && configured(80)) {
    k.HydId = 80;
    UI_RedirectMessageToSprayer(block);
    return 0;
  }
  if (mask == 607 && key == 65 && FreshWaterIdx != kNone && !(customer == CUSTOMER_ZW && diag.Brim_Lock_III)) {
    k.HydId = 68;
    if (Rinseflow)
      UI_RedirectMessageToSprayer(block);
    else
      to_hardware(block);
    return 0;
  }
  if (mask == 607 && (key == 66 || key == 67)) {
    if (!begin || !configured(key == 66 ? 39 : 77)) return release(block), 0;
    direct_injection(block, key == 66 ? 1 : 2);
    return 0;
  }
  if (mask == 608 && key == 77 && Rinsing_Exclus_HydIdx != kNone) {
    if (!begin) return release(block), 0;
    k.HydId = 42;
    if (rinsing_exclusive_session_enabled == 1) {
      UI_RedirectMessageToSprayer(block);
      return 0;
    }
    rinsing_exclusive_state = rinsing_exclusive_state == 1 ? 3 : 1;
    if (diag.FlowConfig & 0x80u) signal_sprayer(8);
    to_hardware(block);
    return 0;
  }
  if (mask == 609 && key == 87) {
    spraying_pump(block);
    return 0;
  }
  if (mask == 612 && (key == 92 || key == 94)) {
    if (!begin) return release(block), 0;
    if (key == 92) {
      NozzleLed_ManualOn = NozzleLed_ManualOn ? 0 : 1;
      if (NozzleLed_ManualOn && NozzleLed_mode) {
        NozzleLed_mode = 0;
        (void)HW_SendFunctionAction(147, KEY_BEGIN, 0, 0);
      }
    } else {
      NozzleLed_mode = NozzleLed_mode ? 0 : 1;
      if (NozzleLed_mode && NozzleLed_ManualOn) {
        NozzleLed_ManualOn = 0;
        (void)HW_SendFunctionAction(146, KEY_BEGIN, 0, 0);
      }
    }
    UI_PropagateHydraulicAction(block, key == 92 ? 146 : 147, 0);
    emit_PNV_parameters(240);
    return 0;
  }
  if (mask == 613 && key == 101) {
    if (SprayingPump_Idx != kNone && HW_IsOutFunctionActive(SPRAYING_PUMP) && configured(156) &&
        (!configured(157) || !HW_IsOutFunctionActive(157))) {
      UI_PropagateHydraulicAction(block, 156, 0);
      return 0;
    }
    return release(block), 0;
  }
  if (mask == 613 && key == 103) {
    if (configured(157) && configured(156) && HW_IsOutFunctionActive(156)) {
      UI_PropagateHydraulicAction(block, 157, 0);
      return 0;
    }
    return release(block), 0;
  }
  if (mask == 627 && key == 19 && Spraying2ndPump_Idx != kNone) {
    if (pto_pump(Pump_PTO_Config_2nd_Pump, k.event)) return release(block), 0;
    to_hardware(block, 269);
    return 0;
  }
  *taken = false;
  return 0;
}

// Menu pages that open only while the machine has what they show: refused
// (the key released) otherwise, else opened with their access check.
struct GatedPage {
  uint16_t mask;
  uint8_t key;
  bool (*open)();
  uint16_t data_mask, softkey_mask;
  uint8_t pw;
};
const GatedPage kGatedPages[] = {
    {636, 11, [] { return !kalibrierung_dfm1_bool; }, 14008, 644, PW(2, 7)},
    {636, 13, [] { return Section_Operation_required != 0; }, 14004, 643, PW(3, 6)},
    {636, 14, [] { return show_nozzle_mask != 0; }, 14017, 640, PW(3, 5)},
    {638, 17, [] { return !TDX_Stand_Alone_mode_b; }, 14021, 652, PW(1, 3)},
};

uint8_t other_special(uint8_t* block, uint16_t mask, uint8_t key, bool* taken) {
  _Iso_key_message& k = key_of(block);
  const uint8_t event = k.event;
  const bool begin = event == KEY_BEGIN;
  *taken = true;
  // folding
  if (mask == 610 && key == 18) {
    UI_PropagateHydraulicAction(block, out_configured(26) ? 26 : 28, 1);
    return 0;
  }
  if (mask == 630 && key == 18) {
    if (!out_configured(33)) return release(block), 0;
    static uint8_t decrease_lock_timer;
    if (PendLockTimer) decrease_lock_timer = 1;
    if (decrease_lock_timer) {
      if (PendLockTimer) --PendLockTimer;
      if (!PendLockTimer) decrease_lock_timer = 0;
    }
    k.HydId = 33;
    UI_RedirectMessageToBoomControl(block);
    return 0;
  }
  if (mask == 631 && key >= 25 && key <= 28) {
    static const struct {
      uint16_t sel, tg, hyd;
      bool left;
    } kOuter[4] = {{182, 55, 45, true}, {183, 57, 47, false}, {0, 56, 46, true}, {0, 58, 48, false}};
    const auto& o = kOuter[key - 25];
    if (o.sel && selector(block, o.sel)) return 0;
    if (out_configured(o.tg))
      transport_guarded(block, o.tg, o.left, !o.left);
    else if (out_configured(o.hyd) && boom_type_b >= 7)
      UI_PropagateHydraulicAction(block, o.hyd, 1);
    else
      release(block);
    return 0;
  }
  if (mask == 633 && key == 44) {
    if (event == KEY_BEGIN && !CancelConditions_Mode) {
      CancelConditions_Timer = 0;
    } else if (event == KEY_HOLD && !CancelConditions_Mode && ++CancelConditions_Timer == 10) {
      CancelConditions_Timer = 100;
      CancelConditions_Mode = 1;
    }
    return release(block), 0;
  }
  if (mask == 681 && (key == 74 || key == 75)) {
    if (configured(UI_AUTO_FOLDING))
      UI_RedirectMessageToAutoFolding(block);
    else
      release(block);
    return 0;
  }
  // other work masks
  if (mask == 611 && (key == 112 || key == 114)) {
    release(block);
    if (!begin || preset_SetValue_LHa_enabled != (key == 112 ? 1 : 2)) return 0;
    return UI_HandleNumericalValue(1943, diag.Spraying_Lha_Preset == 1 ? 0 : 1, 0);
  }
  if (mask == 611 && key == 116) {
    if (begin && ScissorPosition_regulation_is_available())
      UI_RedirectMessageToScissorTask(block);
    else
      release(block);
    return 0;
  }
  if (mask == 619 && key == 136) {
    WorkingPosition_manage_state(event == KEY_BEGIN ? 1 : event == KEY_HOLD ? 3 : 2);
    return release(block), 0;
  }
  if ((mask == 685 && (key == 4 || (key >= 111 && key <= 119))) ||
      (mask == 686 && (key == 4 || (key >= 119 && key <= 127)))) {
    UI_RedirectMessageToTDX(block);
    return 0;
  }
  if ((mask == 690 && key >= 11 && key <= 19) || (mask == 691 && key >= 20 && key <= 27)) {
    UI_RedirectMessageToSprayer(block);
    return 0;
  }
  if (mask == 692 && key == 11) {
    release(block);
    if (!begin || (Tank1FillStopValveIdx == kNone && SelectTank_1_2_FillingIdx == kNone)) return 0;
    const uint8_t tank = Selected_Tank_to_Fill == 1 ? 2 : 1;
    Request_Selected_Tank_to_Fill = tank;
    (void)VT_ShowObject(tank == 1 ? 10607 : 10609);
    (void)VT_HideObject(tank == 1 ? 10609 : 10607);
    GlobalMaskBlock_StateTable[120] =
        uint8_t(tank == 1 ? (GlobalMaskBlock_StateTable[120] | 0x10u) : (GlobalMaskBlock_StateTable[120] & ~0x10u));
    GlobalMaskBlock_StateTable[121] =
        uint8_t(tank == 2 ? (GlobalMaskBlock_StateTable[121] | 0x10u) : (GlobalMaskBlock_StateTable[121] & ~0x10u));
    (void)LOG_AppendText(tank == 1 ? "Select Tank 1 filling" : "Select Tank 2 filling");
    return 1;
  }
  if (mask == 693 && key == 14) {
    release(block);
    if (!begin) return 0;
    const uint16_t dm = DISP_GetDisplayMask();
    if (dm == 14019u) return go(JoystickMask_return_to_DM, JoystickMask_return_to_SM);
    if (dm == 14001u || dm == 14002u || dm == 14003u || dm == 14005u || dm == 14006u)
      return go(main_menus_return_to_DM, main_menus_return_to_SM);
    return 0;
  }
  if (mask == 620) {
    release(block);
    if (!begin) return 0;
    if (key == 4) {
      JoystickMask_return_Timer = 0;
      return go(JoystickMask_return_to_DM, JoystickMask_return_to_SM);
    }
    if (key == 12 || key == 14 || key == 16) {
      ShowJoystickConf(key == 12 ? 2 : key == 14 ? 0 : 1, Current_Joystick_Group);
      return 1;
    }
    return 0;
  }
  // menus
  if (mask >= 636 && mask <= 639 && key == 4) {
    count_menu_back(event);
    release(block);
    if (event == KEY_HOLD && navigation_key_hold == 3) {
      if (mask != 636) (void)VT_ChangeSoftkeyMask(1, 14003, diag.ParametersConfig.page[0].Softkey_Mask);
      return go(main_menus_return_to_DM, main_menus_return_to_SM);
    }
    if (event == KEY_RELEASED && navigation_key_hold < 3) {
      ManageParametersDisplay(2, 0xFFFF);
      return 1;
    }
    return 0;
  }
  for (const GatedPage& g : kGatedPages) {
    if (g.mask != mask || g.key != key) continue;
    if (!g.open()) return release(block), 0;
    return go_checked(block, g.data_mask, g.softkey_mask, g.pw);
  }
  if (mask == 636 && (key == 15 || key == 17)) {
    const bool open =
        key == 15 ? diag.Height_management_options.bits.HaHr && (configured(533) || configured(534) || configured(541))
                  : configured(UI_AUTO_FOLDING);
    if (!begin || !open) return release(block), 0;
    (void)(key == 15 ? go(14016, 661) : go(14035, 662));
    UI_RedirectMessageToAutoFolding(block); // the page's task takes the key too
    return 1;
  }
  if (mask == 636 && key == 16 && !(diag.Nozzles_combinations & 0x0Fu)) return release(block), 0;
  if (mask == 638 && key == 11) {
    const uint8_t* a = diag.PasswordRestrictedArea;
    const bool all = (a[3] & 0x01u) && (a[3] & 0x10u) && (a[2] & 0x01u) && (a[3] & 0x04u);
    release(block);
    if (!begin) return 0;
    if (all && !Password_User_OK) {
      (void)ALARM_SetAlarmRequestState(UI_ALARM_PASSWORD, 1);
      return 0;
    }
    return go(14024, 657);
  }
  if (mask == 657 && key == 11) {
    release(block);
    if (!begin) return 0;
    ISB_DisplayTimeout = ISB_DisplayTimeout ? 0 : 3;
    return 1;
  }
  if (mask == 658 && key == 16) {
    const bool begin_key = begin;
    uint8_t r = go_checked(block, 14119, 651, NP);
    if (begin_key && out_configured(UI_TELDRIX_OUT) && TDX_Slot != 255) (void)K_Event_Signal(0, TDX_Slot, 0x40);
    return r;
  }
  *taken = false;
  return 0;
}

} // namespace

uint8_t UI_ProcessOtherMasksSoftkey(uint8_t* block) {
  _Iso_key_message& k = key_of(block);
  const uint16_t mask = k.mask_Object_ID;
  const uint8_t key = k.key_code;
  bool taken = false;
  uint8_t refresh = additional_mask_special(block, mask, key, &taken);
  if (taken) return refresh;
  refresh = other_special(block, mask, key, &taken);
  if (taken) return refresh;
  if (const Row* r = find_row(mask, key)) return act(block, *r);
  release(block); // a key without an entry, or a page whose keys are not served here
  return 0;
}
