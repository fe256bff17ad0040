// Output current regulation and over-current handling of the hardware
// layer (CL_HardCurrent.cpp): the regulation records of the current ports,
// the per-tick sampling of the coil currents, the 10 ms regulation step
// with its saved start duties in FRAM, the measured currents of the other
// outputs, and the over-current reports of inputs and high-side outputs.
#pragma once

#include <stdint.h>

#include "board_hooks.h" // HW_AcquireUnitaryCurrent

#define HW_CURRENT_REGULATIONS 8u
#define HW_CURRENT_SAMPLES 10u
#define HW_CURRENT_MAX_READING 12000u // A/D units; larger readings are dropped
#define HW_CURRENT_MAX_TARGET 10000u  // commanded targets stay below this
#define HW_CURRENT_NO_AD 0xFFFFFFFFu
#define HW_CURRENT_SAVE_ADDRESS 0xFF000780u // 4 bytes per record: CRC-8, init time, start duty
#define HW_CURRENT_ERROR_STEPS 1000u        // 10 ms steps off target before the error is reported

// working_mode bits
#define HW_CURRENT_MODE_SAVE_START 0x01u
#define HW_CURRENT_MODE_FAST_STEP 0x02u
#define HW_CURRENT_MODE_ERROR 0x20u
#define HW_CURRENT_MODE_SAVED_VALID 0x40u
#define HW_CURRENT_MODE_FIRST_PASS 0x80u

// Over-current state of an input image (error bits 0-1).
#define HW_OVERCURRENT_DETECTED 1u
#define HW_OVERCURRENT_PROCESSED 2u
#define HW_OVERCURRENT_ERROR_CODE 21u      // board error word, low byte
#define HW_OVERCURRENT_HS_OUTPUT_ERROR 64u // data-exchange identifier of a member's output over-current

typedef struct CurrentRegulationSt {
  uint8_t instance; // working-set location of the output
  uint8_t channel;  // output channel 1..40
  uint16_t function;
  uint16_t target_value; // A/D units
  uint16_t pwm_value;    // per mille
  uint32_t physical_channel;
  uint32_t sum;
  uint8_t count;
  uint8_t state; // 0 not started, 1 regulating, n > 1 start phase with n - 1 steps left
  uint16_t current;
  uint16_t inp_current[HW_CURRENT_SAMPLES];
  uint8_t wr_index;
  uint8_t working_mode;
  uint8_t divider;
  uint8_t init_time; // 10 ms steps
  uint16_t init_pwm;
  uint16_t err_counter;
} CurrentRegulation;

extern CurrentRegulation HW_CurrentRegulation[HW_CURRENT_REGULATIONS];
extern uint8_t HW_NumOfCurrentRegulation;

// HW_AcquireUnitaryCurrent (the 1 ms tick's step): board_hooks.h
void HW_SetTargetCurrent(uint16_t fct_id, uint16_t target);
void HW_CurrentRegulationError(uint16_t function, uint16_t target, uint16_t current, uint8_t state);
void HW_DetectOverCurrentChannel(uint32_t error);
void HW_ResetLocalOverCurrent(uint8_t channel); // local input channel 0..39
// Next channel after position (slot << 8 | channel) in state detected; 0xFFFF none.
uint16_t HW_GetNextOverCurrentDetected(uint16_t position);
// instance 255 = this ECU; error data = connector << 8 | contact.
void HW_DetectOutputOverCurrent(uint8_t instance, uint16_t error_data);
// The runtime's own notification point of a high-side over-current (nothing).
void HW_HighSideOutputOverCurrent(uint8_t instance, uint16_t error_data);
