// The sprayer application's start-up (APP_Startup.h; the state it prepares:
// UI_Process.h). The process task's initialisation hook hands over to
// APP_InitializeApplication before the task loads the sections of the
// settings record, the configuration-loaded hook to APP_ConfigurationLoaded
// once they are loaded and the hardware layer is initialised; that creates
// the spraying task, and every application task's user event 1 (the end
// of its initialisation) makes APP_StartNextTask create the next
// configured one, until the display is released. A task that cannot be
// created raises Task_StartError and the chain goes on without it.
// Context: the process task. No lock of its own: at start no application
// task runs yet, and the settings record is written only through the
// DIAG_Save operations.
#include "APP_Startup.h"
#include "UI_LostMembers.h"
#include "UI_Process.h"
#include "UI_VTChange.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "CL_AddressManager.h"
#include "CL_AppIdentity.h"
#include "CL_Bridge.h"
#include "CL_Debug.h"
#include "CL_DiagSection.h"
#include "CL_Fault.h"
#include "CL_Hard.h"
#include "CL_Log.h"
#include "CL_Process.h"
#include "CL_ProcessDeps.h"
#include "CL_Prom.h"
#include "CL_Service.h"
#include "ECU_Definition.h"
#include "Auto_Folding_Task.h"
#include "Folding_PWM.h"
#include "HaHr_Task.h"
#include "QMRIII_I_Sensors.h"
#include "RowSpacing_Task.h"
#include "SPR_DataRegistration.h"
#include "SPR_FanControl.h"
#include "SPR_Inputs.h"
#include "SPR_PartnerMessages.h"
#include "SPR_Rotation.h"
#include "SPR_SingleNozzle.h"
#include "SPR_Startup.h"
#include "SPR_Task.h"
#include "SPR_WorkMode.h"
#include "SSM_SensorTask.h"
#include "ScissorPosition_Task.h"
#include "SecurityFunction.h"
#include "SprayingCondition_analog.h"
#include "TDX_Task.h"
#include "UI_Display.h"
#include "UI_Hardware.h"
#include "UI_PendulumLock.h"
#include "UI_ProcessKeyPad.h"
#include "SPR_SerialLogger.h"
#include "Units.h"
#include "VehiculeDirection.h"
#include "WorkingPosition.h"
#include "UI_Diag.h"
#include "UI_DisplayNames.h"
#include "UI_Functions.h"
#include "UI_ProcessCyclic.h"
#include "APP_StartupDeps.h"
#include "UI_VTEvent.h"
#include "cmx_kernel.h"
#include "cmx_tasks.h"
#include "time_base.h"
#include "UI_HwFunctions.h"
#include "UI_None.h"

// State of this module that its neighbours read (extern in their headers).
uint8_t MLSRefreshReceived, TwinIsAlive;

uint8_t StartTaskState;
char PROC_LogFilename[PROC_LOG_FILENAME_SIZE];

