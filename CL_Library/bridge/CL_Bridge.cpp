// Bridge task "BRIDGE": brings up the runtime tasks in their fixed order
// (PROM, Hardware, DIAG, MEASURE, TP MG, PDATA, ADR MG, DISPLAY, PROCESS,
// TRACKER), waits for each started service's ready bit, then runs forever on
// its 4 ms cycle: restart count-down (whose end waits for the settings'
// writes still held or queued), ISOBUS stack time base, operating
// modes (the normal mode arms the board's supply supervision), terminal
// command queue, date and time, supply watch, working-set maintenance,
// transmit queues and frame intake. Also the restart
// operations every subsystem uses, the supply outputs VE/VL and the
// maintenance, compliance and identification messages.
// Kernel objects: task slot BRIDGE_Slot, mailbox 1 (event 0x08), cyclic
// timer 11 (event 0x01), BRIDGE_SHARED_RESOURCE (date/time, maintenance), PROM_RESOURCE
// (manufacturer data), PROM_EEPROM_RESOURCE (temperature). Registers: SCB->AIRCR (system
// reset request).
#include "CL_Bridge.h"

#include <string.h>

#include "CL_AppIdentity.h"
#include "CL_BoardIdent.h"
#include "board_callbacks.h"
#include "CL_Alarm.h"
#include "CL_BridgeHooks.h"
#include "CL_Partners.h"
#include "CL_Debug.h"
#include "CL_DiagSection.h"
#include "CL_Fault.h"
#include "CL_Memory.h"
#include "CL_IsoBinding.h"
#include "vt_client.h"
#include "CL_Prom.h"
#include "CL_Secrets.h"
#include "CL_Service.h"
#include "cmx_checked_locks.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "cmx_tasks.h"
#include "digital_io.h"
#include "hw_init.h"
#include "memory_map_board.h"
#include "adc.h"
#include "connector.h"
#include "parameter_block.h"
#include "ptr32.h"
#include "stm32f427.h"
#include "temperature.h"
#include "time_base.h"
#include "isobus_names.h"
#include "kwp_server.h"
#include "kwp_transport.h"

// ------------------------------------------------------------ state
uint8_t BRIDGE_SlaveCPUsAreReady;
// Counts the 4 ms cycles. BRIDGE_Cycle derives its slower periods from it by modulo, and every_5s
// sets it back to 0 at BRIDGE_CYCLE_WRAP, so a period that does not divide the wrap value has one
// shorter or longer interval there.
uint16_t BRIDGE_CycleCounter;
uint8_t BRIDGE_Slot;
uint8_t BRIDGE_TasksActivated;
// Arms the count-down in BRIDGE_WaitReset; BRIDGE_Cycle ignores that count while this is not 1.
uint8_t BRIDGE_RequestReset;
// Cycles left until the reset. BRIDGE_Cycle acts only on values above 0, so 0 together with a
// raised request would wait forever.
uint16_t BRIDGE_WaitReset;
// Step of the working-set maintenance, moved on once per call: 4 sends on the next call, 3 to 1
// count down, 0 waits until Process_Alive is 1.
uint8_t BRIDGE_AliveTimeout;
// Goes out as data byte 1 of the maintenance message once the compliance is known, and is cleared
// after each round of sending.
uint8_t BRIDGE_FirstAliveMsg;
// 1 while the supply counts as failing. supply_watch sets it below 9000 and clears it above 10000,
// so readings in between keep the last state.
uint8_t BRIDGE_Shutdown;
uint8_t BRIDGE_TimeAcquired;
// Counts calls of BRIDGE_UpdateTime, which come every 248 ms: 4 of them make the clock's second
// (992 ms), 240 the interval between time requests (about 59.5 s).
uint16_t BRIDGE_TimeCounter;
uint8_t BRIDGE_StartingOp;
// Milliseconds each awaited task took to become ready, indexed by kernel slot number and not by T_
// value; wait_ready skips slots that do not fit.
uint32_t BRIDGE_StartupTime[35];
uint8_t BRIDGE_WaitVTAnswer;
uint8_t VT_NACK_Counter;
uint16_t BRIDGE_WatchdogId;
s_kwp2000_session BRIDGE_kwp_server; // the diagnostic server's session on CAN0

uint8_t HW_Slot, DIAG_Slot, MEAS_Slot, TPMG_Slot, PDAT_Slot, ADRMG_Slot, DISP_Slot, PROC_Slot, TRACK_Slot;

// Created in startup_stack and null before that, which is why slave_wait, BRIDGE_Cycle and
// BRIDGE_InitialiseISOLayer test it.
ISOBUS* ISOLIB_ISOBus;
// Null until BRIDGE_InitialiseISOLayer succeeds. Meanwhile the bridge itself sends the maintenance
// message on the ISOBUS and the time request.
ECU* ISOLIB_Ecu;
struct Tractor_ecu_struct* ISOLIB_TEcu;
struct VT_client_manager_struct* ISOLIB_EcuVTMng;
VT_client* ISOLIB_EcuVT;
ISOBUS_properties ISO_Properties;

