// The ISOBUS stack: one ISO 11783 control function on the ISOBUS. Bus
// object and its internal part (list of own ECUs, list of every control
// function seen on the bus, listeners), our ECU with its address claim,
// the receive dispatch by PGN, the transmit path, the 4 ms time cycle and
// the stack lock. Objects follow the stack's style: plain structures with a
// `_constructor` / `_destructor` pair, allocated from the guarded heap.
// Kernel objects: resource 8 (through the runtime's lock callbacks).
// Messages: Address Claimed (0xEE00), Request (0xEA00), Acknowledgement
// (0xE800), working-set master (0xFE0D); every received frame passes the
// dispatcher.
#pragma once

#include <stdint.h>

#include "isobus_names.h"
#include "nlx_name.h"

struct Tractor_ecu_struct;
struct nlx_TC_Manager_struct;
struct VT_client_manager_struct;
struct Onboard_Diagnostics_Struct;
struct ISOBUS_ShortCutButton_struct;
struct TP_struct;
struct TP_tx_Data_Modifier_struct;

typedef enum : uint8_t {
  ISOBUS_STATE_INACTIVE = 0,
  ISOBUS_STATE_ACTIVE = 1,
  ISOBUS_STATE_SHUTDOWN = 2,
} ISOBUS_STATE;

typedef enum : uint8_t {
  ECU_ADDRESS_CLAIM_NONE = 0,
  ECU_ADDRESS_CLAIM_CLAIMING_A = 1,
  ECU_ADDRESS_CLAIM_CLAIMING_B = 2,
  ECU_ADDRESS_CLAIM_OK = 3,
  ECU_ADDRESS_CLAIM_FAILED = 4,
} ECU_ADDRESS_CLAIM;

typedef enum : uint8_t {
  ECU_SA_FIRST = 128,
  ECU_SA_LAST = 247,
  ECU_SA_SERVICE = 249,
  ECU_SA_NULL = 254,
  ECU_SA_ALL = 255,
} ECU_SA;

// PGNs, PDU formats and the default priority: isobus_names.h.

// Claim timing and bus-list limits.
#define ISOBUS_ADDRESS_CLAIM_TIMEOUT_MS 260
#define ISOBUS_AUX_INPUT_TIMEOUT_MS 300
// Most control-function records the bus list keeps, in a fixed pool of
// their own (a flood of NAMEs must not reach the guarded heap): when it is
// used up, records of nodes no longer on the bus are reused, else the
// record of the node heard from least recently makes room for the newcomer
// (fault Isolib_BusListFull).
#define ISOBUS_MAX_BUS_RECORDS 128u
#define ISOBUS_TP_MAX_LENGTH 1785u
#define ISOBUS_ETP_MAX_LENGTH 0x7000000u

// ------------------------------------------------------------ properties
typedef struct Timeout_struct {
  int32_t tp_cm;
  int32_t tp_dt;
  uint32_t vt_activation;
  uint32_t vt_status;
} Timeout;

typedef struct ISOBUS_properties_struct {
  Timeout timeout;
  cbool tractor_ecu_message_processing;
  cbool wait_first_WS_Maintenance;
  void* user_data;
} ISOBUS_properties;

// ------------------------------------------------------------ bus list
typedef int32_t nlx_ECU_Bus_Id;

typedef struct nlx_ECU_Bus_Aux_Input_struct {
  uint8_t auxiliary_status;
  int16_t maintenance_timeout;
  uint16_t model_id;
} nlx_ECU_Bus_Aux_Input;

typedef struct nlx_ECU_Bus_struct {
  nlx_ECU_Bus_Aux_Input aux_input;
  // The stack's clock at the node's last frame, in 256 ms steps (16 bits
  // wrap after 4.6 h: only an older silence can be misjudged as recent);
  // it fills the room the alignment of `id` leaves.
  uint16_t heard_at;
  nlx_ECU_Bus_Id id;
  nlx_Name name;
  struct nlx_ECU_Bus_struct* next;
  uint8_t source_address;
  cbool m_connected;
  cbool m_address_claim_received;
} nlx_ECU_Bus;

