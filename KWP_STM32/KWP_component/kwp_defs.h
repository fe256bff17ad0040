// KWP2000 component: the records every part of the diagnostic stack works
// on. A session (`s_kwp2000_session`) is one diagnostic connection on one CAN
// channel, with the one request/answer buffer (`s_kwp2000_packet`, up to 4095
// data bytes, byte 0 the service identifier) that the transport fills, the
// server answers in place and the transport sends back.
// Identifiers: 29-bit, 0x0CDA<da><sa> physical and 0x0CDB<da><sa> functional
// addressing (priority 3, PDU formats 0xDA and 0xDB).
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef int32_t kwp_ret_e;
#define KWP_OK 0
#define KWP_ERROR (-1)
// A file's owner cannot serve the read now (another holds what the file is
// built in): the server answers busy-repeatRequest and the tester asks again.
#define KWP_BUSY 0x21

// ---------------------------------------------------------------- identifiers
#define KWP_PHYSICAL_ADDR_BASE_ID_29 0x0CDA0000u
#define KWP_FUNCTIONAL_ADDR_BASE_ID_29 0x0CDB0000u
#define KWP_PF_PHYSICAL 0xDAu
#define KWP_PF_FUNCTIONAL 0xDBu
#define KWP_BROADCAST_ADDR 0xFFu
#define KWP_GROUPING_ADDR 0xFDu
#define KWP_CAN_ID_MAX 0xFEu // first invalid server address
#define KWP_NO_ADDR 0xFEu    // a source without address
#define MAX_KWP_CHANNELS 6u

// ---------------------------------------------------------------- sizes
#define KWP_DATASIZE 4095u
#define KWP_BLOCKSIZE 16u // sequence numbers of one receive block
#define KWP_MAX_CLIENTS 20u
#define KWP_SESSION_QUEUE_SLOT_SIZE 4u
#define NUMBER_OF_KWP_SESSION_QUEUE_SLOTS (2u + 2u * KWP_MAX_CLIENTS)
#define BS_KWP_SESSION_QUEUE_ID 0u

// ---------------------------------------------------------------- states
enum KWP_STATE : uint8_t { KWP_STATE_INIT = 0, KWP_STATE_READY = 1, KWP_STATE_ADDR_CONFLICT = 2 };
enum e_kwp_session_type : uint8_t { KWP_SERVER_SESSION = 0, KWP_CLIENT_SESSION = 1 };
enum e_ecu_state : uint8_t { ECU_STATE_BOOTLOADER = 0, ECU_STATE_APPLICATION = 1 };
enum e_kwp_next_action : uint8_t {
  KWP_NO_RESPONSE = 0,
  KWP_SEND_PACKET = 1,
  KWP_SEND_SLAVE_PACKET = 2,
  KWP_ECU_RESET = 3,
  KWP_START_BOOT = 4,
};

// Sending state of a packet.
enum : uint8_t {
  KWP_PACKET_FF_SENT = 0, // first frame sent, waiting for the first flow control
  KWP_PACKET_IDLE = 1,    // the next send starts with a single or first frame
  KWP_PACKET_CF_BLOCKS = 2,
};

// ---------------------------------------------------------------- diagnostic modes and levels
enum e_kwp_diagnostic_mode : uint8_t {
  SESSION_NO_INIT = 0x00,
  DEFAULT_MODE = 0x81,
  END_OF_LINE_SYSTEM_SUPPLIER_MODE = 0x84,
  ECU_PROGRAMMING_MODE = 0x85,
  ECU_DEVELOPMENT_MODE = 0x86,
  VEHICLE_MANUFACTURER_MODE_1 = 0x89,
  RUNTIME_DIAGNOSTIC_MODE = 0x90,
};
enum KWP_ACCESS_LEVEL : uint8_t {
  ACCESS_MODE_0 = 0,
  ACCESS_MODE_1 = 1,
  ACCESS_MODE_3 = 3,
  ACCESS_MODE_5 = 5,
  ACCESS_MODE_7 = 7,
};

// ---------------------------------------------------------------- file service
enum SESSION_MODE : uint8_t { SM_NONE = 0, SM_FILE_OPERATIONS = 1, SM_ADDRESS_OPERATIONS = 2 };
#define F_NO_SMID 0u
#define F_DEFAULT_SMID 1u
enum e_fs_processor : uint8_t { FS_PROCESSOR_NONE = 0, FS_PROCESSOR_BS = 1, FS_PROCESSOR_APP = 2 };

typedef struct {
  uint8_t sm;           // SESSION_MODE
  uint8_t smid;         // handle of the open file or window, F_NO_SMID none
  uint8_t fs_processor; // e_fs_processor: who owns the open file
  uint8_t reserved;
  uint32_t actual_address; // address (address mode) or offset (file mode)
} s_file_system_session;

