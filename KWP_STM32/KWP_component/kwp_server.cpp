// KWP2000 server: one tester session on CAN channel 0. Each ready request is
// checked against the authorization table (lowest access level and required
// diagnostic mode per service), dispatched, answered in place in the same
// packet (positive answer: service + 0x40; negative: 7F, service, code) and
// handed back to the transport; resets and the boot-loader start follow the
// answer. Services: session control, ECU reset, security access (seed and
// key, three wrong keys lock it until restart), tester present, module
// information, address mapping, identifier tunnel, ECU grouping, execute,
// routines and data by local identifier, and the file service by address and
// by name.
//
// Runs in the KWP task, except kwp_server_serve_id_tunnel (bridge task, reads
// the tunnel table that only the KWP task changes; an element is published
// by setting its `active` flag last). Security-access state, the busy rule
// and the tunnel table are the KWP task's own.
#include "kwp_server.h"

#include <string.h>

#include "kwp_app_callback.h"
#include "kwp_bs_callback.h"

// One secret per access level, in the order 1, 3, 5, 7 in which kwp_sa_seed_get_key indexes them.
const s_kwp_sa_settings kwp_sa_default_settings = {{0x3A6C5E91u, 0x71B2C4D8u, 0xC55A3E07u, 0x9E4F1B62u}};
// kwp_server_init copies this over kwp_sa_settings before it asks the board for secrets, so a
// change made here reaches the key calculation with the next init.
s_kwp_sa_settings kwp_sa_base_settings = kwp_sa_default_settings;
s_kwp_sa_settings kwp_sa_settings = kwp_sa_default_settings;
// Stays 1 until the first request is taken; kwp_server_process_packet then initialises the random
// source once and clears it.
uint8_t random_init = 1;
// 0 means that no seed is outstanding; security_access accepts no key in that state.
uint32_t seed_store;
uint8_t requested_level;
// Wrong keys since the last right one. Starting or ending a session leaves the count as it is, so
// changing sessions gives no new attempts.
uint8_t access_denied_cnt;
s_id_tunnel_session id_tunnel_session;
uint8_t kwp_server_id_tunnel_channel = KWP_ID_TUNNEL_CHANNEL;

