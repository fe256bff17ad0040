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
// While the sprayer sprays a mode is neither chosen nor confirmed (alarm
// WORKMODE_ALARM_SPRAYING): a restart would end spraying mid-row. The
// restart waits until every loaded field is in the stored copy: a field
// whose save was refused (the configuration frozen while its file is saved
// to the file server, or the save queue full) is saved again by the 500 ms
// step, and the restart comes once the storage has no command left.
//
// Kernel objects: the ring (its appends and reads go through the PROM task
// under resource 9); the storage's count of pending commands is read
// (PROM_CommandInProgress, a byte). Every entry runs in the process task (the operator
// interface's hooks and the display task's block handler for the page);
// `diag` is written under resource 20 (SPR_RESOURCE). The spraying task is
// only signalled (NEW_WORKING_WIDTH). Display: block commands of group ':'.
// The work-mode page (data mask 14037) shows its lines through five
// pointers (the mode's choice and its name). The machine parameters mask
// (data mask 14003) is filled here when the display task shows it
// (WorkMode_update_parameters_mask, the display task's first display): its
// lines, the service identifiers, the work-mode list, the objects that
// follow the options (once after the display's initialisation) and the
// values; the terminal's commands only.
#include "SPR_WorkMode.h"

#include <stdio.h>
#include <string.h>

#include "CL_Alarm.h"
#include "CL_Bridge.h"
#include "CL_Crc.h"
#include "CL_Debug.h"
#include "CL_DiagSection.h"
#include "CL_Display.h"
#include "CL_Hard.h"
#include "CL_AppIdentity.h"
#include "CL_Log.h"
#include "CL_Password.h"
#include "CL_Prom.h"
#include "CL_Ring.h"
#include "CL_VtServices.h"
#include "Auto_Folding_Sensors.h"
#include "ECU_Definition.h"
#include "SPR_BoomGeometry.h"
#include "SPR_Functions.h"
#include "SPR_Messages.h"
#include "SPR_DataRegistration.h"
#include "UI_Process.h"
#include "SPR_Nozzles.h"
#include "SPR_Regulation.h"
#include "SPR_Rinsing.h"
#include "SPR_Sections.h"
#include "SPR_Session.h"
#include "SPR_Speed.h"
#include "SPR_SprayingControl.h"
#include "SPR_Startup.h"
#include "SPR_Tank.h"
#include "SPR_Task.h"
#include "SPR_Units.h"
#include "SPR_ValveDrive.h"
#include "SprayingCondition_analog.h"
#include "UI_Display.h"
#include "UI_Functions.h"
#include "UI_PoolObjects.h"
#include "UI_VTChange.h"
#include "UI_VTChangeDeps.h"
#include "Units.h"
#include "VehiculeDirection.h"
#include "cmx_checked_locks.h"
#include "cmx_kernel.h"
#include "UI_PoolNames.h"
#include "SPR_Hooks.h"

_Work_Mode_Complete_Definition WorkMode_active;
uint8_t WorkMode_RingBuffer = RING_NO_RING;
int32_t WorkMode_rb_size = -1;
uint8_t WorkMode_Fct_available, WorkMode_index_active = WORKMODE_NO_INDEX, WorkMode_index_to_valid = WORKMODE_NO_INDEX,
                                WorkMode_selection_timeout = 255, WorkMode_stored, WorkMode_record_valid,
                                WorkMode_dpy_to_init, WorkMode_should_display_rename_window;
uint8_t WorkMode_reset_ECU_because_of_work_mode = 0;
uint8_t WorkMode_Settings_Page_is_ready;
uint16_t WorkMode_Parameter_list[WORKMODE_PARAMETER_LINES];
uint8_t Parameter_Page_is_ready;