// ------------------------------------------------------------ objects
struct ISOBUS_Struct;
struct ISOBUSi_struct;
struct ECU_struct;
struct ECUi_Struct;
struct ISOBUS_Listener__struct;

typedef struct ISOBUS_Listener__struct {
  void (*ecu_bus_auxInput_lost)(struct ISOBUS_Listener__struct* l, nlx_ECU_Bus* rec, struct ECU_struct* ecu);
  void (*ecu_bus_connection_states)(struct ECU_struct* ecu, nlx_ECU_Bus* list);
  void (*ecu_bus_created)(struct ISOBUS_Listener__struct* l, nlx_ECU_Bus* rec, struct ECU_struct* ecu);
  void (*ecu_bus_source_address_changed)(struct ISOBUS_Listener__struct* l, nlx_ECU_Bus* rec, struct ECU_struct* ecu);
  void (*ecu_bus_source_address_confirmed)(struct ISOBUS_Listener__struct* l, nlx_ECU_Bus* rec, struct ECU_struct* ecu);
  void (*ecu_decode_Proprietary_DA_special)(struct ECU_struct* ecu, uint32_t pgn, uint8_t sa, uint32_t len,
                                            const uint8_t* data, cbool global);
  struct ISOBUS_Struct* m_isobus;
  struct ISOBUS_Listener__struct* m_next;
  int32_t m_user_data;
} ISOBUS_Listener;

typedef struct ISOBUSi_struct {
  nlx_ECU_Bus* ecu_bus_list;
  int16_t mCount0250;
  struct ECU_struct* mECU;
  struct ISOBUS_Struct* mISOBUS;
  ISOBUS_Listener* m_isobus_listener;
  ISOBUS_STATE mState;
  struct Tractor_ecu_struct* tractor_ecu;
  struct ISOBUS_ShortCutButton_struct* mISB;
  uint32_t mClock; // ms of time cycles since creation (the bus records' last frame)
} ISOBUSi;

typedef struct ISOBUS_Struct {
  ISOBUSi* mISOBUSi;
  ISOBUS_properties properties;
} ISOBUS;

typedef struct ECUi_Struct {
  ECU_ADDRESS_CLAIM mAddressClaimState;
  int32_t mAddressClaimTimeout;
  uint16_t mDeviceType;
  struct ECU_struct* mECU;
  struct ECUi_Struct* mECUNext;
  ISOBUS* mISOBUS;
  uint8_t mISODeviceClass;
  uint8_t mISODeviceClassInst;
  uint8_t mISOFunction;
  uint8_t mISOFunctionInst;
  uint8_t mISOEcuInst;
  uint8_t mISOIndustryGroup;
  uint16_t mISOManufacturerCode;
  uint8_t mName[8];
  uint8_t mSA;
  uint8_t mSAPreferred;
  uint8_t _source_address_preferred_original;
  uint16_t mSerialNumber;
  cbool mSelfConfigurableAddress;
  uint8_t mTP_MessageBurst;
  struct TP_struct* mTP_rx;
  struct TP_struct* mTP_tx;
  int16_t mTesterPresentTimeout;
  uint8_t mService_tool_active;
  // Claims of our address by a NAME ours wins against, each answered with
  // our claim (counts on, wrapping).
  uint32_t mDefendedClaims;
} ECUi;