namespace {

// One row per service: a request passes when the session has at least this level and a mode that
// kwp_server_check_access_conditions ranks at or above `mode`.
struct AuthRow {
  uint8_t service;
  uint8_t lowest_level;
  // Lowest mode in the ranking of kwp_server_check_access_conditions, not a numeric minimum.
  // DEFAULT_MODE here means that every mode will do.
  uint8_t mode;
  // Needed because `mode` = DEFAULT_MODE admits every mode: this flag is how a row says "any
  // session except the default one".
  bool refused_in_default;
};
// Searched from the top and the first matching row decides. A service without a row is refused, so
// a new service needs both a row here and a case in dispatch.
constexpr AuthRow kAuthorization[] = {
    {START_DIAGNOSTIC_SESSION, 0, DEFAULT_MODE, false},
    {ECU_RESET, 3, ECU_PROGRAMMING_MODE, false},
    {STOP_DIAGNOSTIC_SESSION, 0, DEFAULT_MODE, true},
    {READ_DATA_BY_LID, 0, DEFAULT_MODE, false},
    {SECURITY_ACCESS, 0, DEFAULT_MODE, true},
    {INPUT_OUTPUT_CONTROL_BY_LID, 0, DEFAULT_MODE, false},
    {START_ROUTINE_BY_LID, 0, DEFAULT_MODE, false},
    {STOP_ROUTINE_BY_LID, 0, DEFAULT_MODE, false},
    {REQUEST_ROUTINE_RES_BY_LID, 0, DEFAULT_MODE, false},
    {WRITE_DATA_BY_LID, 0, DEFAULT_MODE, false},
    {TESTER_PRESENT, 0, DEFAULT_MODE, false},
    {GET_MODULE_INFO, 0, DEFAULT_MODE, false},
    {SET_ADDRESS_MAPPING, 0, DEFAULT_MODE, false},
    {SET_ID_TUNNEL, 0, DEFAULT_MODE, false},
    {SID_EXECUTE, 3, ECU_PROGRAMMING_MODE, false},
    {SID_ECU_GROUPING, 3, ECU_PROGRAMMING_MODE, false},
    {F_OPEN, 0, ECU_PROGRAMMING_MODE, false},
    {F_CLOSE, 0, ECU_PROGRAMMING_MODE, false},
    {F_DELETE, 3, ECU_PROGRAMMING_MODE, false},
    {F_READ, 0, ECU_PROGRAMMING_MODE, false},
    {F_WRITE, 3, ECU_PROGRAMMING_MODE, false},
    {F_SEEK, 0, ECU_PROGRAMMING_MODE, false},
    {F_TELL, 0, ECU_PROGRAMMING_MODE, false},
    {F_GET_FILE_LENGTH, 0, ECU_PROGRAMMING_MODE, false},
};

// Access needed to start a firmware update (31 09): the programming services'.
constexpr uint8_t kUpdateLevel = ACCESS_MODE_3;
constexpr uint8_t kUpdateMode = ECU_PROGRAMMING_MODE;
// Wait between handing the answer to the transport and the reset, so that the answer can leave
// before the controller goes down.
constexpr uint32_t kResetAnswerDelayMs = 5;
constexpr uint8_t kSeedDraws = 8;

// Turns the service byte of the request into that of the answer, e.g. 0x31 into 0x71, so data[0]
// must still hold the request's service. `len` counts the service byte too.
void positive(s_kwp2000_packet* p, uint16_t len) {
  p->data[0] = uint8_t(p->data[0] | KWP_POSITIVE_OFFSET);
  p->header.len = len;
}

// While grouping is active, requests to the module's own address are still ordinary ones; only the
// destination address tells the two kinds apart.
bool grouped_request(const s_kwp2000_session* s) {
  return s->ecu_grouping.active && s->packet.header.da == s->ecu_grouping.group_address;
}

// A group request for a service not listed here gets GENERAL_REJECT in kwp_server_process_packet.
// The listed file services have a short answer form that carries the module's index in the group.
bool served_in_group(uint8_t sid) {
  switch (sid) {
  case TESTER_PRESENT:
  case SID_ECU_GROUPING:
  case F_OPEN:
  case F_CLOSE:
  case F_DELETE:
  case F_WRITE:
  case F_SEEK:
    return true;
  default:
    return false;
  }
}

uint32_t g_last_seed; // the seed sent last: the next one differs from it

// The seed is good for one key attempt only and belongs to the session it
// was sent in: a key, right or wrong, and every session change forget it.
void forget_seed() {
  seed_store = 0;
  requested_level = ACCESS_MODE_0;
}

// The open file of the session is given up by its owner, unstored.
void abandon_file(s_kwp2000_session* s) {
  s_file_system_session& f = s->file_session;
  // A memory window opened by address has no owner to tell; for it, and when nothing is open, just
  // the fields below are reset.
  if (f.smid != F_NO_SMID && f.sm == SM_FILE_OPERATIONS) {
    if (f.fs_processor == FS_PROCESSOR_BS)
      bs_process_f_abandon();
    else if (f.fs_processor == FS_PROCESSOR_APP)
      app_process_f_abandon(f.smid);
  }
  f.smid = F_NO_SMID;
  f.fs_processor = FS_PROCESSOR_NONE;
  f.sm = SM_NONE;
}

// ---------------------------------------------------------------- sessions
void start_session(s_kwp2000_session* s) {
  s_kwp2000_packet* p = &s->packet;
  // A request without a mode byte is read as mode 0, which the switch refuses.
  const uint8_t mode = p->header.len >= 2 ? p->data[1] : 0;
  switch (mode) {
  case END_OF_LINE_SYSTEM_SUPPLIER_MODE:
  case ECU_PROGRAMMING_MODE:
  case ECU_DEVELOPMENT_MODE:
  case VEHICLE_MANUFACTURER_MODE_1:
  case RUNTIME_DIAGNOSTIC_MODE:
    break;
  // DEFAULT_MODE ends up here as well: a tester returns to the default session with the stop
  // service, not by starting it.
  default:
    kwp_server_gen_neg_rsp(p, SUBFUNCTION_NOT_SUPPORTED);
    return;
  }
  // Asked before the session is changed, so a busy answer leaves the running session, its access
  // level and its open file as they were.
  if (kwp_server_allow_service_execution(s, START_DIAGNOSTIC_SESSION, mode) != KWP_OK) {
    kwp_server_gen_neg_rsp(p, BUSY_REPEAT_REQUEST);
    return;
  }
  // The sender becomes the owner of the session. Even when the mode requested is the one already
  // running, the access level is lost, the file given up and the mapping switched off.
  s->counterpart_addr = p->header.sa;
  s->security_access_level = ACCESS_MODE_0;
  forget_seed();
  abandon_file(s);
  s->address_mapping.am_active = 0;
  s->address_mapping.slave_addr = 0;
  s->dcm = mode;
  s->connected = 1;
  positive(p, 2);
}

// The session falls back to the default one: by 20, at the end of S3, or
// when another tester asks while its owner holds no security access.
void end_session(s_kwp2000_session* s) {
  // Both hooks run first, while the session still shows the mode, level and open file it is about
  // to lose. The address mapping is not among the fields reset here; start_session switches it
  // off.
  bs_prepare_stop_diagnostic_session(s);
  app_prepare_stop_diagnostic_session(s);
  abandon_file(s);
  s->dcm = DEFAULT_MODE;
  s->security_access_level = ACCESS_MODE_0;
  forget_seed();
  s->counterpart_addr = 0;
  s->connected = 0;
  s->time.t_connected = 0;
  s->time.t_command = 0;
  // A busy period belongs to the session that began it. Left set, its elapsed time would count
  // towards the timeout of the next session's first refused request.
  s->busy = 0;
  s->time.t_busy = 0;
  s->ecu_grouping.active = 0;
}

void stop_session(s_kwp2000_session* s) {
  end_session(s);
  positive(&s->packet, 1);
}

void tester_present(s_kwp2000_session* s) {
  s_kwp2000_packet* p = &s->packet;
  const uint8_t type = p->header.len >= 2 ? p->data[1] : 0;
  // These two types get no answer. They still keep the session alive, because
  // kwp_server_process_packet set t_command back to 0 before the dispatch.
  if (type == 1 || type == 2) {
    s->tpr = 1;
    s->next_action = KWP_NO_RESPONSE;
    return;
  }
  if (type != 0x81) {
    kwp_server_gen_neg_rsp(p, SUBFUNCTION_NOT_SUPPORTED);
    return;
  }
  p->data[1] = KWP_VERSION;
  p->data[2] = s->own_aid;
  p->data[3] = s->own_addr;
  p->data[4] = s->address_mapping.node_number;
  p->data[5] = 1;
  p->data[6] = kwp_server_get_number_of_subbuses();
  positive(p, 7);
}

void ecu_reset(s_kwp2000_session* s) {
  s_kwp2000_packet* p = &s->packet;
  // The reset needs the explicit type 0xFA; a request without a type byte is refused like one with
  // another type.
  if (p->header.len < 2 || p->data[1] != 0xFA) {
    kwp_server_gen_neg_rsp(p, SUBFUNCTION_NOT_SUPPORTED);
    return;
  }
  positive(p, 1);
  // Nothing is reset here: finish sends the answer first and then carries out the action.
  s->next_action = KWP_ECU_RESET;
}

// ---------------------------------------------------------------- security access
uint32_t new_seed() {
  uint32_t seed = 0;
  // The number of draws is bounded so that a random source that keeps repeating itself cannot hold
  // the KWP task. If no draw passes, the last one is used; should it be 0, security_access accepts
  // no key for it.
  for (uint8_t i = 0; i < kSeedDraws; ++i) {
    seed = bs_get_random_val_32();
    if (seed != 0 && seed != g_last_seed) break; // 0 would read as "already unlocked"
  }
  g_last_seed = seed;
  return seed;
}

void security_access(s_kwp2000_session* s) {
  s_kwp2000_packet* p = &s->packet;
  // The lock comes before the sub-function is looked at, so seed requests are refused as well as
  // keys.
  if (access_denied_cnt >= KWP_MAX_WRONG_KEYS) {
    kwp_server_gen_neg_rsp(p, EXCEED_NUMBER_OF_ATTEMPTS);
    return;
  }
  const uint8_t sub = p->header.len >= 2 ? p->data[1] : 0;
  // An odd sub-function asks for the seed of that level, the even one above it brings the key: 3
  // requests the seed for level 3 and 4 delivers its key. A missing sub-function byte counts as 0
  // and takes the key path, where it cannot match.
  if (sub & 1u) {
    seed_store = new_seed();
    // By now the earlier seed is already replaced. With requested_level at 0 no key is accepted
    // until a seed for a valid level has been requested.
    if (sub > ACCESS_MODE_7) {
      requested_level = ACCESS_MODE_0;
      kwp_server_gen_neg_rsp(p, SUBFUNCTION_NOT_SUPPORTED);
      return;
    }
    requested_level = sub;
    // The seed travels most significant byte first, the same order in which the key is put
    // together below.
    p->data[2] = uint8_t(seed_store >> 24);
    p->data[3] = uint8_t(seed_store >> 16);
    p->data[4] = uint8_t(seed_store >> 8);
    p->data[5] = uint8_t(seed_store);
    positive(p, 6);
    return;
  }
  // Taken from the buffer whatever the request's length; the length test in `right` rejects a
  // request shorter than 6 bytes (service, sub-function, 4 key bytes).
  const uint32_t key = uint32_t(p->data[2]) << 24 | uint32_t(p->data[3]) << 16 | uint32_t(p->data[4]) << 8 | p->data[5];
  // Sub-function 4 gives level 3. Sub-function 0 wraps to 255, which requested_level, at most 7,
  // cannot equal.
  const uint8_t level = uint8_t(sub - 1u);
  const bool right = p->header.len >= 6 && requested_level != ACCESS_MODE_0 && seed_store != 0 &&
                     level == requested_level && key == kwp_sa_seed_get_key(seed_store, level);
  // Must follow the comparison, since it clears both the stored seed and the requested level.
  // After a wrong key the tester has to ask for a new seed.
  forget_seed();
  if (right) {
    // Set before the two hooks, so that they see the session with its new level.
    s->security_access_level = level;
    bs_prepare_start_diagnostic_session(s);
    app_prepare_start_diagnostic_session(s);
    p->data[2] = SECURITY_ACCESS_ALLOWED;
    positive(p, 3);
    // Only wrong keys without a right one between them add up to the lock: after two wrong keys
    // and a right one the count starts again from 0.
    access_denied_cnt = 0;
    return;
  }
  ++access_denied_cnt;
  kwp_server_gen_neg_rsp(p, INVALID_KEY);
}

// ---------------------------------------------------------------- module information, mapping, tunnel, grouping
void module_info(s_kwp2000_session* s) {
  s_kwp2000_packet* p = &s->packet;
  const uint8_t fn = p->header.len >= 2 ? p->data[1] : 0;
  if (fn == 1) {
    if (bs_get_module_info(&p->data[2]) != KWP_OK) {
      kwp_server_gen_neg_rsp(p, GENERAL_REJECT);
      return;
    }
    // 130 bytes: service, function and 128 bytes of module information.
    positive(p, 130);
  } else if (fn == 2) {
    // The authorization table admits this service at level 0 so that anyone can read; writing
    // therefore has its own, stricter check here.
    if (kwp_server_check_access_conditions(s, ACCESS_MODE_5, END_OF_LINE_SYSTEM_SUPPLIER_MODE) != KWP_OK) {
      kwp_server_gen_neg_rsp(p, SECURITY_ACCESS_DENIED);
      return;
    }
    // Bytes after service and function. A request with none is rejected, and one with more than
    // 128 has the excess ignored.
    const uint32_t n = p->header.len > 2 ? p->header.len - 2u : 0u;
    if (n == 0 || bs_set_module_info(&p->data[2], n > 128u ? 128u : n) != KWP_OK) {
      kwp_server_gen_neg_rsp(p, GENERAL_REJECT);
      return;
    }
    positive(p, 2);
  } else {
    kwp_server_gen_neg_rsp(p, SUBFUNCTION_NOT_SUPPORTED);
  }
}

void address_mapping(s_kwp2000_session* s) {
  s_kwp2000_packet* p = &s->packet;
  s_kwp_address_mapping& am = s->address_mapping;
  const uint8_t target = p->data[4];
  // Sub-buses count from 1. The check comes before the on/off byte is looked at, so a request to
  // switch the mapping off also needs a valid target.
  if (target < 1 || target > kwp_server_get_number_of_subbuses()) {
    kwp_server_gen_neg_rsp(p, REQUEST_OUT_OF_RANGE);
    return;
  }
  if (p->data[2] == 1) {
    // Only switching on asks the application for permission; switching off is carried out at once.
    if (kwp_server_allow_service_execution(s, SET_ADDRESS_MAPPING, s->dcm) != KWP_OK) {
      kwp_server_gen_neg_rsp(p, BUSY_REPEAT_REQUEST);
      return;
    }
    // The node number is taken while the mapping is off and no number is stored. Once set, later
    // requests leave it alone and get the stored one back in the answer.
    if (!am.am_active && am.node_number == 0) am.node_number = p->data[1];
    am.slave_addr = p->data[3];
    am.target_subbus = target;
    // The source address on the sub-bus is an optional sixth byte; without it the module uses its
    // own address there too.
    am.sa_subbus = p->header.len > 5 ? p->data[5] : s->own_addr;
    am.am_active = 1;
    s->counterpart_addr = p->header.sa;
  } else {
    am.slave_addr = 0;
    am.am_active = 0;
  }
  // Told after the fields have changed, on switching off as well as on.
  bs_info_kwp_address_mapping(s);
  p->data[0] = uint8_t(SET_ADDRESS_MAPPING | KWP_POSITIVE_OFFSET);
  // header.len stays as received, so the bytes after the node number go back to the tester as they
  // came.
  p->data[1] = am.node_number;
}

void id_tunnel(s_kwp2000_session* s) {
  s_kwp2000_packet* p = &s->packet;
  // Fixed layout: service, handle, start identifier (bytes 2-5), length (6-9), identifier type
  // (10), on/off (11).
  if (p->header.len != 12) {
    kwp_server_gen_neg_rsp(p, GENERAL_REJECT);
    return;
  }
  uint8_t handle = p->data[1];
  // Handle 0xFF asks for the first free element. If all are in use it stays 0xFF and the range
  // check below refuses it.
  if (handle == 0xFF) {
    for (const id_tunnel_element& e : id_tunnel_session.tunnel_object)
      if (!e.active) {
        handle = e.handle;
        break;
      }
  }
  if (handle >= KWP_MAX_ID_TUNNEL) {
    kwp_server_gen_neg_rsp(p, REQUEST_OUT_OF_RANGE);
    return;
  }
  id_tunnel_element& e = id_tunnel_session.tunnel_object[handle];
  uint32_t start = 0, length = 0;
  kwp_get32(s, &start, 2);
  kwp_get32(s, &length, 6);
  const uint8_t ext = p->data[10], enable = p->data[11];
  if (enable == 1) {
    if (kwp_server_allow_service_execution(s, SET_ID_TUNNEL, s->dcm) != KWP_OK) {
      kwp_server_gen_neg_rsp(p, BUSY_REPEAT_REQUEST);
      return;
    }
    // Added in 64 bits so the sum cannot wrap: start 0x100 with length 0xFFFFFFFF would be 0xFF in
    // 32 bits and pass the check. The end is inclusive, so start 0x100 and length 0x0F cover 0x100
    // to 0x10F.
    const uint64_t end = uint64_t(start) + length;
    const uint64_t max = ext == 0 ? 0x7FFu : 0x1FFFFFFFu;
    if (ext > 1 || start > max || end > max) {
      kwp_server_gen_neg_rsp(p, REQUEST_OUT_OF_RANGE);
      return;
    }
    // Switched off before its fields change, so that the bridge task skips the element instead of
    // matching a new start against an old end.
    e.active = 0;
    e.ext = ext;
    e.start_id = start;
    e.end_id = uint32_t(end);
    e.active = 1;
  } else if (enable == 0) {
    e.active = 0;
    e.start_id = e.end_id = 0xFFFFFFFFu;
  } else {
    kwp_server_gen_neg_rsp(p, REQUEST_OUT_OF_RANGE);
    return;
  }
  uint8_t slave = 0;
  if (app_expand_id_tunnel_on_slave(&slave) && slave >= 1 && slave <= 253) {
    // The same request to the slave: a first frame and one consecutive frame, unpaced.
    const uint32_t id =
        uint32_t((p->header.fmt & 0xFF00u) | KWP_PF_PHYSICAL) << 16 | uint32_t(slave) << 8 | s->own_addr;
    // Twelve bytes in two frames: 0x10 and the length 12 with the first six bytes, then 0x21 with
    // the other six and one fill byte. The handle sent is the one chosen above, so the slave is
    // not asked with 0xFF. With 0x0C as the top byte of fmt, slave 0x20 and own address 0x10, the
    // identifier is 0x0CDA2010.
    const uint8_t frames[2][8] = {{0x10, 12, SET_ID_TUNNEL, handle, p->data[2], p->data[3], p->data[4], p->data[5]},
                                  {0x21, p->data[6], p->data[7], p->data[8], p->data[9], ext, enable, 0xFF}};
    for (const uint8_t* d : frames) {
      send_queue_element e2{};
      e2.data[0] = uint8_t(id >> 24), e2.data[1] = uint8_t(id >> 16), e2.data[2] = uint8_t(id >> 8);
      e2.data[3] = uint8_t(id);
      memcpy(&e2.data[4], d, 8);
      e2.size = 12;
      if (kwp_add_new_send_element(&e2, kwp_server_id_tunnel_channel) != KWP_OK) {
        // Without the first frame the second is useless, so sending stops here. The tester's
        // answer does not change: the local tunnel has been set up all the same.
        kwp_data_error_handler(KWP_ERROR_SERVER_ADD_NEW_SEND_ELEMENT, slave, 0, 0);
        break;
      }
    }
  }
  // Summary flag for the whole table: it stays 1 while at least one element is active, and the
  // bridge task tests it before it looks at the elements.
  uint8_t any = 0;
  for (const id_tunnel_element& t : id_tunnel_session.tunnel_object) any |= t.active;
  id_tunnel_session.tunnel_subbus = kwp_server_id_tunnel_channel;
  id_tunnel_session.active = any;
  // The tester that asked with 0xFF learns from this which element it was given and must use to
  // switch it off.
  p->data[1] = handle;
  positive(p, 2);
}

void ecu_grouping(s_kwp2000_session* s) {
  s_kwp2000_packet* p = &s->packet;
  s_kwp_ecu_grouping& g = s->ecu_grouping;
  // Copied first because a negative answer overwrites bytes 1 and 2, and a positive one byte 4,
  // while `answer` is needed at the very end.
  const uint8_t index = p->data[1], enable = p->data[2], group = p->data[3], answer = p->data[4];
  if (enable == 0) {
    g.active = 0;
  } else if (index == 0 || group == 0 || group >= KWP_NO_ADDR) {
    kwp_server_gen_neg_rsp(p, REQUEST_OUT_OF_RANGE);
  } else if (group == s->own_addr || p->header.da != s->own_addr || (p->header.fmt & 0xFFu) != KWP_PF_PHYSICAL) {
    kwp_server_gen_neg_rsp(p, GENERAL_REJECT);
  } else {
    // Reached only by a physical request to the module's own address, with a group address that
    // differs from it. Otherwise grouped_request could not tell group requests from ordinary ones.
    g.ecu_index = index;
    g.group_address = group;
    g.active = 1;
  }
  // All branches meet here; byte 0 shows whether one of them has already built a negative answer,
  // which must not be overwritten.
  if (p->data[0] != KWP_NEGATIVE_RESPONSE) {
    p->data[4] = app_get_number_of_subsequent_modules();
    positive(p, 5);
  }
  // Suppresses negative answers as well as positive ones.
  if (answer == 0) s->next_action = KWP_NO_RESPONSE;
}

void execute(s_kwp2000_session* s) {
  s_kwp2000_packet* p = &s->packet;
  const uint8_t n = p->data[1], plen = p->data[2];
  uint8_t* name = &p->data[3];
  // Name and parameters follow each other after the two length bytes: with a 5-byte name, the name
  // is in bytes 3-7 and the parameters start at byte 8.
  uint8_t* param = &p->data[3 + n];
  // The board is offered the request first; the application is asked only when the board does not
  // accept it.
  if (bs_process_execute(s, n, name, plen, param) == KWP_OK || app_process_execute(s, n, name, plen, param) == KWP_OK)
    positive(p, 1);
  else
    kwp_server_gen_neg_rsp(p, GENERAL_REJECT);
}

// ---------------------------------------------------------------- local identifiers
void local_identifier(s_kwp2000_session* s) {
  s_kwp2000_packet* p = &s->packet;
  // The service is saved because the handlers work on this same packet, and both kinds of answer
  // are built from the original service byte.
  const uint8_t sid = p->data[0], lid = p->data[1];
  if (lid >= KWP_LID_APP_RANGE_START) {
    if (app_check_kwp_lid_authorization(s) != KWP_OK || app_process_kwp_lid(s) != KWP_OK) {
      p->data[0] = sid;
      kwp_server_gen_neg_rsp(p, SERVICE_NOT_SUPPORTED);
      return;
    }
    // Only the service byte is set here; the data and length of the answer are the application's
    // business.
    p->data[0] = uint8_t(sid | KWP_POSITIVE_OFFSET);
    return;
  }
  // Below the application's range, only routines can be started; the other local identifier
  // services are refused.
  if (sid != START_ROUTINE_BY_LID) {
    kwp_server_gen_neg_rsp(p, SERVICE_NOT_SUPPORTED);
    return;
  }
  if (lid == INIT_UPDATE) {
    // The boot loader is entered only by a tester that holds the programming access.
    const bool access = kwp_server_check_access_conditions(s, kUpdateLevel, kUpdateMode) == KWP_OK;
    if (!access) {
      kwp_server_gen_neg_rsp(p, SECURITY_ACCESS_DENIED);
      return;
    }
    // The application prepares before the board does. If the board then refuses, no boot-loader
    // start is scheduled and the application keeps running.
    app_prepare_firmware_update(s);
    if (bs_prepare_firmware_update(1) != KWP_OK) {
      kwp_server_gen_neg_rsp(p, GENERAL_REJECT);
      return;
    }
    p->data[2] = 0;
    positive(p, 3);
    // finish starts the boot loader after this answer has been handed to the transport.
    s->next_action = KWP_START_BOOT;
    return;
  }
  // The routine builds its own positive answer in the packet; only the refusal is built here.
  if (start_routine_by_local_identifier_func(s) != KWP_OK) {
    p->data[0] = sid;
    kwp_server_gen_neg_rsp(p, SERVICE_NOT_SUPPORTED);
  }
}

// ---------------------------------------------------------------- file service
s_file_system_session& fs_of(s_kwp2000_session* s) { return s->file_session; }

// Name field of a request: byte `len_at` the length, the name after it; a
// name that is empty or reaches past the request is no name.
bool name_field(const s_kwp2000_packet* p, uint8_t len_at, uint8_t* n, uint8_t** name) {
  *n = p->data[len_at];
  *name = const_cast<uint8_t*>(&p->data[len_at + 1]);
  // With the length at byte 2 and an 8-byte name, the request must have at least 2 + 1 + 8 = 11
  // bytes.
  return *n != 0 && uint32_t(len_at) + 1u + *n <= p->header.len;
}

// File services answer positively even when they fail; the result is in `code`. In group form the
// answer shrinks to 4 bytes with the module's index in byte 3, so f_seek's position, for example,
// is replaced and cut off.
void file_answer(s_kwp2000_session* s, uint8_t code, uint16_t len, bool group_form) {
  s_kwp2000_packet* p = &s->packet;
  p->data[0] = uint8_t(p->data[0] | KWP_POSITIVE_OFFSET);
  kwp_f_set_error(s, code);
  if (group_form && s->ecu_grouping.active) {
    p->data[3] = s->ecu_grouping.ecu_index;
    p->header.len = 4;
  } else {
    p->header.len = len;
  }
}

uint32_t req32(s_kwp2000_session* s, uint16_t at) {
  // Starts at 0 so that the caller gets a defined value when the read fails; the failure is
  // reported, not returned.
  uint32_t v = 0;
  if (kwp_get32(s, &v, at) != KWP_OK) kwp_data_error_handler(KWP_ERROR_SERVER_GET32, at, 0, 0);
  return v;
}

void ans32(s_kwp2000_session* s, uint32_t v, uint16_t at) {
  if (kwp_set32(s, v, at) != KWP_OK) kwp_data_error_handler(KWP_ERROR_SERVER_SET32, at, 0, 0);
}

uint32_t g_delivered; // bytes an owner's read delivered (kwp_server_file_delivered)

// For files only: any processor other than the board's is taken to be the application, so f_read
// and f_write first sort out address windows and closed handles.
kwp_ret_e owner_read(s_kwp2000_session* s, uint32_t offset, uint8_t* buf, uint32_t size) {
  const s_file_system_session& f = fs_of(s);
  return f.fs_processor == FS_PROCESSOR_BS ? bs_process_f_read(f.smid, offset, buf, size)
                                           : app_process_f_read(f.smid, offset, buf, size);
}

void f_open(s_kwp2000_session* s) {
  s_kwp2000_packet* p = &s->packet;
  s_file_system_session& f = fs_of(s);
  uint8_t code = F_NO_ERROR_KWP;
  const uint8_t mode = p->data[1];
  if (mode == SM_ADDRESS_OPERATIONS) {
    // A session holds one file or one memory window at a time; a second open is refused and leaves
    // the first as it is.
    if (f.smid != F_NO_SMID) {
      code = F_MAX_OPEN;
    } else if (p->data[2] != 4 || p->header.len < 7) {
      code = F_INVALID_LENGTH;
    } else {
      f.sm = SM_ADDRESS_OPERATIONS;
      // Only the address is stored. Whether the tester may use it is checked at each read or
      // write, when the length is known too.
      f.actual_address = req32(s, 3);
      f.smid = F_DEFAULT_SMID;
      f.fs_processor = FS_PROCESSOR_NONE;
    }
  } else if (mode == SM_FILE_OPERATIONS) {
    uint8_t n, *name;
    if (f.smid != F_NO_SMID) {
      code = F_MAX_OPEN;
    } else if (!name_field(p, 2, &n, &name)) {
      code = F_INVALID_NAME;
    } else {
      uint8_t handle = 0;
      uint8_t owner = FS_PROCESSOR_NONE;
      // The board looks for the name first, then the application. A denial ends the search, so a
      // protected board file is not looked up in the application.
      const kwp_ret_e board = bs_process_f_open(n, name, &handle);
      if (board == KWP_BS_ACCESS_DENIED) {
        kwp_server_gen_neg_rsp(p, SECURITY_ACCESS_DENIED); // a board file the tester's level does not allow
        return;
      }
      if (board == KWP_OK)
        owner = FS_PROCESSOR_BS;
      else if (app_process_f_open(n, name, &handle) == KWP_OK)
        owner = FS_PROCESSOR_APP;
      if (owner == FS_PROCESSOR_NONE) {
        code = F_INVALID_NAME;
      } else {
        f.sm = SM_FILE_OPERATIONS;
        // An owner may leave its handle at 0, but 0 means "nothing open" in the session, so the
        // default handle takes its place.
        f.smid = handle ? handle : F_DEFAULT_SMID;
        f.fs_processor = owner;
        f.actual_address = 0;
      }
    }
  } else {
    code = F_INVALID_SM_SMID;
  }
  // On any error the tester gets handle 0, even if an earlier file is still open under its own
  // handle.
  p->data[1] = code == F_NO_ERROR_KWP ? f.smid : 0;
  file_answer(s, code, 3, true);
}

void f_close(s_kwp2000_session* s) {
  s_kwp2000_packet* p = &s->packet;
  s_file_system_session& f = fs_of(s);
  const uint8_t handle = p->data[1];
  uint8_t code;
  if (f.smid == F_NO_SMID) {
    code = F_NOT_OPENED;
  } else if (handle != f.smid) {
    code = F_INVALID_SM_SMID;
  } else {
    code = F_NO_ERROR_KWP;
    if (f.sm == SM_FILE_OPERATIONS) {
      const kwp_ret_e r = f.fs_processor == FS_PROCESSOR_BS ? bs_process_f_close(f.smid) : app_process_f_close(f.smid);
      // A failing close is reported, but the session lets go of the handle below all the same, so
      // the tester can open another file.
      if (r != KWP_OK) code = F_OTHER_ERROR;
    }
    f.smid = F_NO_SMID;
    f.fs_processor = FS_PROCESSOR_NONE;
    f.sm = SM_NONE;
  }
  file_answer(s, code, 3, true);
}

void f_delete(s_kwp2000_session* s) {
  s_kwp2000_packet* p = &s->packet;
  // Nothing may be deleted while the session has a file or window open, not even something else.
  const bool open = fs_of(s).smid != F_NO_SMID;
  uint8_t code;
  if (p->data[1] == SM_ADDRESS_OPERATIONS) {
    if (open) {
      code = F_OPENED_READ_ONLY;
    } else if (p->data[2] != 4) {
      code = F_INVALID_LENGTH;
    } else {
      uint32_t address = 0;
      // Read directly and not through req32: there a failed read would pass as address 0, while
      // here it ends the request before anything is erased.
      if (kwp_get32(s, &address, 3) != KWP_OK) {
        kwp_data_error_handler(KWP_ERROR_SERVER_GET32, 3, 0, 0);
        code = F_OTHER_ERROR;
      } else if (bs_check_erase_authorization(s, address) != KWP_OK || bs_erase_flash(address) != KWP_OK) {
        code = F_NOT_DELETED;
      } else {
        code = F_NO_ERROR_KWP;
      }
    }
  } else if (p->data[1] == SM_FILE_OPERATIONS) {
    uint8_t n, *name;
    if (open)
      code = F_OPENED_READ_ONLY;
    else if (!name_field(p, 2, &n, &name))
      code = F_NOT_DELETED;
    else if (bs_process_f_delete(n, name) == KWP_OK || app_process_f_delete(n, name) == KWP_OK)
      code = F_NO_ERROR_KWP;
    else
      code = F_NOT_DELETED;
  } else {
    code = open ? F_OPENED_READ_ONLY : F_INVALID_SM_SMID;
  }
  file_answer(s, code, 3, true);
}

void f_read(s_kwp2000_session* s) {
  s_kwp2000_packet* p = &s->packet;
  s_file_system_session& f = fs_of(s);
  const uint8_t handle = p->data[1];
  uint32_t length = req32(s, 3);
  uint8_t code = F_NO_ERROR_KWP;
  if (f.smid == F_NO_SMID || handle != f.smid) {
    code = f.smid == F_NO_SMID ? F_NOT_OPENED : F_INVALID_SM_SMID;
    length = 0;
  } else {
    if (length > F_READ_MAX_LENGTH) {
      // The read still takes place with the shorter length, and the code tells the tester. The
      // position moves by what was read, so the next request continues from there.
      length = F_READ_MAX_LENGTH;
      code = F_BUF_SIZE_EXCEEDED;
    }
    // Memory by address holds the flash and FRAM: read only with level 3,
    // the ranges that can hold the device's secret only with level 5 in 0x84.
    if (f.sm == SM_ADDRESS_OPERATIONS && bs_check_read_authorization(s, f.actual_address, length) != KWP_OK) {
      kwp_server_gen_neg_rsp(p, SECURITY_ACCESS_DENIED);
      return;
    }
    // The data is read straight into the answer, behind its header, in the buffer that held the
    // request. The handle and length have been taken out before.
    uint8_t* buf = &p->data[F_READ_RSP_HEADER_LEN];
    // Preset to the full length before the read; an owner with less reports it through
    // kwp_server_file_delivered. If 200 bytes are asked for and 50 reported, the answer carries 50
    // and the position moves by 50.
    g_delivered = length;
    const kwp_ret_e r = f.sm == SM_ADDRESS_OPERATIONS ? bs_read_flash(f.actual_address, buf, length)
                                                      : owner_read(s, f.actual_address, buf, length);
    if (r == KWP_BUSY) { // nothing read: the tester repeats the request
      kwp_server_gen_neg_rsp(p, BUSY_REPEAT_REQUEST);
      return;
    }
    if (r == KWP_OK) {
      if (g_delivered < length) length = g_delivered; // the answer carries what the owner delivered
      f.actual_address += length;
    } else {
      // The position does not move after a failed read, so the tester can ask for the same place
      // again.
      code = F_OTHER_ERROR;
      length = 0;
    }
  }
  // Written only now because the length may have been cut to the maximum, to what the owner
  // delivered, or to 0.
  ans32(s, length, 3);
  file_answer(s, code, uint16_t(F_READ_RSP_HEADER_LEN + length), false);
}

void f_write(s_kwp2000_session* s) {
  s_kwp2000_packet* p = &s->packet;
  s_file_system_session& f = fs_of(s);
  const uint8_t handle = p->data[1];
  uint32_t length = req32(s, 3);
  uint8_t code = F_NO_ERROR_KWP;
  // The data follows a 7-byte header, so a request of 107 bytes can carry 100. The test for at
  // least 7 bytes below must come first, or the subtraction would go below zero and turn into a
  // huge unsigned limit.
  uint8_t* data = &p->data[7];
  if (f.smid == F_NO_SMID || handle != f.smid) {
    code = f.smid == F_NO_SMID ? F_NOT_OPENED : F_INVALID_SM_SMID;
    length = 0;
  } else if (p->header.len < 7 || length > uint32_t(p->header.len - 7)) {
    code = F_INVALID_LENGTH; // more bytes announced than the request carries
    length = 0;
  } else {
    // The write and the read-back both use this position; actual_address moves on only after them.
    const uint32_t at = f.actual_address;
    kwp_ret_e r;
    if (f.sm == SM_ADDRESS_OPERATIONS)
      r = bs_check_address_authorization(s, at, length) != KWP_OK ? KWP_ERROR : bs_write_flash(at, data, length);
    else
      r = f.fs_processor == FS_PROCESSOR_BS ? bs_process_f_write(f.smid, at, data, length)
                                            : app_process_f_write(f.smid, at, data, length);
    if (r == KWP_OK) {
      // In a group the written bytes are read back over the request's data, so the checksum
      // describes what the memory or file now holds rather than what was received. A failed
      // read-back gives 0.
      if (s->ecu_grouping.active) {
        const kwp_ret_e back =
            f.sm == SM_ADDRESS_OPERATIONS ? bs_read_flash(at, data, length) : owner_read(s, at, data, length);
        s->ecu_grouping.write_checksum = back == KWP_OK ? kwp_server_calc_u8_checksum(data, length) : 0;
      }
      f.actual_address += length;
    } else {
      code = F_OTHER_ERROR;
      length = 0;
    }
  }
  // In a group each module answers in 5 bytes, with its index and the checksum in place of the
  // length, so the tester can compare the modules.
  if (s->ecu_grouping.active) {
    p->data[0] = uint8_t(p->data[0] | KWP_POSITIVE_OFFSET);
    kwp_f_set_error(s, code);
    p->data[3] = s->ecu_grouping.ecu_index;
    p->data[4] = s->ecu_grouping.write_checksum;
    p->header.len = 5;
    return;
  }
  ans32(s, length, 3);
  file_answer(s, code, 7, false);
}

void f_seek(s_kwp2000_session* s) {
  s_kwp2000_packet* p = &s->packet;
  s_file_system_session& f = fs_of(s);
  const uint8_t handle = p->data[1];
  const uint32_t position = req32(s, 3);
  uint8_t code = F_NO_ERROR_KWP;
  if (f.smid == F_NO_SMID || handle != f.smid) {
    code = f.smid == F_NO_SMID ? F_NOT_OPENED : F_INVALID_SM_SMID;
  } else {
    // For a memory window any position is accepted here, as the access check comes with the read
    // or write. For a file its owner decides.
    kwp_ret_e r = KWP_OK;
    if (f.sm == SM_FILE_OPERATIONS)
      r = f.fs_processor == FS_PROCESSOR_BS ? bs_process_f_seek(f.smid, position)
                                            : app_process_f_seek(f.smid, position);
    if (r == KWP_OK)
      f.actual_address = position;
    else
      code = F_LENGTH_EXCEEDED;
  }
  ans32(s, code == F_NO_ERROR_KWP ? f.actual_address : 0, 3);
  file_answer(s, code, 7, true);
}

void f_tell(s_kwp2000_session* s) {
  s_kwp2000_packet* p = &s->packet;
  const s_file_system_session& f = fs_of(s);
  const uint8_t handle = p->data[1];
  uint8_t code = F_NO_ERROR_KWP;
  if (f.smid == F_NO_SMID)
    code = F_NOT_OPENED;
  else if (handle != f.smid)
    code = F_INVALID_SM_SMID;
  // An address for a memory window, an offset for a file, and 0 on error.
  ans32(s, code == F_NO_ERROR_KWP ? f.actual_address : 0, 3);
  file_answer(s, code, 7, false);
}

void f_get_file_length(s_kwp2000_session* s) {
  s_kwp2000_packet* p = &s->packet;
  uint8_t n, *name;
  uint32_t length = 0;
  // Assumed until an owner knows the name. No file has to be open, and an open one is not
  // disturbed.
  uint8_t code = F_INVALID_NAME;
  if (name_field(p, 2, &n, &name)) {
    if (bs_process_f_get_file_length(n, name, &length) == KWP_OK) {
      code = F_NO_ERROR_KWP;
    } else {
      const kwp_ret_e r = app_process_f_get_file_length(n, name, &length);
      if (r == KWP_OK) code = F_NO_ERROR_KWP;
      if (r == F_NOT_FOUND) code = F_NOT_FOUND; // the file's store holds nothing
    }
  }
  // An owner may have stored something before it failed; an error answer carries length 0.
  if (code != F_NO_ERROR_KWP) length = 0;
  ans32(s, length, 3);
  file_answer(s, code, 7, false);
}

// ---------------------------------------------------------------- dispatch
void dispatch(s_kwp2000_session* s) {
  s_kwp2000_packet* p = &s->packet;
  switch (p->data[0]) {
  case START_DIAGNOSTIC_SESSION:
    start_session(s);
    break;
  case ECU_RESET:
    ecu_reset(s);
    break;
  case STOP_DIAGNOSTIC_SESSION:
    stop_session(s);
    break;
  case SECURITY_ACCESS:
    security_access(s);
    break;
  case TESTER_PRESENT:
    tester_present(s);
    break;
  case GET_MODULE_INFO:
    module_info(s);
    break;
  case SET_ADDRESS_MAPPING:
    address_mapping(s);
    break;
  case SET_ID_TUNNEL:
    id_tunnel(s);
    break;
  case SID_EXECUTE:
    execute(s);
    break;
  case SID_ECU_GROUPING:
    ecu_grouping(s);
    break;
  case READ_DATA_BY_LID:
  case INPUT_OUTPUT_CONTROL_BY_LID:
  case START_ROUTINE_BY_LID:
  case STOP_ROUTINE_BY_LID:
  case REQUEST_ROUTINE_RES_BY_LID:
  case WRITE_DATA_BY_LID:
    local_identifier(s);
    break;
  case F_OPEN:
    f_open(s);
    break;
  case F_CLOSE:
    f_close(s);
    break;
  case F_DELETE:
    f_delete(s);
    break;
  case F_READ:
    f_read(s);
    break;
  case F_WRITE:
    f_write(s);
    break;
  case F_SEEK:
    f_seek(s);
    break;
  case F_TELL:
    f_tell(s);
    break;
  case F_GET_FILE_LENGTH:
    f_get_file_length(s);
    break;
  // Services without a table row are refused before the dispatch, so this catches one that has a
  // row but no case.
  default:
    kwp_server_gen_neg_rsp(p, SECURITY_ACCESS_DENIED);
    break;
  }
}

void finish(s_kwp2000_session* s) {
  const uint8_t action = s->next_action;
  // With nothing to send, the transport will not give the packet back, so it is released here to
  // make room for the next request.
  if (action == KWP_NO_RESPONSE) {
    kwp_release_packet(s);
    return;
  }
  const uint8_t channel = action == KWP_SEND_SLAVE_PACKET ? s->address_mapping.target_subbus : s->kwp_session_channel;
  const bool sent = kwp_session_send_packet(s, channel) == KWP_OK;
  if (!sent) {
    kwp_data_error_handler(KWP_ERROR_SERVER_SESSION_SEND_PACKET, s->packet.header.len, channel, 0);
    // The transport has not taken the answer, so the release falls to this function.
    kwp_release_packet(s);
  }
  if (action == KWP_ECU_RESET || action == KWP_START_BOOT) {
    if (sent) bs_sleep(kResetAnswerDelayMs);
    // The reset or boot-loader start goes ahead even when the answer could not be sent. The
    // application prepares before the board shuts down.
    app_prepare_ecu_reset();
    bs_prepare_shutdown();
    if (action == KWP_START_BOOT)
      bs_start_bootloader();
    else
      bs_execute_softreset();
  }
}

} // namespace