namespace {

constexpr uint16_t kRecordSize = sizeof(_Work_Mode_Complete_Definition);
constexpr uint16_t kRingDefinition = 2170;
constexpr uint8_t kRingFirstSector = 27, kRingSectors = 3;
constexpr uint8_t kSelectionTime = 10; // calls of the 500 ms step
constexpr uint8_t kBlockWorkMode = ':';
constexpr uint16_t kNone = 0xFFFF;
// The ten names' string variables, in mode order (not object ids of this
// file's number space: pool objects of the work-mode page).
constexpr uint16_t kNameVariables[WORKMODE_COUNT] = {
    UI_SV_WORK_MODE_NAME_1, UI_SV_WORK_MODE_NAME_2, UI_SV_WORK_MODE_NAME_3, UI_SV_WORK_MODE_NAME_4,
    UI_SV_WORK_MODE_NAME_5, UI_SV_WORK_MODE_NAME_6, UI_SV_WORK_MODE_NAME_7, UI_SV_WORK_MODE_NAME_8,
    UI_SV_WORK_MODE_NAME_9, UI_SV_WORK_MODE_NAME_10};
// Display codes of the page (block group ':').
constexpr uint8_t kShowList = 1, kShowSelection = 3, kShowSettings = 4, kRename = 5, kRenamed = 6, kConfirmed = 7,
                  kClosed = 8, kRefreshParameters = 9;
// The restart notice shown on confirmation.
constexpr uint8_t kAlarmRestart = 75;
// 500 ms steps with the storage idle before the restart for a new mode.
constexpr uint8_t kIdleStepsBeforeRestart = 2;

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
// A confirmed mode: its restart is wanted; its loaded fields not all in
// the stored copy yet; 500 ms steps seen since with the storage idle.
bool g_restart_wanted, g_load_unsaved;
uint8_t g_idle_steps;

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
// at most 2 s). False when the stored copy did not take it: the queue
// stayed full. (A save while the configuration's file is being saved is
// taken and written when that ends; the restart waits for it.)
bool save(const void* field, uint16_t size) {
  for (int tries = 0; tries < 200; ++tries) {
    const int8_t r = DIAG_SaveVariable(field, size);
    if (r != DIAG_SAVE_NOT_POSTED) return true;
    K_Task_Wait(10);
  }
  Printf("\r\n*** WM setting not saved ***");
  return false;
}

// Every field of the mode in use and its index saved (the fields are in
// `diag` already); false when one was not taken. Under the settings lock.
bool save_loaded_mode() {
  ResourceGuard lock(SPR_RESOURCE);
  bool all = save(&diag.Work_mode_index, sizeof diag.Work_mode_index);
#define WORKMODE_SAVE(f) all = save(&diag.f, uint16_t(sizeof diag.f)) && all;
  WORKMODE_SNAPSHOT_FIELDS(WORKMODE_SAVE)
#undef WORKMODE_SAVE
  return all;
}

// The 500 ms step of a confirmed mode: fields not taken are saved again
// once possible; with all taken and the storage idle for two steps the
// restart is due (at once when the work mask is shown, else when it
// appears: Should_Restart_ECU).
void restart_step() {
  if (!g_restart_wanted || WorkMode_reset_ECU_because_of_work_mode) return;
  if (g_load_unsaved) {
    g_idle_steps = 0;
    g_load_unsaved = !save_loaded_mode();
    if (!g_load_unsaved) Printf("\r\n WM settings saved");
    return;
  }
  g_idle_steps = PROM_CommandInProgress == 0 ? uint8_t(g_idle_steps + 1u) : 0u;
  if (g_idle_steps < kIdleStepsBeforeRestart) return;
  Printf("\r\n WM restart requested");
  WorkMode_reset_ECU_because_of_work_mode = 1;
  if (DISP_GetDisplayMask() == UI_WORK_MASK) Restart_ECU();
}

void close_selection() {
  WorkMode_selection_timeout = 255;
  WorkMode_index_active = WorkMode_index_to_valid =
      diag.Work_mode_index < WORKMODE_COUNT ? diag.Work_mode_index : WORKMODE_NO_INDEX;
}

// A mode is neither chosen nor confirmed while the sprayer sprays.
bool refused_while_spraying() {
  if (!SPR_IntrlCtrlBool) return false;
  Printf("\r\n WM refused while spraying");
  (void)ALARM_SetAlarmRequestState(WORKMODE_ALARM_SPRAYING, 1);
  close_selection();
  WorkMode_update_display_element(kClosed);
  return true;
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
  g_store_pending = g_restart_wanted = g_load_unsaved = false;
  g_idle_steps = 0;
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
  {
    ResourceGuard lock(SPR_RESOURCE);
#define WORKMODE_GIVE(f) memcpy(&diag.f, &s.f, sizeof diag.f);
    WORKMODE_SNAPSHOT_FIELDS(WORKMODE_GIVE)
#undef WORKMODE_GIVE
  }
  g_load_unsaved = !save_loaded_mode();
  if (g_load_unsaved) Printf("\r\n WM settings not stored yet");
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
    restart_step();
    if (WorkMode_selection_timeout != 255 && WorkMode_selection_timeout > 0 && --WorkMode_selection_timeout == 0) {
      WorkMode_update_display_element(kClosed);
      close_selection();
    }
    break;
  case WORKMODE_EVENT_CHOOSE:
    if (refused_while_spraying()) break;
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
    if (WorkMode_index_to_valid >= WORKMODE_COUNT || refused_while_spraying()) break;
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
      diag.Work_mode_index = chosen; // saved with the mode's fields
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
    g_restart_wanted = true; // the 500 ms step asks for it once the fields are stored
    g_idle_steps = 0;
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
  case kShowSettings:
    // The page's lines: the mode's choice and its name, the rest empty.
    if (!WorkMode_Settings_Page_is_ready) {
      for (uint16_t& line : WorkMode_Parameter_list) line = kNone;
      WorkMode_Parameter_list[0] = UI_OBJ_WORK_MODE_CHOICE_LINE;
      WorkMode_Parameter_list[1] = UI_OBJ_WORK_MODE_NAME_LINE;
      WorkMode_Settings_Page_is_ready = 1;
    }
    for (uint8_t l = 0; l < WORKMODE_PARAMETER_LINES; ++l)
      (void)VT_ChangeNumericValue(uint16_t(UI_PTR_WORK_MODE_LINE + l), WorkMode_Parameter_list[l]);
    break;
  case kConfirmed:
    (void)ALARM_SetAlarmRequestState(kAlarmRestart, 1);
    break;
  case kRefreshParameters:
    if (DISP_GetDisplayMask() == UI_MASK_MACHINE_PARAMETERS) {
      WorkMode_update_parameters_mask();
      WorkMode_parameters_mask_values();
    }
    break;
  default:
    break;
  }
  if (code == kShowList || code == kConfirmed || code == kClosed) show_active();
}

