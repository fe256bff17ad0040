// The board's diagnostic routines below local identifier 0xC0 (service 0x31,
// start routine by local identifier): one dispatcher,
// start_routine_by_local_identifier_func, for a production or service
// tester. This file holds the dispatcher and the contact routines (read,
// drive and set up connector contacts in every contact function, averaged
// converter readings, the universal contacts), the distance channels, the
// half-bridge timers, frequency-input edge distance, information items
// (versions, manufacturer items, temperatures, slave download, link
// counters), supply rails and the serial-flash identification. Memory and
// parameter-block routines are in kwp_bs_memory.cpp, bus routines in
// kwp_bs_bus.cpp.
//
// Every routine needs level 3 in mode 0x85. Multi-byte values are least
// significant byte first. A positive answer is 0x71, the identifier, then
// the routine's bytes; a refusal 7F 31 code: 0x10 routine failed, 0x12
// unknown routine or function, 0x31 value out of range, 0x33 access
// refused, 0x36 slave link busy, 0x40 memory operation failed, 0x42 address
// not allowed, 0x90 driver not set up.
//
// Runs in the KWP task; the drivers called take their own locks.
#include "kwp_bs_routines.h"

#include <string.h>

#include "adc.h"
#include "cmx_kernel.h"
#include "connector.h"
#include "digital_io.h"
#include "freq.h"
#include "kwp_bs_callback.h"
#include "board_devices.h"
#include "kwp_server.h"
#include "parameter_block.h"
#include "pwm.h"
#include "stm32f4/gpio.h"

namespace kwp_bs {

void answer(s_kwp2000_packet* p, uint16_t len) {
  p->data[0] = uint8_t(START_ROUTINE_BY_LID | KWP_POSITIVE_OFFSET);
  p->header.len = len;
}

void refuse(s_kwp2000_packet* p, uint8_t code) {
  p->data[0] = START_ROUTINE_BY_LID;
  kwp_server_gen_neg_rsp(p, code);
}

} // namespace kwp_bs

using namespace kwp_bs;

