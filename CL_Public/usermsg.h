// Application message payloads: the 16-byte union `usermsg` carried in the
// `app` variant of an application message block (opcodes 0x40-0x6F). The
// runtime library moves it without reading it. The runtime is built once
// for every image, so each application (sprayer, I/O module) adds its own
// payload views to this one union; all views stay within 16 bytes.
#pragma once

#include <stdint.h>

union usermsg {
  uint8_t data[16];
  uint16_t words[8];
  uint32_t dwords[4];
};
static_assert(sizeof(usermsg) == 16, "usermsg is the 16-byte payload of an application block");
