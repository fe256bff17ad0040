// Section switching and valve driving (UserApp/spraying/SPR_Sections.cpp), boom
// geometry (SPR_BoomGeometry.cpp) and the single-nozzle device's state
// messages (SPR_SingleNozzle.cpp). Masks: bit n for section n + 1, at
// most 18 sections. All of it runs under resource 20 (the spraying task's
// wake-up, or the caller takes it).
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
// The task controller's sections shown as switched off (none it asks for
// allowed and unfolded; set by ExternalSectionDriving, 0 without its
// section control); the operator's section-control drawing reads it.
extern uint8_t show_GPS_SectionsOff_old;
extern uint8_t emit_sections_to_partner_request, emit_sections_to_fixed_SA_request;
extern uint8_t Y_offset_computation_pending;

// The sections held off: those the operator switched off at the terminal
// (SECTION_OFF, SECTION_TOGGLE, his override of the task controller's
// sections), those a switch box held off when it was lost, and those shut
// for him (a fan too slow for them). No source that takes the sections
// over or comes back (the task controller's section control, a switch box,
// a member back, the gaps filled when a source lets go, a segment
// unfolded) switches them on: only the operator's own switching does (his
// section keys, all sections on, the permanent-off page; a switch box's
// switch seen off and on again while it selects them).
extern uint32_t SectionsHeldOff;
// Sections shut now and held off (resource 20).
void SPR_HoldSectionsOff(uint32_t sections);

void switch_partial_width(uint8_t command, uint8_t parameter);
// Drives the section valves: `count_down` lets the on/off delays run,
// `step_100ms` steps the motor valves, `refresh_1s` writes every output
// again. 1 when the spraying sections changed.
uint8_t SPR_DriveSections(uint8_t count_down, uint8_t step_100ms, uint8_t refresh_1s);
void ExternalSectionDriving(void);
void toggle_section_permanent_off_on(uint8_t section, uint8_t save);
#define FILL_SECTION_GAPS 252u
#define SECTIONS_FROM_EXTERNAL 253u
#define ALL_SECTIONS_ON 254u

// ---- section state (SPR_Sections.cpp)
extern uint32_t GPS_ActiveSectionsMask, LockedOff_SectionsMask, current_LockedOn_sections_mask,
    current_LockedOff_sections_mask;
extern uint32_t ActiveSectionsMask_old, NonNullRateSectionsMask_old, FoldConditionSectionsMask_old,
    outside_sections_old, sections_old;
extern uint8_t total_open_sections, total_open_sections_old;
extern uint8_t LetSectionPermanentlyOpen; // the sections stay driven without spraying control
// Single-nozzle masks, one word per section (at most 32 nozzles a section).
extern uint32_t GPS_FullActiveNozzleMask[MAX_SECTIONS], GPS_ActiveNozzleMask[MAX_SECTIONS],
    GPS_ActiveNozzleMask_old[MAX_SECTIONS];
// What the task-controller client reads: 1 per section (or nozzle) on; the
// condensed form 2 bits an entry (01 on, 00 off, 11 beyond the last), 16 a word.
#define MIRRORED_NOZZLES 128u
extern uint8_t mirrored_SectionsStateTable[MAX_SECTIONS], mirrored_NozzlesStateTable[MIRRORED_NOZZLES];
extern uint32_t CWS_mirrored_SectionsStateTable[MIRRORED_NOZZLES / 16u];
// Widths from the sides (units) that spray.
extern float eff_width_factor_f, eff_width_SU_f, plausible_width_factor_f, plausible_effective_width_f,
    enlarge_l_ha_lock_range;
// The width that sprays (m): the spraying sections' less their units held
// shut (a conditional input, the operator); what the counters count.
extern float sprayed_width_f;
extern uint8_t Total_Open_Section_Circulations, Total_Open_Sides, enlarge_l_ha_lock_range_per_mil;

