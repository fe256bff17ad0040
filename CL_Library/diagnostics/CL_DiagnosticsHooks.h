// What the diagnostic service needs of the rooms above it, as a table of
// functions the process room registers at start (CL_RegisterRoomHooks,
// before the kernel and any task run: the pointer is written once and only
// read after, so no guard is needed): the process task's state of the
// hardware section and the shared data areas' pool transfer. Not
// registered (a test linking the service alone): the section is sound and
// no transfer is known. Also the application's hook before a new
// configuration is applied (the application implements it).
#pragma once

#include <stdint.h>

#include "CL_DiagStored.h" // the stored configurations' offsets and sizes

// ---- the process task
struct DIAG_ProcessHooks {
  // The hardware section of the configuration: 0 sound, 1 found corrupted,
  // 2 corrupted and told.
  uint8_t (*hardware_section_corrupted)(void);
  // The pool being transferred (else the external source's): its label (7
  // characters and a terminator) and its progress in percent (255
  // unknown); 1 when a transfer is known.
  uint8_t (*pool_transfer_information)(char* label, uint8_t* percent);
};
void DIAG_RegisterProcessHooks(const DIAG_ProcessHooks* hooks);

// ---- application hook (the application implements it)
// Called by the diagnostic task before a new configuration is applied: its
// source, its identifier and the flag that asks for the members' update first.
void UI_ProcessNewConfigurationEvent(uint8_t source, uint32_t identifier, uint8_t* update_slave);