namespace {

constexpr uint32_t kStartingOpAddress = 0xFF000299u;
// While the terminal already shows this mask, BRIDGE_ApplyOperatingMode does not ask for the
// operating mode page again.
constexpr uint16_t kOperatingModeMask = 60011u;
// Periods of the 4 ms cycle: the operating modes every 48 ms, the
// terminal selection and the shortcut button every 100 ms, the clock and
// the supplies every 248 ms, the working-set maintenance's count every 200 ms.
constexpr uint32_t kOperatingModeCycles = 12u, kTerminalCheckCycles = 25u, kQuarterSecondCycles = 62u,
                   kMaintenanceCycles = 50u;
// A restart's last cycle waits, at most this long, while settings saved
// during a configuration file's save are held or memory writes are still
// queued (CL_DiagSection.h), so that the restart loses none of them.
constexpr uint16_t kStoreWaitCycles = 10000u / BRIDGE_CYCLE_MS;
// Cycles already spent holding back a reset, up to 2500 (10 s). A further restart request does not
// clear it, so repeated requests cannot stretch the total wait.
uint16_t g_store_wait_cycles;

// One runtime task the bridge creates itself.
struct RuntimeTask {
  const char* name;
  uint8_t priority;
  uint8_t mailbox; // 0 none
  uint16_t event;
  uint16_t stack_size;
  uint32_t ready_bit; // 0: not waited for
  // The kernel writes the new task's number here at creation; starting, signalling and the fault
  // words all read it back through this pointer.
  uint8_t* slot;
  uint8_t code; // first word of Fault__Task_StartError
  // Selects the stack area through RUNTIME_STACK_ADDR. It must differ in each row, or two tasks
  // would run on the same stack.
  uint8_t stack_index;
  // Format taking one unsigned long. It is null in the rows without a ready bit, so those tasks
  // must not go through wait_ready, which prints it unchecked.
  const char* init_text;
  const char* restart_text;
};

// These values index kTasks, g_entry and g_created alike, so the rows of kTasks must stand in
// exactly this order.
enum : uint8_t {
  T_DIAG = BRIDGE_TASK_DIAG,
  T_MEAS = BRIDGE_TASK_MEASURE,
  T_TPMG = BRIDGE_TASK_TP,
  T_PDAT = BRIDGE_TASK_PDATA,
  T_ADRMG = BRIDGE_TASK_ADRMG,
  T_DISP = BRIDGE_TASK_DISPLAY,
  T_PROC = BRIDGE_TASK_PROCESS,
  T_TRACK = BRIDGE_TASK_TRACKER,
  T_COUNT = BRIDGE_TASK_COUNT
};

// Row order follows the T_ values. A new task needs its own row, fault code and stack index; the
// codes run from 8 to 15 and the stack indexes from 4 to 11.
const RuntimeTask kTasks[T_COUNT] = {
    {"DIAG", DIAG_PRIORITY, DIAG_MAILBOX, DIAG_MAILBOX_EVENT, 1024, 0, &DIAG_Slot, 8, 4, nullptr, nullptr},
    {"MEASURE", MEAS_PRIORITY, MEAS_MAILBOX, MEAS_MAILBOX_EVENT, 768, SERVICE_MEASURE_READY, &MEAS_Slot, 9, 5,
     "\r\nMeasure init: %lu ms", "Measure task not started "},
    {"TP MG", TPMG_PRIORITY, TPMG_MAILBOX, TPMG_MAILBOX_EVENT, 1024, SERVICE_TP_READY, &TPMG_Slot, 10, 6,
     "\r\nTP init: %lu ms", "TP task not started "},
    {"PDATA", PDAT_PRIORITY, PDAT_MAILBOX, PDAT_MAILBOX_EVENT, 1024, 0, &PDAT_Slot, 11, 7, nullptr, nullptr},
    {"ADR MG", ADRMG_PRIORITY, ADRMG_MAILBOX, ADRMG_MAILBOX_EVENT, 1280, SERVICE_ADRMG_READY, &ADRMG_Slot, 12, 8,
     "\r\nAdrMg init: %lu ms", "AdrMg task not started "},
    {"DISPLAY", DISP_PRIORITY, DISP_MAILBOX, DISP_MAILBOX_EVENT, 1024, SERVICE_DISPLAY_READY, &DISP_Slot, 13, 9,
     "\r\nDisplay init: %lu ms", "Display task not started "},
    {"PROCESS", PROC_PRIORITY, PROC_MAILBOX, PROC_MAILBOX_EVENT, 1536, SERVICE_PROCESS_READY, &PROC_Slot, 14, 10,
     "\r\nProc init: %lu ms", "Process task not started "},
    {"TRACKER", TRACK_PRIORITY, 0, 0, 512, 0, &TRACK_Slot, 15, 11, nullptr, nullptr},
};

// The tasks' entries, registered by their rooms (BRIDGE_RegisterTaskEntry)
// and the hardware room's hooks: written once before the kernel starts.
void (*g_entry[T_COUNT])(void);
// Null until registered, so users test it first. BRIDGE_InitializeState leaves this and g_entry
// untouched; a registration made by another file's static initialiser therefore survives,
// whichever of the two runs first.
const BRIDGE_HardwareHooks* g_hardware;

// Set by create_task and checked by start_task, so a task whose creation failed or was skipped is
// never started through an invalid slot.
bool g_created[T_COUNT];
bool g_startup_error;

// The second word holds the slot in its low byte and flags from bit 8 up. Slot 5 with a failed
// mailbox binding gives 5 | 4 << 8 = 0x405.
void task_start_error(uint8_t code, uint32_t second) {
  Fault_SetFault(&Fault__Task_StartError, code, second);
  g_startup_error = true;
}

// Flags of a task-start fault word (slot | flags << 8).
constexpr uint32_t kStartFailed = 0x2u, kMailboxFailed = 0x4u;

// Creates (not starts) a runtime task and binds its mailbox. A failed
// binding is reported at once, unless `defer` collects it for the start.
bool create_task(uint8_t which, uint32_t* defer = nullptr) {
  const RuntimeTask& t = kTasks[which];
  if (!g_entry[which]) return false; // a room not linked: no such task
  uint8_t* stack = u32_to_ptr<uint8_t>(RUNTIME_STACK_ADDR(t.stack_index));
  if (k_task_create_stack_sn(t.priority, t.slot, g_entry[which], stack, t.stack_size, t.name) != K_OK) {
    // 0x100 is flag 1 in the same layout and marks a failed creation.
    task_start_error(t.code, uint32_t(*t.slot) + 0x100u);
    return false;
  }
  K_Task_Name(*t.slot, t.name);
  // Mailbox 0 means the task has none, as for TRACKER, and the binding is skipped.
  if (t.mailbox && K_Mbox_Event_Set(t.mailbox, *t.slot, t.event) != K_OK) {
    if (defer)
      *defer |= kMailboxFailed;
    else
      task_start_error(t.code, uint32_t(*t.slot) | kMailboxFailed << 8);
  }
  // Set even when the mailbox binding failed: the task still gets started, and the failure shows
  // only in the fault word.
  g_created[which] = true;
  return true;
}

// Starts a created task; a failure is reported with the flags collected
// at its creation (one fault word for both).
bool start_task(uint8_t which, uint32_t flags = 0) {
  const RuntimeTask& t = kTasks[which];
  if (!g_created[which]) return false;
  const bool started = K_Task_Start(*t.slot) == K_OK;
  if (!started) flags |= kStartFailed;
  // One fault carries both failures: slot 6 with a failed binding and a failed start gives 6 | 6
  // << 8 = 0x606. A task that started with just the binding flag is reported too, yet true is
  // returned and the caller goes on to wait for it.
  if (flags) task_start_error(t.code, uint32_t(*t.slot) | flags << 8);
  return started;
}

// Polls the task's ready bit every 5 ms for at most 2000 ms; restarts the
// ECU when it never comes.
void wait_ready(uint8_t which) {
  const RuntimeTask& t = kTasks[which];
  const uint32_t start = time_ms();
  uint32_t elapsed = 0;
  while (!SERVICE_IsReady(t.ready_bit) && elapsed < BRIDGE_READY_TIMEOUT_MS) {
    K_Task_Wait(BRIDGE_READY_POLL_MS);
    // Unsigned subtraction keeps the elapsed time right even if the millisecond counter wraps
    // during the wait.
    elapsed = time_ms() - start;
  }
  // The bit is read again because the loop may have ended on the time limit while the task became
  // ready during the last poll.
  if (SERVICE_IsReady(t.ready_bit)) {
    Printf(t.init_text, static_cast<unsigned long>(elapsed));
  } else {
    // This only requests the restart. The count-down, 2000 / 4 = 500 cycles, runs in BRIDGE_Cycle,
    // so the rest of the start-up still completes before the reset can come.
    BRIDGE_InternRestartECU(2000u, uint16_t(BRIDGE_REASON_TASK_NOT_STARTED + *t.slot), t.restart_text);
  }
  // On a timeout the time waited is stored as well, so an entry at or above the limit marks a task
  // that came too late or not at all.
  if (*t.slot < 35u) BRIDGE_StartupTime[*t.slot] = elapsed;
}

void start_and_wait(uint8_t which, uint32_t flags = 0) {
  // A task that did not start is not waited for. Otherwise its ready bit would stay away and
  // wait_ready would turn the start fault into an ECU restart.
  if (start_task(which, flags)) wait_ready(which);
}

[[noreturn]] void system_reset(void) {
  // Keeps other tasks from running between the reset request and the moment it takes effect.
  K_Task_Lock();
  // The core ignores writes to AIRCR without the key in the upper half. The priority grouping is
  // read and written back so that the request does not change it.
  SCB->AIRCR = SCB_AIRCR_VECTKEY | (SCB->AIRCR & SCB_AIRCR_PRIGROUP_Msk) | SCB_AIRCR_SYSRESETREQ;
  for (;;) { // the reset takes the core
    uint32_t v = SCB->AIRCR;
    (void)v;
  }
}

// ------------------------------------------------------------ start-up steps
void startup_versions(void) {
  ISO_Application.LibVersion[0] = get_lib_version(0);
  ISO_Application.SPIVersion[0] = get_spi_version(0);
  ISO_Application.SlavesPresent = 0;
  uint16_t emergency = 0;
  if (check_processor(1) == 1u) { // 255: no slave fitted
    ISO_Application.SlavesPresent |= 1u;
    ISO_Application.LibVersion[1] = get_lib_version(1);
    ISO_Application.SPIVersion[1] = get_spi_version(1);
    if (ISO_Application.SPIVersion[1] != ISO_Application.SPIVersion[0]) {
      // A protocol mismatch does not stop the start. It is noted in the emergency flags for the
      // terminal and in SlavesPresent.
      emergency |= EMERGENCY_OP_SLAVE_PROTOCOL;
      ISO_Application.SlavesPresent |= 0x100u;
    }
    const uint32_t own = ISO_Application.LibVersion[0], slave = ISO_Application.LibVersion[1];
    // Both tests together mean that the slave's top byte is the lower one. With own 0x02010000, a
    // slave at 0x01FF0000 counts as older, but one at 0x02000000 does not.
    if (slave < own && (slave >> 24) != (own >> 24)) {
      emergency |= EMERGENCY_OP_SLAVE_FIRMWARE_OLDER;
      ISO_Application.SlavesPresent |= 0x1000u;
    }
  }
  const int32_t type = get_device_type();
  // A negative result means no type was found and is stored as 255, since the field is an unsigned
  // byte.
  ISO_Application.ECU_Type = type < 0 ? 255u : uint8_t(type);
  ISO_Application.ECU_Variant = get_can_availability() == 3u ? 1u : 0u;
  if (ISO_Application.Request_OpMode == OP_MODE_DOWNLOAD) emergency |= EMERGENCY_OP_DOWNLOAD_AT_START;
  if (ISO_Application.Request_OpMode == OP_MODE_SAFE_STATE) emergency |= EMERGENCY_OP_SAFE_STATE_AT_START;
  // A plain assignment that drops earlier flags. startup_start_option adds its own flag with an OR
  // and must therefore run after this function.
  ISO_Application.VT.Properties.UseEmergencyOP = emergency;
}

void startup_working_mode(void) {
  // These are defaults. ECU_DefineWorkingModeAndPartners comes after them and may change them, so
  // the decisions below it read the final values.
  WORKING_SET = 0;
  MASTER_ECU = 1;
  SELF_CONFIG = 0;
  VT_DISPLAY = 1;
  ECU_VTCompliance = 255;
  BUS_MODE = get_can_out();
  // The terminal as partner 0: any NAME whose function (byte 5) is 29.
  constexpr uint32_t kVtNameHigh = 29u << 8, kVtMaskHigh = ~(0xFFu << 8);
  // kVtNameHigh is 0x1D00 and kVtMaskHigh 0xFFFF00FF. The mask is clear only over the function
  // byte, so a set mask bit stands for a NAME bit that is not compared. The partner list must be
  // initialised before this call.
  ISO_Application.VT.Identifier = ADRMG_SetPartner(0, kVtNameHigh, 0xFFFFFFFFu, kVtMaskHigh, PARTNER_VT, 0, 1, 0, 30);
  ECU_DefineWorkingModeAndPartners();
  if (VT_DISPLAY == 1u && MASTER_ECU == 1u) BRIDGE_Terminal->selection_start();
  // Bit 0 is the master, bit 1 the working set: 1 is a master on its own, 3 the master of a
  // working set, 2 a member.
  ISO_Application.WS_Position = uint8_t(MASTER_ECU | WORKING_SET << 1);
  switch_on_can_term(static_cast<id_can_term_connect>(BUS_MODE & 3u), 100);
  if (VT_DISPLAY == 1u && MASTER_ECU == 1u) ADRMG_ActiveAutomaticAddressClaim(0);
}

void startup_diagnostic_server(void) {
  const uint8_t id = get_can_id();
  // 254 and 255 are the null and the global address, so neither can identify a server. The range
  // is tested first, which keeps kwp_server_init from being called with an unusable id.
  if (id < 1u || id > 253u || kwp_server_init(&BRIDGE_kwp_server, CAN0, id) != 0) error_handler(176, 46001u);
}

void slave_wait(void) {
  uint32_t rounds = 0;
  // The bridge's main loop is not running yet, so CAN0 is served here. The diagnostic session must
  // already be initialised, because each received frame is offered to it first.
  while (BRIDGE_SlaveCPUsAreReady == 0u) {
    // Resets directly: the count-down of BRIDGE_SoftwareRestart is worked off in BRIDGE_Cycle,
    // which does not run until the start-up is over.
    if (rounds >= BRIDGE_SLAVE_WAIT_ROUNDS) system_reset();
    // Empties the receive queue in every round. A frame for which the diagnostic server returns 1
    // is handed on to the ISOBUS stack.
    while (receive_can(CAN0, &BRIDGE_ReceiveCANFrame) == RETURN_CAN_OK) {
      if (kwp_receive_can(CAN0, &BRIDGE_ReceiveCANFrame) == 1 && ISOLIB_ISOBus)
        isobus_canReceive(ISOLIB_ISOBus, BRIDGE_ReceiveCANFrame.id, BRIDGE_ReceiveCANFrame.len,
                          BRIDGE_ReceiveCANFrame.data);
    }
    K_Task_Wait(2);
    ++rounds;
  }
}

void create_runtime_tasks(void) {
  if (PROM_StartService() != 0u) g_startup_error = true;
  if (g_hardware && g_hardware->start_service() != 0u) g_startup_error = true;
  // Only created here; cycle_late_start starts it, as it does PDATA.
  create_task(T_DIAG);
  static const uint8_t kAtOnce[] = {T_MEAS, T_TPMG}; // created, started and waited for at once
  for (const uint8_t which : kAtOnce) {
    uint32_t flags = 0;
    // After a failed creation the loop moves on to the next task. A failed mailbox binding still
    // returns true and travels in flags to the start.
    if (!create_task(which, &flags)) continue;
    start_and_wait(which, flags);
    K_Task_Wait(10);
  }
  if (ECU_TaskController == 2u) create_task(T_PDAT);
  create_task(T_ADRMG);
  if (VT_DISPLAY == 1u) create_task(T_DISP);
  create_task(T_PROC);
  // TRACKER has no ready bit, so nothing waits for it. The event is sent only after a successful
  // start, when TRACK_Slot holds a valid task number.
  if (create_task(T_TRACK) && start_task(T_TRACK)) K_Event_Signal(0, TRACK_Slot, 0x02);
  K_Task_Wait(10);
  // Until this binding, a block posted to the bridge's mailbox does not raise its event. 0x400 is
  // the same mailbox flag that create_task reports.
  if (K_Mbox_Event_Set(BRIDGE_MAILBOX, BRIDGE_Slot, BRIDGE_EVENT_MAILBOX) != K_OK)
    task_start_error(4, uint32_t(BRIDGE_Slot) + 0x400u);
  if (g_startup_error) Printf("\r\nTask startup error...");
}

// The supply outputs off and their faults held until the supplies stand.
void startup_supplies(void) {
  // Both groups stay off until BRIDGE_Activate_VE or BRIDGE_Activate_VL switches its output on and
  // enables the group again.
  Fault_DisableGroup(&FGroup__Supply_12VEOut);
  Fault_DisableGroup(&FGroup__Supply_12VLOut);
  // Cleared ahead of the other start-up steps, so that a restart fault raised by one of them is
  // kept.
  Fault_ResetFault(&Fault__Bridge_RestartECU);

  power_handling(POW_INIT, POW_12V_L);
  K_Task_Wait(5);
  power_handling(SET_ON, POW_12V_L);
  K_Task_Wait(5);
  BRIDGE_InitializePowerLine();

  Printf("\r\nWait Slave CPUs...");
  Printf("\r\nCheck address 0x08100000, ");
  Printf("data OK");
}

// The ISOBUS stack's bus object.
void startup_stack(void) {
  ISOBUS_properties_ISOBUS_properties(&ISO_Properties);
  // Must stand between the two calls: the properties constructor fills in the defaults, and the
  // bus constructor takes the finished set.
  ISO_Properties.timeout.vt_activation = 600;
  ISOLIB_ISOBus = isobus__ISOBUS_constructor(&ISO_Properties);
}

// The bridge's own state, the clock, the partner list and working mode,
// the alarms and block lists, the redirections of the tractor's messages.
void startup_state(void) {
  Printf("\r\nBridge task active %u", unsigned(BRIDGE_Slot));
  Printf("\r\nISO frame size %u, ", unsigned(sizeof(_iso_frame)));
  Printf("int. msg  size %u,  ", unsigned(sizeof(_int_message)));
  Printf("app. msg  size %u ", unsigned(sizeof(_app_message)));

  BRIDGE_InitializeTxQueues();
  BRIDGE_CycleCounter = 0;
  // 254 is the null address, meaning that no requester is recorded.
  for (uint8_t& r : BRIDGE_RequestSrc) r = 254;

  BRIDGE_InitializeDateAndTime();
  BRIDGE_TimeCounter = 0;
  ADRMG_InitialisePartnerList();

  // Needs the partner list initialised just above, because it enters the terminal as partner 0.
  startup_working_mode();

  ALARM_InitializeResources();
  ISO_Application.Alarm_Parameters = &ALARM_Parameters;
  BRIDGE_Terminal->reset_block_lists();

  // The table is initialised before the three entries below go in; the count printed afterwards
  // covers them.
  BRIDGE_InitializeRedirection();
  BRIDGE_SetRedirection(CL_BUS_ISOBUS, CL_BUS_IMPLEMENT, false, 0, ISOBUS_PGN_TIME_DATE);
  BRIDGE_SetRedirection(CL_BUS_ISOBUS, CL_BUS_IMPLEMENT, false, 0, ISOBUS_PGN_ENGINE_CONTROLLER_1);
  BRIDGE_SetRedirection(CL_BUS_ISOBUS, CL_BUS_IMPLEMENT, false, 0, ISOBUS_PGN_VEHICLE_POSITION);
  Printf("\r\nRedirection registered by CL: %u", unsigned(BRIDGE_NumOfRedirection));
  Printf("\r\nStart of the runtime tasks...");
}

void name_tasks(void) {
  // These tasks are not created through create_task, which names the others itself.
  K_Task_Name(runtime_task_slot, "SELFTEST");
  K_Task_Name(task_spi_comm_slot, "SPI COMM");
  K_Task_Name(kwp_task_slot, "KWP SRV");
  K_Task_Name(BRIDGE_Slot, "BRIDGE");
  K_Task_Name(FAULT_Slot, "FAULT");
}

// The start option kept in non-volatile memory (bit 0: the configuration
// selection page), written 0 the first time.
void startup_start_option(void) {
  uint8_t op = 255;
  // 255 stands for both a failed read and a byte never written. In either case the option becomes
  // 0 and is written back, so a failed read also replaces the stored value.
  if (PROM_ReadNVData(kStartingOpAddress, 1, &op) < 0) op = 255;
  if (op == 255u) {
    op = 0;
    PROM_WriteNVData(kStartingOpAddress, 1, &op);
  }
  BRIDGE_StartingOp = op;
  if (op & 1u) ISO_Application.VT.Properties.UseEmergencyOP |= EMERGENCY_OP_CONFIG_SELECTION;
}

// The tasks created earlier that start once the bridge is ready, each
// waited for.
void start_session_tasks(void) {
  if (VT_DISPLAY == 1u) {
    // DISPLAY exists only under the same VT_DISPLAY condition in create_runtime_tasks.
    start_and_wait(T_DISP);
    K_Task_Wait(10);
  }
  start_and_wait(T_ADRMG);
  K_Task_Wait(10);
  start_and_wait(T_PROC);
  K_Task_Wait(10);
}

void bridge_startup(void) {
  // A mode that was set before this task began is kept.
  if (ISO_Application.Active_OpMode == OP_MODE_UNDEFINED) ISO_Application.Active_OpMode = OP_MODE_INIT;
  BRIDGE_TasksActivated = 0;
  startup_supplies();
  startup_stack();

  (void)SEC_LoadSettings(); // before the services that use the secrets
  // The order of these three matters: slave_wait feeds frames to the session opened here, and
  // startup_versions asks the slave for its versions, which needs it to be up.
  startup_diagnostic_server();
  slave_wait();
  startup_versions();

  startup_state();
  name_tasks();
  create_runtime_tasks();

  K_Timer_Create(BRIDGE_TIMER, 0, BRIDGE_Slot, BRIDGE_EVENT_CYCLE);
  // The timer already runs during the remaining start-up steps. Its event is a single bit, so
  // ticks that pass in the meantime merge into one cycle when the main loop begins.
  K_I_Cyclic_Common(BRIDGE_TIMER, BRIDGE_TIMER_FIRST_MS, BRIDGE_CYCLE_MS, 3);
  BRIDGE_WatchdogId = 0;

  BRIDGE_InitializeDiagnosticData();
  BRIDGE_Terminal->shortcut_start();
  SERVICE_ReadLastContext();
  startup_start_option();

  // Set before the session tasks start, so that they find the bridge's service ready.
  SERVICE_SetReady(SERVICE_BRIDGE_READY);
  {
    const uint8_t r = get_wait_resource(PROM_RESOURCE, 0, K_WAIT);
    // K_RESOURCE_OWNED means this task already holds the resource, so the work may go on. Only a
    // resource taken here, with K_OK, is released; otherwise an outer owner would lose it.
    if (r == K_OK || r == K_RESOURCE_OWNED) BRIDGE_InitializeManufacturerData();
    if (r == K_OK) K_Resource_Release(PROM_RESOURCE);
  }
  start_session_tasks();
}

void cycle_late_start(void) {
  // Called once per cycle while BRIDGE_TasksActivated is 0. One counter value starts the remaining
  // tasks, the other sets that flag, which ends these calls. The waits hold up the bridge for 10
  // ms each, and ticks passing meanwhile merge into one event.
  if (BRIDGE_CycleCounter == BRIDGE_LATE_START_CYCLE) {
    if (ECU_TaskController == 2u) {
      start_task(T_PDAT);
      K_Task_Wait(10);
    }
    start_task(T_DIAG);
    K_Task_Wait(10);
    Printf("\r\n\r\nUser task ID %u ", unsigned(TRACK_Slot + 1u));
  } else if (BRIDGE_CycleCounter == BRIDGE_ACTIVATION_CYCLE) {
    BRIDGE_TasksActivated = 1;
    // A request that already stands at or above OP_MODE_NORMAL, made during the start-up, is left
    // alone.
    if (ISO_Application.Request_OpMode < OP_MODE_NORMAL) ISO_Application.Request_OpMode = OP_MODE_NORMAL;
  }
}

void supply_watch(void) {
  // Uses the reading BRIDGE_CaptureDiagnosticData took just before in the same cycle. The
  // thresholds lie apart so that a supply hovering around one value does not toggle the state:
  // 9500 changes nothing in either direction.
  const int16_t v = ISO_Application.Diagnostic_Data.PS_12VL_In.value;
  if (v > 10000 && BRIDGE_Shutdown == 1u) {
    BRIDGE_Shutdown = 0;
  } else if (v < 9000 && BRIDGE_Shutdown == 0u) {
    BRIDGE_Shutdown = 1;
    // Written once on each drop of the supply, while there is still voltage for it, and only when
    // a date and time has been acquired.
    if (BRIDGE_TimeAcquired == 1u) BRIDGE_StoreCurrentDateAndTime();
  }
}

void every_5s(void) {
  {
    // The bridge does not wait here, since that would delay its cycle. If the resource is busy,
    // the previous temperature stays until the next round.
    ResourceGuard g(PROM_EEPROM_RESOURCE, 0, K_NO_WAIT);
    if (g.taken()) {
      int16_t t = 0;
      if (read_board_temperature(&t) == 0) ISO_Application.Diagnostic_Data.ECU_Temp.value = t;
    }
  }
  // Without a terminal address there is no terminal whose answer could still be awaited.
  if (ISO_Application.VT.Address == ISOBUS_ADDRESS_NULL) BRIDGE_WaitVTAnswer = 0;
  BRIDGE_CycleCounter = 0;
}

uint8_t days_in_month(uint8_t month, uint16_t year) {
  static const uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // An impossible month counts as 31 days, which keeps the table index in range.
  if (month < 1u || month > 12u) return 31;
  // Gregorian rule: 2024 and 2000 have 29 days in February, 2100 has 28. It needs the full year,
  // not its last two digits.
  if (month == 2u && ((year % 4u == 0u && year % 100u != 0u) || year % 400u == 0u)) return 29;
  return kDays[month - 1u];
}

} // namespace