kwp_ret_e kwp_server_init(s_kwp2000_session* s, uint8_t can_channel, uint8_t source_address) {
  // Fails if a server session already exists, so there is one per run. Addresses from 1 to 0xFD
  // are accepted.
  if (kwp_internal_init() != KWP_OK || !s || p_kwp_server_session || source_address == 0 ||
      source_address >= KWP_CAN_ID_MAX)
    return KWP_ERROR;
  kwp_reset_session(s);
  s->kwp_session_type = KWP_SERVER_SESSION;
  s->ecu_state = ECU_STATE_APPLICATION;
  s->kwp_session_channel = can_channel;
  s->own_addr = source_address;
  bs_get_application_id(&s->own_aid);
  s->dcm = DEFAULT_MODE;
  s->address_mapping.am_active = 0;
  s->address_mapping.sa_subbus = source_address;
  // A tunnel that is already active keeps its table through this init.
  if (!id_tunnel_session.active) {
    id_tunnel_session.frame_to_app = 0;
    id_tunnel_session.tunnel_subbus = 0xFF;
    for (uint8_t i = 0; i < KWP_MAX_ID_TUNNEL; ++i) {
      id_tunnel_element& e = id_tunnel_session.tunnel_object[i];
      // The handle equals the element's index; id_tunnel relies on this when it turns the handle
      // of a free element into a table position.
      e.handle = i;
      e.active = 0;
      e.ext = 0;
      e.start_id = e.end_id = 0xFFFFFFFFu;
    }
  }
  uint32_t secrets[4];
  // All four secrets come from one source: the base settings apply unless the board supplies its
  // own set, which then replaces them together.
  kwp_sa_settings = kwp_sa_base_settings;
  if (bs_get_security_access_settings(secrets) == KWP_OK) memcpy(kwp_sa_settings.level_secret, secrets, sizeof secrets);
  memset(secrets, 0, sizeof secrets);
  s->kwp_session_state = KWP_STATE_READY;
  // Set last: the time cycle and the tunnel do nothing while this pointer is null, so they do not
  // meet a half-filled session.
  p_kwp_server_session = s;
  return KWP_OK;
}