// File-server client state kept in the ECU (fs_client.h; the client is
// switched off in this system).
typedef struct FS_Disk_struct {
  char mFS_cur_dir[32];
  uint32_t mFS_total_space, mFS_free_space;
} FS_Disk;
typedef struct FS_Properties_struct {
  uint8_t mFS_Version; // 255 not known
  uint8_t mFS_Version_compatible;
  uint8_t mFS_max_open_files;
  uint8_t mFS_capabilities;
} FS_Properties;
typedef struct FS_struct {
  uint16_t mCount1000, mCount2000; // ms
  cbool enabled;
  int32_t mTimeout;   // ms, the pending command's
  uint8_t mAct_Cmd;   // function code of the pending command
  uint8_t mFS_Status; // 255 at start
  nlx_ECU_Bus* unit;  // the bound file server
  FS_Disk mFS_disk;
  FS_Properties mFS_properties;
  void* mFS_fh;        // open file handles (none while disabled)
  uint8_t mTAN;        // transaction number
  uint8_t mFS_timeout; // s without status
  uint8_t mNum_open_files;
  uint8_t mFS_LIB_handle_work;
} FS;

typedef struct ECU_struct {
  ECUi* mECUi;
  FS mFS;
  struct Onboard_Diagnostics_Struct* mDiagnostics;
  ISOBUS* mISOBUS;
  ISOBUS_STATE mState;
  struct nlx_TC_Manager_struct* tc_manager;
  struct VT_client_manager_struct* vt_client_manager;
} ECU;

typedef struct ISOBUS_PDU_struct {
  nlx_ECU_Bus* ecu_bus;
  nlx_ECU_Bus_Id ecu_bus_id; // -2 unknown sender
  uint32_t pgn;
  uint32_t len;
  const uint8_t* data;
  uint8_t sa;
  uint8_t destination_address;
  uint8_t destination_specific;
  uint8_t global;
} ISOBUS_PDU;

typedef struct Acknowledgment_struct {
  uint8_t address;
  uint8_t control_byte;
  nlx_ECU_Bus* ecu_bus;
  uint8_t group_function;
  uint32_t pgn;
} Acknowledgment;

typedef struct nlx_ECU_Properties_struct {
  uint8_t device_class;
  uint8_t device_class_instance;
  uint8_t ecu_instance;
  cbool fs_enable_communication;
  uint8_t function;
  uint8_t function_instance;
  uint8_t industry_group;
  uint16_t manufacturer_code;
  uint16_t serial_number;
  uint8_t source_address_preferred;
  cbool tc_enable_communication;
  uint8_t tc_requested_version;
  uint8_t tp_message_burst;
  uint16_t nlx_device_type;
  cbool self_configurable_address;
} nlx_ECU_Properties;

extern uint8_t isobusi_mInstanceCount;
extern nlx_ECU_Bus_Id nlx_ECU_Bus_id_next_free;
// Resets the module's counters (no bus object may exist then).
void isobus_InitializeModule(void);

// ------------------------------------------------------------ objects on the guarded heap
// Every stack object comes from the guarded heap (malloc_s / free_s),
// aligned for the pointers it holds (the heap guarantees 4 bytes).
void* isobus_alloc(uint32_t bytes);
void isobus_free(void* object);

// ------------------------------------------------------------ creation
void ISOBUS_properties_ISOBUS_properties(ISOBUS_properties* p);
ISOBUS* isobus__ISOBUS_constructor(const ISOBUS_properties* p);
ISOBUSi* isobusi__ISOBUSi_constructor(ISOBUS* bus);
void isobus__ISOBUS_destructor(ISOBUS** bus);
ECU* ecu__ECU_constructor(ISOBUS* bus, const nlx_ECU_Properties* p);
void ecu__ECU_destructor(ECU** ecu);
cbool isobus_addECU(ISOBUS* bus, ECU* ecu);
cbool ecu_create_vt_client_manager(ECU* ecu);
ECUi* ecui__ECUi_constructor(ECU* ecu, ISOBUS* bus, const nlx_ECU_Properties* p);
void ecui__ECUi_destructor(ECUi** ecui);

