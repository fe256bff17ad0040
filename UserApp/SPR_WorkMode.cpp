// Work modes (SPR_WorkMode.h): ten named snapshots of the machine's
// settings in one record (`WorkMode_active`, 13840 bytes: header, ten modes
// each with its own CRC-16, the record's CRC-16) appended whole to a ring
// memory of the serial flash (sectors 27..29, definition in FRAM at 2170)
// whenever it changes; at start the newest record is read back and checked.
// The operator chooses a mode on the work-mode page, confirms it within
// 5 s, and the settings in use go into the mode being left, the chosen
// mode's settings into `diag` (each field saved), and the job computer
// restarts. A chosen mode whose own checksum fails is never loaded: it is
// refused with alarm WORKMODE_ALARM_DAMAGED and `diag` keeps its settings.
//
// Kernel objects: the ring (its appends and reads go through the PROM task
// under resource 9). Every entry runs in the process task (the operator
// interface's hooks and the display task's block handler for the page);
// `diag` is written under resource 20 (SPR_RESOURCE). The spraying task is
// only signalled (NEW_WORKING_WIDTH). Display: block commands of group ':'.
#include "SPR_WorkMode.h"

#include <stdio.h>
#include <string.h>

#include "CL_Alarm.h"
#include "CL_Crc.h"
#include "CL_Debug.h"
#include "CL_DiagSection.h"
#include "CL_Display.h"
#include "CL_Hard.h"
#include "CL_Log.h"
#include "CL_Ring.h"
#include "CL_VtServices.h"
#include "SPR_Sections.h"
#include "SPR_Session.h"
#include "SPR_Task.h"
#include "UI_Display.h"
#include "UI_PoolObjects.h"
#include "cmx_checked_locks.h"
#include "cmx_kernel.h"

_Work_Mode_Complete_Definition WorkMode_active;
uint8_t WorkMode_RingBuffer = RING_NO_RING;
int32_t WorkMode_rb_size = -1;
uint8_t WorkMode_Fct_available, WorkMode_index_active = WORKMODE_NO_INDEX, WorkMode_index_to_valid = WORKMODE_NO_INDEX,
                                WorkMode_selection_timeout = 255, WorkMode_stored, WorkMode_record_valid,
                                WorkMode_dpy_to_init, WorkMode_should_display_rename_window;
uint8_t WorkMode_reset_ECU_because_of_work_mode = 0;

