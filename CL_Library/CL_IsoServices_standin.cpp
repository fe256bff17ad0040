// Stand-ins of the ISOBUS services' send operations until the
// transport-protocol manager and process-data tasks exist: each posts to its task's mailbox under the send convention
// (ready bit in CL_Services, not-ready line with the caller's address,
// 255 when not ready). Kernel objects: mailboxes 6 and 9.
#include "CL_Message.h"
#include "CL_Service.h"
#include "ptr32.h"
#include "stm32f427.h" // CALLER_ADDRESS

__attribute__((noinline)) uint8_t TPMG_SendMesgToTask(uint8_t* block) {
  return CL_PostToService(TPMG_MAILBOX, SERVICE_TP_READY, block, "\r\nTPMg not ready, msg lost (%lx)",
                          CALLER_ADDRESS());
}


// The process-data service refuses silently.
uint8_t PDAT_SendMesgToTask(uint8_t* block) {
  return CL_PostToService(PDAT_MAILBOX, SERVICE_PDATA_READY, block, nullptr, 0u);
}