void kwp_server_process_packet(s_kwp2000_session* s) {
  // Without a packet the function returns before it touches the timers, so an idle call does not
  // prolong the session.
  if (!s || kwp_get_packet(s) != KWP_OK) return;
  s->time.t_since_rx = 0;
  s->time.t_command = 0;
  if (random_init) {
    bs_init_random();
    random_init = 0;
  }
  s_kwp2000_packet* p = &s->packet;
  // A session whose tester holds no security access keeps no other tester
  // out: another's request ends it first (the transport let it through).
  if (s->dcm != DEFAULT_MODE && p->header.sa != s->counterpart_addr && s->security_access_level == ACCESS_MODE_0 &&
      s->kwp_server_allow_client_changeover != 1)
    end_session(s);
  if (s->kwp_session_state == KWP_STATE_ADDR_CONFLICT) {
    kwp_server_gen_neg_rsp(p, ADDRESS_CONFLICT);
    // The negative answer is built but not sent: finish just releases the packet while the address
    // conflict lasts.
    s->next_action = KWP_NO_RESPONSE;
  } else {
    // The usual outcome, set before the dispatch; handlers change it only to stay silent or to
    // reset afterwards.
    s->next_action = KWP_SEND_PACKET;
    const uint8_t sid = p->data[0];
    if (kwp_server_check_service_authorization(s, sid) != KWP_OK)
      kwp_server_gen_neg_rsp(p, SECURITY_ACCESS_DENIED);
    else if (grouped_request(s) && !served_in_group(sid))
      kwp_server_gen_neg_rsp(p, GENERAL_REJECT);
    else
      dispatch(s);
  }
  finish(s);
}

