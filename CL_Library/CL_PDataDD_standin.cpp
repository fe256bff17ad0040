// Least behaviour of what the process-data task hands to the device-
// description transfer until that module is built: nothing is sent, the
// server's labels and device-descriptor frames are dropped. The
// application's hooks have weak defaults here for an image without a
// process-data table (the I/O modules): no command handled, version 3
// with 18 sections announced, the server's version printed.
#include <string.h>

#include "CL_Debug.h"
#include "CL_PData.h"

__attribute__((weak)) void PDAT_DeviceDescriptionMessage(uint8_t, const uint8_t*) {}
__attribute__((weak)) void PDAT_DeviceDescriptionStep(uint8_t) {}
__attribute__((weak)) void PDAT_DeviceDescriptionReset(uint8_t) {}
__attribute__((weak)) void PDAT_DeviceDescriptionFailed(uint8_t) {}
__attribute__((weak)) uint8_t UI_IsProcessDataMessageHandled(const uint8_t*) { return 0; }
__attribute__((weak)) void UI_GetVersionMessageData(uint8_t, uint8_t* d) {
  const uint8_t v[7] = {3, 0xFF, 0x15, 0x00, 1, 18, 1};
  memcpy(d, v, 7);
}
__attribute__((weak)) void UI_ReceiveTCVersion(uint8_t tc, uint8_t version, uint8_t, uint16_t, uint8_t booms,
                                               uint8_t sections, uint8_t) {
  Printf("\r\n TC=%u, Ver=%u, Booms=%u, Sections=%u", unsigned(tc), unsigned(version), unsigned(booms),
         unsigned(sections));
}