// ---- the machine parameters mask (data mask 14003, soft key mask 673)

namespace {

// Objects of the machine parameters mask the pool may hold (a line the
// configured page does not show is simply absent from the terminal).
constexpr uint16_t kNvServiceIdLevel1 = UI_NV_ACCESS_ID_USER, kNvServiceIdLevel2 = UI_NV_ACCESS_ID_SERVICE;
constexpr uint16_t kObjUltrasonic = UI_OBJ_COND_SENSORS_MARK,
                   kObjPressureSensorOption = UI_OBJ_PRESSURE_REGISTRATION_MARK,
                   kObjNoSpeedInput = UI_OBJ_SPEED_CAL_LINE_WHEEL;
constexpr uint16_t kPtrRatePreset = 12019, kObjRatePreset = 10362;
constexpr uint16_t kPtrWheel = 12092, kPtrWheelName = 12093, kObjWheel = 945;
constexpr uint16_t kObjReversedSpeed = UI_OBJ_SPEED_CAL_LINE_PULSES, kObjForwardSpeed = UI_OBJ_SPEED_CAL_LINE_SOURCE,
                   kObjFillingOption = UI_IN_FILLING_OPTION;
constexpr uint16_t kObjSecondStirring = 10531, kObjProductLibrary = 10262;
constexpr uint16_t kPtrProductPicture = UI_PTR_PRODUCT_PULSES, kPicProduct = UI_OBJ_PRODUCT_PULSES_FIXED,
                   kPicNoProduct = UI_IN_FLOW_PULSES;
constexpr uint16_t kNvDensityOfProduct = UI_NV_PRODUCT_DENSITY_INDEX, kObjDensity = UI_OBJ_PRODUCT_DENSITY;
constexpr uint16_t kPtrRowSpacingList = UI_PTR_ROW_SPACING_CHOICE,
                   kObjRowSpacingRegulated = UI_OBJ_ROW_SPACING_REGULATION;
constexpr uint16_t kSvVersion = UI_STR_VERSIONS;
constexpr uint8_t kColourAttribute = 2;
// Units rows of the mask.
constexpr uint8_t kUnitsSimulatedSpeed = 117, kUnitsWindowDiameter = 139, kUnitsDensityOfProduct = 63,
                  kUnitsDensity = 103, kUnitsMinWorkingSpeed = 102, kUnitsMinAutoSpeed = 101, kUnitsMaxPressure = 90,
                  kUnitsMinPressure = 91, kUnitsPressureOff = 88, kUnitsPressureBoost = 140, kUnitsMaxPressureOff = 105,
                  kUnitsMaxWind = 92, kUnitsTankCapacity = 96, kUnitsTankRest = 95, kUnitsTank2Capacity = 79,
                  kUnitsTank2Rest = 141, kUnitsMainFlowmeter = 97, kUnitsMainFlowmeter2 = 56,
                  kUnitsFillingFlowmeter = 98, kUnitsBackFlowmeter = 100, kUnitsTransferFlowmeter = 128,
                  kUnitsStirring = 129, kUnitsStirring2 = 142, kUnitsWorkingWidth = 94, kUnitsRowSpacing = 53,
                  kUnitsRowSpacingFirst = 131, kUnitsPumpSetSpeed = 99;
constexpr uint8_t kRowSpacingChoices = 5; // selection 5: none of the stored spacings
constexpr uint8_t kPumpSpeedSubcategory = 34, kUnitPerMinute = 23;
constexpr uint16_t kVehiculeDirectionTolerance = 0x8000u; // bit 15 of diag.VehiculeDirection_options
constexpr char kSoftwareVersion[] = "SW:V01.04.06.11(30/03/23)";
// The wheel's name on the 400-pixel and the 272-pixel data mask.
constexpr uint8_t kWheelNameXLargePool = 167, kWheelNameXSmallPool = 147, kWheelNameY = 127;

// The values of the mask, written at the refresh after its filling (the
// terminal takes the page and its soft key mask first).
bool g_values_pending;

void show_if(uint16_t object, bool shown) { (void)VT_HideShowObject(object, shown ? 1u : 0u); }

// Once, at the mask's first display: the objects that follow the options.
void parameters_first_display() {
  SPR_OperatorParameters().init_parameter_keys();
  show_if(kObjUltrasonic, SENSOR_enable_options != 0);
  show_if(kObjPressureSensorOption, (diag.Pressure_Config & 0x10u) != 0);
  if (preset_SetValue_LHa_enabled > 0) {
    (void)VT_ChangeNumericValue(kPtrRatePreset, kObjRatePreset);
    if (preset_SetValue_LHa_enabled == 1) (void)VT_ChangeListItem(UI_IN_RATE_PRESET, 1, kNone);
  }
  if (SpeedIdx == kNone) (void)VT_HideObject(kObjNoSpeedInput);
  if (diag.Wheel_Index != 0) {
    (void)VT_ChangeNumericValue(kPtrWheel, kObjWheel);
    (void)VT_ChangeNumericValue(kPtrWheelName, kObjWheel);
    const uint8_t x = SPR_OperatorLayout().large_pool_in_use() ? kWheelNameXLargePool : kWheelNameXSmallPool;
    (void)VT_ChangeChildLocation(kPtrWheelName, UI_OBJ_SPEED_CAL_DRIVE, x, kWheelNameY, 0);
    (void)VT_ChangeNumericValue(UI_IN_WHEEL, uint32_t(diag.Wheel_Index - 1u));
  }
  (void)VT_ChangeNumericValue(UI_IN_RATE_STEP, uint32_t(diag.Spraying_Lha_StepsChoice / 5u) - 1u);
  if (diag.ReversedSpeedMode & 0x80u) {
    (void)VT_ChangeNumericValue(UI_IN_REVERSED_SPEED_SOURCE, diag.ReversedSpeedMode & 3u);
    if (!configured(REVERSED_SPEED_SENSOR)) (void)VT_ChangeListItem(UI_IN_REVERSED_SPEED_SOURCE, 2, kNone);
  } else {
    (void)VT_HideObject(kObjReversedSpeed);
  }
  if (SpeedIdx != kNone && (diag.ForwardSpeedMode & 0x80u))
    (void)VT_ChangeNumericValue(UI_IN_FORWARD_SPEED_SOURCE, diag.ForwardSpeedMode & 3u);
  else
    (void)VT_HideObject(kObjForwardSpeed);
  switch (diag.container_state_b & 0x0Fu) {
  case 2:
    (void)VT_ChangeListItem(UI_IN_FILLING_MODE, 1, kNone);
    if (Brim_Lock_III_Integrated && SPR_OperatorParameters().parameters_list(UI_OBJ_PARAM_TANK_FILL))
      (void)VT_HideObject(UI_OBJ_PARAM_TANK_FILL);
    break;
  case 1:
    (void)VT_ChangeListItem(UI_IN_FILLING_MODE, 2, kNone);
    break;
  case 0:
    (void)VT_ChangeListItem(UI_IN_FILLING_MODE, 1, kNone);
    (void)VT_ChangeListItem(UI_IN_FILLING_MODE, 2, kNone);
    break;
  default:
    break;
  }
  (void)VT_DisableObject(kObjFillingOption);
  if (headland_pressure_regulation_option_active) {
    (void)VT_ShowObject(UI_OBJ_HEADLAND_PRESSURE);
    (void)VT_ShowObject(UI_OBJ_HEADLAND_PRESSURE_2);
  }
  if (headland_timectrl_regvalve_option_active) {
    (void)VT_ShowObject(UI_OBJ_HEADLAND_VALVE);
    (void)VT_ShowObject(UI_OBJ_HEADLAND_VALVE_2);
  }
  if (headland_lha_based_pressure_regulation_option_active) (void)VT_ShowObject(UI_OBJ_HEADLAND_MAX_PRESSURE);
  if (stiring_exclusive_2nd_level_session_enabled) (void)VT_ShowObject(kObjSecondStirring);
  if (Product_lib_activation) (void)VT_ShowObject(kObjProductLibrary);
  // The keys and fields follow the access level already granted (the
  // fields' fonts were marked by the lines' opening above).
  SPR_OperatorKeys().parameter_keys(SPR_OperatorPassword().user_unlocked() ? 0u : 1u);
  SPR_BoomFeatures().direction_display_init();
  if (diag.VehiculeDirection_options & kVehiculeDirectionTolerance)
    (void)VT_ChangeNumericValue(UI_NV_DIRECTION_TOLERANCE, diag.VehiculeDirection_tolerance_angle);
  Parameter_Page_is_ready = 1;
}

void parameters_values() {
  unitsChangeNumericValue(kUnitsSimulatedSpeed, diag.SimulatedSpeedValue_f);
  unitsChangeNumericValue(kUnitsWindowDiameter, diag.Cond_Sensors_spraying_window_diameter);
  const uint8_t product = Product_lib_selected;
  const bool has_product = product < sizeof diag.Product_lib_factor;
  if (Product_lib_activation) {
    (void)VT_ChangeNumericValue(UI_IN_PRODUCT, product);
    (void)VT_ChangeNumericValue(UI_NV_PRODUCT_FACTOR, has_product ? diag.Product_lib_factor[product] : 0u);
    (void)VT_ChangeNumericValue(kPtrProductPicture, has_product ? kPicProduct : kPicNoProduct);
    SPR_OperatorNames().show_product_names();
  }
  SPR_OperatorNames().show_row_spacing_names();
  SPR_OperatorValues().rate_set_shown(1);
  (void)VT_ChangeNumericValue(UI_IN_RATE_UNIT, diag.Rate_Unit);
  const uint8_t densities = diag.NumberOfLiquidDensity;
  if (Density_linked_to_product) {
    (void)VT_ShowObject(kObjDensity);
    const uint8_t index = has_product ? diag.Product_associated_density_index[product] : 0u;
    (void)VT_ChangeNumericValue(kNvDensityOfProduct, index);
    const bool known = index >= 1u && index <= sizeof diag.Density_Liquid_f / sizeof(float);
    unitsChangeNumericValue(kUnitsDensityOfProduct, known ? float(diag.Density_Liquid_f[index - 1u]) : 1.0f);
  } else if (densities != 0 && densities <= sizeof diag.Density_Liquid_f / sizeof(float)) {
    unitsChangeNumericValue(kUnitsDensity, diag.Density_Liquid_f[densities - 1u]);
    (void)VT_ChangeNumericValue(UI_IN_DENSITY_CHOICE, densities - 1u);
    (void)VT_ShowObject(kObjDensity);
  }
  unitsChangeNumericValue(kUnitsMinWorkingSpeed, diag.MinWorkingSpeed);
  unitsChangeNumericValue(kUnitsMinAutoSpeed, diag.MinAutoSpeed);
  const bool prop_pump = ProportionnalSprayingPump && (diag.enable_prop_pump_control & 0x3Fu);
  const float performance = prop_pump ? diag.max_prop_pump_performance_f : diag.max_pump_performance_f;
  (void)VT_ChangeNumericValue(UI_NV_PUMP_PERFORMANCE, uint32_t(int32_t(performance * 10.0f + 0.1f)));
  unitsChangeNumericValue(kUnitsMaxPressure, diag.max_pressure_f);
  unitsChangeNumericValue(kUnitsMinPressure, diag.min_pressure_f);
  unitsChangeNumericValue(kUnitsPressureOff, diag.Pressure_Regulation_Spraying_Off);
  unitsChangeNumericValue(kUnitsPressureBoost, diag.User_Pressure_Boost);
  unitsChangeNumericValue(kUnitsMaxPressureOff, diag.MaxPressure_Regulation_Spraying_Off);
  (void)VT_ChangeNumericValue(UI_NV_HEADLAND_VALVE_TIME, diag.Headland_RegValve_CtrlTime);
  (void)VT_ChangeNumericValue(UI_NV_JUMP_START_TIME, diag.JumpStart_simulated_speed_time);
  if (WindIdx != kNone) unitsChangeNumericValue(kUnitsMaxWind, diag.max_wind_f);
  unitsChangeNumericValue(kUnitsTankCapacity, tank_contents_max_table_f[0]);
  unitsChangeNumericValue(kUnitsTankRest, diag.container_alarm_rest_f);
  if (diag._2_Tanks_Display_Options & 0x01u) {
    unitsChangeNumericValue(kUnitsTank2Capacity, tank_contents_max_table_f[1]);
    unitsChangeNumericValue(kUnitsTank2Rest, diag._2nd_Tank_alarm_rest_f);
  }
  unitsChangeNumericValue(kUnitsMainFlowmeter, cal_impulse_l_main_flowmeter_f);
  unitsChangeNumericValue(kUnitsMainFlowmeter2, cal_impulse_l_main_flowmeter_f);
  unitsChangeNumericValue(kUnitsFillingFlowmeter, diag.impulse_l_filling_f);
  unitsChangeNumericValue(kUnitsBackFlowmeter, cal_impulse_l_back_flowmeter_f);
  unitsChangeNumericValue(kUnitsTransferFlowmeter, cal_impulse_l_transfert_flowmeter_f);
  unitsChangeNumericValue(kUnitsStirring, diag.minimum_bin_contents_for_stiring_f);
  if (stiring_exclusive_2nd_level_session_enabled)
    unitsChangeNumericValue(kUnitsStirring2, diag.minimum_bin_contents_for_2nd_stiring_f);
  unitsChangeNumericValue(kUnitsWorkingWidth, diag.working_width_f);
  if (Row_spacing_selection < kRowSpacingChoices)
    unitsChangeNumericValue(kUnitsRowSpacing, diag.Boom_spacing[Row_spacing_selection]);
  for (uint8_t i = 0; i < kRowSpacingChoices; ++i)
    unitsChangeNumericValue(uint8_t(kUnitsRowSpacingFirst + i), diag.Boom_spacing[i]);
  (void)VT_ChangeNumericValue(UI_IN_ROW_SPACING_CHOICE, Row_spacing_selection);
  (void)VT_ChangeNumericValue(UI_IN_ROW_SPACING_CHOICE_FIXED, Row_spacing_selection);
  float rpm = diag.RPM_SetPoint_pump_f;
  if (diag.UnitSubcatDgnTable[kPumpSpeedSubcategory].unit2 == kUnitPerMinute)
    rpm = float(int32_t((rpm + 5.0f) / 10.0f) * 10);
  unitsChangeNumericValue(kUnitsPumpSetSpeed, rpm);
}

void parameters_options() {
  (void)VT_ChangeNumericValue(UI_IN_SECTION_MODE, (diag.SectionMode & 0x20u) ? 1u : 0u);
  const uint8_t filling = diag.container_state_b;
  uint32_t filling_value = 0;
  if (!(filling & 0x80u)) filling_value = (filling & 0x8Fu) == 2u ? 2u : (filling & 0x8Fu) == 1u ? 1u : 0u;
  (void)VT_ChangeNumericValue(UI_IN_FILLING_MODE, filling_value);
  const uint8_t joystick = diag.Joystick & 3u;
  (void)VT_ChangeNumericValue(UI_IN_JOYSTICK_MODE, joystick);
  if (joystick == 1u) {
    (void)VT_ShowObject(UI_OBJ_JOYSTICK_MODE_1);
    (void)VT_ChangeNumericValue(UI_NV_JOYSTICK_TIMEOUT, diag.Joystick_Assistant_timeout);
  }
  if (diag.Joystick & 0x80u) (void)VT_ShowObject(UI_OBJ_JOYSTICK_PAGE_MARK);
  (void)VT_ChangeNumericValue(UI_IN_TASTOR_MODE, diag.Tastor & 3u);
  show_if(UI_OBJ_AUX_ONOFF_SWITCH, AuxN_OnOffSwitch_allowed != 0);
  show_if(UI_OBJ_AUX_SECTIONS_SWITCH, AuxN_SectionsSwitch_allowed != 0);
  show_if(UI_OBJ_AUX_SWITCHES, AuxN_OnOffSwitch_allowed || AuxN_SectionsSwitch_allowed);
  show_if(UI_OBJ_AUX_SECTIONS_MARK, (diag.Joystick & 0x40u) != 0);
  show_if(UI_OBJ_AUX_ONOFF_MARK, (diag.Joystick & 0x20u) != 0);
  const uint16_t customer = diag.FixedCfg.customer_id_machine;
  uint32_t circulation = 0;
  if (diag.ConfigBitSet & 0x01u)
    circulation = 1;
  else if (customer == CUSTOMER_KR || customer == CUSTOMER_CODE('W', 'Y'))
    circulation = 2;
  (void)VT_ChangeNumericValue(UI_IN_CIRCULATION, circulation);
  (void)VT_ChangeNumericValue(UI_NV_ENABLED_NOZZLES, enabled_number_of_nozzle);
  // The machine's lines the pages may hold besides: its sides and sections
  // and its category (as the section and geometry pages show them; the
  // function instance is a stored entry, UI_StoredEntries.cpp).
  (void)VT_ChangeNumericValue(UI_NV_SIDE_COUNT, side_total_b);
  (void)VT_ChangeNumericValue(UI_NV_ENABLED_SECTIONS, enabled_number_of_sections);
  (void)VT_ChangeNumericValue(UI_IN_MACHINE_CATEGORY, diag.machine_category);
  if (show_nozzle_mask) {
    const uint8_t nozzle = diag.InstalledSingleNozzle;
    (void)VT_DisableObject(UI_NV_SINGLE_NOZZLE_TYPE);
    (void)VT_ChangeNumericValue(UI_NV_SINGLE_NOZZLE_TYPE, nozzle);
    (void)VT_ChangeNumericValue(UI_IN_SINGLE_NOZZLE, nozzle);
    if (nozzle < sizeof Standard_Nozzle_colors)
      (void)VT_ChangeAttribute(UI_OBJ_SINGLE_NOZZLE_PICTURE, kColourAttribute, Standard_Nozzle_colors[nozzle]);
  }
  SPR_OperatorNames().show_nozzle_names();
  if (SPR_same_nozzle_on_all_machine) {
    (void)VT_ShowObject(UI_OBJ_SAME_NOZZLE);
    (void)VT_ShowObject(UI_OBJ_NOZZLE_PER_SECTION);
  }
  if (!configured(UI_AUTO_FOLDING) && (configured(LEFT_ARM_ANGLE) || configured(RIGHT_ARM_ANGLE))) {
    (void)VT_ChangeListItem(UI_IN_FOLDING_FIRST, 3, kNone);
    (void)VT_ChangeListItem(UI_IN_FOLDING_FIRST, 4, kNone);
  }
  (void)VT_ChangeNumericValue(kPtrRowSpacingList, Row_spacing_no_edition_function ? UI_IN_ROW_SPACING_CHOICE_FIXED
                                                                                  : UI_IN_ROW_SPACING_CHOICE);
  (void)VT_ChangeNumericValue(UI_PTR_ROW_SPACING_REGULATED, kObjRowSpacingRegulated);
  char version[64];
  const int n = snprintf(version, sizeof version, "%s*%s", kSoftwareVersion, POOL_VERSION_LABEL);
  (void)VT_ChangeStringValue(kSvVersion, version, uint16_t(n > 0 ? n : 0));
}

} // namespace