void kwp_server_time_cycle(uint32_t ms) {
  s_kwp2000_session* s = p_kwp_server_session;
  if (!s) return;
  // `ms` is the time since the previous call. These counters run in every mode; the S3 supervision
  // below does not apply to the default session.
  s->time.t_since_rx += ms;
  s->time.t_since_tx += ms;
  if (s->connected) s->time.t_connected += ms;
  if (s->busy == 1) s->time.t_busy += ms;
  // S3: counted from the tester's last request or, while an answer is on
  // its way (the packet locked), from its end.
  if (s->dcm == DEFAULT_MODE) return;
  if (s->packet.locked) {
    s->time.t_command = 0;
  } else if ((s->time.t_command += ms) >= KWP_S3_SERVER_MS) {
    end_session(s);
  }
}

kwp_ret_e kwp_server_is_valid_session(const s_kwp2000_session* s) {
  return s && s == p_kwp_server_session && s->kwp_session_type == KWP_SERVER_SESSION ? KWP_OK : KWP_ERROR;
}

kwp_ret_e kwp_server_is_tester_connected(void) {
  // Stricter than the session's `connected` field: the tester must hold at least level 5 in mode
  // 0x84.
  return p_kwp_server_session && kwp_server_check_access_conditions(p_kwp_server_session, ACCESS_MODE_5,
                                                                    END_OF_LINE_SYSTEM_SUPPLIER_MODE) == KWP_OK
             ? KWP_OK
             : KWP_ERROR;
}

