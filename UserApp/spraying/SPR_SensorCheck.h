// Cross-checks of the liquid's sensors (UserApp/spraying/SPR_SensorCheck.cpp):
// what the machine knows of its flow three ways, held against each other
// while it sprays. The flowmeter against the described nozzles' law at the
// measured pressure (the pressure sensor against the flow through the open
// nozzles: the same comparison read the other way), and both against the
// tank's level over a longer window, all of them also once one is found
// wrong; the one witness left when the other is lost or found wrong judged
// by the regulating valve's moves. A sensor outside the band for some
// seconds is found wrong (implausible): its alarm names it, the face values
// work on what remains trusted (SPR_FaceValues.h; nothing left: spraying
// stops), and it is trusted again once it agrees again.
// Guards: runs in the spraying task under SPR_RESOURCE.
#pragma once

#include <stdint.h>

// The flowmeter reads a flow the nozzles' law at the measured pressure (or
// the tank) does not give: its values are estimated in its place, alarm
// ALARM_FLOWMETER_WRONG. The pressure sensor reads what the flow through
// the open nozzles does not give (nothing under flow, stuck while the
// flow moves, or an offset): alarm ALARM_PRESSURE_SENSOR, the pressure taken
// from the trusted flowmeter. The tank's level does not follow what the trusted
// flow took out of it: its alarm (the tank gauge's), the content counted
// down from its last trusted level.
extern uint8_t flowmeter_implausible, pressure_implausible, tank_level_implausible;

// One 100 ms step of the face values, after the flowmeters were read
// (`lost`: the flowmeter has no value).
void SPR_SensorCheckStep(bool lost);
// The open nozzles stood unchanged for the readings' lag: a flow read now
// belongs to them.
bool SPR_NozzlesSettled(void);
// The flowmeter found against the nozzles' law and not (yet) by the tank:
// a pressure sensor that reads an offset looks the same.
bool SPR_FlowmeterInDoubt(void);
// The one witness of the flow left (the other lost or found wrong) changed
// while the regulating valve did not move that way: the regulation holds
// the valve until it is judged (back again, or found wrong).
bool SPR_LoneWitnessHeld(void);
// The one witness left did not follow the regulating valve's moves towards
// more liquid (a second's travel over the last 3 s): the regulation holds
// the valve, whatever it regulates, until the witness follows or is found
// wrong (within a second).
bool SPR_LoneRiseHeld(void);
// The widest open nozzles of the last 1.5 s against those open now (1 or
// more): a flow read now may still be the widest's, so a pressure taken
// from it (their law) takes their law.
float SPR_RecentWidestShare(void);
// What a flowmeter found wrong counted before it was found, less what
// the nozzles' law gave meanwhile (l, either sign): taken once.
float SPR_SensorCheckTakeLitres(void);
// The main tank's content while its level sensor is found wrong: its last
// trusted level less what the trusted flow took out since; false while the
// level is trusted.
bool SPR_TankLevelInPlace(float* litres);
// At the spraying task's start: every sensor trusted.
void SPR_SensorCheckStart(void);
