// The display's block groups' mailbox (UI_MaskBlocks.h): the state tables
// the tasks write their show/hide requests into and the group numbers the
// display task gave them. Guard: none, as the header says (single bytes,
// written whole; the group numbers written once per working-set
// definition by the display task).
#include "UI_MaskBlocks.h"

#include "CL_Display.h"

uint8_t DfmMaskBlock_StateTable[UI_DFM_BLOCKS], MultiNozzleMaskBlock_StateTable[UI_MULTINOZZLE_BLOCKS],
    WorkingInfoMaskBlock_StateTable[UI_WORKINGINFO_BLOCKS], GlobalMaskBlock_StateTable[UI_GLOBAL_BLOCKS],
    WorkMaskBlock_StateTable[UI_HYDRAULICS_BLOCKS], CountersMaskBlock_StateTable[UI_COUNTERS_BLOCKS],
    BoomSlantPotiMaskBlock_StateTable[UI_BOOMSLANT_BLOCKS], FlappingMaskBlock_StateTable[UI_FLAPPING_BLOCKS],
    AutoFoldingMaskBlock_StateTable[UI_AUTOFOLDING_BLOCKS], SensorsMaskBlock_StateTable[UI_SENSORS_BLOCKS],
    VehiculeDirectionMaskBlock_StateTable[UI_VEHICULEDIR_BLOCKS], ScissorMaskBlock_StateTable[UI_SCISSOR_BLOCKS],
    RowMaskBlock_StateTable[UI_ROW_BLOCKS];

uint8_t DFM_UpdateId, MULTINOZZLE_UpdateId, WORKINGINFO_UpdateId, GLOBAL_UpdateId, HYDRAULICS_UpdateId,
    COUNTERS_UpdateId, BoomSlantPoti_UpdateId, FLAPPING_UpdateId, AutoFolding_UpdateId, Sensors_UpdateId,
    VehiculeDirection_UpdateId, ScissorPosition_UpdateId, RowPosition_UpdateId;

void UI_RequestBlock(uint8_t* states, uint8_t count, uint8_t block, uint8_t show) {
  if (!states || block >= count) return;
  states[block] = show ? uint8_t(states[block] | DISP_BLOCK_SHOW_REQUESTED) : uint8_t(states[block] & 0x01u);
}