namespace {

constexpr uint16_t kRecordSize = sizeof(_Work_Mode_Complete_Definition);
constexpr uint16_t kRingDefinition = 2170;
constexpr uint8_t kRingFirstSector = 27, kRingSectors = 3;
constexpr uint8_t kSelectionTime = 10; // calls of the 500 ms step
constexpr uint8_t kBlockWorkMode = ':';
constexpr uint16_t kNone = 0xFFFF;
// The ten names' string variables, in mode order (not object ids of this
// file's number space: pool objects of the work-mode page).
constexpr uint16_t kNameVariables[WORKMODE_COUNT] = {13482, 13483, 13484, 13485, 13499,
                                                     13506, 13507, 13516, 13529, 13532};
// Display codes of the page (block group ':').
constexpr uint8_t kShowList = 1, kShowSelection = 3, kRename = 5, kRenamed = 6, kConfirmed = 7, kClosed = 8,
                  kRefreshParameters = 9;
// The restart notice shown on confirmation.
constexpr uint8_t kAlarmRestart = 75;

_Work_Mode_Content* content(uint8_t i) {
  return reinterpret_cast<_Work_Mode_Content*>(WorkMode_active.Mode[i].Definition);
}

uint16_t mode_crc(uint8_t i) {
  return CRC16_CalculateChecksum(WorkMode_active.Mode[i].Definition, WORKMODE_DEFINITION_SIZE, 0);
}

uint16_t record_crc() {
  return CRC16_CalculateChecksum(reinterpret_cast<const uint8_t*>(&WorkMode_active), kRecordSize - 2u, 0);
}

void put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

void default_name(uint8_t i, char* name) {
  char text[24];
  snprintf(text, sizeof text, "WORK MODE %02u   ", unsigned(i + 1u));
  memcpy(name, text, WORKMODE_NAME_LENGTH);
}

bool configured(uint16_t fn) { return HW_IsFunctionConfigured(fn) != kNone; }

bool g_store_pending; // an append the ring refused (a new ring still being erased), retried

// Appends the whole record to the ring; a refused append is retried by the
// 500 ms step until the ring takes it.
void store() {
  if (WorkMode_RingBuffer == RING_NO_RING) return;
  g_store_pending =
      RING_AppendData(WorkMode_RingBuffer, kRecordSize, reinterpret_cast<const uint8_t*>(&WorkMode_active)) != 1u;
  Printf(g_store_pending ? "\r\n WM write delayed" : "\r\n WM write all");
}

// The newest record of the ring whose CRC holds, into WorkMode_active: a
// record torn by a power cut during its append is passed over for the one
// before it (records start at multiples of their size inside a sector).
bool read_newest_valid_record() {
  uint8_t* image = reinterpret_cast<uint8_t*>(&WorkMode_active);
  for (int32_t at = WorkMode_rb_size - int32_t(kRecordSize); at >= 0;) {
    if (RING_ReadDirectData(WorkMode_RingBuffer, uint32_t(at), kRecordSize, image) == 1u &&
        record_crc() == WorkMode_active.Checksum_data)
      return true;
    Printf("\r\n*** WM record at %ld damaged ***", long(at));
    const int32_t p = at - int32_t(kRecordSize);
    at = p < 0 ? p : p - (p % int32_t(RING_SECTOR_SIZE)) % int32_t(kRecordSize);
  }
  return false;
}

uint8_t count_valid_modes() {
  uint8_t n = 0;
  for (uint8_t i = 0; i < WORKMODE_COUNT; ++i)
    if (WorkMode_mode_is_valid(i)) ++n;
  return n;
}

// A field saved; a full queue of pending writes is waited out (10 ms steps,
// at most 2 s) so that no loaded setting is lost over the restart.
void save(const void* field, uint16_t size) {
  for (int tries = 0; tries < 200; ++tries) {
    if (DIAG_SaveVariable(field, size) != DIAG_SAVE_NOT_POSTED) return;
    K_Task_Wait(10);
  }
  Printf("\r\n*** WM setting not saved ***");
}

void close_selection() {
  WorkMode_selection_timeout = 255;
  WorkMode_index_active = WorkMode_index_to_valid =
      diag.Work_mode_index < WORKMODE_COUNT ? diag.Work_mode_index : WORKMODE_NO_INDEX;
}

// The active mode on the page: the list's choice, its number 1..10 and the
// picture that frames it (a wider one for the two-digit 10).
void show_active() {
  if (WorkMode_index_active >= WORKMODE_COUNT) return;
  (void)VT_ChangeNumericValue(UI_IN_WORK_MODE, WorkMode_index_active);
  (void)VT_ChangeNumericValue(UI_NV_WORK_MODE_NUMBER, WorkMode_index_active + 1u);
  (void)VT_ChangeNumericValue(UI_PTR_WORK_MODE_PICTURE, WorkMode_index_active == WORKMODE_COUNT - 1u
                                                            ? UI_OBJ_WORK_MODE_PICTURE_TWO_DIGITS
                                                            : UI_OBJ_WORK_MODE_PICTURE);
}

} // namespace

uint8_t WorkMode_mode_is_valid(uint8_t index) {
  return index < WORKMODE_COUNT && mode_crc(index) == WorkMode_active.Mode[index].Checksum ? 1u : 0u;
}

uint8_t WorkMode_Init_Ring_Buffer(void) {
  WorkMode_RingBuffer =
      RING_InitializeMemory(RING_MGT_IN_FRAM, kRingDefinition, RING_SPLIT_DATA, 0, kRingFirstSector, kRingSectors);
  return WorkMode_RingBuffer != RING_NO_RING ? 1u : 0u;
}

