// The stack's virtual-terminal client: one client object per terminal on
// the ISOBUS (created when a node of function 29 claims), supervision of
// each terminal through its VT Status message, the working-set maintenance
// message, the transmit queue of each client that keeps one command in
// flight with its response time-out, the decoding of every VT-to-ECU
// message with the answers ISO 11783-6 asks for, key, button and pointer
// tracking, the streaming of an object pool through the stack's transport
// protocol, and the command encoders that turn ECU-to-VT commands (PGN
// 0xE700, priority 7, addressed to the terminal) into their message bytes.
// What the application makes of the events is up to the observer
// callbacks. Objects follow the stack's style: plain structures on the
// guarded heap, `_constructor` / `_destructor`. Kernel objects: the stack
// lock (resource 8) around every change of the client list, the message
// lists and the soft-key lists; callbacks and frames go out without it.
#pragma once

#include <stdint.h>

#include "isobus.h"
#include "ptr32.h"

#define VT_PRIORITY 7u

// The terminal's PGNs and function codes (vt_command) are in isobus_names.h.

// Response time-outs of the commands in ms.
typedef enum : uint32_t {
  vt_command_timeout_default_value = 1500,
  vt_command_timeout_end_of_object_pool = 4000,
  vt_command_timeout_preferred_assignment = 5000,
  vt_command_timeout_version = 10000,
  vt_command_timeout_object_pool_transfer = 1800000,
} vt_command_timeout;

#define vt_label_size 7

// Busy bits of the VT Status message.
enum : uint8_t {
  vt_busy_code_updating_mask = 1,
  vt_busy_code_saving_non_volatile_memory = 2,
  vt_busy_code_executing_command = 4,
  vt_busy_code_executing_macro = 8,
  vt_busy_code_parsing = 16,
  vt_busy_code_auxiliary_learn_mode = 64,
  vt_busy_code_out_of_memory = 128,
};

typedef enum : uint8_t {
  vt_activation_code_released = 0,
  vt_activation_code_pressed = 1,
  vt_activation_code_hold = 2,
  vt_activation_code_aborted = 3,
  vt_activation_code_touch_pressed_old = 255,
} vt_activation_code;

typedef enum : uint8_t {
  ECUVT_VT_TYPE_STANDARD = 0,
  ECUVT_VT_TYPE_NLX_PX410 = 1,
  ECUVT_VT_TYPE_NLX_PX411 = 2,
  ECUVT_VT_TYPE_NLX_PX412 = 3,
  ECUVT_VT_TYPE_NLX_PX420 = 4,
  ECUVT_VT_TYPE_NLX_PX421 = 5,
} ECUVT_VT_TYPE;
#define ECUVT_VT_TYPE_SN__BIT_MASK 3u

// ------------------------------------------------------------ terminal properties
typedef struct VT_designator_struct {
  uint8_t height; // soft-key designator in pixels
  uint8_t width;
} VT_designator;

typedef struct VT_designator_ex_struct {
  uint32_t height;
  uint32_t scaling_dividend;
  uint32_t scaling_divisor;
  int32_t scaling_x_offset;
  int32_t scaling_y_offset;
  uint32_t width;
} VT_designator_ex;

typedef struct VT_font_struct {
  uint8_t sizes_large;
  uint8_t sizes_small;
  uint8_t styles;
} VT_font;

typedef struct VT_properties_soft_key_struct {
  uint8_t count_navigation;
  uint8_t count_physical;
  uint8_t count_virtual;
} VT_properties_soft_key;

typedef struct VT_properties_struct {
  uint16_t active_mask_id; // 0xFFFF: the terminal does not show ours
  uint16_t active_soft_key_mask_id;
  uint8_t active_source_address; // working-set master with the input focus
  uint8_t boot_time;
  uint8_t busy_code;
  VT_designator designator;
  VT_font font;
  uint8_t graphic_type;
  uint8_t hardware;
  cbool has_input_focus;
  uint16_t mask_height;
  uint16_t mask_width;
  VT_properties_soft_key soft_key;
  uint8_t user_layout_background_color_data_mask;
  uint8_t user_layout_background_color_key_cells;
  uint8_t version; // VT version from Get Memory
  cbool vt_on_user_layout_mask;
} VT_properties;