// Sections whose valve output sits on a working-set member that is gone
// (HW_IsOutputLost): they stand dry whatever they are asked, so they are
// not spraying sections for the widths, the units, the counters and the
// task controller (the valves are still asked, and open on the return).
extern uint32_t SectionsLostMask;
// The sections that spray: switched on, with a rate, allowed by the
// boom features and not lost.
uint32_t SPR_SectionsSprayingMask(void);
// A section valve still waits (its off-delay, or for the regulating valve
// at a high line) before it closes: the sections spray wider than asked.
bool SPR_SectionsWaitingToClose(void);
uint8_t count_total_open_sections(void);
void check_total_open_sections_change(void);
uint8_t Mirror_SectionsState_To_TC(void); // 1 when a mirrored value changed
void teilbreite_aus_eeprom(void);         // saves sections_perm_off
// The section messages (PROPRIETARY A): the state to the fixed address 0x50
// on bus 1 (0xF6) and the outside sections to the section-management
// partner (0xFE). The operator interface's cycle sends them when their
// request flags are set.
#define SECTIONS_FIXED_ADDRESS 0x50u
#define SECTIONS_FIXED_BUS 1u
#define SECTIONS_MSG_FIXED 0xF6u
#define SECTIONS_MSG_PARTNER 0xFEu
void emit_sections_to_fixed_SA_on_prop_bus(void);
void emit_sections_to_partner(void);

// ---- valve driving shared by sections, actuators and groups
// Progress word of a valve: bit 15 opening or open, bit 0 closing or
// closed, bits 1..14 the run time left (ten steps from a start).
#define VALVE_OPENING 0x8000u
#define VALVE_CLOSING 0x0001u
#define VALVE_RUNNING 0x7FFEu
#define VALVE_START_OPEN 0xFFE0u
#define VALVE_START_CLOSE 0x07FFu
#define VALVE_TIMER_IDLE 255u
typedef struct {
  uint16_t on_fct, off_fct;       // outputs of valve 1; valve n at + 2 (n - 1)
  uint16_t common_on, common_off; // the common line's outputs
} SPR_ValveOutputs;
typedef struct {
  uint16_t progress[MAX_SECTIONS];
  uint8_t on_timer[MAX_SECTIONS], off_timer[MAX_SECTIONS]; // 50 ms cycles, 255 idle
  uint8_t opening, closing, timer;                         // common line phase, 100 ms step timer
  uint8_t out[MAX_SECTIONS], common_out;                   // outputs written: bit 0 on, bit 1 off; 0xFF unknown
} SPR_ValveBank;
// The delay rule: 1 once the valve may start (its on- or off-delay has run out).
uint8_t SPR_ApplyValveDelay(SPR_ValveBank* bank, uint8_t count_down, uint8_t valve, uint8_t on, uint8_t on_reload,
                            uint8_t off_reload);
// One driving pass over the valves of `driven`: those of `wanted` open, the
// others close; `motor_delay` (100 ms units, 0: simple on/off valves);
// valves of `out_of_common_line` run on their own. 1 when outputs were written.
uint8_t SPR_DriveValveBank(SPR_ValveBank* bank, const SPR_ValveOutputs* outputs, uint32_t driven, uint32_t wanted,
                           const uint8_t* on_reload, const uint8_t* off_reload, uint8_t motor_delay,
                           uint32_t out_of_common_line, uint8_t count_down, uint8_t step_100ms, uint8_t refresh_1s);
void SPR_ResetValveBank(SPR_ValveBank* bank);
extern SPR_ValveBank SectionValves;
uint8_t SPR_AppplySectionsOnOffDelay(uint8_t count_down, uint8_t section, uint8_t on);
void emit_PNV_nozzles_state_messages(uint8_t two_seconds, uint8_t cyclic);
void duesen_teilbreiten(_app_message* block); // owns the block
void Compute_total_side(void);
void Compute_working_width(void);
void Compute_SectionWidth(void);
void Compute_Y_boom_offset(void);
void request_nozzle_section_init(void);
