// Members of the working set (the I/O modules) lost by their alive
// time-out, or missing (never come since the start): the operator is told
// which member is lost or missing and what it carries (alarm 96, its text
// written for those members), what cannot run is
// stopped and refused, and nothing runs again by itself when the member is
// back. What a lost member's sections spray, count and report, and the
// regulation at its return, are the spraying control's.
//
// Context: the process task runs the partner events and the 100 ms cycle
// and alone writes the state; the hardware task asks LostMembers_refuses
// from its user-action hook (it reads the lost mask, a byte, and counts a
// refusal atomically); the display task reads the lost mask for the work
// mask's status.
#pragma once

#include <stdint.h>

// The alarm that names the lost members and what they carried.
#define LOST_MEMBERS_ALARM 96u

// Bit n: the member at location n is lost or missing (0 none).
extern volatile uint8_t LostMembers_mask;

// A partner's connection (1) or loss (0), from the process task's partner
// event: a working-set member that carries functions of this machine.
void LostMembers_PartnerEvent(uint8_t partner, uint8_t connected);
// Every 100 ms in the process task (from its start): the members expected
// at the start that did not come are missing; the alarm's text is written
// again when the display is up; a refusal shows the alarm again (it is
// withdrawn and requested anew so that an acknowledged alarm comes back)
// and stops the boom's automatic work again.
void LostMembers_cyclic(void);
// Whether a press or hold of output function `function` is refused: its
// output is on a lost member and the press would switch it on (a release,
// and a toggle press that switches it off, pass). Counts the refusal.
uint8_t LostMembers_refuses(uint16_t function, uint8_t event);
// What a lost member carried refused something the operator asked (a
// start without the fans its module carries): its alarm shows again, as
// after a refused key. Any task.
void LostMembers_refused(void);
// The location of the member that carries the pins of `function`, 0 when
// its pins are this computer's (or it has none).
uint8_t LostMembers_location_of(uint16_t function);
// Whether input function `function` (number and type) is on a member whose
// loss (or absence) the alarm tells now: the input has no value, and its
// own sensor alarm stays silent (the member's alarm names it). Any task.
uint8_t LostMembers_input_told(uint16_t function);
// The work mask's short status of the lost members ("Mod 3 lost", "Mods
// lost"), empty when none is lost; at most `size` - 1 characters.
void LostMembers_status(char* out, uint8_t size);