void WorkMode_update_parameters_mask(void) {
  // The page's lines, of the menu page whose keys the opening key asked
  // for; those keys stay (the welcome page asks for its own).
  const bool welcome = SPR_OperatorParameters().welcome_page_shown() != 0;
  const uint16_t keys = DISP_NewSKMask;
  (void)SPR_OperatorParameters().show_parameters(1, keys);
  if (!welcome && keys != 0) DISP_SetSoftkeyMask(keys);
  const uint16_t customer = diag.FixedCfg.customer_id_machine;
  (void)VT_ChangeNumericValue(kNvServiceIdLevel1, uint32_t(PWD_GetIdentifier(customer, 1)));
  (void)VT_ChangeNumericValue(kNvServiceIdLevel2, uint32_t(PWD_GetIdentifier(customer, 2)));
  if (WorkMode_Fct_available) WorkMode_update_display_element(kShowList);
  if (!Parameter_Page_is_ready) parameters_first_display();
  parameters_options();
  if (!kalibrierfahrt_bool) SPR_OperatorKeys().speed_calibration_keys(0);
  SPR_BoomFeatures().reload_spraying_conditions();
  g_values_pending = true;
}

void WorkMode_parameters_mask_values(void) {
  if (!g_values_pending) return;
  g_values_pending = false;
  parameters_values();
}

uint8_t Should_Restart_ECU(void) { return WorkMode_reset_ECU_because_of_work_mode ? 1u : 0u; }

void Restart_ECU(void) {
  if (WorkMode_reset_ECU_because_of_work_mode) BRIDGE_RestartECU(100, "Because of work mode change");
}