namespace {

constexpr uint16_t kNone = 0xFFFF;
// The hardware layer's extension ports (the I/O modules' pins).
constexpr uint8_t kExtensionPortFirst = 128, kExtensionPortLast = 139;
// The code the free timers report as a key of the sections' soft key mask.
constexpr uint8_t kFreeTimerKeyCode = 224;

// Hardware functions the start-up looks at.
enum : uint16_t {
  BOOM_LEFT_UP = 3,
  BOOM_RIGHT_UP = 4,
  TILT_RIGHT_UP = 12,
  TILT_LEFT_DOWN = 15,
  CONFIGURABLE_BUZZER = 187,
  SECTION_1_ON = 202,
  SECTION_18_OFF = 237,
  ACTIVATE_CYCLIC_1 = 254,
  TELDRIX_OUT = 349,
  ACTIVATE_CYCLIC_2 = 500,
  SHAFT_IS_RIGHT = 513,
  SHAFT_IS_LEFT = 514,
  SLANT_ANGLE = 517,
  LEFT_TILTED_DOWN = 577,
  RIGHT_TILTED_DOWN = 578,
  TILT_MIRROR = 1026,
  VELMOR_LOCK = 1029, // a function number, not an object id
  TILT_BEFORE_FOLD_IN = 1035,
  TILT_BEFORE_FOLD_OUT_OUTER = 1043, // a function number, not an object id
  COND_FCT_FOR_SU = 1086,
  WELCOME_MASK_SPECIFIC = 1097,
  FREE_TIMER_1 = 1537,
};
const uint16_t kSelectorFunctionsList[SELECTOR_FUNCTIONS] = {hwf::SELECTOR_UP_DOWN,
                                                             hwf::SELECTOR_SLANTING,
                                                             hwf::SELECTOR_LOCKING,
                                                             hwf::SELECTOR_FOLDING,
                                                             hwf::SELECTOR_MIDDLE_FOLDING,
                                                             hwf::SELECTOR_INNER_FOLDING,
                                                             hwf::SELECTOR_LEFT_FOLDING,
                                                             hwf::SELECTOR_RIGHT_FOLDING,
                                                             hwf::SELECTOR_LEFT_INNER_FOLDING,
                                                             hwf::SELECTOR_RIGHT_INNER_FOLDING,
                                                             hwf::SELECTOR_LEFT_MIDDLE_FOLDING,
                                                             hwf::SELECTOR_RIGHT_MIDDLE_FOLDING,
                                                             hwf::SELECTOR_BOOM_RIGHT_IN_OUT,
                                                             hwf::SELECTOR_BOOM_LEFT_IN_OUT,
                                                             hwf::SELECTOR_RIGHT_IN_OUT};

bool configured(uint16_t id) { return HW_IsFunctionConfigured(id) != kNone; }
bool out_configured(uint16_t id) { return HW_IsOutFunctionConfigured(id) != kNone; }

// ---- application tasks: stacks with room for the two guard words
struct AppTask {
  const char* name;
  void (*entry)(void);
  uint8_t priority;
  uint8_t* slot;
  uint8_t* stack;
  uint32_t size;
};
// Stack bytes: the spraying and the boom-guidance tasks, the folding,
// sensor and height tasks, the scissor and row tasks.
constexpr uint16_t kLargeTaskStack = 1536, kMediumTaskStack = 1280;
constexpr uint16_t kSmallTaskStack = 640; // not an object id
// Priorities (a smaller number runs first): spraying and folding, the
// sensors, the boom's height and spacing regulations, boom guidance.
constexpr uint8_t kPrioritySpraying = 203, kPrioritySensors = 204, kPriorityBoomRegulation = 205,
                  kPriorityGuidance = 206;
alignas(8) uint8_t spr_stack[kLargeTaskStack + 8];
alignas(8) uint8_t autofold_stack[kMediumTaskStack + 8];
alignas(8) uint8_t sensor_stack[kMediumTaskStack + 8];
alignas(8) uint8_t hahr_stack[kMediumTaskStack + 8];
alignas(8) uint8_t scissor_stack[kSmallTaskStack + 8];
alignas(8) uint8_t row_stack[kSmallTaskStack + 8];
alignas(8) uint8_t tdx_stack[kLargeTaskStack + 8];

// Creates, names and starts the task; false (Task_StartError raised,
// environment: 0x100 + the chain step, the kernel's result) when it
// cannot run.
bool create(const AppTask& t, uint8_t step) {
  uint8_t r = k_task_create_stack_s(t.priority, t.slot, t.entry, t.stack, t.size);
  if (r == K_OK) {
    K_Task_Name(*t.slot, t.name);
    r = K_Task_Start(*t.slot);
    if (r == K_OK) return true;
    r = uint8_t(r | 0x80u); // created, not started
  }
  Fault_SetFault(&Fault__Task_StartError, 0x100u + step, r);
  Printf("\r\n*** %s not started ***", t.name);
  return false;
}

const AppTask kSprayingTask = {"SPR_TASK", SPR_ProcessTask, kPrioritySpraying, &SPR_Slot, spr_stack, kLargeTaskStack};

// One step of the chain: the task of that step when its condition holds.
struct ChainStep {
  AppTask task;
  bool (*condition)(void);
};
const ChainStep kChain[] = {
    {{"AUTO_FOLDING", Auto_FoldingTask, kPrioritySpraying, &AUTO_FOLDING_Slot, autofold_stack, kMediumTaskStack},
     [] { return AutoFolding_function_available != 0; }},
    {{"SENSOR_DETECTION", SENSOR_ProcessTask, kPrioritySensors, &SENSOR_Slot, sensor_stack, kMediumTaskStack},
     [] { return configured(COND_FCT_FOR_SU); }},
    {{"HAHR_task", HAHR_ProcessTask, kPriorityBoomRegulation, &HAHR_Slot, hahr_stack, kMediumTaskStack},
     [] { return diag.Height_management_options.bits.HaHr != 0; }},
    {{"Scissor_task", ScissorPosition_ProcessTask, kPriorityBoomRegulation, &Scissor_Slot, scissor_stack,
      kSmallTaskStack},
     [] { return ScissorPosition_regulation_is_available() != 0; }},
    {{"Row_task", RowSpacing_ProcessTask, kPriorityBoomRegulation, &Row_Slot, row_stack, kSmallTaskStack},
     [] { return RowSpacing_regulation_is_available() != 0; }},
    {{"TDX", TDX_ProcessTask, kPriorityGuidance, &TDX_Slot, tdx_stack, kLargeTaskStack},
     [] { return configured(TELDRIX_OUT); }},
};
// The state after each step's state on entry (0 -> 1 -> 3 -> 4 -> 5 -> 6 -> 7).
uint8_t next_state(uint8_t s) { return s == 1 ? 3 : uint8_t(s + 1); }
// The chain step taken from a state on entry (0, 1, 3..6), -1 for 2 and 7
// and above.
int chain_step(uint8_t s) { return s <= 1 ? s : (s >= 3 && s <= 6) ? s - 1 : -1; }

// ---- start-up pieces
void register_sections(void) {
  for (const UI_DiagSection& s : UI_DiagSectionTable)
    (void)DIAG_SetReferenceToSection(s.id, reinterpret_cast<uint8_t*>(&diag) + s.first, s.nv_address, s.length,
                                     s.reserved, 0);
}

void iso_options(void) {
  (void)DIAG_LoadVariable(&diag.FixedCfg.Iso_Options, 1);
  const uint8_t o = diag.FixedCfg.Iso_Options;
  CWS_Mode = (o & ISO_OPT_NOT_CWS) ? 0 : 1;
  New_Work_State_DDI = (o & ISO_OPT_NEW_WORK_STATE_DDI) ? 1 : 0;
  VT_PLUS_command_parsing_on = (o & ISO_OPT_VT_PLUS_PARSING) ? 1 : 0;
  DDOP_with_2nd_Connector = (o & ISO_OPT_DDOP_2ND_CONNECTOR) ? 1 : 0;
  DDOP_with_nozzles_as_unit = (o & ISO_OPT_DDOP_NOZZLES_AS_UNIT) ? 1 : 0;
  Full_AEF_Compliant_PCS = (o & ISO_OPT_FULL_AEF_PCS) ? 1 : 0;
  if (Full_AEF_Compliant_PCS) diag.FixedCfg.Iso_Options = uint8_t(o & ~0x01u); // working copy only
}

void control_functions(void) {
  PROC_DefineControlFunction(0, 1, 0, 0, 0, 0, 0);                              // basic control function
  PROC_DefineControlFunction(2, 2, 0, 0, 0, 0, 0);                              // universal-terminal working set
  PROC_DefineControlFunction(8, 1, 0, 0, 0, 0, 0);                              // task controller basic client
  if (Full_AEF_Compliant_PCS) PROC_DefineControlFunction(10, 1, 2, 1, 0, 0, 0); // task controller geo client
  PROC_DefineControlFunction(12, 1, 2, 1, 18, 0, 0);  // section control client: 1 boom, 18 sections
  PROC_DefineControlFunction(14, 1, 1, 1, 0, 0, 0);   // basic tractor ECU implement client
  PROC_DefineControlFunction(6, 1, 2, 0x45, 0, 0, 0); // auxiliary-N function
  PROC_DefineControlFunction(22, 1, 0, 0, 0, 0, 0);   // stop all implement operations
  PROC_DefineControlFunction(25, 0, 0, 0, 0, 0, 0);
}

void tractor_messages(void) {
  TractorFacilitiesId = PART78_DefinePGN(ISOBUS_PGN_TRACTOR_FACILITIES, PART78_RECEIVE_DATA, 0, 0);
  GroundSpeedId = PART78_DefinePGN(ISOBUS_PGN_GROUND_SPEED, PART78_RECEIVE_DATA, 0, 0);
  WheelSpeedId = PART78_DefinePGN(ISOBUS_PGN_WHEEL_SPEED, PART78_RECEIVE_DATA, 0, 0);
  SendGroundSpeedId_CAN0 = PART78_DefinePGN(ISOBUS_PGN_GROUND_SPEED, PART78_SEND_DATA, 0, 0);
  SendGroundSpeedId_CAN1 = PART78_DefinePGN(ISOBUS_PGN_GROUND_SPEED, PART78_SEND_DATA, 0, 1);
  RearPtoId = PART78_DefinePGN(ISOBUS_PGN_REAR_PTO, PART78_RECEIVE_DATA, 0, 0);
  FrontPtoId = PART78_DefinePGN(ISOBUS_PGN_FRONT_PTO, PART78_RECEIVE_DATA, 0, 0);
  SendHitchPtoId = PART78_DefinePGN(ISOBUS_PGN_HITCH_PTO_COMMANDS, PART78_SEND_DATA, 0, 0);
  SendFrontPTOId = PART78_DefinePGN(ISOBUS_PGN_FRONT_PTO, PART78_SEND_DATA, 0, 0);
  VehiculeDirectionSpeedId = PART78_DefinePGN(ISOBUS_PGN_VEHICLE_DIRECTION_SPEED, PART78_RECEIVE_DATA, 0, 0);
}

void reset_run_time_state(void) {
  StartTaskState = 0;
  washing_partner_connected = F2_partner_connected = F4_partner_connected = file_server_partner_connected = 0;
  PNV_member_partner_connected = SerialLogger_partner_connected = Sprayer_partner_connected = 0;
  SerialConfig_Ready = Emit_SerialConfig_to_Logger = PTool_State = Joystick_NLX_State = 0;
  washing_partner_init_counter = washing_partner_init_returned_counter = UI_NONE;
  memset(ButtonPosition, UI_NONE, sizeof ButtonPosition);
  memset(ButtonSwitch, UI_NONE, sizeof ButtonSwitch);
  memset(ButtonSelector, UI_NONE, sizeof ButtonSelector);
  NLX_Joystick_SelectorPos = 2;
  memset(NLX_switch_state, 0, sizeof NLX_switch_state);
  memset(NLX_switch_state_old, 0, sizeof NLX_switch_state_old);
  fan_engaged_state = pump_engaged_state = UI_NONE;
}

// Function instance: above 31 used as 0; the preferred address and the
// NAME follow it.
constexpr uint8_t kPreferredAddressFirst = 135; // the preferred address of instance 0
void function_instance(void) {
  (void)DIAG_LoadVariable(&diag.FixedCfg.Function_Instance, 1);
  if (diag.FixedCfg.Function_Instance > 31u) diag.FixedCfg.Function_Instance = 0;
  const uint8_t instance = diag.FixedCfg.Function_Instance;
  ECU_SourceAddress = uint8_t(kPreferredAddressFirst + instance);
  ISO_Application.ECU_Name._All_Fields.FunctionInstance = instance & 0x1Fu;
}

void machine_category(void) {
  (void)DIAG_LoadVariable(&diag.machine_category, 1);
  const uint8_t limit = diag.FixedCfg.Function_Instance == 0 ? 4 : 6;
  if (diag.machine_category > limit) diag.machine_category = 0;
}

void counter_signature(void) {
  StreetMode = 0;
  reset_virgin_counters = 0;
  counter_reset_counters = 0;
  uint8_t b[4] = {0, 0, 0, 0};
  const bool read = PROM_ReadAppData(COUNTER_SIGNATURE_ADDRESS, 4, b) == 0;
  const uint32_t signature = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  if (read && signature == COUNTER_SIGNATURE) {
    Printf("\r\n valid counters");
  } else {
    Printf("\r\n virgin counters");
    reset_virgin_counters = 1;
  }
}

// ---- pieces of the loaded configuration
uint8_t digit(const char* s, unsigned i) {
  return (s && strlen(s) > i && s[i] >= '0' && s[i] <= '9') ? uint8_t(s[i] - '0') : 0;
}

void software_identification(void) {
  FixedConfigSector& f = diag.FixedCfg;
  DIAG_SaveByte(&f.soft_version, uint8_t(10u * digit(ECU_SOFT_VERSION, 13) + digit(ECU_SOFT_VERSION, 16)));
  DIAG_SaveByte(&f.soft_release, uint8_t(10u * digit(ECU_SOFT_VERSION, 18) + digit(ECU_SOFT_VERSION, 19)));
  DIAG_SaveByte(&f.OP_version, uint8_t(10u * digit(POOL_VERSION_LABEL, 2) + digit(POOL_VERSION_LABEL, 3)));
  DIAG_SaveByte(&f.OP_release, strlen(POOL_VERSION_LABEL) > 4 ? uint8_t(POOL_VERSION_LABEL[4]) : 0);
  uint8_t name[sizeof f.profil_name] = {};
  memcpy(name, ECU_PROFIL_VERSION, strnlen(ECU_PROFIL_VERSION, sizeof name));
  memcpy(f.profil_name, name, sizeof name);
  DIAG_SaveVariable(f.profil_name, sizeof f.profil_name);
  DIAG_SaveByte(&f.profil_version, uint8_t(10u * digit(ECU_PROFIL_VERSION, 13) + digit(ECU_PROFIL_VERSION, 14)));
}

// Section outputs switch on and off by key (set), the OFF functions keep
// their state; working copy only.
void mark_section_outputs(void) {
  for (FunctionConfig& r : diag.FctTable) {
    const uint16_t fn = r.FctId & FUNCTION_ID;
    if (r.FctId == 0 || fn < SECTION_1_ON || fn > SECTION_18_OFF) continue;
    if (r.FctId & (KEY_TYPE_TOGGLE | KEY_TYPE_SET)) continue;
    r.FctId = uint16_t(r.FctId | KEY_TYPE_SET);
    if (fn & 1u) r.Param1 = uint16_t(r.Param1 | PARAM_FCT_RESTORE_SET);
  }
  for (uint16_t f = SECTION_1_ON; f <= SECTION_18_OFF; ++f)
    if (configured(f)) Section_Operation_required = 1;
}

void selector_functions(void) {
  for (unsigned i = 0; i < SELECTOR_FUNCTIONS; ++i) {
    const uint16_t id = kSelectorFunctionsList[i];
    const uint16_t idx = HW_IsFunctionConfigured(id);
    if (idx == kNone) {
      Selector_Functions[i] = {kNone, kNone};
      continue;
    }
    uint16_t hyd = id;
    for (const FunctionConfig& r : diag.FctTable)
      if ((r.FctId & FUNCTION_NUMBER) == id) {
        if (r.Param1 & PARAM_FCT_RESTORE_SET) hyd = uint16_t(hyd | 0xC000u);
        break;
      }
    Selector_Functions[i] = {hyd, idx};
  }
}

void alarm_sources(void) {
  ConfigurableBuzzerIdx = HW_IsOutFunctionConfigured(CONFIGURABLE_BUZZER);
  if (ConfigurableBuzzerIdx == kNone) return;
  for (unsigned i = 0; i < 4; ++i) {
    Alarm_Source_Function_Table[i] = {kNone, kNone, 0, 0, 0};
    const uint16_t f = diag.AlarmSourcefunctions[i];
    const uint16_t idx = HW_IsOutFunctionConfigured(f);
    if (idx != kNone) {
      Alarm_Source_Function_Table[i].Function_Id = f;
      Alarm_Source_Function_Table[i].Function_Idx = idx;
    }
  }
}

void boom_state(void) {
  FctIdxLeftUp = HW_IsOutFunctionConfigured(BOOM_LEFT_UP);
  FctIdxRightUp = HW_IsOutFunctionConfigured(BOOM_RIGHT_UP);
  FctIdxLockUnlock = HW_IsFunctionConfigured(VELMOR_LOCK);
  ActualPendUnlockValue_old = UI_NONE;
  EST_alarm_count = axle_alarm_count = 0;
  if (!configured(TILT_MIRROR))
    hang_automatik_b = 0;
  else if (out_configured(BOOM_LEFT_UP) && out_configured(BOOM_RIGHT_UP) && configured(SLANT_ANGLE))
    hang_automatik_b = 1;
  LeftTiltedDownIdx = HW_IsFunctionConfigured(LEFT_TILTED_DOWN);
  RightTiltedDownIdx = HW_IsFunctionConfigured(RIGHT_TILTED_DOWN);
  tilting_before_fold = tilting_before_fold_in_inner = tilting_before_fold_in_outer = 0;
  tilting_before_fold_out_inner = tilting_before_fold_out_outer = 0;
  bool tilt_output = false, tilt_function = false;
  for (uint16_t f = TILT_RIGHT_UP; f <= TILT_LEFT_DOWN; ++f) tilt_output = tilt_output || out_configured(f);
  for (uint16_t f = TILT_BEFORE_FOLD_IN; f <= TILT_BEFORE_FOLD_OUT_OUTER; ++f)
    tilt_function = tilt_function || configured(f);
  if (tilt_output && tilt_function && LeftTiltedDownIdx != kNone && RightTiltedDownIdx != kNone) {
    tilting_before_fold = 1;
    // Per function 1035..1043: in-inner, in-outer, out-inner, out-outer.
    static const uint8_t kFlags[9] = {0x3, 0x1, 0x2, 0xF, 0x5, 0xA, 0xC, 0x4, 0x8};
    for (uint16_t f = TILT_BEFORE_FOLD_IN; f <= TILT_BEFORE_FOLD_OUT_OUTER; ++f) {
      if (!configured(f)) continue;
      const uint8_t b = kFlags[f - TILT_BEFORE_FOLD_IN];
      if (b & 1u) tilting_before_fold_in_inner = 1;
      if (b & 2u) tilting_before_fold_in_outer = 1;
      if (b & 4u) tilting_before_fold_out_inner = 1;
      if (b & 8u) tilting_before_fold_out_outer = 1;
    }
  }
  tilting_levelling_state = 1;
  tilting_levelling_state_old = 0;
  current_folding_in_requested = folding_in_inner_running = folding_out_inner_running = 0;
  folding_in_outer_running = folding_out_outer_running = 0;
  folding_in_inner_running_timeout = folding_out_inner_running_timeout = 0;
  folding_in_outer_running_timeout = folding_out_outer_running_timeout = 0;
  tilting_levelling_safety_timer = hangspiegelung_action = other_boom_action_running = 0;
  raw_angle_w = 0;
  poti_mirror_default = 0;
  steering_by_position_mode = 1;
  ShaftLeftIdx = HW_IsFunctionConfigured(SHAFT_IS_LEFT);
  ShaftRightIdx = HW_IsFunctionConfigured(SHAFT_IS_RIGHT);
  steering_by_position_sensor =
      ((diag.ConfigBitSet & 0x04u) && ShaftLeftIdx != kNone && ShaftRightIdx != kNone) ? 1 : 0;
  // The pendulum lock starts in the hardware task's cycle, from its inputs
  // as the hardware layer has read them (at the configuration load they may
  // not be read yet: a bolt in would start as unlocked).
  VelmorLockUnlockState = 0;
}

void log_file_name(void) {
  snprintf(PROC_LogFilename, 17, "%s%s", ISO_Application.PartNumber, ISO_Application.SerialNumber);
  const FixedConfigSector& f = diag.FixedCfg;
  char profile[sizeof f.profil_name + 1] = {};
  memcpy(profile, f.profil_name, sizeof f.profil_name);
  BIP_SetBinaryDataIdentifications(f.customer_id_machine, f.serialnr_job, profile, f.profil_version, PROC_LogFilename);
  snprintf(PROC_LogFilename, PROC_LOG_FILENAME_SIZE, "%c%c_%lu.log", char(f.customer_id_machine >> 8),
           char(f.customer_id_machine & 0xFFu), static_cast<unsigned long>(f.serialnr_job));
  LOG_SetFilename(PROC_LogFilename);
  PROC_FilenameInitialized = 1;
}

} // namespace

