// The display's block groups as a mailbox of show/hide requests: a state
// byte per block of each group, which the tasks drawing a page (spraying,
// boom, boom features, operator) write and the display task pushes to the
// terminal (UI_DisplayBlocks.cpp), and the group numbers the display task
// gave the groups when it defined the working set (0: not defined yet).
// Guard: none. Each state byte is written whole (a request sets or clears
// its request bits, DISP_BLOCK_* of CL_Display.h) and the display task
// compares and copies it byte by byte: a request made during a push is
// taken at the next. The group numbers are written by the display task at
// the working set's definition and only read elsewhere.
#pragma once

#include <stdint.h>

// ---- the groups' sizes (blocks per group)
#define UI_DFM_BLOCKS 17u
#define UI_MULTINOZZLE_BLOCKS 68u
#define UI_WORKINGINFO_BLOCKS 8u
#define UI_GLOBAL_BLOCKS 124u
#define UI_HYDRAULICS_BLOCKS 228u
#define UI_COUNTERS_BLOCKS 5u
#define UI_BOOMSLANT_BLOCKS 10u
#define UI_FLAPPING_BLOCKS 64u
#define UI_AUTOFOLDING_BLOCKS 60u
#define UI_SENSORS_BLOCKS 5u
#define UI_VEHICULEDIR_BLOCKS 4u
#define UI_SCISSOR_BLOCKS 11u
#define UI_ROW_BLOCKS 10u

// ---- the groups' state tables (a byte per block, DISP_BLOCK_*)
extern uint8_t DfmMaskBlock_StateTable[UI_DFM_BLOCKS], MultiNozzleMaskBlock_StateTable[UI_MULTINOZZLE_BLOCKS],
    WorkingInfoMaskBlock_StateTable[UI_WORKINGINFO_BLOCKS], GlobalMaskBlock_StateTable[UI_GLOBAL_BLOCKS],
    WorkMaskBlock_StateTable[UI_HYDRAULICS_BLOCKS], CountersMaskBlock_StateTable[UI_COUNTERS_BLOCKS],
    BoomSlantPotiMaskBlock_StateTable[UI_BOOMSLANT_BLOCKS], FlappingMaskBlock_StateTable[UI_FLAPPING_BLOCKS],
    AutoFoldingMaskBlock_StateTable[UI_AUTOFOLDING_BLOCKS], SensorsMaskBlock_StateTable[UI_SENSORS_BLOCKS],
    VehiculeDirectionMaskBlock_StateTable[UI_VEHICULEDIR_BLOCKS], ScissorMaskBlock_StateTable[UI_SCISSOR_BLOCKS],
    RowMaskBlock_StateTable[UI_ROW_BLOCKS];

// ---- the groups' numbers (the display task's block lists; 0 until defined)
extern uint8_t DFM_UpdateId, MULTINOZZLE_UpdateId, WORKINGINFO_UpdateId, GLOBAL_UpdateId, HYDRAULICS_UpdateId,
    COUNTERS_UpdateId, BoomSlantPoti_UpdateId, FLAPPING_UpdateId, AutoFolding_UpdateId, Sensors_UpdateId,
    VehiculeDirection_UpdateId, ScissorPosition_UpdateId, RowPosition_UpdateId;

// Requests a block of a group shown (1) or hidden (0) in its state table;
// the next push of the group sends it. A block outside the group or no
// table: nothing.
void UI_RequestBlock(uint8_t* states, uint8_t count, uint8_t block, uint8_t show);