// ------------------------------------------------------------ registered hooks
void BRIDGE_RegisterTaskEntry(uint8_t task, void (*entry)(void)) {
  // An unknown task number is ignored. A task left without an entry is not created, since
  // create_task returns false for it.
  if (task < T_COUNT) g_entry[task] = entry;
}

void BRIDGE_RegisterHardwareHooks(const BRIDGE_HardwareHooks* hooks) { g_hardware = hooks; }

namespace {
// Callers use the hook tables without a null test, so each starts with functions that do nothing
// or report failure. The 0 from absent_send_file, for example, is read by
// BRIDGE_SendIdentificationFile as a refusal, and it then frees its memory.
uint8_t absent_post(uint8_t*) { return 255u; }
uint16_t absent_send_file(uint32_t, uint8_t, uint8_t, uint32_t, uint8_t*, uint16_t, uint8_t) { return 0u; }
uint8_t absent_may_transmit_from(uint8_t, uint8_t) { return 0u; }
uint8_t absent_requested_address(void) { return ISOBUS_ADDRESS_NULL; }
void absent_keep_partner_alive(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) {}
void absent_send_address_claim_on_bus(uint8_t, uint8_t, const _NAME*) {}
// The initialiser goes by position, so the order must match the members of BRIDGE_AddressHooks.
// Several members share a signature, and a swap between those would still compile.
const BRIDGE_AddressHooks kAbsentAddress = {absent_post,
                                            absent_post,
                                            absent_send_file,
                                            absent_may_transmit_from,
                                            absent_requested_address,
                                            absent_keep_partner_alive,
                                            absent_send_address_claim_on_bus};
} // namespace