// ---------------------------------------------------------------- packet
typedef struct {
  uint16_t fmt; // identifier bits 24-31 << 8 | PDU format of the request
  uint8_t da;   // destination of the request
  uint8_t sa;   // source of the request = destination of the answer
  uint16_t len; // valid bytes in data
} s_kwp2000_header;
static_assert(sizeof(s_kwp2000_header) == 6);

typedef struct {
  s_kwp2000_header header;
  uint8_t data[KWP_DATASIZE];
  uint8_t cs;
  uint8_t state;        // KWP_PACKET_*
  uint8_t locked;       // 1 while the KWP task owns the packet
  uint8_t ready;        // 1 when a complete request is in the packet
  uint32_t next_packet; // not used
} s_kwp2000_packet;

// ---------------------------------------------------------------- session parts
typedef struct {
  uint32_t t_connected;
  uint32_t t_command;
  uint32_t t_since_rx;
  uint32_t t_since_tx;
  uint32_t t_busy;
} s_kwp_time;

typedef struct {
  uint8_t am_active;
  uint8_t sa_subbus; // own address on the sub-bus
  uint8_t node_number;
  uint8_t target_subbus;
  uint8_t slave_addr;
  uint8_t stuff_u8[3];
} s_kwp_address_mapping;

typedef struct {
  uint8_t active;
  uint8_t group_address;
  uint8_t ecu_index; // position in the group, also the send delay in ms
  uint8_t write_checksum;
} s_kwp_ecu_grouping;

// ISO 15765-2 bookkeeping of the transport for one session: what the peer's
// flow control allows while an answer is being sent, and the sequence of a
// request being received.
typedef struct {
  uint8_t block_size;   // peer's block size (0: no further flow control)
  uint8_t st_min;       // peer's separation time as sent
  uint8_t awaiting_fc;  // 1 after a first frame or a full block until a flow control
  uint8_t next_sn;      // sequence number of the next consecutive frame to send
  uint16_t frames_left; // consecutive frames the current block still allows
  uint16_t reserved;
  uint32_t next_frame_ms; // time_ms at which the next consecutive frame may go
  uint32_t wait_ms;       // time waited for a flow control or for room in the driver
  uint8_t rx_next_sn;     // sequence number expected in the next received consecutive frame
  uint8_t rx_fmt;         // PDU format of the first frame being received
  uint8_t wait_frames;    // "wait" flow controls in a row for the answer being sent
  uint8_t st_confirm;     // 1 while the separation time waits for the last frame's transmission
  uint32_t rx_last_ms;    // time_ms of the last frame of the message being received
} s_kwp_flow;

// ---------------------------------------------------------------- session
typedef struct _KWP2000Session {
  uint8_t kwp_session_state; // KWP_STATE
  uint8_t kwp_session_type;  // e_kwp_session_type
  uint8_t ecu_state;         // e_ecu_state
  uint8_t own_addr;
  uint8_t own_aid;
  uint8_t kwp_session_channel;
  uint8_t dcm;                   // e_kwp_diagnostic_mode
  uint8_t security_access_level; // KWP_ACCESS_LEVEL
  uint8_t next_action;           // e_kwp_next_action
  uint8_t counterpart_addr;
  uint8_t active_routine;
  uint8_t active_function;
  uint8_t active_address;
  uint8_t tpr;
  uint8_t connected;
  uint8_t kwp_server_allow_client_changeover;
  uint16_t data_write_block_offset_index;
  uint16_t number_of_processed_bytes;
  uint32_t actual_programming_address;
  uint8_t sn_received[KWP_BLOCKSIZE];
  uint8_t ff_received;
  uint8_t busy;
  uint8_t reserved[2];
  s_kwp_time time;
  s_kwp_address_mapping address_mapping;
  s_kwp_ecu_grouping ecu_grouping;
  s_file_system_session file_session;
  s_kwp2000_packet packet;
  s_kwp_flow flow;
} s_kwp2000_session;

// Send element: the CAN identifier (bytes 0-3, most significant first) and
// the eight data bytes (4-11) of one frame.
typedef struct {
  uint8_t data[16];
  uint32_t size; // always 12
  uint32_t next_byte_to_send;
  uint32_t Next; // not used
} send_queue_element;

// ---------------------------------------------------------------- transport errors
#define KWP_ERROR_CANNOT_ADD_SEND_ELEMENT 0x0101u
#define KWP_ERROR_QUEUE_ADD 0x0102u
#define KWP_ERROR_EVENT_SIGNAL 0x0103u
#define KWP_ERROR_BS_SEND_CAN 0x0104u
#define KWP_ERROR_SEND_TIMEOUT 0x0105u // an answer was given up (no flow control, overflow, no room)
#define KWP_ERROR_SERVER_SESSION_SEND_PACKET 0x0302u
#define KWP_ERROR_SERVER_SET32 0x0303u
#define KWP_ERROR_SERVER_GET32 0x0304u
#define KWP_ERROR_SERVER_ADD_NEW_SEND_ELEMENT 0x0305u
#define KWP_ERROR_SERVER_PROCESS_EXECUTE 0x0306u