uint8_t WorkMode_Init(void) {
  WorkMode_RingBuffer = RING_NO_RING;
  WorkMode_Fct_available = 0;
  WorkMode_rb_size = -1;
  WorkMode_stored = WorkMode_record_valid = WorkMode_dpy_to_init = WorkMode_should_display_rename_window = 0;
  WorkMode_reset_ECU_because_of_work_mode = 0;
  g_store_pending = false;
  WorkMode_selection_timeout = 255;
  WorkMode_index_active = WorkMode_index_to_valid = WORKMODE_NO_INDEX;
  // The ring is opened only on a machine with the function: a ring opened
  // for nothing would take a ring of its own and three sectors.
  if (configured(WORKMODE_WORK_MODE_FUNCTION)) WorkMode_Fct_available = WorkMode_Init_Ring_Buffer();
  if (WorkMode_Fct_available) {
    WorkMode_rb_size = RING_GetDataSize(WorkMode_RingBuffer);
    WorkMode_record_valid = read_newest_valid_record() ? 1u : 0u;
    if (WorkMode_record_valid) WorkMode_stored = count_valid_modes();
    if (!WorkMode_record_valid) {
      (void)WorkMode_Create_All();
      WorkMode_index_active = WorkMode_index_to_valid = 0;
      {
        ResourceGuard lock(SPR_RESOURCE);
        (void)DIAG_SaveByte(&diag.Work_mode_index, 0);
      }
      WorkMode_stored = WORKMODE_COUNT;
      store();
    } else if (diag.Work_mode_index < WORKMODE_COUNT) {
      WorkMode_index_active = WorkMode_index_to_valid = diag.Work_mode_index;
      WorkMode_create_one(WorkMode_index_active, 1, 1);
      WorkMode_stored = count_valid_modes();
      store();
    } else if (diag.Work_mode_index == WORKMODE_NO_INDEX) {
      WorkMode_Fct_available = 0;
    }
  }
  Printf("\r\n WM available : %u", unsigned(WorkMode_Fct_available));
  if (WorkMode_Fct_available) {
    Printf("\r\n WM Complete WorkMode  : %u", unsigned(WorkMode_record_valid));
    Printf("\r\n WM WorkMode stored : %u", unsigned(WorkMode_stored));
    Printf("\r\n WM WorkMode new work mode : %u", unsigned(WorkMode_index_active));
  }
  return WorkMode_Fct_available && WorkMode_RingBuffer != RING_NO_RING ? 1u : 0u;
}

uint16_t WorkMode_Create_All(void) {
  Printf("\r\n WM create all");
  uint8_t* h = WorkMode_active.Header;
  put16(h, WORKMODE_DESCRIPTOR);
  put16(h + 2, WORKMODE_VERSION);
  put16(h + 4, kRecordSize);
  h[6] = WORKMODE_COUNT;
  h[7] = WORKMODE_COUNT;
  for (uint8_t i = 0; i < WORKMODE_COUNT; ++i) WorkMode_create_one(i, 0, 0);
  WorkMode_active.Checksum_data = record_crc();
  return WorkMode_active.Checksum_data;
}

void WorkMode_create_one(uint8_t index, uint8_t update_record_checksum, uint8_t keep_name) {
  if (index >= WORKMODE_COUNT) return;
  _Work_Mode_Content* m = content(index);
  m->Id = index;
  if (!keep_name) default_name(index, m->Name);
  _Work_Mode_Diag& s = m->Work_mode_definition;
#define WORKMODE_TAKE(f) memcpy(&s.f, &diag.f, sizeof s.f);
  WORKMODE_SNAPSHOT_FIELDS(WORKMODE_TAKE)
#undef WORKMODE_TAKE
  m->Work_mode_dummy = 0;
  WorkMode_active.Mode[index].Checksum = mode_crc(index);
  if (update_record_checksum) WorkMode_active.Checksum_data = record_crc();
}

uint8_t WorkMode_load(uint8_t index) {
  Printf("\r\n WM Load new work mode : %u", unsigned(index));
  if (index >= WORKMODE_COUNT) return 0;
  if (!WorkMode_mode_is_valid(index)) return 0; // never copy a damaged snapshot into the settings
  const _Work_Mode_Diag& s = content(index)->Work_mode_definition;
  ResourceGuard lock(SPR_RESOURCE);
#define WORKMODE_GIVE(f)                                                                                               \
  memcpy(&diag.f, &s.f, sizeof diag.f);                                                                                \
  save(&diag.f, uint16_t(sizeof diag.f));
  WORKMODE_SNAPSHOT_FIELDS(WORKMODE_GIVE)
#undef WORKMODE_GIVE
  return 1;
}

uint8_t WorkMode_give_index(void) { return WorkMode_index_active; }

uint8_t WorkMode_is_available(void) { return WorkMode_Fct_available ? 1u : 0u; }

