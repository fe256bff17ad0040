// Work modes of the spraying control, as the runtime's file services serve
// them ("WorkMode_file"): the active work-mode image and the ring memory
// that keeps the stored images. Each image defines them: the sprayer's
// spraying control, an image without work modes with no ring.
#pragma once

#include <stdint.h>

#define WORKMODE_COUNT 10u
#define WORKMODE_DEFINITION_SIZE 1381u

// One work mode followed by the CRC-16 of its definition.
typedef struct __attribute__((packed)) {
  uint8_t Definition[WORKMODE_DEFINITION_SIZE];
  uint16_t Checksum;
} _Work_Mode_Definition;

// The image (13840 bytes): 8 header bytes, 10 work modes, then the CRC-16
// of the first 13838 bytes.
typedef struct __attribute__((packed)) {
  uint8_t Header[8];
  _Work_Mode_Definition Mode[WORKMODE_COUNT];
  uint16_t Checksum_data;
} _Work_Mode_Complete_Definition;
static_assert(sizeof(_Work_Mode_Definition) == 1383 && sizeof(_Work_Mode_Complete_Definition) == 13840 &&
                  __builtin_offsetof(_Work_Mode_Complete_Definition, Checksum_data) == 13838,
              "work-mode image layout");

extern _Work_Mode_Complete_Definition WorkMode_active;
extern uint8_t WorkMode_RingBuffer; // RING_NO_RING: none (the file is then not offered)
