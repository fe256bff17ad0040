// Stand-ins of the runtime service tasks the bridge starts whose own
// modules come later: PROM (with its start operation PROM_StartService),
// DIAG, MEASURE, TP MG, PDATA, DISPLAY and TRACKER (ADR MG has its own
// stand-in; PROCESS and Hardware are real). Each body sets its ready bit in
// CL_Services and serves its mailbox with the least behaviour: it takes
// each block, notes it and releases it. Kernel objects: mailboxes 5-10 and
// their events; the PROM task (priority 160, mailbox 7, event 0x01).
#include <string.h>

#include "CL_Bridge.h"
#include "CL_Service.h"
#include "CL_ServiceTasks_standin.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "cmx_tasks.h"
#include "memory_map_board.h"
#include "ptr32.h"

ServiceStandinLog ServiceStandin_Log;
uint32_t ServiceStandin_Withhold;

void ServiceStandin_Clear(void) {
  memset(&ServiceStandin_Log, 0, sizeof ServiceStandin_Log);
  ServiceStandin_Withhold = 0;
}

namespace {

[[noreturn]] void serve(uint8_t mailbox, uint16_t event, uint32_t ready_bit) {
  ServiceStandinLog& log = ServiceStandin_Log;
  if (log.start_count < sizeof log.start_order) log.start_order[log.start_count++] = mailbox ? mailbox : 0xFFu;
  if (!(ServiceStandin_Withhold & ready_bit)) {
    SERVICE_SetReady(ready_bit);
    log.started |= ready_bit;
  }
  for (;;) {
    K_Event_Wait(event ? event : 0x0002u, 0, K_EVENT_CLEAR_MATCH);
    if (!mailbox) continue;
    uint8_t* b = static_cast<uint8_t*>(K_I_Mesg_Wait_Common(mailbox, 0, K_NO_WAIT));
    if (!b) continue;
    if (mailbox < SERVICE_STANDIN_MAILBOXES) {
      ++log.received[mailbox];
      memcpy(&log.last[mailbox], b, CL_MSG_SIZE);
    }
    k_mem_fb_release_s(&MSG_POOL, b);
  }
}

uint8_t start_service(uint8_t priority, uint8_t* slot, void (*entry)(void), uint8_t stack_index, uint16_t size,
                      const char* name, uint8_t mailbox, uint16_t event) {
  uint8_t r = k_task_create_stack_sn(priority, slot, entry, u32_to_ptr<uint8_t>(RUNTIME_STACK_ADDR(stack_index)), size,
                                     name);
  if (r != K_OK) return r;
  K_Task_Name(*slot, name);
  r = K_Mbox_Event_Set(mailbox, *slot, event);
  if (r != K_OK) return r;
  return K_Task_Start(*slot);
}

void prom_task(void) { serve(PROM_MAILBOX, PROM_MAILBOX_EVENT, SERVICE_PROM_READY); }

} // namespace

uint8_t PROM_StartService(void) {
  return start_service(PROM_PRIORITY, &PROM_Slot, prom_task, 2, 1024, "PROM", PROM_MAILBOX, PROM_MAILBOX_EVENT);
}

void DIAG_ProcessTask(void) { serve(DIAG_MAILBOX, DIAG_MAILBOX_EVENT, SERVICE_DIAG_READY); }
void MEAS_ProcessTask(void) { serve(MEAS_MAILBOX, MEAS_MAILBOX_EVENT, SERVICE_MEASURE_READY); }
void TPMG_ProcessTask(void) { serve(TPMG_MAILBOX, TPMG_MAILBOX_EVENT, SERVICE_TP_READY); }
void PDAT_ProcessTask(void) { serve(PDAT_MAILBOX, PDAT_MAILBOX_EVENT, SERVICE_PDATA_READY); }
// ADRMG_ProcessTask: CL_AddressManager_standin.cpp (it also starts the stack's address claim).
void DISP_ProcessTask(void) { serve(DISP_MAILBOX, DISP_MAILBOX_EVENT, SERVICE_DISPLAY_READY); }
// PROC_ProcessTask: the process task, CL_Process.cpp.
void TRACK_ProcessTask(void) { serve(0, 0x0002u, SERVICE_TRACKER_READY); }
