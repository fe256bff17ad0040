// Least behaviour of what the cyclic operations and the partner messages
// call of modules not built yet (UI_CyclicDeps.h): the operations do
// nothing and answer 0 (no direction from the input); the spraying
// control's state for them is plain data (nothing received from the tank
// control). Weak, so that each
// module replaces its own. No kernel objects.
#include "UI_CyclicDeps.h"

#define W __attribute__((weak))
W void emit_Qmr2_DataMessage_on_the_bus(uint16_t, uint8_t, uint32_t) {}
W uint8_t Tank_Is_Full_CanBus, reject_Brim_Lock_II_measure;
W float Qmr3_spraying_liters_f;
W uint32_t Rinsing_CANIO_to_Spr_Version; // target_ha_to_work_uli: SPR_TcCoupling.cpp
W uint8_t display_stiring_off_logo;