kwp_ret_e kwp_server_check_access_conditions(const s_kwp2000_session* s, uint8_t lowest_level, uint8_t required_mode) {
  if (!s || s->security_access_level < lowest_level) return KWP_ERROR;
  const uint8_t m = s->dcm;
  bool ok;
  // The modes are ranked, but not by number: default, 0x89, 0x85, 0x86, 0x90, 0x84, from lowest to
  // highest. A mode satisfies its own requirement and those ranked below it: where 0x85 is
  // required, 0x86 passes and 0x89 does not.
  switch (required_mode) {
  case DEFAULT_MODE:
    ok = true;
    break;
  case VEHICLE_MANUFACTURER_MODE_1:
    ok = m == VEHICLE_MANUFACTURER_MODE_1 || m == ECU_PROGRAMMING_MODE || m == ECU_DEVELOPMENT_MODE ||
         m == RUNTIME_DIAGNOSTIC_MODE || m == END_OF_LINE_SYSTEM_SUPPLIER_MODE;
    break;
  case ECU_PROGRAMMING_MODE:
    ok = m == ECU_PROGRAMMING_MODE || m == ECU_DEVELOPMENT_MODE || m == RUNTIME_DIAGNOSTIC_MODE ||
         m == END_OF_LINE_SYSTEM_SUPPLIER_MODE;
    break;
  case ECU_DEVELOPMENT_MODE:
    ok = m == ECU_DEVELOPMENT_MODE || m == RUNTIME_DIAGNOSTIC_MODE || m == END_OF_LINE_SYSTEM_SUPPLIER_MODE;
    break;
  case RUNTIME_DIAGNOSTIC_MODE:
    ok = m == RUNTIME_DIAGNOSTIC_MODE || m == END_OF_LINE_SYSTEM_SUPPLIER_MODE;
    break;
  case END_OF_LINE_SYSTEM_SUPPLIER_MODE:
    ok = m == END_OF_LINE_SYSTEM_SUPPLIER_MODE;
    break;
  // A requirement outside the ranking refuses everyone, so a mistyped mode in the table closes a
  // service rather than opening it.
  default:
    ok = false;
    break;
  }
  return ok ? KWP_OK : KWP_ERROR;
}

