// Auxiliary control (AUX-N, ISO 11783-6 auxiliary control version 2) of the
// stack's terminal client: the Auxiliary Function Type 2 objects of our pool
// as function records in the client manager's list, the Auxiliary
// Assignment Type 2 commands of the primary terminal, the Auxiliary Input
// Type 2 Status messages of the input units turned into value changes of
// our functions (with their status time-outs), the input units'
// maintenance messages and the Auxiliary Assignment Preferred command that
// asks the terminal to restore the last assignments. AUX-1 functions and
// input objects of our own are never registered in this system: AUX-1
// messages find no function and Input Status Enable is answered with
// error 1. What a value change does is the runtime's
// (ecuvt_decodeAux2_input_status).
// Kernel objects: the stack lock (resource 8) around every change of the
// function list; the receive path and the time cycle run in the bridge
// task, registration and preferred inputs in the caller's task.
#pragma once

#include <stdint.h>

#include "vt_client.h"

typedef enum : uint8_t {
  ECUVT_AUX_TYPE_BOOLEAN_LATCHING = 0,
  ECUVT_AUX_TYPE_ANALOG_ = 1,
  ECUVT_AUX_TYPE_BOOLEAN_NON_LATCHING = 2,
  ECUVT_AUX_TYPE_ANALOG_RET50 = 3,
  ECUVT_AUX_TYPE_ANALOG_RET0 = 4,
  ECUVT_AUX_TYPE_DUAL_BOOL_BOTH_LATCHING = 5,
  ECUVT_AUX_TYPE_DUAL_BOOL_BOTH_NON_LATCHING = 6,
  ECUVT_AUX_TYPE_DUAL_BOOL_LU_MD = 7,
  ECUVT_AUX_TYPE_DUAL_BOOL_LD_MU = 8,
  ECUVT_AUX_TYPE_COMBINED_ANALOG_RET50_DUAL_BOOL_LATCH = 9,
  ECUVT_AUX_TYPE_COMBINED_ANALOG_DUAL_BOOL_LATCH = 10,
  ECUVT_AUX_TYPE_QUADRATURE_BOOL_NON_LATCHING = 11,
  ECUVT_AUX_TYPE_QUAD_ANALOG = 12,
  ECUVT_AUX_TYPE_QUAD_ANALOG_RET50 = 13,
  ECUVT_AUX_TYPE_BIDIRECTIONAL_ENCODER = 14,
  ECUVT_AUX_TYPE_NOT_ASSIGNED = 31,
} ECUVT_AUX_TYPE2;

// Status time-outs in ms.
typedef enum : uint16_t {
  ECUVT_AUX_TIMEOUT_MIN = 200,
  ECUVT_AUX_TIMEOUT_MAX = 1000,
  ECUVT_AUX_TIMEOUT_ERROR = 1100,
  ECUVT_AUX_TIMEOUT_NONE = 30000,
} ECUVT_AUX_TIMEOUT;

#define ECUVT_AUX_VALUE_UNKNOWN 0xFFFFu
// Time-out of a non-latching input while it is pressed (ms).
#define ECUVT_AUX_TIMEOUT_PRESSED 300u

// One Auxiliary Function Type 2 object of our pool (the record belongs to
// the caller of ecuvt_AuxFunction2_register).
typedef struct ECUVT_AuxFunction2_struct {
  uint8_t mInputName[8];          // assigned input unit; all 0xFF none
  uint8_t mPreferredInputName[8]; // preferred input unit; all 0xFF none
  VT_client_manager* client_manager;
  struct ECUVT_AuxFunction2_struct* mNext;
  uint16_t mId;      // function object id
  uint16_t mInputID; // assigned input object, 0xFFFF none
  uint16_t mTime;    // ms since the last status value
  uint16_t mValue1, mValue2;
  uint16_t mPreferredInputID, mPreferredInputModelID;
  uint8_t mType; // function type (bits 0-4 of the attributes)
  uint8_t mCritical_control, mAssignment_lock, mSingle_assignment;
  uint8_t mIdx; // the application's index of the function
} ECUVT_AuxFunction2;

// Registration (caller's task, takes the stack lock): the record is put at
// the head of the manager's list and filled from the 6 bytes of the
// function object at `offset` of `pool` (id bytes 1-2, attributes byte 5).
void ecuvt_AuxFunction2_register(VT_client_manager* manager, ECUVT_AuxFunction2* f, const uint8_t* pool, uint8_t index,
                                 uint32_t offset, uint16_t preferred_input, const uint8_t* preferred_name,
                                 uint16_t preferred_model);
void ecuvt_AuxFunction2_init(ECUVT_AuxFunction2* f);
// Removes every registered record (a new pool registers them afresh).
void ecuvt_AuxFunction2_unregister_all(VT_client_manager* manager);
void ecuvt_AuxFunction2_setPreferredInput(ECUVT_AuxFunction2* f, uint16_t input, const uint8_t* name, uint16_t model);
void ecuvt_AuxFunction2_timeCycle(ECUVT_AuxFunction2* f, uint32_t elapsed_ms);
// Every function's status time-out (the manager's time cycle).
void ecuvt_aux_time_cycle(VT_client_manager* manager, uint32_t elapsed_ms);
// The node that is the preferred input unit of `f` (or a similar one), null none.
nlx_ECU_Bus* ecuvt_AuxFunction2_getPrefInputOrSimilar(const ECUVT_AuxFunction2* f);

// ------------------------------------------------------------ callbacks the runtime supplies
void ecuvt_decodeAux2_input_status(VT_client_manager* manager, uint16_t function, uint16_t value1, uint16_t previous,
                                   uint16_t value2);
void ecuvt_AuxFunction2_receivedAssignment(ECU* ecu, uint8_t index, uint16_t function, uint16_t input,
                                           const uint8_t* name, uint16_t model, cbool store);
void ecuvt_AuxFunction2_inputDeviceReady(VT_client_manager* manager);