// ------------------------------------------------------------ transmit queue
// A message and its links are 32-bit words on the host as on the board: the
// message takes a block of the first guarded pool, as the board's does.
typedef struct VT_message_struct {
  ptr32<uint8_t> data; // heap bytes, owned by the message
  uint32_t data_size;
  ptr32<struct VT_message_struct> next;
} VT_message;

struct VT_client_struct;

typedef struct VT_message_buffer_struct {
  struct VT_client_struct* client;
  ptr32<VT_message> message_list; // oldest first; only messages not sent yet
  uint32_t timeout;               // ms until the awaited response is overdue; 0 none
  uint8_t transmitted_command;    // awaited response code; vt_command_invalid none
} VT_message_buffer;

// ------------------------------------------------------------ keys and pointer
typedef struct VT_key_struct {
  uint8_t activation_code;
  uint8_t code; // key code
  uint16_t id;
  uint16_t mask_id;
  struct VT_key_struct* next;
  uint32_t timeout; // ms since the last message of this key
} VT_key;

typedef struct VT_pointing_event_struct {
  uint8_t activation_code;
  uint16_t x;
  uint16_t y;
} VT_pointing_event;

typedef struct VT_activation_struct {
  VT_key button;
  uint32_t button_timeout;
  VT_pointing_event pointing_event;
  uint32_t pointing_event_timeout;
  VT_key* soft_key_list;
} VT_activation;

// ------------------------------------------------------------ client and manager
struct VT_client_manager_struct;

typedef struct VT_client_struct {
  VT_activation activation;
  struct VT_client_manager_struct* client_manager;
  nlx_ECU_Bus* ecu_bus; // the terminal
  VT_message_buffer* message_buffer;
  struct VT_client_struct* next;
  VT_designator_ex pool_designator;
  cbool pool_is_connected;
  uint32_t pool_mask_size;
  VT_properties properties;
  uint32_t status_timeout;               // age in ms of the last VT Status, held at the status time-out
  uint32_t time_working_set_maintenance; // ms since the last maintenance message
  cbool vt_type_is_px41x;
  cbool vt_type_is_px42x;
  uint16_t working_set_id;
  cbool connected;
} VT_client;

typedef struct VT_client_manager_struct {
  uint32_t mAux_time;
  uint16_t mAux_model_id;
  cbool mAux_IL2;
  cbool auxiliary_2_learn_mode;
  void* auxiliary_function_1_list;
  void* auxiliary_function_2_list;
  void* auxiliary_input_1_list;
  void* auxiliary_input_2_list;
  cbool auxiliary_input_1_alive_enable;
  VT_client* client_function_instance_zero;
  VT_client* client_list;
  ECU* ecu;
  ISOBUS_Listener* isobus_listener;
} VT_client_manager;

// ------------------------------------------------------------ pool window
// The 128-byte window through which a pool is streamed: refilled (and
// scaled by the runtime) from the pool position the transport asks for.
#define ECUVT_NON_SCALE_WINDOW 128u
typedef struct ECUVT_Non_Scale_struct {
  VT_client* client;
  uint8_t buffer[ECUVT_NON_SCALE_WINDOW];
  uint32_t buffer_position; // pool position of buffer[0]
  uint32_t buffer_count;    // bytes held (0: nothing read yet)
  uint32_t pool_size;
  uint32_t transfer_index;
  uint32_t user_data;
  const uint8_t* pool;
} ECUVT_Non_Scale;

// ------------------------------------------------------------ configuration
// Manufacturer code in the NAME of the stack maker's own terminals (PX41x,
// PX42x); 0x7FF (not assigned) marks none.
extern uint16_t vt_client_maker_manufacturer_code;
// Lowest and highest address of a message ever queued.
extern uint32_t vt_client_msg_addr_min, vt_client_msg_addr_max;

// ------------------------------------------------------------ manager and clients
VT_client_manager* vt_client_manager_create(ECU* ecu);
void vt_client_manager_VT_client_manager_destructor(VT_client_manager** manager);
// Bus-list listener hook: a new node of function 29 (industry group 0 or 2)
// gets a client.
void vt_client_isobus_listener_ecu_bus_created(ISOBUS_Listener* l, nlx_ECU_Bus* node, ECU* ecu);
VT_client* vt_client_list_create_client(VT_client_manager* manager, nlx_ECU_Bus* node);
VT_client* vt_client_list_get_client(VT_client_manager* manager, const nlx_ECU_Bus* node);
VT_client* vt_client_list_get_client_function_instance_zero(VT_client_manager* manager);
void vt_client__constructor(VT_client* client, VT_client_manager* manager, nlx_ECU_Bus* node,
                            VT_message_buffer* buffer);