uint8_t APP_InitializeApplication(uint16_t* period, uint16_t* wrap, uint16_t* hw_refresh, uint16_t* hw_safety) {
  const uint8_t result = (period && wrap && hw_refresh && hw_safety) ? 1 : 0;
  if (result) {
    *period = 100;
    *wrap = 10000; // not an object id: the cycle counter's wrap
    *hw_refresh = 50;
    *hw_safety = 1000;
  }
  register_sections();
  UI_ProtectAccessCodes(); // before any tester may read them
  iso_options();
  ECU_SelfConfAddress = 1;
  Printf("\r\n ISO Address configurable");
  HW_SetExtensionPortRange(kExtensionPortFirst, kExtensionPortLast);
  HW_SetHardwareConfiguration(DIAG_FUNCTION_ROWS, diag.FctTable, HW_STORED_CONFIGURATION, diag.FixedCfg.WS_platform,
                              &diag.FixedCfg.WS_platform_crc);
  control_functions();
  tractor_messages();
  reset_run_time_state();
  function_instance();
  machine_category();
  memset(Pnv_data_old, 0, sizeof Pnv_data_old);
  (void)DIAG_LoadVariable(&diag.SectionMode, 1);
  if (diag.SectionMode & 0x08u) {
    pnv_mode = 1;
    PNV_Parameter_Requested = 0;
    Section_Operation_required = 1;
  } else {
    pnv_mode = 0;
    Section_Operation_required = 0;
  }
  counter_signature();
  Product_name_management(1); // the operator's names from the non-volatile memory
  Nozzle_name_management(1);
  Row_Spacing_name_management(1);
  (void)DIAG_LoadVariable(&diag.Pump_PTO_Config, 1);
  Pump_PTO_Config_1st_Pump = diag.Pump_PTO_Config & 0x0Fu;
  Pump_PTO_Config_2nd_Pump = Pump_PTO_Config_1st_Pump ? 0 : uint8_t(diag.Pump_PTO_Config >> 4);
  reset_Cyclic_DataMessage(0xFFFF);
  Height_list_should_be_init = Height_available_in_reg = 0;
  LeftActualtransportSensorValue = RightActualtransportSensorValue = 0;
  const uint16_t ring_offset = 1841; // not an object id: the ring's offset in the log memory
  if (LOG_DefineMethod(0, 0, ring_offset, 96, 16, 0))
    Printf("\r\nLOG - Ring buffer initialized");
  else
    Printf("\r\nLOG - Ring buffer init error");
  RB_App_initialize();
  SecurityFunctionState = 0;
  UI_CyclicReset();
  return result;
}

