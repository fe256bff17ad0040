// The soft keys of the setting and calibration pages that carry their own
// soft key mask (UI_VTEventPages.cpp): each function takes one key block of
// its mask, consumes it exactly once and answers 1 when the page must be
// refreshed. Called by the soft key table (UI_VTEventMasks.cpp) in the
// process task.
#pragma once

#include <stdint.h>

uint8_t UI_NozzleSettingsKey(uint8_t* block);      // 635, the Vario nozzle settings 14018
uint8_t UI_NozzleCalibrationKey(uint8_t* block);   // 640, the nozzle calibration 14017
uint8_t UI_BoomSlantKey(uint8_t* block);           // 645, the boom slant sensor 14012
uint8_t UI_FlowCalibrationKey(uint8_t* block);     // 646, the flow calibration 14009
uint8_t UI_RateControlKey(uint8_t* block);         // 654, the section rate control 14007
uint8_t UI_BoomSectionsKey(uint8_t* block);        // 643, the boom sections 14004
uint8_t UI_FlowCalibrationPageKey(uint8_t* block); // 648 key 14: the flow calibration
uint8_t UI_PositionSettingsKey(uint8_t* block);    // 668 and 669, the scissor and row settings 14042/14043
uint8_t UI_FillingPageKey(uint8_t* block);         // 660 keys 11..17, the filling page 14006

// The page indicator's button: the page shown turns to its next page
// (UI_VTEventMasks.cpp), those of the pages above by UI_TurnOwnMaskPage
// (the flow calibration's settings, the boom sections' and the section rate
// control's views of five sections, the nozzle calibration's settings); 1
// when a page turned.
uint8_t UI_TurnPage(void);
uint8_t UI_TurnOwnMaskPage(void);

// 0: the flow calibration's back key returns to the regulation settings
// (set when they open it).
extern uint8_t FlowMask_returns_to_RegulationMask;

// The clear-water or chemical nozzle data (bit 4 of diag.FlowConfig) while
// bit 5 offers the choice: toggled, saved and logged; false without the choice.
bool UI_ToggleNozzleDataLiquid(void);