const BRIDGE_AddressHooks* BRIDGE_Address = &kAbsentAddress;

// Passing null puts the do-nothing table back, so the pointer itself is never null.
void BRIDGE_RegisterAddressHooks(const BRIDGE_AddressHooks* hooks) { BRIDGE_Address = hooks ? hooks : &kAbsentAddress; }

namespace {
uint8_t absent_answer(void) { return 0u; }
// The terminal hook that uses this must report failure as 1, where absent_answer gives 0.
uint8_t absent_refusal(void) { return 1u; }
void absent(void) {}
void absent_identification(uint8_t, uint16_t, const uint8_t*) {}
void absent_shortcut_message(uint8_t, uint8_t, uint8_t) {}
void absent_block(const uint8_t*) {}
void absent_identify_working_set(uint8_t, uint8_t, uint8_t) {}
uint8_t absent_size(uint16_t, uint16_t, uint16_t, int16_t) { return 1u; }
uint8_t absent_end_point(uint16_t, uint16_t, uint16_t, uint8_t, int16_t) { return 1u; }
uint8_t absent_child_location(uint16_t, uint16_t, uint8_t, uint8_t, int16_t) { return 1u; }
// Filled by position as well; entries with the same signature can be swapped without an error, so
// check them against BRIDGE_TerminalHooks after any change.
const BRIDGE_TerminalHooks kAbsentTerminal = {absent_answer,
                                              absent,
                                              absent_identification,
                                              absent_identification,
                                              absent,
                                              absent,
                                              absent_shortcut_message,
                                              absent,
                                              absent_block,
                                              absent_block,
                                              absent_answer,
                                              absent_identify_working_set,
                                              absent_refusal,
                                              absent_post,
                                              absent_size,
                                              absent_end_point,
                                              absent_child_location};
} // namespace

const BRIDGE_TerminalHooks* BRIDGE_Terminal = &kAbsentTerminal;

void BRIDGE_RegisterTerminalHooks(const BRIDGE_TerminalHooks* hooks) {
  BRIDGE_Terminal = hooks ? hooks : &kAbsentTerminal;
}

namespace {
uint8_t absent_decode(uint8_t*) { return 0u; }
uint8_t absent_tc_identifier(uint8_t, uint8_t) { return 255u; }
void absent_timer_stats(uint8_t) {}
uint8_t absent_page(uint16_t, uint16_t) { return 0u; }
void absent_safe_state(uint8_t) {}
const BRIDGE_TractorDataHooks kAbsentTractorData = {absent_decode};
const BRIDGE_ProcessDataHooks kAbsentProcessData = {absent_tc_identifier, absent_post};
const BRIDGE_KwpHooks kAbsentKwp = {absent_answer};
const BRIDGE_TrackerHooks kAbsentTracker = {absent_timer_stats};
const BRIDGE_DiagnosticHooks kAbsentDiagnostic = {absent_page};
const BRIDGE_ProcessHooks kAbsentProcess = {absent_safe_state};
} // namespace

