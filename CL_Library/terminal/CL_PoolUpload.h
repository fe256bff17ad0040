// Object-pool upload to the terminal: the handlers of the terminal's
// answers in the load sequence (versions, Load Version, Get Memory, each
// part sent, End of Object Pool, Store Version) that the address
// manager's load sequence (CL_WorkingSet.h) and the terminal client's
// callbacks hand over to (CL_PoolUpload.cpp), and the scaler's entry
// points they use (CL_PoolScaling.h).
#pragma once

#include <stdint.h>
#include "CL_PoolScaling.h"

// The auxiliary pool to upload after the main pool, built by the
// auxiliary-function service (VT_BuildAuxiliaryPool): its managed-memory
// handle (0 none), size in bytes, and the descriptor number + 1 of the part
// it was built from (0 none); the soft-key groups placed in the soft-key
// area when it is scaled. Written by the service's build and by the upload
// when it lets the pool go, in the bridge task.
extern uint16_t AUX_PoolHandle;
extern uint32_t AUX_PoolSize;
extern uint16_t AUX_PoolIndex;
extern uint8_t AUX_AddPool_SKGroups;
extern const OP_Group* AUX_AddPool_GroupArray;
// Colour tables of the auxiliary pool (8 indexes, as OP_SetColorTable;
// null: the pool's own colours, as in the images): the maker's touch
// terminal with 12 physical soft keys, and every other terminal.
extern const uint8_t* const OP_TouchKxColors;
extern const uint8_t* const OP_BTN1Colors;

// The terminal's list of stored versions: `count` 7-character labels one
// after the other (none: 0 and null).
void OP_ProcessGetVersionsResponse(uint8_t count, const uint8_t* labels);
void OP_ProcessLoadVersionResponse(uint8_t succeeded, uint8_t error_code);
void OP_ProcessGetMemoryResponse(uint8_t vt_version, uint8_t memory_ok);
void OP_ProcessObjectPoolTransferred(uint8_t succeeded);
void OP_ProcessEndOfObjectPoolResponse(uint8_t error_code, uint8_t pool_error_code, uint16_t parent, uint16_t object);
void OP_ProcessStoreVersionResponse(uint8_t succeeded, uint8_t error_code);
// Sends Delete Version with the pool's version label.
void OP_DeleteStoredObjectPool(void);
// The terminal in use's Get Memory answer while an application pool is
// loaded (OP_AppOpState 1).
void OP_ProcessAppGetMemoryResponse(uint8_t vt_version, uint8_t memory_ok);
// The auxiliary pool to the primary terminal, once the main pool works
// (called by the display task): 1 when started (Get Memory sent). Only
// with a built auxiliary pool, a working set that follows terminal version
// 3 or later, a terminal of version 3 or later and function instance 0.
uint8_t OP_StartAuxiliaryOPSequence(void);
// The terminal's Get Memory answer for the auxiliary pool (OP_LoadAuxOP 2).
void OP_ProcessAuxGetMemoryResponse(uint8_t vt_version, uint8_t memory_ok);
// A partner asked to send shared data: the reception is granted and the
// upload abandoned (state 3, display empty, emergency reason 0x200, the
// terminal's time-out forced); 1 when so.
uint8_t OP_AbandonForSatelliteTransfer(void);
// The terminal in use left the answer to `command` (a function code of
// the pool dialogue) out until its response time-out: the sequence goes on
// as after that answer's time-out on the address manager's road (versions:
// without a list; Get Memory: enough assumed; Store Version: refused) or
// gives up (Load Version, End of Object Pool: state 3, display empty, the
// terminal let go and connected again). A time-out of a command the
// sequence does not wait for does nothing.
void OP_ProcessMissingAnswer(uint8_t command);
// Every 100 ms (the bridge task, with terminal selection): an auxiliary
// pool sequence that has not ended within 20 s is given up (the display
// shows our pool without the auxiliary functions) and the application told
// (VT_NOTICE_AUX_POOL_UNANSWERED).
void OP_SuperviseAuxiliaryOPSequence(void);
// The terminal in use answered a command (its function code and error
// byte): the first answer to a command on one of the pool's objects (Hide/
// Show Object, Change Numeric Value, Change Attribute, Change Active Mask)
// after the pool shows tells whether the terminal holds our pool. One that
// names our object unknown holds another: a version it loaded under our
// label is deleted there, not loaded again (OP_ForeignVersion 1) and the
// pool uploaded; refused after that upload too (2), the sequence gives up
// as after a failed upload. The application is told either way.
void OP_ProcessObjectAnswer(uint8_t command, uint8_t error);
// 0, or 1 once a version loaded under our label held another pool, 2 once
// our own upload did too (for this power cycle).
extern uint8_t OP_ForeignVersion;
// Sequences given up in a row on this terminal (ends of the upload in
// state 3); three make the emergency pool follow
// (EMERGENCY_OP_POOL_REFUSED), three more raise OP_TransferError
// (second environment word 2) and end the tries: the terminal is no longer let go.
extern uint8_t OP_FailedSequences;
// Auxiliary pool upload state (0 idle, 1 requested, 2 transferring, 3
// transferred and registered, 4 refused) and an application pool being
// loaded (0 none).
extern uint8_t OP_LoadAuxOP;
extern uint8_t OP_AppOpState;
// The parts being uploaded: descriptor indexes (0-based), their number,
// the one in transfer and their total size.
extern uint16_t OP_PartList[];
extern uint16_t OP_NumOfPart;
extern uint16_t OP_PartIndex;
extern uint32_t OP_PartsSize;

// Application hook: may rewrite the version label (7 characters and a
// terminator) in place before it is loaded or stored.
void UI_SetOPVersion(char* label);
