// Command encoders of the stack's terminal client: each ECU-to-VT command of
// ISO 11783-6 as its message bytes (function code first, unused bytes
// 0xFF, values little-endian), handed to the client's transmit queue so
// that one command at a time waits for its response; the response time-out
// of every command; the working-set maintenance message, which is sent
// direct; and the request of the terminal's properties. Kernel objects:
// none of its own (the queue takes the stack lock). Messages: PGN 0xE700.
#include <string.h>

#include "cmx_mem.h"
#include "vt_client.h"
#include "vt_command_bytes.h"

namespace {

constexpr uint8_t kFF = 0xFF;

inline uint8_t lo(uint32_t v) { return uint8_t(v); }
inline uint8_t hi(uint32_t v) { return uint8_t(v >> 8); }

cbool queue8(VT_client* c, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4, uint8_t b5, uint8_t b6, uint8_t b7,
             uint8_t b8) {
  if (!c) return 0;
  return vt_client_transmit_ecu_to_vt_buffered_8(c, b1, b2, b3, b4, b5, b6, b7, b8);
}

// Commands that carry only their function code.
cbool queue_code(VT_client* c, uint8_t code) { return queue8(c, code, kFF, kFF, kFF, kFF, kFF, kFF, kFF); }

// Commands of an object id followed by one byte (Hide/Show, Enable/Disable, Select Input Object).
cbool queue_object_byte(VT_client* c, uint8_t code, uint16_t object, uint8_t b) {
  return queue8(c, code, lo(object), hi(object), b, kFF, kFF, kFF, kFF);
}

// A relative move of -127..127 pixels with the bias 127 (0..254).
uint8_t biased(int16_t d) {
  if (d < -127) d = -127;
  if (d > 127) d = 127;
  return uint8_t(d + 127);
}

} // namespace

uint32_t vt_command_timeout_get(uint8_t code) {
  switch (code) {
  case vt_command_object_pool_transfer:
    return vt_command_timeout_object_pool_transfer;
  case vt_command_end_of_object_pool:
    return vt_command_timeout_end_of_object_pool;
  case vt_command_preferred_assignment:
    return vt_command_timeout_preferred_assignment;
  case vt_command_store_version:
  case vt_command_load_version:
  case vt_command_delete_version:
    return vt_command_timeout_version;
  default:
    return vt_command_timeout_default_value;
  }
}

cbool vt_transmitter_show_container(VT_client* client, uint16_t object, uint8_t show) {
  return queue_object_byte(client, vt_command_hide_show_object, object, show == 1 ? 1 : 0);
}

cbool vt_transmitter_enable_input_object(VT_client* client, uint16_t object, uint8_t enable) {
  return queue_object_byte(client, vt_command_enable_disable_object, object, enable == 1 ? 1 : 0);
}

cbool vt_transmitter_select_input_object(VT_client* client, uint16_t object, uint8_t option) {
  if (!client) return 0;
  // Opening an object for input exists from VT version 4 on; before that the
  // command only moves the focus.
  uint8_t open = option == 1 && client->properties.version >= 4 ? 0 : kFF;
  return queue_object_byte(client, vt_command_select_input_object, object, open);
}

cbool vt_transmitter_control_audio_signal(VT_client* client, uint8_t activations, uint16_t frequency_hz, uint16_t on_ms,
                                          uint16_t off_ms) {
  return queue8(client, vt_command_control_audio_signal, activations, lo(frequency_hz), hi(frequency_hz), lo(on_ms),
                hi(on_ms), lo(off_ms), hi(off_ms));
}

cbool vt_transmitter_change_child_location(VT_client* client, uint16_t parent, uint16_t object, int16_t dx,
                                           int16_t dy) {
  if (!client) return 0;
  uint8_t x = client->vt_type_is_px41x ? uint8_t(dx) : biased(dx);
  uint8_t y = client->vt_type_is_px41x ? uint8_t(dy) : biased(dy);
  return queue8(client, vt_command_change_child_location, lo(parent), hi(parent), lo(object), hi(object), x, y, kFF);
}

cbool vt_transmitter_change_size(VT_client* client, uint16_t object, uint16_t width, uint16_t height) {
  return queue8(client, vt_command_change_size, lo(object), hi(object), lo(width), hi(width), lo(height), hi(height),
                kFF);
}

cbool vt_transmitter_change_background_color(VT_client* client, uint16_t object, uint8_t colour) {
  return queue_object_byte(client, vt_command_change_background_colour, object, colour);
}

cbool vt_transmitter_change_numeric_value(VT_client* client, uint16_t object, uint32_t value) {
  return queue8(client, vt_command_change_numeric_val, lo(object), hi(object), kFF, uint8_t(value), uint8_t(value >> 8),
                uint8_t(value >> 16), uint8_t(value >> 24));
}

cbool vt_transmitter_change_end_point(VT_client* client, uint16_t object, uint16_t width, uint16_t height,
                                      uint8_t direction) {
  return queue8(client, vt_command_change_end_point, lo(object), hi(object), lo(width), hi(width), lo(height),
                hi(height), direction);
}

cbool vt_transmitter_change_line_attributes(VT_client* client, uint16_t object, uint8_t colour, uint8_t width,
                                            uint16_t line_art) {
  return queue8(client, vt_command_change_line_attributes, lo(object), hi(object), colour, width, lo(line_art),
                hi(line_art), kFF);
}