const BRIDGE_TractorDataHooks* BRIDGE_TractorData = &kAbsentTractorData;
const BRIDGE_ProcessDataHooks* BRIDGE_ProcessData = &kAbsentProcessData;
const BRIDGE_KwpHooks* BRIDGE_Kwp = &kAbsentKwp;
const BRIDGE_TrackerHooks* BRIDGE_Tracker = &kAbsentTracker;
const BRIDGE_DiagnosticHooks* BRIDGE_Diagnostic = &kAbsentDiagnostic;
const BRIDGE_ProcessHooks* BRIDGE_Process = &kAbsentProcess;

void BRIDGE_RegisterTractorDataHooks(const BRIDGE_TractorDataHooks* hooks) {
  BRIDGE_TractorData = hooks ? hooks : &kAbsentTractorData;
}
void BRIDGE_RegisterProcessDataHooks(const BRIDGE_ProcessDataHooks* hooks) {
  BRIDGE_ProcessData = hooks ? hooks : &kAbsentProcessData;
}
void BRIDGE_RegisterKwpHooks(const BRIDGE_KwpHooks* hooks) { BRIDGE_Kwp = hooks ? hooks : &kAbsentKwp; }
void BRIDGE_RegisterTrackerHooks(const BRIDGE_TrackerHooks* hooks) { BRIDGE_Tracker = hooks ? hooks : &kAbsentTracker; }
void BRIDGE_RegisterDiagnosticHooks(const BRIDGE_DiagnosticHooks* hooks) {
  BRIDGE_Diagnostic = hooks ? hooks : &kAbsentDiagnostic;
}
// Has no default table, unlike the other hooks: it is null until registered and after registering
// null, so users must test it.
const BRIDGE_TerminalEventHooks* BRIDGE_TerminalEvents;

void BRIDGE_RegisterTerminalEventHooks(const BRIDGE_TerminalEventHooks* hooks) { BRIDGE_TerminalEvents = hooks; }

void BRIDGE_RegisterProcessHooks(const BRIDGE_ProcessHooks* hooks) { BRIDGE_Process = hooks ? hooks : &kAbsentProcess; }

// ------------------------------------------------------------ state reset
void BRIDGE_InitializeState(void) {
  // Runs as a static initialiser before the kernel starts and puts the bridge's state at its
  // beginning. The hook pointers and task entries are not touched.
  BRIDGE_SlaveCPUsAreReady = 0;
  BRIDGE_CycleCounter = 0;
  BRIDGE_TasksActivated = 0;
  BRIDGE_RequestReset = 0;
  BRIDGE_WaitReset = 0;
  BRIDGE_AliveTimeout = 0;
  BRIDGE_FirstAliveMsg = 0;
  BRIDGE_Shutdown = 0;
  BRIDGE_TimeAcquired = 0;
  BRIDGE_TimeCounter = 0;
  BRIDGE_StartingOp = 0;
  memset(BRIDGE_StartupTime, 0, sizeof BRIDGE_StartupTime);
  BRIDGE_WaitVTAnswer = 0;
  VT_NACK_Counter = 0;
  BRIDGE_WatchdogId = 0;
  PROM_Slot = HW_Slot = DIAG_Slot = MEAS_Slot = TPMG_Slot = PDAT_Slot = ADRMG_Slot = DISP_Slot = PROC_Slot =
      TRACK_Slot = 0;
  ISOLIB_ISOBus = nullptr;
  ISOLIB_Ecu = nullptr;
  ISOLIB_TEcu = nullptr;
  ISOLIB_EcuVTMng = nullptr;
  ISOLIB_EcuVT = nullptr;
  memset(g_created, 0, sizeof g_created);
  g_startup_error = false;
  BRIDGE_InitializeRouting();
  BRIDGE_InitializeTxQueues();
}

// The bridge's state as the image starts with it.
[[maybe_unused]] static const bool s_initial_state = (BRIDGE_InitializeState(), true);

// ------------------------------------------------------------ task body
void BRIDGE_ProcessTask(void) {
  bridge_startup();
  for (;;) {
    // The bits returned are cleared together, and several signals of the same bit count once. The
    // code below must therefore look at the buses themselves and not count events.
    const uint16_t ev = K_Event_Wait(BRIDGE_EVENTS_ALL, 0, K_EVENT_CLEAR_MATCH);
    uint16_t waiting = 0;
    if (ev & BRIDGE_EVENT_CYCLE) {
      BRIDGE_Cycle();
      // Supplies receive bits for buses to be read even though their own event did not come; they
      // are merged into rx below.
      waiting = BRIDGE_CheckBuses();
      // Adds the 4 ms of one cycle while a pointing event is current.
      if (current_pointing_event != 0u) pointing_event_timeout_value = uint8_t(pointing_event_timeout_value + 4u);
    }
    if ((ev & BRIDGE_EVENT_DIST_CONTROL) && g_hardware) g_hardware->emit_distance_control();
    const uint16_t rx = uint16_t(ev | waiting);
    if (rx & BRIDGE_EVENT_CAN0_RX) BRIDGE_ReceiveFrame(CAN0);
    // In joined mode CAN1 is not read on its own. The same test must guard the signal further
    // down, or frames waiting there would wake the task endlessly with nobody taking them.
    if ((rx & BRIDGE_EVENT_CAN1_RX) && get_can_out() != CL_BUS_MODE_JOINED) BRIDGE_ReceiveFrame(CAN1);
    if (rx & BRIDGE_EVENT_CAN2_RX) BRIDGE_ReceiveFrame(CAN2);
    if (ev & BRIDGE_EVENT_MAILBOX) {
      uint8_t* block = static_cast<uint8_t*>(K_I_Mesg_Wait_Common(BRIDGE_MAILBOX, 0, K_NO_WAIT));
      BRIDGE_ProcessOutgoingBlock(block);
    }
    // BRIDGE_ReceiveFrame is called once per bus and pass. If frames are left, the task signals
    // itself, so they are not stuck until the next receive event, while the cycle and the mailbox
    // still get their turn in between.
    uint16_t again = 0;
    if (receive_msg_can_available(CAN0) > 0) again |= BRIDGE_EVENT_CAN0_RX;
    if (get_can_out() != CL_BUS_MODE_JOINED && receive_msg_can_available(CAN1) > 0) again |= BRIDGE_EVENT_CAN1_RX;
    if (receive_msg_can_available(CAN2) > 0) again |= BRIDGE_EVENT_CAN2_RX;
    if (again) K_Event_Signal(0, BRIDGE_Slot, again);
  }
}

// ------------------------------------------------------------ the 4 ms cycle
void BRIDGE_Cycle(void) {
  if (BRIDGE_RequestReset == 1u && BRIDGE_WaitReset > 0u) {
    const bool storing = DIAG_VariableWritesHeld() || PROM_CommandInProgress > 0;
    // Only the last count is held. A request of 2000 ms sets 500 cycles; 499 of them bring it down
    // to 1, where it stays while writes are pending, at most 2500 further cycles, and the next
    // decrement resets.
    if (BRIDGE_WaitReset == 1u && storing && g_store_wait_cycles < kStoreWaitCycles)
      ++g_store_wait_cycles;
    else if (--BRIDGE_WaitReset == 0u)
      system_reset();
  }
  BRIDGE_Tracker->timer_stats(BRIDGE_TIMER);
  // The stack's time stands still until the activation cycle, when the tasks started late are
  // running.
  if (ISOLIB_ISOBus && BRIDGE_TasksActivated == 1u) isobus_timeCycle(ISOLIB_ISOBus, BRIDGE_CYCLE_MS);
  // Incremented ahead of the modulo tests, so they never see 0: after a wrap the first mode check
  // comes at count 12, which is 48 ms.
  ++BRIDGE_CycleCounter;
  BRIDGE_ServeTerminalQueue();
  if (BRIDGE_CycleCounter % kOperatingModeCycles == 0u) BRIDGE_ApplyOperatingMode();
  if (VT_DISPLAY == 1u && MASTER_ECU == 1u && BRIDGE_CycleCounter % kTerminalCheckCycles == 0u) {
    BRIDGE_Terminal->selection_each_100ms();
    BRIDGE_Terminal->shortcut_each_100ms();
  }
  if (BRIDGE_CycleCounter % kQuarterSecondCycles == 0u) {
    // Order matters for the last two calls: the capture refreshes the supply reading that
    // supply_watch judges.
    BRIDGE_UpdateTime();
    BRIDGE_CaptureDiagnosticData();
    supply_watch();
  }
  if (BRIDGE_CycleCounter % kMaintenanceCycles == 0u) BRIDGE_WorkingSetMaintenance();
  if (BRIDGE_TasksActivated == 0u) cycle_late_start();
  // Falls by one per cycle, but only from count 500 up to the wrap, so it pauses during the first
  // 2 s of each lap.
  if (BRIDGE_CycleCounter >= 500u && VT_NACK_Counter > 0u) --VT_NACK_Counter;
  if (BRIDGE_CycleCounter >= BRIDGE_CYCLE_WRAP) every_5s();
  BRIDGE_SendMessagesOverISOBus();
  if (BUS_MODE != CL_BUS_MODE_JOINED) BRIDGE_SendMessagesOverProprietaryBus();
  if (BRIDGE_AdditionalBusUsed()) BRIDGE_SendMessagesOverAdditionalCANBus();
}

