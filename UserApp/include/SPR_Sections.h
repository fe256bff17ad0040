// Section switching and valve driving, boom geometry and the single-nozzle
// device's state messages. Masks: bit n for section n + 1, at most 18
// sections. Stand-in bodies in UserApp/SPR_CycleDeps_standin.cpp.
#pragma once

#include <stdint.h>

#include "CL_Message.h"

#define MAX_SECTIONS 18u
// switch_partial_width commands and parameters
#define SECTION_OFF 0u
#define SECTION_ON 1u
#define SECTION_TOGGLE 2u
#define RATE_MASK_UPDATE 250u
#define FOLD_CONDITION_UPDATE 251u
#define EXTERNAL_REQUEST_UPDATE 252u
#define OUTER_SECTION_TELDRIX 253u
#define KEY_LEFT 128u
#define KEY_RIGHT 136u
#define ALL_KEYS 254u

extern uint32_t ActiveSectionsMask, SectionsFullBitMask, NonNullRateSectionsMask, TELDRIX_SectionMask,
    FoldConditionSectionsMask, ExternalActiveSectionsMask, Tastor_ActiveSectionsMask, OverwriteGPSSteeringMask,
    LockedOn_SectionsMask, sections_perm_off, outside_sections;
extern uint8_t External_Section_Selection, GPS_Sections_Selection, Section_Is_Off_When_0lha,
    General_Section_Condition_state, anz_teilbreiten_total_b;
extern uint8_t CountDown_AllSectionsLockedOn; // 250 ms steps
extern uint8_t emit_sections_to_partner_request, emit_sections_to_fixed_SA_request;
extern uint8_t Y_offset_computation_pending;

void switch_partial_width(uint8_t command, uint8_t parameter);
void SPR_DriveSections(uint8_t drive, uint8_t count_100ms, uint8_t count_1s);
void ExternalSectionDriving(void);
void toggle_section_permanent_off_on(uint8_t section, uint8_t save);
void emit_PNV_nozzles_state_messages(uint8_t two_seconds, uint8_t cyclic);
void duesen_teilbreiten(_app_message* block); // owns the block
void Compute_total_side(void);
void Compute_working_width(void);
void Compute_SectionWidth(void);
void Compute_Y_boom_offset(void);
void request_nozzle_section_init(void);