void WorkMode_management(uint8_t event, uint8_t value) {
  if (event != WORKMODE_EVENT_CYCLIC) Printf("\r\n WM management event : %u", unsigned(event));
  if (!WorkMode_Fct_available) return;
  switch (event) {
  case WORKMODE_EVENT_CYCLIC:
    if (g_store_pending) store();
    if (WorkMode_selection_timeout != 255 && WorkMode_selection_timeout > 0 && --WorkMode_selection_timeout == 0) {
      WorkMode_update_display_element(kClosed);
      close_selection();
    }
    break;
  case WORKMODE_EVENT_CHOOSE:
    WorkMode_update_display_element(kShowSelection);
    Printf("\r\n WM work mode to valid: %u", unsigned(value));
    if (value < WORKMODE_COUNT) {
      WorkMode_index_to_valid = value;
      WorkMode_selection_timeout = kSelectionTime;
    }
    break;
  case WORKMODE_EVENT_STORE:
    WorkMode_create_one(WorkMode_index_active, 1, 1);
    store();
    break;
  case WORKMODE_EVENT_CONFIRM: {
    if (WorkMode_index_to_valid >= WORKMODE_COUNT) break;
    const uint8_t chosen = WorkMode_index_to_valid;
    if (chosen != WorkMode_index_active && !WorkMode_mode_is_valid(chosen)) {
      // A damaged mode is refused: the settings in use stay, nothing restarts.
      Printf("\r\n*** WM work mode %u damaged, not loaded ***", unsigned(chosen));
      (void)ALARM_SetAlarmRequestState(WORKMODE_ALARM_DAMAGED, 1);
      close_selection();
      WorkMode_update_display_element(kClosed);
      break;
    }
    WorkMode_create_one(WorkMode_index_active, 1, 1);
    WorkMode_index_active = chosen;
    {
      ResourceGuard lock(SPR_RESOURCE);
      (void)DIAG_SaveByte(&diag.Work_mode_index, chosen);
    }
    WorkMode_update_display_element(kConfirmed);
    (void)WorkMode_load(WorkMode_index_active);
    {
      ResourceGuard lock(SPR_RESOURCE);
      anz_teilbreiten_total_b = diag.anz_teilbreiten_total_b_conf;
    }
    SPR_SignalEvent(NEW_WORKING_WIDTH);
    Product_lib_event(0);
    WorkMode_selection_timeout = 255;
    WorkMode_update_display_element(kRefreshParameters);
    WorkMode_active.Checksum_data = record_crc();
    store();
    Printf("\r\n WM restart requested");
    WorkMode_reset_ECU_because_of_work_mode = 1;
    break;
  }
  case WORKMODE_EVENT_CANCEL:
    close_selection();
    WorkMode_update_display_element(kClosed);
    break;
  default:
    break;
  }
}

void WorkMode_rename(const uint8_t* text, uint8_t length) {
  if (!WorkMode_Fct_available || WorkMode_index_active >= WORKMODE_COUNT || !text) return;
  char* name = content(WorkMode_index_active)->Name;
  const uint8_t n = length < WORKMODE_NAME_LENGTH ? length : uint8_t(WORKMODE_NAME_LENGTH);
  memcpy(name, text, n);
  memset(name + n, ' ', WORKMODE_NAME_LENGTH - n);
  WorkMode_update_display_element(kRenamed);
  WorkMode_management(WORKMODE_EVENT_STORE, 255);
}

void WorkMode_update_display_element(uint8_t code) {
  if (code == kRename) {
    if (WorkMode_should_display_rename_window) {
      code = kRenamed;
      WorkMode_should_display_rename_window = 0;
    } else {
      WorkMode_should_display_rename_window = 1;
    }
  } else if (code == kShowSelection || code == kRenamed || code == kConfirmed) {
    WorkMode_should_display_rename_window = 0;
  }
  if (code == 1 || (code >= 3 && code <= 9))
    (void)DISP_ComposeBlockMessage(kBlockWorkMode, 0, UI_BLOCK_METHOD_COMMAND, code, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                   0xFF); // the page's handler takes the code as the block, event 1
}

void WorkMode_dpy_update(uint8_t code) {
  if (!WorkMode_Fct_available) return;
  switch (code) {
  case kShowList:
    for (uint8_t i = 0; i < WORKMODE_COUNT; ++i)
      (void)VT_ChangeStringValue(kNameVariables[i], content(i)->Name, WORKMODE_NAME_LENGTH);
    break;
  case kRename:
  case kRenamed:
    if (WorkMode_index_active < WORKMODE_COUNT) {
      const char* name = content(WorkMode_index_active)->Name;
      (void)VT_ChangeStringValue(UI_IN_WORK_MODE_NAME, name, WORKMODE_NAME_LENGTH);
      (void)VT_ChangeStringValue(kNameVariables[WorkMode_index_active], name, WORKMODE_NAME_LENGTH);
    }
    break;
  case kConfirmed:
    (void)ALARM_SetAlarmRequestState(kAlarmRestart, 1);
    break;
  default:
    break;
  }
  if (code == kShowList || code == kConfirmed || code == kClosed) show_active();
}