void BRIDGE_ApplyOperatingMode(void) {
  ISO_Descriptor& a = ISO_Application;
  const OpModeType req = a.Request_OpMode, act = a.Active_OpMode;
  // A request that the active mode does not allow is not cleared. It is tried again every 48 ms
  // and takes effect as soon as the mode permits.
  if (req == act) return;
  uint8_t reason = 0;
  switch (req) {
  case OP_MODE_NORMAL:
    // The normal mode is reached only from the initial one; nothing here leads back from safe
    // state or download.
    if (act != OP_MODE_INIT) return;
    a.Active_OpMode = OP_MODE_NORMAL;
    // The slave link is up and the board's reports reach the faults now.
    (void)bs_hw_arm_supply_supervision();
    return;
  case OP_MODE_DOWNLOAD:
    if (act != OP_MODE_INIT && act != OP_MODE_NORMAL && act != OP_MODE_SAFE_STATE) return;
    reason = 21;
    break;
  case OP_MODE_SAFE_STATE:
    if (act != OP_MODE_INIT && act != OP_MODE_NORMAL) return;
    reason = 2;
    break;
  case OP_MODE_RESTART:
    // From safe state this change is refused, but the reset still comes, because the count-down in
    // BRIDGE_Cycle does not depend on the mode.
    if (act != OP_MODE_NORMAL && act != OP_MODE_DOWNLOAD) return;
    reason = 22;
    break;
  default:
    return;
  }
  // Reached for download, safe state and restart only. The new mode is stored before the hook
  // runs, so code called from there already sees it.
  a.Active_OpMode = req;
  BRIDGE_Process->safe_state(reason);
  if (a.VT.State == VT_STATE_WORKING && a.VT.ActiveMask != kOperatingModeMask)
    BRIDGE_Diagnostic->operating_mode_page(a.VT.ActiveMask, a.VT.ActiveSoftkey);
}

// ------------------------------------------------------------ restarts
void BRIDGE_SoftwareRestart(uint16_t wait_ms, uint16_t reason_id, uint32_t caller, const char* reason) {
  // The text is printed with %s and must not be null.
  if (!reason) reason = "";
  // Nothing is armed in this case: the caller gets control back and the ECU runs on, so a download
  // in progress is not cut off.
  if (ISO_Application.Request_OpMode == OP_MODE_DOWNLOAD && BRIDGE_Kwp->lock_active()) {
    Printf("\r\n*** DOWNLOAD MODE ACTIVE, ECU not restarted (%s) ***", reason);
    return;
  }
  // 0xFFFF is an application restart without a number. Otherwise bit 15 tells application from CL:
  // 0x8005 prints APP(5). The CL branch also masks bit 14, so 0x4005 prints CL(5).
  if (reason_id == 0xFFFFu)
    Printf("\r\n*** %s APP, restart the ECU ***", reason);
  else if (reason_id >= 0x8000u)
    Printf("\r\n*** %s APP(%u), restart the ECU ***", reason, unsigned(reason_id & 0x7FFFu));
  else
    Printf("\r\n*** %s CL(%u), restart the ECU ***", reason, unsigned(reason_id & 0x3FFFu));
  Fault_DisableGroup(&FGroup__Dummy);
  Fault_DisableGroup(&FGroup__CMX);
  // The second word packs the reason below and the wait above: 2000 ms (0x07D0) with reason 0x0123
  // would give 0x07D00123. Reasons under the limit, and 0xFFFF, restart without a fault.
  if (reason_id >= BRIDGE_REASON_FAULT_LIMIT && reason_id <= 0xFFFEu)
    Fault_SetFault(&Fault__Bridge_RestartECU, caller, uint32_t(reason_id) | uint32_t(wait_ms) << 16);
  // At least one cycle: a count of 0 would never reach the reset.
  BRIDGE_WaitReset = wait_ms < BRIDGE_CYCLE_MS ? 1u : uint16_t(wait_ms / BRIDGE_CYCLE_MS);
  // Raised after the count is written, so a cycle that sees the request finds its own count and
  // not a leftover one.
  BRIDGE_RequestReset = 1;
  ISO_Application.Request_OpMode = OP_MODE_RESTART;
}

// Kept out of line so that CALLER_ADDRESS yields the place that asked for the restart; inlined, it
// would yield the caller one level further up.
__attribute__((noinline)) void BRIDGE_RestartECU(uint16_t wait_ms, const char* reason) {
  BRIDGE_SoftwareRestart(wait_ms, BRIDGE_REASON_APPLICATION, CALLER_ADDRESS(), reason);
}

__attribute__((noinline)) void BRIDGE_InternRestartECU(uint16_t wait_ms, uint16_t reason_id, const char* reason) {
  // Clearing bit 15 makes sure the reason is reported as a CL one and never as an application's.
  BRIDGE_SoftwareRestart(wait_ms, uint16_t(reason_id & 0x7FFFu), CALLER_ADDRESS(), reason);
}

__attribute__((noinline)) void BRIDGE_RestartWSMemberECUs(uint32_t config_id) {
  const uint32_t caller = CALLER_ADDRESS();
  // Only the master of a working set may restart members; on any other ECU the call does nothing.
  if (WORKING_SET != 1u || MASTER_ECU != 1u) return;
  const uint8_t n = ADRMG_GetNumberOfPartnerTracked();
  for (uint8_t i = 0; i < n; ++i) {
    if (ADRMG_GetPartnerType(i) != PARTNER_WORKING_SET_MEMBER || !ADRMG_IsPartnerConnected(i)) continue;
    uint8_t* b = nullptr;
    // With the pool empty this member gets no message, and the loop goes on to the next one.
    if (k_mem_fb_get_s(&MSG_POOL, &b) != 0 || !b) continue;
    CL_Message* m = reinterpret_cast<CL_Message*>(b);
    memset(m, 0, CL_MSG_SIZE);
    m->ISO_msg.SourceAddress = ISO_Application.SA_Value;
    m->ISO_msg.PDU_Specific = ADRMG_GetPartnerAddress(i);
    m->ISO_msg.PDU_Format = ISOBUS_PF_PROPRIETARY_A;
    m->ISO_msg.Priority = 7;
    m->ISO_msg.dlc = 8;
    m->ISO_msg.Bus_ID = ADRMG_GetPartnerBusIdentifier(i);
    // The configuration id travels low byte first in bytes 1 to 4: 0x12345678 is sent as FF 78 56
    // 34 12 FF FF FF.
    const uint8_t data[8] = {0xFF,
                             uint8_t(config_id),
                             uint8_t(config_id >> 8),
                             uint8_t(config_id >> 16),
                             uint8_t(config_id >> 24),
                             0xFF,
                             0xFF,
                             0xFF};
    memcpy(m->ISO_msg._data, data, 8);
    // Taken before the block is handed over, because after a successful send it belongs to the
    // receiver and may already be reused.
    const uint32_t env = CL_ExtFrameFaultWord(b);
    if (BRIDGE_SendMesgToTask(b) != K_OK) {
      Fault_SetFault(&Fault__Msg_ExtToBridgeError, caller, env);
      // Only a failed send leaves the block with this function, which must then give it back to
      // the pool.
      k_mem_fb_release_s(&MSG_POOL, b);
    }
  }
}

// ------------------------------------------------------------ working-set maintenance
void BRIDGE_WorkingSetMaintenance(void) {
  ISO_Descriptor& a = ISO_Application;
  // Without an address nothing can be sent. Leaving the step at 4 makes the first call after an
  // address is stored send at once.
  if (a.SA_StoredValue == ISOBUS_ADDRESS_NULL) {
    BRIDGE_AliveTimeout = 4;
    return;
  }
  if (BRIDGE_AliveTimeout == 4u) {
    ResourceGuard g(BRIDGE_SHARED_RESOURCE);
    if (MASTER_ECU == 1u) {
      const uint8_t vt = ADRMG_GetPartnerAddress(a.VT.Identifier);
      // Once the stack's own ECU object exists, the bridge no longer sends this message on the
      // ISOBUS; the other buses are still served from here.
      if (!ISOLIB_Ecu) BRIDGE_SendMaintenanceMessage(vt, CL_BUS_ISOBUS);
      if (BUS_MODE != CL_BUS_MODE_JOINED) BRIDGE_SendMaintenanceMessage(vt, CL_BUS_IMPLEMENT);
      if (BRIDGE_AdditionalBusUsed()) BRIDGE_SendMaintenanceMessage(vt, CL_BUS_ADDITIONAL);
    } else if (WORKING_SET == 1u) {
      BRIDGE_SendMaintenanceMessage(ADRMG_GetWorkingSetMasterAddress(), CL_BUS_ISOBUS);
    }
    // Sending needs a new sign of life each time. If Process_Alive is not set again, the step
    // stays at 0 and the messages stop.
    a.Process_Alive = 0;
    BRIDGE_FirstAliveMsg = 0;
    BRIDGE_AliveTimeout = 3;
  } else if (BRIDGE_AliveTimeout > 0u) {
    --BRIDGE_AliveTimeout;
  } else if (a.Process_Alive == 1u) {
    // One call sends, three count down and one sees the flag, so at 200 ms per call a message goes
    // out about once a second at best.
    BRIDGE_AliveTimeout = 4;
  }
}