void vt_client__destructor(VT_client* client);

// ------------------------------------------------------------ receive (bridge task)
// VT to ECU (0xE600), global or to us.
void vt_client_manager_process__vt_to_ecu(VT_client_manager* manager, const ISOBUS_PDU* pdu);
// ECU to VT (0xE700) of other ECUs (auxiliary input maintenance only).
void vt_client_manager_process__ecu_to_vt(VT_client_manager* manager, const ISOBUS_PDU* pdu);
void vt_client_process___vt_to_ecu(VT_client* client, const ISOBUS_PDU* pdu);
void vt_client_process_vt_status(VT_client* client, const ISOBUS_PDU* pdu);

// ------------------------------------------------------------ time (bridge task)
void vt_client_manager_time_cycle(VT_client_manager* manager, uint32_t elapsed_ms);
void vt_client_time_cycle(VT_client* client, uint32_t elapsed_ms);

// ------------------------------------------------------------ transmit
// Transmit (1 queued or sent, 0 refused; owned data is freed either way).
cbool vt_client_transmit_ecu_to_vt_buffered(VT_client* client, uint8_t* data, uint32_t size, cbool owned);
cbool vt_client_transmit_ecu_to_vt_buffered_8(VT_client* client, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4,
                                              uint8_t b5, uint8_t b6, uint8_t b7, uint8_t b8);
cbool vt_client_transmit_ecu_to_vt_top_buffered(VT_client* client, uint8_t* data, uint32_t size, cbool owned);
cbool vt_client_transmit_ecu_to_vt_top_buffered_8(VT_client* client, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4,
                                                  uint8_t b5, uint8_t b6, uint8_t b7, uint8_t b8);
cbool vt_client_transmit_ecu_to_vt_direct(VT_client* client, uint8_t* data, uint32_t size, cbool owned);
cbool vt_client_transmit_ecu_to_vt_direct_8_a(VT_client* client, const uint8_t* data8);
cbool vt_client_transmit_ecu_to_vt_direct_8_b(VT_client* client, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4,
                                              uint8_t b5, uint8_t b6, uint8_t b7, uint8_t b8);
// A heap message (from malloc_s / isobus_alloc) appended to the queue, or
// put behind its first message; refused messages are freed.
cbool vt_client_transmit_ecu_to_vt_buffered_message(VT_client* client, VT_message* message);
cbool vt_client_transmit_ecu_to_vt_top_buffered_message(VT_client* client, VT_message* message);
// Streams `size` bytes of `pool` (bytes fetched through
// vt_client_manager_properties_get_pool_data) in one transfer to the
// terminal; `pool` is freed at the end when owned.
cbool vt_transmitter_object_pool_transfer_user_scale(VT_client* client, uint8_t* pool, uint32_t size, cbool owned);
uint8_t ecuvt_non_scale_modify_data(void* window, const uint8_t* source, uint32_t position, cbool* ok);
void vt_client_mutex_lock(VT_client* client);
void vt_client_mutex_unlock(VT_client* client);

// Queue operations.
cbool vt_message_buffer_transmit(VT_message_buffer* buffer);
cbool vt_message_buffer_process(VT_message_buffer* buffer);
void vt_message_buffer_time_cycle(VT_message_buffer* buffer, uint32_t elapsed_ms);
void vt_message_buffer_reset(VT_message_buffer* buffer);

// ------------------------------------------------------------ queries and state
uint32_t vt_client_get_status_timeout(const VT_client* client);
uint32_t vt_client_get_activation_timeout(const VT_client* client);
cbool vt_client_get_wait_for_first_maintenance(const VT_client* client);
uint8_t vt_client_get_function_instance(const VT_client* client); // 255 without node
cbool vt_client_is_function_instance_zero(const VT_client* client);
cbool vt_client_has_function_instance_conflict(const VT_client* client);
ECUVT_VT_TYPE vt_client_get_vt_type(const VT_client* client);
cbool vt_properties_is_busy(const VT_properties* properties, uint8_t mask);
// Response time-out of a command (function code) in ms.
uint32_t vt_command_timeout_get(uint8_t code);
void vt_client_reset(VT_client* client);
void vt_client_drop_connection(VT_client* client); // lost at the next time cycle
void vt_client_set_pool_connection_state(VT_client* client, cbool state);
void vt_client_manager_set_auxiliary_learn_mode(VT_client_manager* manager, cbool on);

