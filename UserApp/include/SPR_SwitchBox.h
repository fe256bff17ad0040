// Switch box and proprietary spraying messages. Stand-in bodies in
// UserApp/SPR_CycleDeps_standin.cpp until built.
#pragma once

#include <stdint.h>

#include "CL_Message.h"

extern uint8_t Tastor_drives_main_switch, Tastor_drives_plus_minus, Tastor_Section_Selection, Tastor_MainSwitch_active,
    Tastor_spraying_state, Tastor_plus_key, Tastor_minus_key, Tastor_AuxN_switch_box, AuxN_OnOff_switch_active;

void Process_Tastor_message(_app_message* block, uint8_t source); // owns the block
void Process_Tastor_PlusMinus_Event(void);
void Process_AuxN_Tastor_message(_app_message* block);
void AuxN_Tastor_cyclic(void);                                    // synthetic switch-box message and box time-out
void process_prioprietary_spraying_messages(_app_message* block); // owns the block
void Tastor_startup_options(void);