cbool vt_transmitter_change_fill_attributes(VT_client* client, uint16_t object, uint8_t type, uint8_t colour,
                                            uint16_t pattern) {
  return queue8(client, vt_command_change_fill_attributes, lo(object), hi(object), type, colour, lo(pattern),
                hi(pattern), kFF);
}

cbool vt_transmitter_change_active_mask_ex(VT_client* client, uint16_t working_set, uint16_t mask) {
  return queue8(client, vt_command_change_active_mask, lo(working_set), hi(working_set), lo(mask), hi(mask), kFF, kFF,
                kFF);
}

cbool vt_transmitter_change_soft_key_mask(VT_client* client, uint16_t mask, uint16_t soft_key_mask, uint8_t type) {
  return queue8(client, vt_command_change_soft_key_mask, type, lo(mask), hi(mask), lo(soft_key_mask), hi(soft_key_mask),
                kFF, kFF);
}

cbool vt_transmitter_change_attribute(VT_client* client, uint16_t object, uint8_t attribute, uint32_t value) {
  return queue8(client, vt_command_change_attribute, lo(object), hi(object), attribute, uint8_t(value),
                uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24));
}

cbool vt_transmitter_change_list_item(VT_client* client, uint16_t list, uint8_t index, uint16_t object) {
  return queue8(client, vt_command_change_list_item, lo(list), hi(list), index, lo(object), hi(object), kFF, kFF);
}

cbool vt_transmitter_change_string_value(VT_client* client, uint16_t object, const char* text, uint16_t length) {
  if (!client || (!text && length != 0)) return 0;
  const uint32_t size = vt_change_string_value_size(length) < 8u ? 8u : vt_change_string_value_size(length);
  uint8_t* d = static_cast<uint8_t*>(malloc_s(size));
  if (!d) return 0;
  memset(d, kFF, size);
  vt_encode_change_string_value(d, object, text, length);
  return vt_client_transmit_ecu_to_vt_buffered(client, d, size, 1);
}

cbool vt_transmitter_change_child_position(VT_client* client, uint16_t parent, uint16_t object, int16_t x, int16_t y) {
  if (!client) return 0;
  uint8_t* d = static_cast<uint8_t*>(malloc_s(VT_CHANGE_CHILD_POSITION_SIZE));
  if (!d) return 0;
  vt_encode_change_child_position(d, parent, object, x, y);
  return vt_client_transmit_ecu_to_vt_buffered(client, d, VT_CHANGE_CHILD_POSITION_SIZE, 1);
}

cbool vt_transmitter_end_of_object_pool(VT_client* client) { return queue_code(client, vt_command_end_of_object_pool); }

cbool vt_transmitter_get_memory(VT_client* client, uint32_t size) {
  return queue8(client, vt_command_get_memory, kFF, uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16),
                uint8_t(size >> 24), kFF, kFF);
}

cbool vt_transmitter_get_number_of_soft_keys(VT_client* client) {
  return queue_code(client, vt_command_get_number_of_soft_keys);
}

cbool vt_transmitter_get_text_font_data(VT_client* client) { return queue_code(client, vt_command_get_text_font_data); }

cbool vt_transmitter_get_hardware(VT_client* client) { return queue_code(client, vt_command_get_hardware); }

cbool vt_transmitter_version_command(VT_client* client, uint8_t code, const char* label) {
  if (!client || !label) return 0;
  const uint8_t* l = reinterpret_cast<const uint8_t*>(label);
  return queue8(client, code, l[0], l[1], l[2], l[3], l[4], l[5], l[6]);
}

cbool vt_transmitter_store_version(VT_client* client, const char* label) {
  return vt_transmitter_version_command(client, vt_command_store_version, label);
}

cbool vt_transmitter_load_version(VT_client* client, const char* label) {
  return vt_transmitter_version_command(client, vt_command_load_version, label);
}

cbool vt_transmitter_delete_version(VT_client* client, const char* label) {
  return vt_transmitter_version_command(client, vt_command_delete_version, label);
}

cbool vt_transmitter_get_versions(VT_client* client) { return queue_code(client, vt_command_get_versions); }

cbool vt_transmitter_working_set_maintenance(VT_client* client, cbool initiating) {
  if (!client) return 0;
  uint8_t version = vt_client_manager_properties_get_part_6_version_number();
  uint8_t b2 = kFF, b3 = kFF;
  if (version >= 3) {
    b2 = initiating ? 1 : 0;
    b3 = version;
  }
  client->time_working_set_maintenance = 0;
  return vt_client_transmit_ecu_to_vt_direct_8_b(client, vt_command_working_set_maintenance, b2, b3, kFF, kFF, kFF, kFF,
                                                 kFF);
}

cbool vt_transmitter_request_properties(VT_client* client, cbool with_language_request) {
  if (!client) return 0;
  cbool r = 1;
  if (with_language_request == 1 && client->client_manager)
    r = ECU_transmitter_pgn_request(client->client_manager->ecu, nullptr, ISOBUS_PGN_LANGUAGE_COMMAND);
  if (r) r = vt_transmitter_get_hardware(client);
  if (r) r = vt_transmitter_get_number_of_soft_keys(client);
  if (r) r = vt_transmitter_get_text_font_data(client);
  if (r) r = vt_transmitter_get_memory(client, 0);
  if (r) r = vt_transmitter_get_versions(client);
  return r;
}