void APP_ConfigurationLoadedBeforeHardware(void) { SSM_manage_synchro_function(SSM_EVENT_INIT_APP); }

void APP_ConfigurationLoaded(void) {
  Force_8sk_Softkeys = 0;
  software_identification();
  HW_SetDefaultFunctionsDelayFactor(diag.Intern_CL_TimeBaseFactor);
  mark_section_outputs();
  selector_functions();
  alarm_sources();
  External_Alarm_timer = 0;
  const uint8_t boom = diag.gestaenge_typ_b;
  boom_type_b = boom == 6 ? 5 : (boom == 0 || boom == 3 || boom == 5 || boom == 9) ? boom : 3;
  General_Section_Function_Condition =
      configured(diag.Sections_FunctionCondition) ? diag.Sections_FunctionCondition : UI_NONE;
  SprayingCondition_init_folding_condition();
  KeyPad_variable_init();
  SprayingCondition_init();
  ScissorPosition_set_option();
  RowSpacing_set_option();
  boom_state();
  for (uint16_t t = 0; t < 4; ++t) HW_SetFreeTimer(uint16_t(FREE_TIMER_1 + t), UI_SKM_WORK_SECTIONS, kFreeTimerKeyCode);
  CyclicFctIdx[0] = HW_IsOutFunctionConfigured(ACTIVATE_CYCLIC_1);
  for (uint16_t i = 0; i < 4; ++i) CyclicFctIdx[1 + i] = HW_IsOutFunctionConfigured(uint16_t(ACTIVATE_CYCLIC_2 + i));
  if (diag.Joystick_Assistant_timeout < 1 || diag.Joystick_Assistant_timeout > 9) diag.Joystick_Assistant_timeout = 3;
  if (diag.Injection_GeneralActivation > 4) diag.Injection_GeneralActivation = 0;
  for (uint8_t i = 0; i < diag.Injection_GeneralActivation; ++i)
    Injection_Units_state_table[i] = {0, UI_NONE, UI_NONE, UI_NONE, UI_NONE, UI_NONE, 0, UI_NONE, 0};
  FanControl_Mode = UI_NONE;
  SetChannelIdentifiers();
  AutoFolding_HydIdx = HW_IsFunctionConfigured(UI_AUTO_FOLDING);
  UI_CyclicReset();
  ISB_AvailableFunctions = 0;
  if (diag.boom_certain_height_detection_time > 10) DIAG_SaveByte(&diag.boom_certain_height_detection_time, 3);
  if (diag.oil_level_detection_time > 10) DIAG_SaveByte(&diag.oil_level_detection_time, 3);
  CriticalBoomHeight_counter = LowOilLevel_counter = 0;
  WelcomeMask_option = configured(WELCOME_MASK_SPECIFIC) ? 1 : 0;
  WorkMode_Init();
  VehiculeDirection_init();
  VehiculeDirection_init_state();
  VehiculeDirection_management(VD_INIT_EVENT);
  VehiculeDirection_MaxSpeed_counter = 0;
  SecurityFunction_init(79);
  UI_RestoreAccessLock();
  FoldingPWM_init();
  WorkingPosition_init();
  StartTaskState = 0;
  // A spraying task that cannot run leaves the chain to go on by itself.
  if (!create(kSprayingTask, 0)) PROC_SignalUserEvent(1);
  log_file_name();
}

uint8_t APP_StartNextTask(uint8_t event) {
  if (event != 1) return 0;
  const int step = chain_step(StartTaskState);
  if (step < 0) {
    DISP_SignalApplicationIsActive();
    return 0;
  }
  StartTaskState = next_state(StartTaskState);
  const ChainStep& c = kChain[step];
  if (c.condition() && create(c.task, uint8_t(step + 1))) return 0; // its own user event drives the next step
  if (step == 1) SENSOR_settings_access = 0;
  PROC_SignalUserEvent(1);
  return 0;
}
