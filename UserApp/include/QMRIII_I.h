// What the spraying task uses of the integrated tank-gauge library.
// Stand-in bodies in UserApp/SPR_Neighbours_standin.cpp until built.
#pragma once

#include <stdint.h>

typedef struct {
  float Brimlock_CurrentVolume_f, Brimlock_MaxVolume_f;
  uint8_t Brimlock_default; // 1: no valid value
} _Brimlock_Volume;
extern _Brimlock_Volume Brim_Lock_volume_f[2];

void QMRIII_I_Config_Init(void* diag_block, uint8_t a, uint8_t b, uint8_t c, const void* sensors, uint8_t d, uint8_t e);
void QMRIII_I_Change_density_factor(uint8_t sensor_mask, float density);
void QMRIII_I_Set_Comm_State(uint8_t instance, uint8_t terminal_state);
void QMRIII_I_Sensors_ProcessCyclicOperations(uint16_t time_ms);
