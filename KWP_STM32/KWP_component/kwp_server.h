// KWP2000 server: the diagnostic modes and access levels of one tester
// session, the authorization table, the services (session control, ECU
// reset, security access, tester present, module information, address
// mapping, identifier tunnel, grouping, execute, local identifiers, file
// service by address and by name) and the negative answers 7F sid code.
#pragma once

#include "kwp_defs.h"
#include "kwp_transport.h"

// Service identifiers.
enum : uint8_t {
  START_DIAGNOSTIC_SESSION = 0x10,
  ECU_RESET = 0x11,
  STOP_DIAGNOSTIC_SESSION = 0x20,
  READ_DATA_BY_LID = 0x21,
  SECURITY_ACCESS = 0x27,
  INPUT_OUTPUT_CONTROL_BY_LID = 0x30,
  START_ROUTINE_BY_LID = 0x31,
  STOP_ROUTINE_BY_LID = 0x32,
  REQUEST_ROUTINE_RES_BY_LID = 0x33,
  WRITE_DATA_BY_LID = 0x3B,
  TESTER_PRESENT = 0x3E,
  GET_MODULE_INFO = 0xA0,
  SET_ADDRESS_MAPPING = 0xA1,
  SEND_TESTFAIL = 0xA2,
  SET_ID_TUNNEL = 0xA3,
  SID_EXECUTE = 0xA6,
  SID_ECU_GROUPING = 0xA7,
  F_OPEN = 0xB0,
  F_CLOSE = 0xB1,
  F_DELETE = 0xB2,
  F_READ = 0xB3,
  F_WRITE = 0xB4,
  F_SEEK = 0xB5,
  F_TELL = 0xB6,
  F_GET_FILE_LENGTH = 0xB7,
};
#define KWP_NEGATIVE_RESPONSE 0x7Fu
#define KWP_POSITIVE_OFFSET 0x40u

// Negative answer codes.
enum KWP_RESPONSE_CODE : uint8_t {
  GENERAL_REJECT = 0x10,
  SERVICE_NOT_SUPPORTED = 0x11,
  SUBFUNCTION_NOT_SUPPORTED = 0x12,
  BUSY_REPEAT_REQUEST = 0x21,
  REQUEST_OUT_OF_RANGE = 0x31,
  SECURITY_ACCESS_DENIED = 0x33,
  SECURITY_ACCESS_ALLOWED = 0x34,
  INVALID_KEY = 0x35,
  EXCEED_NUMBER_OF_ATTEMPTS = 0x36,
  DOWNLOAD_NOT_ACCEPTED = 0x40,
  CANNOT_DOWNLOAD_TO_SPECIFIED_ADDRESS = 0x42,
  CANNOT_DOWNLOAD_NUMBER_OF_BYTES_REQUESTED = 0x43,
  FUNCTION_NOT_INIT = 0x90,
  ADDRESS_CONFLICT = 0xFA,
};

// File-service result codes (byte 2 of every file answer).
enum FILESYSTEM_RESPONSE_CODE : uint8_t {
  F_NO_ERROR_KWP = 0,
  F_INVALID_SM_SMID = 1,
  F_NOT_OPENED = 2,
  F_INVALID_NAME = 3,
  F_INVALID_LENGTH = 4,
  F_COULD_NOT_OPEN = 5,
  F_MAX_OPEN = 6,
  F_NOT_DELETED = 7,
  F_OPENED_READ_ONLY = 8,
  F_LENGTH_EXCEEDED = 9,
  F_NOT_FOUND = 10,
  F_INVALID_TIME_DATE = 11,
  F_BUF_SIZE_EXCEEDED = 12,
  F_OTHER_ERROR = 255,
};

