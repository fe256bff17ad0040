// The section switch box (partner or AUX-N section keys) and the spraying
// task's dispatcher of proprietary partner blocks (UserApp/spraying/SPR_SwitchBox.cpp).
// All of it runs in the spraying task under resource 20.
#pragma once

#include <stdint.h>

#include "CL_Message.h"

extern uint8_t Tastor_drives_main_switch, Tastor_drives_plus_minus, Tastor_Section_Selection, Tastor_MainSwitch_active,
    Tastor_spraying_state, Tastor_plus_key, Tastor_minus_key, Tastor_AuxN_switch_box, AuxN_OnOff_switch_active;
// The box's presence (500 ms steps, 0: gone) and the AUX-N section keys held.
extern uint8_t Tastor_Sections_timeout;
// 1 while the lost box hands its sections to the terminal: they stay as
// they are (no gap between the sections switched on is filled).
extern uint8_t Tastor_handing_over;
extern uint32_t AuxN_Tastor_ActiveSectionsMask;

// `source` 1: the box partner's message (may start and stop spraying); 0: built from AUX-N keys.
void Process_Tastor_message(_app_message* block, uint8_t source); // owns the block
void Process_Tastor_PlusMinus_Event(void);
void Process_AuxN_Tastor_message(_app_message* block);            // owns the block
void AuxN_Tastor_cyclic(void);                                    // every 500 ms: AUX-N refresh and box time-out
void process_prioprietary_spraying_messages(_app_message* block); // owns the block
void Tastor_startup_options(void);
// The hydraulics block that shows whether the box drives the sections.
void Show_Tastor_Driving(uint8_t selection);