namespace {

constexpr uint8_t kRoutineSetVersion[5] = {0x31, 0x33, 0x2E, 0x31, 0x2E}; // "13.1."
constexpr uint32_t kModuleRailChannel = 0x10060u;
constexpr uint32_t kHalfBridgeSetupWaitMs = 100;
constexpr uint32_t kBridgeAnswerBytes = 14; // the record up to the low-side PWM

// Contact request: byte 2 function (high nibble) and connector (low
// nibble), byte 3 the contact (from 1).
struct Contact {
  uint8_t function;
  uint8_t connector;
  uint8_t contact; // from 0
  uint32_t channel;
  bool valid; // channel derived
};

// Channel of a contact request: even identifiers derive it from connector
// and contact, odd ones take bytes 3-4 as the channel code.
Contact contact_of(const s_kwp2000_packet* p) {
  Contact c{};
  const uint8_t lid = p->data[1];
  const uint8_t b2 = p->data[2];
  c.function = b2 >> 4;
  c.connector = b2 & 0x0Fu;
  if (lid == 0x22) c.connector &= 0x03u;
  c.contact = uint8_t(p->data[3] - 1u);
  if (lid & 1u) {
    c.channel = le16(&p->data[3]);
    c.valid = true;
    return c;
  }
  if (c.function == e_connector_func_bridge_inh || c.function == e_connector_func_size ||
      c.function == e_connector_func_uni_channel)
    return c; // these work on connector and contact
  uint8_t conn_byte = uint8_t(c.function << 4 | c.connector);
  if (c.function == e_connector_func_bridge_in) conn_byte = uint8_t((p->data[4] & 0xF0u) | c.connector);
  const uint16_t code = c.connector <= 1 ? convert_connection2portpin(conn_byte, c.contact) : 253u;
  if (code < 253u) {
    c.channel = uint32_t(CONVERT_CONNECTOR2PROCESSOR[c.connector]) << 16 | code;
    c.valid = true;
    return c;
  }
  // The module connector and contacts without the function on this
  // processor: the connector table's own translation.
  const uint32_t ch = convert_contact2portpin(c.connector, c.contact, uint8_t(conn_byte >> 4));
  if (ch != 0xFFFFFFFFu) {
    c.channel = ch;
    c.valid = true;
  }
  return c;
}

bool is_analog(uint8_t f) {
  return f == e_connector_func_ai || (f >= e_connector_func_ai_cs_int && f <= e_connector_func_ai_status);
}
bool is_digital(uint8_t f) {
  return f == e_connector_func_di || f == e_connector_func_ls_do || f == e_connector_func_hs_do;
}
bool is_pwm(uint8_t f) { return f == e_connector_func_hs_pwm || f == e_connector_func_ls_pwm; }
bool bridge_contact(const Contact& c) { return c.connector <= 1 && c.contact < CONTACT_COUNT; }

// Timer of a timer channel code (timer * 4 + channel), processor bits kept.
uint32_t timer_of(uint32_t channel) { return (channel & 0xFFFF0000u) | ((channel & 0xFFu) >> 2); }

// Functions set up on a contact: bit n for contact function n.
uint16_t functions_set_up(uint8_t processor, uint8_t contact) {
  if (processor > 1 || contact >= CONTACT_COUNT) return 0xFFFFu;
  uint16_t mask = 0;
  if (processor == 0) {
    for (uint8_t f = 0; f <= e_connector_func_ls_do; ++f) {
      const uint16_t code = io_config_t[0][contact][f];
      if (code == NO_FUNCTION) continue;
      if (f == e_connector_func_freq) {
        const uint32_t ch = code & 0x3Fu;
        if (freq_init_u32[ch >> 5] & (1u << (ch & 31u))) mask |= 1u << 1;
        continue;
      }
      const uint8_t port = uint8_t((code >> 4) & 0x0Fu), pin = uint8_t(code & 0x0Fu);
      if (port >= MAX_PORT_PROC) continue;
      const uint32_t mode = (static_cast<uint32_t>(GPIO_PORT(port)->MODER) >> (2u * pin)) & 3u;
      if (f == e_connector_func_di && mode == 0u) mask |= 1u << 0;
      if (f == e_connector_func_ls_do && mode == 1u) mask |= 1u << 2;
    }
  }
  // The slave's port images come with the slave link: nothing set up there yet.
  con_config_neu[processor][contact].initialize = mask;
  return mask;
}

// ---------------------------------------------------------------- contacts
void contact_read(s_kwp2000_session* s) {
  s_kwp2000_packet* p = &s->packet;
  const Contact c = contact_of(p);
  uint8_t* out = &p->data[4];
  const uint8_t f = c.function;
  if (f == e_connector_func_bridge_in || f == e_connector_func_i2c) return refuse(p, SUBFUNCTION_NOT_SUPPORTED);
  if (f == e_connector_func_bridge_inh) {
    if (!bridge_contact(c)) return refuse(p, REQUEST_OUT_OF_RANGE);
    // Negative values are the low side's: only a bridge that is not there
    // or not set up is refused.
    const int32_t v = get_halfbridge(c.connector, c.contact);
    if (get_halfbridge_type(c.connector, c.contact) == HB_TYPE_NONE || v == HB_ERR_NOT_INIT)
      return refuse(p, FUNCTION_NOT_INIT);
    put32(out, uint32_t(v));
    return answer(p, 8);
  }
  if (f == e_connector_func_uni_channel) {
    if (p->data[1] & 1u) return refuse(p, GENERAL_REJECT);
    if (c.connector == 0 && p->data[3] == 0) {
      const uint8_t connected = (assembled_slaves & 1u) && !(slave_not_connected & 1u) ? 1u : 0u;
      out[0] = connected;
      out[1] = connected ? CONTACT_COUNT : 0u;
      return answer(p, 6);
    }
    return answer(p, req_len(p)); // the request comes back unchanged
  }
  if (f == e_connector_func_size) {
    const int32_t v = get_config_module_contact(c.connector, c.contact);
    if (v < 0) return refuse(p, REQUEST_OUT_OF_RANGE);
    out[0] = uint8_t(v);
    return answer(p, 5);
  }
  if (!c.valid) return refuse(p, REQUEST_OUT_OF_RANGE);
  if (is_digital(f)) {
    const int32_t v = get_dio(c.channel);
    if (v < 0) return refuse(p, FUNCTION_NOT_INIT);
    out[0] = uint8_t(v);
    return answer(p, 5);
  }
  if (f == e_connector_func_freq) {
    const int32_t hz = get_freq(c.channel);
    if (hz < 0) return refuse(p, FUNCTION_NOT_INIT);
    const int32_t n = get_impulses(c.channel, 0);
    p->data[2] |= 0x08u;
    put32(out, uint32_t(hz));
    put32(out + 4, n < 0 ? 0u : uint32_t(n));
    return answer(p, 12);
  }
  if (is_analog(f)) {
    const int32_t v = get_adc(c.channel);
    if (v < 0) return refuse(p, FUNCTION_NOT_INIT);
    put16(out, uint32_t(v));
    return answer(p, 6);
  }
  if (is_pwm(f)) {
    const int32_t v = get_pwm(c.channel);
    if (v < 0) return refuse(p, FUNCTION_NOT_INIT);
    put32(out, uint32_t(v));
    return answer(p, 8);
  }
  refuse(p, SUBFUNCTION_NOT_SUPPORTED);
}

// Assembly word of a contact for one processor, kept and persisted.
bool store_assembly_word(uint8_t processor, uint8_t contact, uint16_t word) {
  assemb_data_u.assemb_io[contact][processor] = word;
  return admin_struct_set_crc(reinterpret_cast<uint32_t*>(&assemb_data_u)) == 0 && write_parameterblock() >= 0;
}

void contact_write(s_kwp2000_session* s) {
  s_kwp2000_packet* p = &s->packet;
  const Contact c = contact_of(p);
  const uint8_t f = c.function;
  switch (f) {
  case e_connector_func_ls_do:
  case e_connector_func_hs_do:
    if (!c.valid || req_len(p) < 5) return refuse(p, REQUEST_OUT_OF_RANGE);
    if (set_do(c.channel, p->data[4]) != 0) return refuse(p, FUNCTION_NOT_INIT);
    return answer(p, 4);
  case e_connector_func_hs_pwm:
  case e_connector_func_ls_pwm:
    if (!c.valid || req_len(p) < 8) return refuse(p, REQUEST_OUT_OF_RANGE);
    if (set_pwm(c.channel, le32(&p->data[4])) != 0) return refuse(p, FUNCTION_NOT_INIT);
    return answer(p, 8);
  case e_connector_func_bridge_inh:
    if (!bridge_contact(c) || req_len(p) < 8) return refuse(p, REQUEST_OUT_OF_RANGE);
    if (set_halfbridge(c.connector, c.contact, int32_t(le32(&p->data[4]))) != 0) return refuse(p, FUNCTION_NOT_INIT);
    return answer(p, 4);
  case e_connector_func_uni_channel: {
    if ((p->data[1] & 1u) || req_len(p) != 6 || !bridge_contact(c)) return refuse(p, REQUEST_OUT_OF_RANGE);
    const uint8_t processor = CONVERT_CONNECTOR2PROCESSOR[c.connector];
    if (!store_assembly_word(processor, c.contact, le16(&p->data[4]))) return refuse(p, DOWNLOAD_NOT_ACCEPTED);
    return answer(p, 4);
  }
  case e_connector_func_i2c:
  case e_connector_func_bridge_in:
    return refuse(p, SUBFUNCTION_NOT_SUPPORTED);
  default:
    return answer(p, 4); // inputs and the configuration: accepted without effect
  }
}

void contact_setup(s_kwp2000_session* s) {
  s_kwp2000_packet* p = &s->packet;
  const Contact c = contact_of(p);
  const uint8_t f = c.function;
  const uint16_t n = req_len(p);
  int32_t r;
  if (f == e_connector_func_bridge_inh) {
    if (!bridge_contact(c) || n < 6) return refuse(p, REQUEST_OUT_OF_RANGE);
    r = init_halfbridge(c.connector, c.contact, p->data[4], p->data[5]);
  } else if (f == e_connector_func_size) {
    if ((p->data[1] & 1u) || c.connector > 1 || p->data[3] == 0 || p->data[3] > CONTACT_COUNT || n < 5)
      return refuse(p, REQUEST_OUT_OF_RANGE);
    r = config_module_contact(c.connector, c.contact, p->data[4]);
  } else if (!c.valid) {
    return refuse(p, REQUEST_OUT_OF_RANGE);
  } else if (is_digital(f)) {
    if (n < 6) return refuse(p, REQUEST_OUT_OF_RANGE);
    r = init_dio_channel(c.channel, p->data[4], p->data[5]);
  } else if (f == e_connector_func_freq) {
    if (n < 17) return refuse(p, REQUEST_OUT_OF_RANGE);
    r = init_timer(timer_of(c.channel), le32(&p->data[4]), le32(&p->data[8]));
    if (r >= 0) r = init_freq_channel(c.channel, le16(&p->data[12]), le16(&p->data[14]), p->data[16]);
  } else if (is_analog(f)) {
    r = init_adc_channel(c.channel);
  } else if (is_pwm(f)) {
    if (n < 13) return refuse(p, REQUEST_OUT_OF_RANGE);
    r = init_timer(timer_of(c.channel), le32(&p->data[4]), le32(&p->data[8]));
    if (r >= 0) r = init_pwm_channel(c.channel, p->data[12], 0);
  } else {
    return refuse(p, SUBFUNCTION_NOT_SUPPORTED);
  }
  if (r < 0) return refuse(p, FUNCTION_NOT_INIT);
  answer(p, 4);
}

// 0x22: the half-bridge set-up (function 13) or the universal contact's
// configuration (function 14).
void contact_configuration(s_kwp2000_session* s) {
  s_kwp2000_packet* p = &s->packet;
  const Contact c = contact_of(p);
  uint8_t* out = &p->data[4];
  if (c.function == e_connector_func_bridge_inh) {
    if (!bridge_contact(c) || req_len(p) != 20) return refuse(p, REQUEST_OUT_OF_RANGE);
    if (get_halfbridge_type(c.connector, c.contact) != 1) return refuse(p, SUBFUNCTION_NOT_SUPPORTED);
    bridge_t bridge;
    if (get_halfbridge_config_data(c.connector, c.contact, reinterpret_cast<uint8_t*>(&bridge)) != 0)
      return refuse(p, SUBFUNCTION_NOT_SUPPORTED);
    for (int side = 0; side < 2; ++side) { // low-side PWM, then high-side PWM
      const uint32_t freq = le32(&p->data[4 + 8 * side]), res = le32(&p->data[8 + 8 * side]);
      const uint8_t pwm_channel = side == 0 ? bridge.channel_ls_pwm : bridge.channel_hs_pwm;
      if (!freq || !res) continue;
      if (pwm_channel == 0xFFu || init_timer(pwm_channel, freq, res) < 0) return refuse(p, FUNCTION_NOT_INIT);
    }
    bs_sleep(kHalfBridgeSetupWaitMs);
    if (get_halfbridge_config_data(c.connector, c.contact, reinterpret_cast<uint8_t*>(&bridge)) != 0)
      return refuse(p, SUBFUNCTION_NOT_SUPPORTED);
    memcpy(out, &bridge, kBridgeAnswerBytes);
    return answer(p, 4 + kBridgeAnswerBytes);
  }
  if (c.function != e_connector_func_uni_channel) return refuse(p, SUBFUNCTION_NOT_SUPPORTED);
  if (!check_master_contact() || c.connector > 1 || p->data[3] == 0 || p->data[3] > CONTACT_COUNT)
    return refuse(p, REQUEST_OUT_OF_RANGE);
  const uint8_t k = c.contact;
  bool master_empty = true;
  for (uint8_t f = 0; f < e_connector_func_size; ++f) master_empty &= io_config_t[0][k][f] == NO_FUNCTION;
  const uint8_t processor = c.connector == 1 || master_empty ? 1u : 0u;
  uint16_t entries[e_connector_func_size];
  uint16_t mask = 0;
  for (uint8_t f = 0; f < e_connector_func_size; ++f) {
    uint16_t e = io_config_t[processor][k][f];
    if (processor == 1 && e == NO_FUNCTION) e = io_config_t[0][k][f];
    entries[f] = e;
    if (e != NO_FUNCTION) mask |= uint16_t(1u << f);
  }
  if (processor == 0 && mask) {
    mask |= 1u << e_connector_func_ai_con;
    entries[e_connector_func_ai_con] = io_config_t[1][k][e_connector_func_ai_con];
  }
  mask &= assemb_data_u.assemb_io[k][processor];
  put16(out, mask);
  put16(out + 2, functions_set_up(processor, k) & 0x7FFFu);
  for (uint8_t f = 0; f < e_connector_func_size; ++f) out[4 + f] = uint8_t(entries[f]);
  answer(p, 23);
}

// 0x2E / 0x2F: averaged reading, calibration switched on for the call.
void contact_average(s_kwp2000_session* s) {
  s_kwp2000_packet* p = &s->packet;
  const Contact c = contact_of(p);
  if (!c.valid) return refuse(p, REQUEST_OUT_OF_RANGE);
  const uint8_t saved = project_data_lib_u.calibration_valid;
  project_data_lib_u.calibration_valid = 1;
  const int32_t v = adc_get_average(c.channel);
  project_data_lib_u.calibration_valid = saved;
  if (v < 0) return refuse(p, FUNCTION_NOT_INIT);
  put16(&p->data[4], uint32_t(v));
  answer(p, 6);
}

// ---------------------------------------------------------------- distance channels
void distance_routine(s_kwp2000_session* s) {
  s_kwp2000_packet* p = &s->packet;
  const uint8_t lid = p->data[1];
  const uint8_t* b = p->data;
  const uint16_t n = req_len(p);
  if (n < 3) return refuse(p, REQUEST_OUT_OF_RANGE);
  switch (lid) {
  case 0x30: {
    const int32_t v = get_distance_control(b[2]);
    uint16_t word;
    switch (v) {
    case -2:
      word = 0xFFFFu;
      break;
    case -3:
      word = 0xFDE9u;
      break;
    case -4:
      word = 0xFDE8u;
      break;
    case -5:
      word = 0xFDEAu;
      break;
    case -6:
      word = 0xFDEBu;
      break;
    default:
      if (v < 0) return refuse(p, REQUEST_OUT_OF_RANGE);
      word = uint16_t(v);
    }
    put16(&p->data[2], word);
    return answer(p, 4);
  }
  case 0x34:
    if (n < 4 || set_distance_control(b[2], b[3]) < 0) return refuse(p, SECURITY_ACCESS_DENIED);
    return answer(p, 2);
  case 0x36:
    if (n < 4 || set_distance_control_transistor(b[2], b[3]) < 0) return refuse(p, SUBFUNCTION_NOT_SUPPORTED);
    return answer(p, n);
  case 0x38:
    if (read_distance_control_config(b[2], &p->data[2]) < 0) return refuse(p, REQUEST_OUT_OF_RANGE);
    return answer(p, 18);
  case 0x39:
    if (de_init_distance_control(b[2]) < 0) return refuse(p, SUBFUNCTION_NOT_SUPPORTED);
    return answer(p, n);
  case 0x3A:
  case 0x3B: {
    int32_t ch;
    if (lid == 0x3A) {
      if (n < 9) return refuse(p, REQUEST_OUT_OF_RANGE);
      ch = init_distance_control(b[2], b[4], b[2], b[3], le16(&b[5]), le16(&b[7]), 2);
    } else {
      if (n < 11) return refuse(p, REQUEST_OUT_OF_RANGE);
      ch = init_distance_control(b[4], b[5], b[2], b[3], le16(&b[6]), le16(&b[8]), b[10]);
    }
    if (ch < 0) return refuse(p, SUBFUNCTION_NOT_SUPPORTED);
    p->data[2] = uint8_t(ch);
    return answer(p, 3);
  }
  default:
    return answer(p, n); // nothing is changed: the request comes back
  }
}

// 0x50: half-bridge timers (byte 2 = 3) or configuration (byte 2 = 4) of a
// bridge of type 3.
void halfbridge_timers(s_kwp2000_session* s) {
  s_kwp2000_packet* p = &s->packet;
  const uint8_t* b = p->data;
  if (req_len(p) < 6) return refuse(p, REQUEST_OUT_OF_RANGE);
  const uint8_t type = get_halfbridge_type(b[3], uint8_t(b[4] - 1u));
  if (type != b[5] || type != 3) return refuse(p, GENERAL_REJECT);
  if (b[2] == 3) {
    if (req_len(p) < 14) return refuse(p, REQUEST_OUT_OF_RANGE);
    bridge_t bridge;
    if (get_halfbridge_config_data(b[3], uint8_t(b[4] - 1u), reinterpret_cast<uint8_t*>(&bridge)) != 0 ||
        bridge.channel_in_pwm == 0xFFu || init_timer(bridge.channel_in_pwm, le32(&b[6]), le32(&b[10])) < 0)
      return refuse(p, GENERAL_REJECT);
    return answer(p, 6);
  }
  if (b[2] == 4) {
    bridge_t bridge;
    if (get_halfbridge_config_data(b[3], uint8_t(b[4] - 1u), reinterpret_cast<uint8_t*>(&bridge)) != 0)
      return refuse(p, GENERAL_REJECT);
    memcpy(&p->data[6], &bridge, 9); // the channels and the functions
    return answer(p, 15);
  }
  refuse(p, GENERAL_REJECT);
}

// 0x51: edge distance of a frequency input.
void edge_distance(s_kwp2000_session* s) {
  s_kwp2000_packet* p = &s->packet;
  if (req_len(p) < 5 || p->data[4] == 0) return refuse(p, REQUEST_OUT_OF_RANGE);
  const uint32_t ch = convert_contact2portpin(p->data[3], uint8_t(p->data[4] - 1u), e_connector_func_freq);
  if (ch == 0xFFFFFFFFu) return refuse(p, REQUEST_OUT_OF_RANGE);
  const int32_t v = get_ldi(ch);
  if (v < 0) return refuse(p, FUNCTION_NOT_INIT);
  p->data[2] = 1;
  put32(&p->data[3], uint32_t(v));
  answer(p, 7);
}

// ---------------------------------------------------------------- information
bool version_item(uint8_t type, uint8_t processor, uint8_t size, uint8_t* out) {
  return get_version_number(type, processor, size, out) == 0;
}

uint8_t version_item_size(uint8_t type) {
  switch (type) {
  case 7:
    return 12;
  case 13:
  case 15:
    return 1;
  case 21:
    return 8;
  case 4:
  case 5:
  case 8:
  case 16:
  case 17:
  case 18:
  case 19:
  case 20:
    return 4;
  default:
    return 0;
  }
}

constexpr uint32_t kSlaveImage[3] = {0x0C018000u, 0x0C038000u, 0x0C058000u};
constexpr uint32_t kSlaveImageSize = 0x18000u;
constexpr uint32_t kSlaveFlash = 0x08000000u;
constexpr uint32_t kDownloadPolls = 10;

void information(s_kwp2000_session* s) {
  s_kwp2000_packet* p = &s->packet;
  if (req_len(p) < 3) return refuse(p, REQUEST_OUT_OF_RANGE);
  const uint8_t b2 = p->data[2], form = b2 >> 4;
  const uint8_t b3 = req_len(p) > 3 ? p->data[3] : 0;
  const uint8_t processor = b2 & 0x07u;
  uint8_t* out = &p->data[3];
  switch (form) {
  case 0:
    if (b2 & 0x08u) {
      uint8_t item[30] = {};
      const int32_t n = get_data_number(static_cast<fw_type_l2>(b3), item, sizeof item);
      if (n <= 0) return refuse(p, SUBFUNCTION_NOT_SUPPORTED);
      memcpy(&p->data[4], item, uint32_t(n));
      return answer(p, uint16_t(4 + n));
    }
    if (!version_item(0, processor, 4, out)) return refuse(p, SUBFUNCTION_NOT_SUPPORTED);
    return answer(p, 7);
  case 1: {
    const uint8_t sel = b2 & 0x07u, slave = sel & 0x03u;
    if (slave == 0 || slave > 3 || !(assembled_slaves & (1u << (slave - 1u))))
      return refuse(p, SUBFUNCTION_NOT_SUPPORTED);
    const uint32_t version = 0;
    const int32_t r = download_slave_fw(slave, version, kSlaveImage[slave - 1u], kSlaveImageSize, kSlaveFlash);
    if (r == -2) return refuse(p, DOWNLOAD_NOT_ACCEPTED);
    for (uint32_t i = 0; i < kDownloadPolls && cmp_version_number(slave) != 0; ++i) bs_sleep(1000);
    bs_sleep(300);
    if (!version_item(0, slave, 4, out)) return refuse(p, SUBFUNCTION_NOT_SUPPORTED);
    return answer(p, 7);
  }
  case 4: {
    static const uint8_t kSensors[6] = {3, 0, 4, 5, 6, 1};
    for (int i = 0; i < 6; ++i) put16(out + 2 * i, uint16_t(get_temperature(kSensors[i])));
    return answer(p, 15);
  }
  case 5:
  case 9:
  case 11: {
    const uint8_t type = form == 5 ? 1 : form == 9 ? 9 : 10;
    if (!version_item(type, processor, 4, out)) return refuse(p, SUBFUNCTION_NOT_SUPPORTED);
    return answer(p, 7);
  }
  case 6: {
    const uint8_t size = version_item_size(b3);
    if (!size || !version_item(b3, processor, size, &p->data[4])) return refuse(p, SUBFUNCTION_NOT_SUPPORTED);
    return answer(p, uint16_t(4 + size));
  }
  case 10:
  case 12:
  case 13: {
    const uint8_t type = form == 10 ? 3 : form == 12 ? 11 : 12;
    const uint8_t size = form == 10 ? 10 : form == 12 ? 21 : 2;
    if (!version_item(type, processor, size, out)) return refuse(p, SUBFUNCTION_NOT_SUPPORTED);
    return answer(p, uint16_t(3 + size));
  }
  case 14:
    return answer(p, 3);
  case 15:
    if (processor > 1) return refuse(p, SUBFUNCTION_NOT_SUPPORTED);
    get_slave_link_counters(out);
    return answer(p, 15);
  default:
    return refuse(p, SUBFUNCTION_NOT_SUPPORTED);
  }
}

// 0xB1: supply rails.
void supply_rails(s_kwp2000_session* s) {
  s_kwp2000_packet* p = &s->packet;
  if (req_len(p) < 4) return refuse(p, REQUEST_OUT_OF_RANGE);
  const uint8_t fn = p->data[2], rail = p->data[3];
  int32_t r;
  if (fn < 30) {
    r = power_handling(fn, rail);
    if (r == -13) return refuse(p, FUNCTION_NOT_INIT);
    if (r < 0) return refuse(p, GENERAL_REJECT);
  } else if (fn == 0xFF) {
    r = init_dio_channel(kModuleRailChannel, 1, 0);
    if (r < 0) return refuse(p, FUNCTION_NOT_INIT);
  } else if (fn == 0xFD) {
    global_timer_filter = rail;
    r = 0;
  } else {
    return refuse(p, REQUEST_OUT_OF_RANGE);
  }
  put16(&p->data[2], uint32_t(r));
  answer(p, 4);
}

// 0xB2: the serial-flash identification block.
void flash_identification(s_kwp2000_session* s) {
  s_kwp2000_packet* p = &s->packet;
  if (kwp_server_check_access_conditions(s, ACCESS_MODE_5, END_OF_LINE_SYSTEM_SUPPLIER_MODE) != KWP_OK)
    return refuse(p, SECURITY_ACCESS_DENIED);
  const uint16_t n = req_len(p) > 2 ? uint16_t(req_len(p) - 2u) : 0u;
  const int32_t r = bs_calibration(&p->data[2], n);
  if (r < 0) return refuse(p, SUBFUNCTION_NOT_SUPPORTED);
  put16(&p->data[2], uint32_t(r));
  answer(p, 4);
}

bool unknown_range(uint8_t lid) {
  return (lid >= 0x60 && lid <= 0x8F) || (lid >= 0x95 && lid <= 0x97) || lid == 0x9A || lid == 0x9B || lid == 0x9F ||
         (lid >= 0xB3 && lid <= 0xBF) || lid == 0xFD || lid == 0xFF;
}

} // namespace