kwp_ret_e kwp_server_check_service_authorization(const s_kwp2000_session* s, uint8_t sid) {
  for (const AuthRow& r : kAuthorization) {
    if (r.service != sid) continue;
    if (r.refused_in_default && s->dcm == DEFAULT_MODE) return KWP_ERROR;
    return kwp_server_check_access_conditions(s, r.lowest_level, r.mode);
  }
  return KWP_ERROR;
}

void kwp_server_gen_neg_rsp(s_kwp2000_packet* p, uint8_t code) {
  if (!p) return;
  // The service must be copied before byte 0 is overwritten: a refused 31 09 becomes 7F 31 and the
  // code. Callers must not have changed byte 0 yet.
  p->data[1] = p->data[0];
  p->data[0] = KWP_NEGATIVE_RESPONSE;
  p->data[2] = code;
  p->header.len = 3;
}

kwp_ret_e kwp_server_allow_service_execution(s_kwp2000_session* s, uint8_t service_id, uint8_t mode) {
  // The application can delay a service but not block it for good: once its refusals have lasted
  // KWP_SERVER_BUSY_TIMEOUT, the service is allowed anyway. kwp_server_time_cycle advances t_busy.
  if (app_allow_service_execution(service_id, mode) == KWP_OK ||
      (s->busy == 1 && s->time.t_busy >= KWP_SERVER_BUSY_TIMEOUT)) {
    s->busy = 0;
    s->time.t_busy = 0;
    return KWP_OK;
  }
  // Only the first refusal starts the timer. Repeated requests leave it running, otherwise a
  // tester that keeps asking would never reach the timeout. The timer is shared by all services
  // that ask here.
  if (s->busy != 1) {
    s->busy = 1;
    s->time.t_busy = 0;
  }
  return KWP_ERROR;
}