__attribute__((noinline)) void BRIDGE_SendMaintenanceMessage(uint8_t destination, uint8_t bus) {
  const uint32_t caller = CALLER_ADDRESS();
  const ISO_Descriptor& a = ISO_Application;
  // The implement bus is served even with no terminal address; there the message also tells the
  // members about the terminal.
  if ((destination == ISOBUS_ADDRESS_NULL && bus != CL_BUS_IMPLEMENT) || a.SA_StoredValue == ISOBUS_ADDRESS_NULL)
    return;
  uint8_t* b = nullptr;
  if (k_mem_fb_get_s(&MSG_POOL, &b) != 0 || !b) return;
  CL_Message* m = reinterpret_cast<CL_Message*>(b);
  memset(m, 0, CL_MSG_SIZE);
  m->ISO_msg.SourceAddress = a.SA_Value;
  m->ISO_msg.PDU_Format = ISOBUS_PF_ECU_TO_VT;
  m->ISO_msg.PDU_Specific = destination;
  m->ISO_msg.Priority = 7;
  m->ISO_msg.dlc = 8;
  m->ISO_msg.Bus_ID = bus;
  uint8_t* d = m->ISO_msg._data;
  d[0] = 0xFF;
  // While the compliance is unknown (255), bytes 1 and 2 both go out as 0xFF.
  d[1] = ECU_VTCompliance == 255u ? 0xFFu : BRIDGE_FirstAliveMsg;
  d[2] = ECU_VTCompliance;
  // The master of a working set reports the terminal's state to its members: mask size low byte
  // first (480 is sent as E0 01), the terminal's address, and 0xFF or 0 for working or not.
  if (bus == CL_BUS_IMPLEMENT && WORKING_SET == 1u && MASTER_ECU == 1u) {
    d[3] = uint8_t(a.VT.BestDMSize);
    d[4] = uint8_t(a.VT.BestDMSize >> 8);
    d[5] = 0;
    d[6] = a.VT.Address;
    d[7] = a.VT.State == VT_STATE_WORKING ? 0xFFu : 0u;
  } else {
    memset(d + 3, 0xFF, 5);
  }
  const uint32_t env = CL_ExtFrameFaultWord(b);
  if (BRIDGE_SendMesgToTask(b) != K_OK) {
    Fault_SetFault(&Fault__Msg_ExtToBridgeError, caller, env);
    k_mem_fb_release_s(&MSG_POOL, b);
  }
}

__attribute__((noinline)) void BRIDGE_SendComplianceCertificationMessage(uint8_t source, uint8_t bus) {
  const uint32_t caller = CALLER_ADDRESS();
  uint8_t* b = nullptr;
  if (k_mem_fb_get_s(&MSG_POOL, &b) != 0 || !b) return;
  CL_Message* m = reinterpret_cast<CL_Message*>(b);
  memset(m, 0, CL_MSG_SIZE);
  m->ISO_msg.SourceAddress = source;
  m->ISO_msg.PDU_Specific = ISOBUS_PGN_PS(ISOBUS_PGN_COMPLIANCE_CERTIFICATION);
  m->ISO_msg.PDU_Format = ISOBUS_PGN_PF(ISOBUS_PGN_COMPLIANCE_CERTIFICATION);
  m->ISO_msg.Priority = 6;
  m->ISO_msg.dlc = 8;
  m->ISO_msg.Bus_ID = bus;
  // Copies exactly eight bytes, so the compliance structure must have at least that size and the
  // byte layout of the message.
  memcpy(m->ISO_msg._data, &ISO_Application.ISO_Compliance, 8);
  const uint32_t env = CL_ExtFrameFaultWord(b);
  if (BRIDGE_SendMesgToTask(b) != K_OK) {
    Fault_SetFault(&Fault__Msg_ExtToBridgeError, caller, env);
    k_mem_fb_release_s(&MSG_POOL, b);
  }
}

namespace {

// One identification file: text fields each closed by '*', preceded by an
// optional leading byte; counted first, then written into managed memory
// of exactly that size.
struct IdentFile {
  struct Field {
    const char* text;
    uint32_t length; // characters sent (0 when the text is absent)
  };
  // Four is the most that one identification needs. add does not check the bound, so a longer file
  // requires a larger array.
  Field fields[4];
  uint8_t count = 0;
  // Wider than a byte, so that -1 stays distinct from all 256 possible leading bytes.
  int16_t lead = -1; // a byte before the fields, -1 none

  // An absent text counts as length 0 but keeps its place: the file still carries its '*', so the
  // receiver can tell the fields apart by position.
  void add(const char* text, uint32_t length) { fields[count++] = {text, text ? length : 0u}; }
  // Must match write byte for byte, since the buffer has exactly this size. A leading byte and one
  // field of 4 characters give 1 + 4 + 1 = 6.
  uint32_t size() const {
    uint32_t n = lead >= 0 ? 1u : 0u;
    for (uint8_t i = 0; i < count; ++i) n += fields[i].length + 1u;
    return n;
  }
  void write(uint8_t* out) const {
    if (lead >= 0) *out++ = uint8_t(lead);
    for (uint8_t i = 0; i < count; ++i) {
      // Skipped for empty fields, whose text pointer may be null.
      if (fields[i].length) memcpy(out, fields[i].text, fields[i].length);
      out += fields[i].length;
      *out++ = '*';
    }
  }
};

// The file of an identification PGN; false when there is nothing to send.
bool identification_file(uint32_t pgn, IdentFile* f) {
  const ISO_Descriptor& a = ISO_Application;
  const J1939_Descriptor& j = a.ISO_J1939;
  switch (pgn) {
  case ISOBUS_PGN_ECU_IDENTIFICATION: // ECU identification
    // One present text is enough. Without a part number, for example, the file begins with a bare
    // '*' followed by the serial number.
    if (!j.PartNumberString && !j.SerialString && !j.ManufacturerString) return false;
    f->add(j.PartNumberString, j.PartNumberLength);
    f->add(j.SerialString, j.SerialLength);
    f->add(j.ManufacturerString, j.ManufacturerLength);
    return true;
  case ISOBUS_PGN_SOFTWARE_IDENTIFICATION: // software identification
    if (!j.SoftVersionString) return false;
    // The number of fields that follow, which is one here.
    f->lead = 1;
    f->add(j.SoftVersionString, j.SoftVersionLength);
    return true;
  case ISOBUS_PGN_COMPONENT_IDENTIFICATION: // component identification
    if (!j.MakeString && !j.ModelString && !j.SerialString && !j.PartNumberString) return false;
    // Always takes five characters, with no length from the descriptor, so MakeString must point
    // to at least that many.
    f->add(j.MakeString, 5);
    f->add(j.ModelString, j.ModelLength);
    f->add(j.SerialString, j.SerialLength);
    f->add(j.PartNumberString, j.PartNumberLength);
    return true;
  case ISOBUS_PGN_VEHICLE_IDENTIFICATION: { // vehicle identification
    const _DiagSection_t& s1 = a.Config_Data.arSection[1];
    // The 17 characters start at offset 112, so the section must be in memory and at least 129
    // bytes long.
    if (!s1.pWorkingMemory || a.Global_State < 2u || s1.Length < 112u + 17u) return false;
    // Here the leading byte is a '*' as well, which makes a file of 1 + 17 + 1 = 19 bytes.
    f->lead = '*';
    f->add(static_cast<const char*>(s1.pWorkingMemory) + 112, 17);
    return true;
  }
  default:
    return false;
  }
}

} // namespace

void BRIDGE_SendIdentificationFile(uint8_t destination, uint8_t addressed_to, uint8_t bus, uint32_t pgn) {
  const ISO_Descriptor& a = ISO_Application;
  IdentFile file;
  // 0 means sent. 1 goes out as a negative acknowledgement, as there is nothing to send; 3 says
  // that the ECU cannot respond now, for lack of memory or because the transport refused.
  uint8_t code = 0;
  if (!identification_file(pgn, &file)) {
    code = 1;
  } else {
    const uint32_t size = file.size();
    const uint16_t h = MEM_AllocMemory(size);
    uint8_t* p = h ? MEM_GetMemoryBasePointer(h) : nullptr;
    if (!p) {
      if (h) MEM_ReleaseMemory(h);
      code = 3;
    } else {
      file.write(p);
      // When the file is accepted, the memory handle passes to the transport and must not be
      // released here.
      if (BRIDGE_Address->send_file(pgn, destination, bus, size, nullptr, h, TP_SERVICE_UNDEFINED) == 0u) {
        MEM_ReleaseMemory(h); // refused: the handle is still ours
        code = 3;
      }
    }
  }
  // Only a request sent to this ECU's own address is answered with a refusal; one sent to all
  // stays unanswered.
  if (code && addressed_to == a.SA_Value) BRIDGE_SendAcknowledgeMessage(a.SA_Value, destination, bus, code, pgn);
}

