// Spraying inputs of the machine (pole and folding-mask access, transport
// position, pump oil, pendulum lock, filter over-pressure, tank full,
// folding height, slanting, boom packages, reversed driving, oil pressure,
// the external spraying switch), read every 500 ms with a fixed debounce
// into states, display blocks and alarms; and the keys of the counters
// page (resetting, paging and activating the twenty stored counter sets).
// Runs in the spraying task under resource 20; a stored counter set is read
// and written under resource 22 as well.
#pragma once

#include <stdint.h>

extern uint8_t AlarmOilPumpEnable, Input_FirstRun;
extern uint8_t boom_pole_state, folding_mask_access_state;
extern uint8_t ActualtransportSensorValue, AlarmCounterTransportSensor, AlarmCounterOilPump;
extern uint8_t ActualPendLockValue, PendLockTimer;
extern uint8_t Filter_OverPressure, AlarmCounterFilterPressure;
extern uint8_t BoomIsAtFoldingHeight, SlantingIsCentered, LeftBoomPaketIsFoldedIn, RightBoomPaketIsFoldedIn;
// The packet sensors' configuration indices (0xFFFF: not configured).
extern uint16_t LeftBoomPaketFoldedIdx, RightBoomPaketFoldedIdx;
extern uint8_t OilPressure_is_Down, AlarmCounterOilPressure;
// Where the main menus return to (the folding-access page while the access is on).
extern uint16_t SavedDisplayMask, SavedSoftkeyMask;

// Operator alarms of the inputs: after 10 (oil pressure: 5) bad readings in a row.
#define ALARM_PUMP_OIL 10u
#define ALARM_TRANSPORT_SPEED 14u
#define ALARM_FILTER_OVERPRESSURE 19u
#define ALARM_OIL_PRESSURE 42u

// Keys of the counters page (mask 650).
#define COUNTER_KEY_ALL 0x0Bu
#define COUNTER_KEY_VOLUME 0x0Cu
#define COUNTER_KEY_FREEZE 0x0Du
#define COUNTER_KEY_AREA 0x0Eu
#define COUNTER_KEY_NEXT 0x0Fu
#define COUNTER_KEY_DISTANCE 0x10u
#define COUNTER_KEY_MAKE_ACTIVE 0x11u
#define COUNTER_KEY_TIME 0x12u
#define COUNTER_KEY_PREVIOUS 0x13u

void input(void);               // every 500 ms
void ExternalOnOff_input(void); // every 50 ms while the switch is used
void Counter_key(uint8_t key);  // keys of the counters page
// The transport sensors of the left and right boom arm.
extern uint8_t LeftActualtransportSensorValue, RightActualtransportSensorValue;