int8_t kwp_server_serve_id_tunnel(uint8_t channel, const CANMsg* frame) {
  const s_id_tunnel_session& t = id_tunnel_session;
  const s_kwp2000_session* srv = p_kwp_server_session;
  // 0 tells the caller that the frame was not taken by the tunnel, -1 that it was.
  if (!t.active || !frame || !srv) return 0;
  uint8_t to;
  // The tunnel works both ways: frames from the tester's channel go to the sub-bus and those from
  // the sub-bus to the tester's channel. Other channels are left alone.
  if (channel == srv->kwp_session_channel)
    to = t.tunnel_subbus;
  else if (channel == t.tunnel_subbus)
    to = srv->kwp_session_channel;
  else
    return 0;
  for (const id_tunnel_element& e : t.tunnel_object) {
    // Both ends of the range belong to it, and the identifier type must match: 11-bit 0x100 does
    // not match an element set up for 29-bit identifiers.
    if (!e.active || e.ext != (frame->b29 ? 1 : 0) || frame->id < e.start_id || frame->id > e.end_id) continue;
    CANMsg m = *frame;
    if (bs_send_can(to, &m) != 0) kwp_data_error_handler(KWP_ERROR_BS_SEND_CAN, m.id, to, 0);
    // The first matching element decides, and a failed send is reported but not tried again. With
    // frame_to_app set the frame is forwarded and still returned as not taken, so the caller can
    // handle it too.
    return t.frame_to_app ? 0 : -1;
  }
  return 0;
}

// Sum modulo 256: 0xF0 and 0x20 give 0x10. Null data gives 0, the same as no data.
uint8_t kwp_server_calc_u8_checksum(const uint8_t* data, uint32_t length) {
  uint8_t sum = 0;
  if (!data) return 0;
  for (uint32_t i = 0; i < length; ++i) sum = uint8_t(sum + data[i]);
  return sum;
}

uint8_t kwp_server_get_number_of_subbuses(void) { return bs_get_number_of_subbuses(); }

// To be called by a file's owner from within its read; f_read presets the value before each read,
// so an earlier call has no effect.
void kwp_server_file_delivered(uint32_t n) { g_delivered = n; }

bool kwp_file_name_equals(const uint8_t* name, uint8_t len, const char* stored) {
  if (!name || !stored) return false;
  // The name ends at its length or at the first zero byte, so "AB" padded with zeros to 4 bytes
  // still equals "AB".
  uint8_t n = 0;
  while (n < len && name[n] != 0) ++n;
  // An empty name matches nothing, and comparing the lengths first keeps "AB" from matching a
  // stored "ABC".
  return n != 0 && strlen(stored) == n && memcmp(name, stored, n) == 0;
}

// ---------------------------------------------------------------- keys
namespace {
// r must be 1 to 31: with 0 the right shift would be by 32, which C++ leaves undefined. The key
// calculation uses 5 to 11.
uint32_t rotl(uint32_t x, unsigned r) { return (x << r) | (x >> (32u - r)); }
} // namespace

uint32_t kwp_sa_seed_get_key(uint32_t seed, uint8_t level) {
  int idx;
  switch (level) {
  case ACCESS_MODE_1:
    idx = 0;
    break;
  case ACCESS_MODE_3:
    idx = 1;
    break;
  case ACCESS_MODE_5:
    idx = 2;
    break;
  case ACCESS_MODE_7:
    idx = 3;
    break;
  // Levels without a secret give 0. security_access does not get here with one, as it compares the
  // level with the requested one first.
  default:
    return 0;
  }
  const uint32_t c = kwp_sa_settings.level_secret[idx];
  // Levels 1, 3, 5 and 7 rotate by 5, 7, 9 and 11 bits, so the levels differ in more than their
  // secret.
  const unsigned shift = level + 4u;
  uint32_t k = seed ^ c;
  // Four rounds of rotate, XOR and add, the secret shifted right by 0 to 3 bits for the addition;
  // overflow wraps modulo 2^32 and is part of the result. The tester must calculate exactly the
  // same, so any change here makes existing testers' keys wrong.
  for (unsigned i = 0; i < 4; ++i) {
    k = rotl(k, shift) ^ c;
    k += c >> i;
  }
  return k;
}