// ------------------------------------------------------------ running
// A received frame: isobus_decodeFrame takes its identifier apart (the PGN,
// without the destination of a PDU1 PGN; source; destination) and reads no
// state of the stack, so a caller may look at the decoded frame before
// handing it to isobus_receivePdu, which serves it (the sender's bus record
// is looked up there). isobus_canReceive does both.
void isobus_decodeFrame(uint32_t id, uint32_t len, const uint8_t* data, ISOBUS_PDU* p);
void isobus_receivePdu(ISOBUS* bus, ISOBUS_PDU* p);
void isobus_canReceive(ISOBUS* bus, uint32_t id, uint32_t len, const uint8_t* data);
void isobus_timeCycle(ISOBUS* bus, int32_t elapsed_ms);
struct Tractor_ecu_struct* isobus_getTECU(ISOBUS* bus);
nlx_ECU_Bus* isobus_ecu_bus_get_a(ISOBUS* bus, const uint8_t* name);
nlx_ECU_Bus* isobus_ecu_bus_get_b(ISOBUS* bus, uint8_t sa);
nlx_ECU_Bus* isobus_ecu_bus_get_first(ISOBUS* bus);
nlx_ECU_Bus* isobus_ecu_bus_aux_input_reset_timeout(ISOBUS* bus, const uint8_t* name, cbool set);
// Number of records in the bus list.
uint32_t isobus_ecu_bus_count(ISOBUS* bus);

ISOBUS_Listener* isobus_listener__constructor(ISOBUS* bus, int32_t user_data);
void isobus_listener__destructor(ISOBUS_Listener** l);
void isobus_register_listener(ISOBUS* bus, ISOBUS_Listener* l);
cbool isobus_unregister_listener(ISOBUS* bus, ISOBUS_Listener* l);

// The stack lock (through the runtime's callbacks).
void isobusi_mutex_lock(ISOBUS* bus);
void isobusi_mutex_unlock(ISOBUS* bus);
void ecu_mutex_lock(ECU* ecu);
void ecu_mutex_unlock(ECU* ecu);

// ------------------------------------------------------------ sending
cbool ecui_send__PDU_base(ECUi* ecui, uint8_t priority, uint32_t pgn, nlx_ECU_Bus* destination, uint32_t len,
                          uint8_t* data, cbool dataFree, struct TP_tx_Data_Modifier_struct* dataModifier);
// Sends the answer `data` to a request (taken over, freed here) as `pgn` at
// the default priority, padded to 8 bytes with 0xFF when shorter; nothing
// when `data` is null or the heap has no room for the padded copy. A longer
// answer goes by transport within the bound of answers held
// (ecui_send_answer, tp.h); beyond it the requester is told "cannot
// respond" (a request to all gets nothing).
void ecui_send__PDU_padded(ECUi* ecui, uint32_t pgn, nlx_ECU_Bus* destination, uint8_t* data, uint32_t len);
cbool ecui_send__PDU_data(ECUi* ecui, uint8_t priority, uint32_t pgn, nlx_ECU_Bus* destination, uint32_t len,
                          uint8_t d0, uint8_t d1, uint8_t d2, uint8_t d3, uint8_t d4, uint8_t d5, uint8_t d6,
                          uint8_t d7);
cbool ecu_send__PDU_data(ECU* ecu, uint8_t priority, uint32_t pgn, nlx_ECU_Bus* destination, uint32_t len, uint8_t d0,
                         uint8_t d1, uint8_t d2, uint8_t d3, uint8_t d4, uint8_t d5, uint8_t d6, uint8_t d7);
cbool ECU_transmitter_pgn_request(ECU* ecu, nlx_ECU_Bus* destination, uint32_t pgn);
cbool ecu_send_working_set_master(ECU* ecu);
cbool PGN_is_destination_specific(uint32_t pgn);
uint32_t isobusi_getCANId(uint8_t priority, uint32_t pgn, uint8_t destination, uint8_t source);
// Hands one single frame to the runtime's transmit callback.
cbool isobusi_canTransmit(ISOBUS* bus, uint32_t id, uint32_t len, const uint8_t* data);