#define KWP_VERSION 0xA2u
#define KWP_SERVER_BUSY_TIMEOUT 30000u
// S3 of the server: a diagnostic session other than the default one ends
// (as by 20) this long after its tester's last request or the end of the
// last answer to it; tester present (3E) keeps it.
#define KWP_S3_SERVER_MS 5000u
#define KWP_LID_APP_RANGE_START 0xC0u
#define INIT_UPDATE 0x09u
#define F_READ_RSP_HEADER_LEN 7u
#define F_READ_MAX_LENGTH (KWP_DATASIZE - F_READ_RSP_HEADER_LEN) // 4088
#define KWP_MAX_ID_TUNNEL 10u
#define KWP_ID_TUNNEL_CHANNEL 1u
#define KWP_MAX_WRONG_KEYS 3u

typedef struct {
  uint8_t handle;
  uint8_t active;
  uint8_t ext; // 0 11-bit, 1 29-bit identifiers
  uint8_t tunnel_reserved;
  uint32_t start_id;
  uint32_t end_id;
} id_tunnel_element;

typedef struct {
  uint8_t active;
  uint8_t frame_to_app;
  uint8_t tunnel_subbus;
  uint8_t reserved;
  id_tunnel_element tunnel_object[KWP_MAX_ID_TUNNEL];
} s_id_tunnel_session;

// Security-access settings: the secret of each level (1, 3, 5, 7) from which
// the key of a seed is computed. The base secrets are the stored setting
// (the runtime loads it at its start; the defaults otherwise); the server
// uses them as the board combines them with the device's own
// (bs_get_security_access_settings), or as they are.
typedef struct {
  uint32_t level_secret[4];
} s_kwp_sa_settings;
extern const s_kwp_sa_settings kwp_sa_default_settings;
extern s_kwp_sa_settings kwp_sa_base_settings;
extern s_kwp_sa_settings kwp_sa_settings;

extern uint8_t random_init;
extern uint32_t seed_store;
extern uint8_t requested_level;
extern uint8_t access_denied_cnt;
extern s_id_tunnel_session id_tunnel_session;
extern uint8_t kwp_server_id_tunnel_channel;

kwp_ret_e kwp_server_init(s_kwp2000_session* p_session, uint8_t can_channel, uint8_t source_address);
void kwp_server_process_packet(s_kwp2000_session* p_session);
void kwp_server_time_cycle(uint32_t elapsed_ms);
kwp_ret_e kwp_server_is_valid_session(const s_kwp2000_session* p_session);
kwp_ret_e kwp_server_is_tester_connected(void);
kwp_ret_e kwp_server_check_access_conditions(const s_kwp2000_session* p_session, uint8_t lowest_level,
                                             uint8_t required_mode);
kwp_ret_e kwp_server_check_service_authorization(const s_kwp2000_session* p_session, uint8_t service_id);
void kwp_server_gen_neg_rsp(s_kwp2000_packet* p_packet, uint8_t code);
int8_t kwp_server_serve_id_tunnel(uint8_t channel, const CANMsg* frame);
uint8_t kwp_server_calc_u8_checksum(const uint8_t* data, uint32_t length);
uint8_t kwp_server_get_number_of_subbuses(void);
kwp_ret_e kwp_server_allow_service_execution(s_kwp2000_session* p_session, uint8_t service_id, uint8_t mode);

// For a file owner's read hook: the owner delivered only `n` bytes of the
// size asked for (from the start of the buffer). The read is answered with
// that count and the position moves by it. Without the call the whole size
// counts as delivered. KWP task only.
void kwp_server_file_delivered(uint32_t n);

// Whether a requested file name is exactly `stored`: the name is the
// request's `len` bytes, a zero byte counted in the length ends it early; an
// empty name matches nothing.
bool kwp_file_name_equals(const uint8_t* name, uint8_t len, const char* stored);

// Key of a seed for an access level (1, 3, 5, 7) from the current settings;
// any other level gives a value no key request can match.
uint32_t kwp_sa_seed_get_key(uint32_t seed, uint8_t level);