// ------------------------------------------------------------ keys, buttons, pointer
cbool vt_activation_code_is_active(uint8_t code);
cbool vt_activation_code_is_correct(uint8_t tracked, uint8_t next);
void vt_activation_watch_soft_key(VT_client* client, const VT_key* key);
void vt_activation_watch_button(VT_client* client, const VT_key* key);
void vt_activation_watch_pointing_event(VT_client* client, const VT_pointing_event* event);
void vt_activation_release_soft_key(VT_client* client, VT_key* key);
void vt_activation_release_button(VT_client* client);
void vt_activation_release_pointing_event(VT_client* client);
void vt_activation_time_cycle(VT_client* client, uint32_t elapsed_ms);

// ------------------------------------------------------------ end of a transfer
struct TP_struct;
void vt_client_manager_tp_transferred(VT_client_manager* manager, struct TP_struct* tp);

// ------------------------------------------------------------ callbacks the runtime supplies
uint8_t vt_client_manager_properties_get_part_6_version_number(void);
// Fills `buffer` with `count` bytes of the pool from `position`: 1 done.
cbool vt_client_manager_properties_get_pool_data(VT_client* client, const uint8_t* pool, uint32_t position,
                                                 uint8_t* buffer, uint32_t count);
void vt_client_observer_connection_established(VT_client* client);
void vt_client_observer_functioninstance_conflict(cbool conflict);
void vt_client_observer_connection_lost(VT_client* client);
void vt_client_observer_command_timeout(VT_client* client, uint8_t command);
void vt_client_observer_response(VT_client* client, uint8_t command, uint16_t object, uint8_t error);
void vt_client_observer_end_of_object_pool_response(VT_client* client, cbool ok, uint8_t error, uint8_t pool_error,
                                                    uint16_t parent, uint16_t object);
void vt_client_observer_load_version_response(VT_client* client, cbool ok, uint8_t error);
void vt_client_observer_store_version_response(VT_client* client, cbool ok, uint8_t error);
void vt_client_observer_get_memory_response(VT_client* client, cbool enough);
// `labels`: `count` pointers to 7-character labels, valid during the call.
void vt_client_observer_get_versions_response(VT_client* client, uint8_t count, const uint8_t* const* labels);
void vt_client_observer_get_supported_wide_chars_response(VT_client* client, const uint8_t* data, uint32_t length);
void vt_client_observer_get_attribute_value_response(VT_client* client, uint16_t object, uint8_t attribute,
                                                     uint32_t value, uint8_t error);
void vt_client_observer_object_pool_transferred(VT_client* client, const uint8_t* data, uint32_t size, cbool ok);
void vt_client_observer_soft_key_activation(VT_client* client, const VT_key* key);
void vt_client_observer_sk_activation_invalid(VT_client* client, const VT_key* key);
void vt_client_observer_button_activation(VT_client* client, const VT_key* key);
void vt_client_observer_pointing_event(VT_client* client, const VT_pointing_event* event);
void vt_client_observer_vt_select_input_object(VT_client* client, uint16_t object, cbool selected,
                                               cbool open_for_input);
void vt_client_observer_vt_esc(VT_client* client, uint16_t object, cbool escaped);
void vt_client_observer_vt_change_numeric_value(VT_client* client, uint16_t object, uint32_t value);
void vt_client_observer_vt_change_active_mask(VT_client* client, uint16_t mask, uint8_t error);
void vt_client_observer_vt_change_soft_key_mask(VT_client* client, uint16_t mask, uint16_t soft_key_mask,
                                                uint8_t error);
// `text`: `length` characters, valid during the call (never more than the message carried).
void vt_client_observer_vt_change_string_value(VT_client* client, uint16_t object, const uint8_t* text, uint8_t length);
void vt_client_observer_vt_control_audio_signal_termination(VT_client* client, uint8_t cause);
void vt_client_observer_vt_on_user_layout(VT_client* client, uint16_t object, cbool shown, cbool mask_changed);