// ------------------------------------------------------------ NAME and address claim
void isobusi_getName(ISOBUS* bus, uint8_t* out, uint16_t manufacturer_code, uint16_t device_type,
                     uint16_t serial_number, uint8_t industry_group, uint8_t device_class,
                     uint8_t device_class_instance, uint8_t function, uint8_t function_instance, uint8_t ecu_instance,
                     cbool self_configurable);
void ecu_startAddressClaim(ECU* ecu);
void ecui_startAddressClaim(ECUi* ecui);
ECU_ADDRESS_CLAIM ecu_getAddressClaimState(ECU* ecu);
uint8_t ecu_getSourceAddress(ECU* ecu);
// How many claims of our address the ECU has defended so far (a node that
// keeps claiming it against a winning NAME shows as a count that goes on
// rising; 0 without an ECU).
uint32_t ecu_getDefendedClaims(ECU* ecu);
cbool ecu_send_AddressClaim(ECU* ecu);
cbool ecu_send_RequestForAddressClaimed(ECU* ecu);
// Stack-internal steps of the claim (time cycle, received claim, request).
void ecui_addressClaimTimeCycle(ECUi* ecui, int32_t elapsed_ms);
void ecui_decode_AddressClaim(ECUi* ecui, const ISOBUS_PDU* pdu);
void ecui_decode_RequestForAddressClaim(ECUi* ecui);
void isobusi_decode_AddressClaim(ISOBUSi* bi, ISOBUS_PDU* pdu);
void isobusi_ecu_bus_aux_input_check_timeout(ISOBUSi* bi, int32_t elapsed_ms);

// ------------------------------------------------------------ callbacks the runtime supplies
cbool isobus_canTransmit(ISOBUS* bus, void* user_data, uint32_t id, uint32_t len, const uint8_t* data);
void isobus_mutex_lock(ISOBUS* bus, void* user_data);
void isobus_mutex_unlock(ISOBUS* bus, void* user_data);
void ECU_observer_ack(ECU* ecu, const Acknowledgment* ack);
void ECU_observer_unprocessed_global_message(const ISOBUS_PDU* pdu);
cbool ecu_decode_UnprocessedPGN(ECU* ecu, uint32_t pgn, uint8_t sa, uint32_t len, const uint8_t* data);
void ecu_decode_Proprietary_DA(ECU* ecu, uint32_t pgn, uint8_t sa, uint32_t len, const uint8_t* data);
void ecu_decode_Proprietary_DA_2(ECU* ecu, uint32_t pgn, uint8_t sa, uint32_t len, const uint8_t* data);
void ecu_decode_Proprietary_GE(ECU* ecu, uint32_t pgn, uint8_t sa, uint32_t len, const uint8_t* data);
void ecu_decode_RequestPGN(ECU* ecu, uint32_t pgn, uint8_t sa, uint8_t destination);
void ECU_observer_source_address_changed_preferred(ECU* ecu, uint8_t sa_preferred);

// ------------------------------------------------------------ later layers of the stack
// Frames and cycles of the tractor messages, identification and
// diagnostics, the task-controller and file-server clients: the dispatcher
// and the time cycle hand them here. The transport protocols (tp.h) and
// the terminal client (vt_client.h) have their own entry points.
enum : uint8_t {
  ISOBUS_LAYER_TRACTOR = 2, // tractor PDU2 messages, 0xAC00
  ISOBUS_LAYER_IDENT = 3,   // 0xFC8E, 0xFD02, 0xFD32, 0xDA00, requests of other PGNs
  ISOBUS_LAYER_FS_TC = 5,   // 0xAB00, 0xCB00, acknowledgements from a TC
};
void isobusi_decode_layer(ECU* ecu, uint8_t layer, const ISOBUS_PDU* pdu);
void isobusi_layers_timeCycle(ECU* ecu, int32_t elapsed_ms);
struct Tractor_ecu_struct* tractor_ecu__Tractor_ecu_constructor(ISOBUS* bus);
void tractor_ecu__Tractor_ecu_destructor(struct Tractor_ecu_struct** t);