kwp_ret_e start_routine_by_local_identifier_func(s_kwp2000_session* s) {
  if (!s) return KWP_ERROR;
  s_kwp2000_packet* p = &s->packet;
  if (kwp_server_check_access_conditions(s, ACCESS_MODE_3, ECU_PROGRAMMING_MODE) != KWP_OK) {
    refuse(p, SECURITY_ACCESS_DENIED);
    return KWP_OK;
  }
  const uint8_t lid = p->data[1];
  if (unknown_range(lid)) {
    refuse(p, SUBFUNCTION_NOT_SUPPORTED);
    return KWP_OK;
  }
  if (lid >= 0x20 && lid <= 0x2F && req_len(p) < 4) {
    refuse(p, REQUEST_OUT_OF_RANGE);
    return KWP_OK;
  }
  switch (lid) {
  case 0x0A:
    memcpy(&p->data[2], kRoutineSetVersion, sizeof kRoutineSetVersion);
    answer(p, 7);
    break;
  case 0x20:
  case 0x21:
    contact_read(s);
    break;
  case 0x22:
    contact_configuration(s);
    break;
  case 0x28:
  case 0x29:
    contact_write(s);
    break;
  case 0x2A:
  case 0x2B:
    contact_setup(s);
    break;
  case 0x2E:
  case 0x2F:
    contact_average(s);
    break;
  case 0x50:
    halfbridge_timers(s);
    break;
  case 0x51:
    edge_distance(s);
    break;
  case 0x90:
    memory_read(s);
    break;
  case 0x91:
    memory_test(s);
    break;
  case 0x92:
    memory_ram_test_results(s);
    break;
  case 0x93:
    memory_start_address(s);
    break;
  case 0x94:
    memory_size(s);
    break;
  case 0x98:
    memory_write(s);
    break;
  case 0x99:
    memory_erase(s);
    break;
  case 0x9C:
    parameter_block_write(s);
    break;
  case 0x9D:
    parameter_block_read(s);
    break;
  case 0x9E:
    memory_use(s);
    break;
  case 0xA0:
    bus_routine(s);
    break;
  case 0xA1:
    refuse(p, GENERAL_REJECT);
    break;
  case 0xB0:
    information(s);
    break;
  case 0xB1:
    supply_rails(s);
    break;
  case 0xB2:
    flash_identification(s);
    break;
  default:
    if (lid >= 0x30 && lid <= 0x3F)
      distance_routine(s);
    else
      refuse(p, SUBFUNCTION_NOT_SUPPORTED);
    break;
  }
  return KWP_OK;
}