// ------------------------------------------------------------ date and time
void BRIDGE_AdvanceOneSecond(DateTime* t) {
  // Each unit is carried only when the one below overflows, so most calls end here. One second
  // after 23:59:59 on 31 December all of them roll over, up to the year.
  if (++t->second < 60u) return;
  t->second = 0;
  if (++t->minute < 60u) return;
  t->minute = 0;
  if (++t->hour < 24u) return;
  t->hour = 0;
  // Day and month count from 1. On 28 February 2024 the day becomes 29, which is allowed; in 2023
  // it exceeds 28 and rolls over to 1 March.
  if (++t->day <= days_in_month(t->month, t->year)) return;
  t->day = 1;
  if (++t->month <= 12u) return;
  t->month = 1;
  ++t->year;
}

void BRIDGE_UpdateTime(void) {
  ISO_Descriptor& a = ISO_Application;
  if (a.Global_State < GLOBAL_STATE_ADDRESS_CLAIMED) return;
  ++BRIDGE_TimeCounter;
  // Every 240th call, about once a minute, asks the bus for the time instead of advancing the
  // clock. Without an address the call goes on and advances it as usual.
  if (BRIDGE_TimeCounter % 240u == 0u && a.SA_Value != ISOBUS_ADDRESS_NULL) {
    if (ISOLIB_Ecu)
      ECU_transmitter_pgn_request(ISOLIB_Ecu, nullptr, ISOBUS_PGN_TIME_DATE);
    else
      BRIDGE_SendRequestMessage(CL_BUS_ISOBUS, a.SA_Value, 255, ISOBUS_PGN_TIME_DATE);
    return;
  }
  if (BRIDGE_TimeCounter % 4u != 0u) return;
  ResourceGuard g(BRIDGE_SHARED_RESOURCE);
  DateTime& t = a.Time;
  BRIDGE_AdvanceOneSecond(&t);
  t.sync |= 1u;
  for (uint8_t i = 0; i < 3; ++i) {
    if (t.address[i] == ISOBUS_ADDRESS_NULL) continue;
    // Ages count the clock's seconds. A source not refreshed for about three minutes loses its
    // entry, and if it was the active one, 254 marks that there is none.
    if (t.data_age[i] > 179u) {
      if (t.active_source == t.address[i]) t.active_source = 254;
      t.address[i] = ISOBUS_ADDRESS_NULL;
      // Tested first so that the unsigned count cannot wrap below 0.
      if (t.sources) --t.sources;
    } else {
      ++t.data_age[i];
    }
  }
  if (t.sources == 0u) {
    t.state = 0;
    t.conflict_age = 0;
  } else if (t.sources == 1u) {
    t.state = 1;
    t.conflict_age = 0;
  } else if (t.conflict_age > 179u) {
    // Several sources count as a conflict only after 180 steps side by side. Until then the state
    // keeps its previous value, and falling back to one source or none starts the count again.
    t.state = 2;
  } else {
    ++t.conflict_age;
  }
}

void BRIDGE_ForceTimeUpdate(void) {
  // The next increment gives 2400, a multiple of 240, so the request goes out at once. If no
  // address is claimed yet, BRIDGE_UpdateTime returns before counting, the value stays, and the
  // request follows on the first update after the claim.
  BRIDGE_TimeCounter = 2399;
  BRIDGE_UpdateTime();
}

uint16_t BRIDGE_GetTimeCounter(void) { return BRIDGE_TimeCounter; }

void BRIDGE_StoreCurrentDateAndTime(void) {
  // Stores the first DATETIME_PERSISTENT_SIZE bytes of the structure, so the members to be kept
  // must stay at its beginning and in their order.
  PROM_WriteNVData(DATETIME_NV_ADDRESS, DATETIME_PERSISTENT_SIZE,
                   reinterpret_cast<const uint8_t*>(&ISO_Application.Time));
}

// ------------------------------------------------------------ supplies
void BRIDGE_CaptureDiagnosticData(void) {
  _DiagStruct_t& d = ISO_Application.Diagnostic_Data;
  d.PS_12VL_In.value = int16_t(get_adc(12));
  d.PS_12VE_In.value = int16_t(get_adc(13));
  d.ECU_5V.value = int16_t(get_adc(14));
  d.ECU_8V5.value = int16_t(get_adc(10));
  d.ECU_7VL.value = int16_t(get_adc(11));
  // Contacts are numbered from 0 in the call: A1 is 0, A29 is 28 and A32 is 31.
  d.CON_A1_12VL.value = int16_t(get_adc(convert_contact2portpin(1, 0, 9)));
  d.CON_A29_12VL.value = int16_t(get_adc(convert_contact2portpin(1, 28, 9)));
  d.CON_A32_12VS.value = int16_t(get_adc(convert_contact2portpin(1, 31, 9)));
}

namespace {
constexpr uint32_t kOutputVE = 51u;
constexpr uint32_t kOutputVL = 0x10078u;
} // namespace

void BRIDGE_Activate_VE(void) {
  // Switched on before its faults are enabled; the other way round the supervision would watch an
  // output that is still off.
  set_do(kOutputVE, 1);
  Fault_EnableGroup(&FGroup__Supply_12VEOut);
}
void BRIDGE_Deactivate_VE(void) {
  set_do(kOutputVE, 0);
  Fault_DisableGroup(&FGroup__Supply_12VEOut);
}
void BRIDGE_Activate_VL(void) {
  set_do(kOutputVL, 1);
  Fault_EnableGroup(&FGroup__Supply_12VLOut);
}
void BRIDGE_Deactivate_VL(void) {
  set_do(kOutputVL, 0);
  Fault_DisableGroup(&FGroup__Supply_12VLOut);
}
void BRIDGE_InitializePowerLine(void) {}

void BRIDGE_InitialiseISOLayer(void) {
  // Our ECU from the descriptor's NAME and the identity constants.
  const _NAMEFields& n = ISO_Application.ECU_Name._All_Fields;
  // All properties are filled in before the ECU constructor below receives them.
  nlx_ECU_Properties& p = ECU_Properties;
  p.device_class = uint8_t(n.DeviceClass);
  p.device_class_instance = uint8_t(n.DeviceClassInstance);
  p.ecu_instance = uint8_t(n.ECU_instance);
  p.function = uint8_t(n.Function);
  p.function_instance = uint8_t(n.FunctionInstance);
  p.industry_group = uint8_t(n.IndustryGroup);
  p.manufacturer_code = uint16_t(n.ManufacturerCode);
  // The identity number is split in two: the low 12 bits are the serial number, the 9 bits above
  // them the device type. 0x12345 gives serial 0x345 and type 0x12.
  p.serial_number = uint16_t(n.IdentityNumber & 0xFFFu);
  p.nlx_device_type = uint16_t((n.IdentityNumber >> 12) & 0x1FFu);
  p.self_configurable_address = ECU_SelfConfAddress;
  p.source_address_preferred = ISOLIB_ChoosePreferredAddress(get_can_id(), ECU_SourceAddress, ECU_SelfConfAddress);
  p.tc_enable_communication = 0;
  p.fs_enable_communication = 0;
  p.tc_requested_version = 0;
  p.tp_message_burst = 3;
  // Without a bus object this stays null, and so do all the pointers below; the bridge then keeps
  // sending its own messages.
  ISOLIB_Ecu = ISOLIB_ISOBus ? ecu__ECU_constructor(ISOLIB_ISOBus, &ECU_Properties) : nullptr;
  if (ISOLIB_Ecu) isobus_addECU(ISOLIB_ISOBus, ISOLIB_Ecu);
  // Only a master with a terminal display gets a terminal client manager; members and ECUs without
  // a display leave it null.
  if (ISOLIB_Ecu && MASTER_ECU == 1u && VT_DISPLAY == 1u && ecu_create_vt_client_manager(ISOLIB_Ecu))
    ISOLIB_EcuVTMng = ISOLIB_Ecu->vt_client_manager;
  else
    ISOLIB_EcuVTMng = nullptr;
  ISOLIB_TEcu = ISOLIB_Ecu ? isobus_getTECU(ISOLIB_ISOBus) : nullptr;
  ISOLIB_EcuVT = nullptr;
}

// The board temperature the bridge keeps in the diagnostic data: the
// digital sensor's reading, 0; -1 while the sensor gives none.
int32_t read_board_temperature(int16_t* value) {
  const int16_t t = get_temperature(TEMPERATURSENSOR_TMP102);
  // On failure the target is not written, so every_5s keeps the last good temperature.
  if (!value || t == TEMPERATURE_NONE) return -1;
  *value = t;
  return 0;
}
