// The single-nozzle switching device (SPR_SingleNozzle.cpp): its parameter
// frames, sent on the device's request (0xE3-0xE7 reserved, 0xF0
// configuration, 0xF1-0xF5 holder orientation), and the wanted state of
// every nozzle in up to ten state frames (0xD0-0xD9, 14 nozzles each, four
// bits a nozzle). Frames are PROPRIETARY A to the device's bridge partner
// when it is connected, else to its member partner. Runs in the spraying
// task under resource 20. emit_PNV_nozzles_state_messages is declared in
// SPR_Sections.h.
#pragma once

#include <stdint.h>

#define PNV_MAX_NOZZLES 128u
#define PNV_NOZZLES_PER_FRAME 14u
#define PNV_STATE_FRAMES 10u // 128 nozzles, 14 a frame
// Request codes of the device and the first byte of each frame.
#define PNV_CMD_STATE 0xD0u // + frame number 0..9
#define PNV_CMD_RESERVED_FIRST 0xE3u
#define PNV_CMD_RESERVED_LAST 0xE7u
#define PNV_CMD_UNUSED_LAST 0xEFu
#define PNV_CMD_CONFIGURATION 0xF0u
#define PNV_CMD_ORIENTATION_FIRST 0xF1u
#define PNV_CMD_ORIENTATION_LAST 0xF5u
// The last nozzle states sent to the single-nozzle device.
extern uint8_t Pnv_data_old[128];
// PNV_Parameter_Requested: what the device received.
extern uint8_t PNV_Parameter_Requested;
#define PNV_SENT_CONFIGURATION 0x01u
#define PNV_SENT_ORIENTATION 0x02u
#define PNV_SENT_RESERVED 0x04u
#define PNV_SENT_ALL 0x07u

extern uint8_t PNV_number_of_sections; // nozzles the device handles, at most 128
extern uint8_t NozzleLed_mode, NozzleLed_ManualOn;

void emit_PNV_parameters(uint8_t code);
void emit_PNV_nozzles_state(uint8_t force, uint8_t count_down);
void emit_PNV_nozzles_separate_state(uint8_t force, uint8_t count_down);
void refresh_PNV_nozzles(void);