// ------------------------------------------------------------ auxiliary control
// Decoders and hooks of the auxiliary inputs and functions the client hands
// the AUX messages to.
void ecuvt_ecu_bus_created(ISOBUS_Listener* l, nlx_ECU_Bus* node, ECU* ecu);
void ecuvt_ecu_bus_auxInput_lost(ISOBUS_Listener* l, nlx_ECU_Bus* node, ECU* ecu);
void ecuvt_decodeAux1_input_status_i(VT_client_manager* manager, const ISOBUS_PDU* pdu);
void ecuvt_decodeAux2_input_status_i(VT_client_manager* manager, const ISOBUS_PDU* pdu);
void ecuvt_decodeAux2_input_maintenance(VT_client_manager* manager, const ISOBUS_PDU* pdu);
void ecuvt_decodeAux1_assignment(VT_client* client, const ISOBUS_PDU* pdu);
void ecuvt_decodeAux2_assignment(VT_client* client, const ISOBUS_PDU* pdu);
void ecuvt_decodeAux2_input_status_enable(VT_client* client, const ISOBUS_PDU* pdu);
void ecuvt_sendAuxPreferredAssignment(VT_client_manager* manager);

// ------------------------------------------------------------ command encoders
// Each takes the client first and returns 1 when the command was queued,
// 0 when there is no client or the queue refused it. Unused bytes are
// 0xFF; values are little-endian.
cbool vt_transmitter_show_container(VT_client* client, uint16_t object, uint8_t show);
cbool vt_transmitter_enable_input_object(VT_client* client, uint16_t object, uint8_t enable);
cbool vt_transmitter_select_input_object(VT_client* client, uint16_t object, uint8_t option);
cbool vt_transmitter_control_audio_signal(VT_client* client, uint8_t activations, uint16_t frequency_hz, uint16_t on_ms,
                                          uint16_t off_ms);
cbool vt_transmitter_change_child_location(VT_client* client, uint16_t parent, uint16_t object, int16_t dx, int16_t dy);
cbool vt_transmitter_change_size(VT_client* client, uint16_t object, uint16_t width, uint16_t height);
cbool vt_transmitter_change_background_color(VT_client* client, uint16_t object, uint8_t colour);
cbool vt_transmitter_change_numeric_value(VT_client* client, uint16_t object, uint32_t value);
cbool vt_transmitter_change_end_point(VT_client* client, uint16_t object, uint16_t width, uint16_t height,
                                      uint8_t direction);
cbool vt_transmitter_change_line_attributes(VT_client* client, uint16_t object, uint8_t colour, uint8_t width,
                                            uint16_t line_art);
cbool vt_transmitter_change_fill_attributes(VT_client* client, uint16_t object, uint8_t type, uint8_t colour,
                                            uint16_t pattern);
cbool vt_transmitter_change_active_mask_ex(VT_client* client, uint16_t working_set, uint16_t mask);
cbool vt_transmitter_change_soft_key_mask(VT_client* client, uint16_t mask, uint16_t soft_key_mask, uint8_t type);
cbool vt_transmitter_change_attribute(VT_client* client, uint16_t object, uint8_t attribute, uint32_t value);
cbool vt_transmitter_change_list_item(VT_client* client, uint16_t list, uint8_t index, uint16_t object);
cbool vt_transmitter_change_string_value(VT_client* client, uint16_t object, const char* text, uint16_t length);
cbool vt_transmitter_change_child_position(VT_client* client, uint16_t parent, uint16_t object, int16_t x, int16_t y);
cbool vt_transmitter_end_of_object_pool(VT_client* client);
cbool vt_transmitter_get_memory(VT_client* client, uint32_t size);
cbool vt_transmitter_get_number_of_soft_keys(VT_client* client);
cbool vt_transmitter_get_text_font_data(VT_client* client);
cbool vt_transmitter_get_hardware(VT_client* client);
cbool vt_transmitter_version_command(VT_client* client, uint8_t code, const char* label);
cbool vt_transmitter_store_version(VT_client* client, const char* label);
cbool vt_transmitter_load_version(VT_client* client, const char* label);
cbool vt_transmitter_delete_version(VT_client* client, const char* label);
cbool vt_transmitter_get_versions(VT_client* client);
// Sent direct (never queued); restarts the client's maintenance count.
cbool vt_transmitter_working_set_maintenance(VT_client* client, cbool initiating);
// Language Command request (with the flag), then Get Hardware, Get Number
// of Soft Keys, Get Text Font Data, Get Memory (0) and Get Versions, each
// only when the step before succeeded; the result of the last step tried.
cbool vt_transmitter_request_properties(VT_client* client, cbool with_language_request);
