// The simulated virtual terminal's working-set side, without the bus: the
// object pool of one working set with every object's state, the stored
// versions, and the terminal's technical data. It takes each ECU-to-VT
// message (function code first, as it arrives over a single frame or a
// transport session) and returns the VT-to-ECU answer ISO 11783-6 asks for,
// having changed the objects as the command says; it composes the messages
// a terminal sends on its own (VT Status, key and value events); and it can
// tell what the active mask shows. The bus side (address claim, status
// period, transport sessions, busy and lost terminals) wraps this class.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "peers/vt_pool.h"

namespace vtpeer {

// What the terminal tells about itself (Get Hardware, Get Number of Soft
// Keys, Get Text Font Data, Get Memory).
struct VtProperties {
  uint8_t version = 4; // ISO 11783-6 version of the terminal
  uint8_t boot_time_s = 5;
  uint8_t graphic_type = 2; // 0 monochrome, 1 16 colours, 2 256 colours
  uint8_t hardware = 0x03;  // bit 0 touch screen, bit 1 pointing device
  uint16_t mask_width = 480, mask_height = 480;
  uint8_t navigation_keys = 0;
  uint8_t key_width = 60, key_height = 32;
  uint8_t virtual_keys = 64, physical_keys = 6;
  uint8_t small_fonts = 0xFF, large_fonts = 0x7F, font_styles = 0xFF;
  uint32_t memory_bytes = 4u << 20;
};

// One object the active mask shows, with its place on the mask.
struct Shown {
  uint16_t id;
  uint8_t type;
  int x, y;
  std::string text; // what it reads (strings, numbers, lists); empty for shapes
};

class VtModel {
public:
  explicit VtModel(VtProperties p = {}) : props_(p) {}

  // ---- messages from the working set
  // One ECU-to-VT message; the answer (empty when none is due).
  Bytes on_ecu_to_vt(const Bytes& msg);

  // ---- state
  const VtProperties& properties() const { return props_; }
  VtProperties& properties() { return props_; }
  bool pool_loaded() const { return loaded_; }
  // Fault of the last End of Object Pool or Load Version.
  const PoolFault& last_pool_fault() const { return last_fault_; }
  const VtObject* object(uint16_t id) const;
  const std::map<uint16_t, VtObject>& objects() const { return pool_; }
  uint16_t working_set() const { return ws_; }
  // The data or alarm mask shown now, and its soft key mask (kNull: none).
  uint16_t active_mask() const;
  uint16_t active_soft_key_mask() const;
  // Every object the active mask shows, depth first in child order, with
  // absolute positions; hidden containers and null pointers show nothing.
  std::vector<Shown> shown() const;
  bool is_shown(uint16_t id) const;
  // The keys of the active soft key mask in position order (pointers resolved).
  std::vector<uint16_t> soft_keys() const;
  // Key pages: a terminal shows as many keys as it has physical soft keys.
  // When the mask holds more, it shows them a page at a time: with
  // navigation keys of its own (`navigation_keys` not 0) every physical key
  // shows a mask key; without, the last physical key is the terminal's own
  // "more" key that turns the page, so a page holds one key less. Paging is
  // the terminal's own business: nothing is sent to the working set. A new
  // soft key mask starts at its first page.
  size_t soft_keys_per_page() const;
  size_t soft_key_pages() const;
  size_t soft_key_page() const;
  // The page that holds the key at `index` (0-based position in the mask).
  size_t soft_key_page_of(size_t index) const;
  // The operator turns to page `page` (past the last: the first again).
  void show_soft_key_page(size_t page);
  // The mask's keys on the page shown, in the order the physical keys show them.
  std::vector<uint16_t> shown_soft_keys() const;
  // How an object reads now: string value, formatted number, list item, ...
  std::string text_of(uint16_t id) const;
  // A description for a person: the active masks and what they show.
  std::string describe() const;

  // Last working-set maintenance message: seen at all, initiating bit of the
  // first, and the VT version the working set follows.
  bool maintenance_seen() const { return maint_seen_; }
  bool first_maintenance_initiating() const { return maint_first_initiating_; }
  uint8_t working_set_vt_version() const { return maint_version_; }
  // Last Control Audio Signal (activations, frequency, on, off); empty when none.
  const Bytes& last_audio() const { return audio_; }
  // Function codes of every command received, in order.
  const std::vector<uint8_t>& commands() const { return commands_; }
  // The memory each Get Memory asked for, in order.
  const std::vector<uint32_t>& memory_asked() const { return memory_asked_; }
  // Bytes of the loaded pool's objects (without the transfers' function codes).
  size_t pool_size() const { return pool_bytes_.size(); }

  // ---- stored versions (kept across a reset of the working set)
  const std::map<std::string, Bytes>& stored_versions() const { return versions_; }
  void forget_versions() { versions_.clear(); }
  // The versions a terminal kept in its own non-volatile memory while it
  // was switched off (a new model on a new bus for the same terminal).
  void keep_versions(const std::map<std::string, Bytes>& v) { versions_ = v; }
  // The working set is gone: its pool is dropped, the versions stay.
  void reset_working_set();

  // ---- messages the terminal sends on its own
  // VT Status for the working set master at `sa` (visible masks only when it
  // is the active working set).
  Bytes status(uint8_t active_sa, bool ours, uint8_t busy_codes = 0, uint8_t function = 0xFF) const;
  // Soft Key Activation of the key at position `index` (0-based) of the
  // active soft key mask; empty when there is no such key.
  Bytes soft_key_activation(size_t index, uint8_t code) const;
  // Button Activation of button `id` in the active mask.
  Bytes button_activation(uint16_t id, uint8_t code) const;
  // The operator enters a value or a text: the object (or its variable) takes
  // it and the VT Change Numeric / String Value message is returned. An
  // input number takes only a value within its minimum and maximum (the
  // raw values, before offset and scale), as ISO 11783-6 has the terminal
  // check them: outside, the input keeps its value and nothing is sent.
  Bytes enter_numeric(uint16_t id, uint32_t value);
  // Whether an input number would take `value` (its minimum and maximum).
  bool accepts(uint16_t id, uint32_t value) const;
  Bytes enter_string(uint16_t id, const std::string& text);
  // Soft Key Activation of key object `key` (pressed, held, released or
  // aborted), with the key code the pool gives it.
  Bytes key_activation(uint16_t key, uint8_t code) const;

  // ---- what the operator can reach now (ISO 11783-6): an entry only into
  // an input object (boolean, string, number, list) that the active mask
  // shows (not in a hidden container) and that is enabled; a button only
  // when the active mask shows it and it is enabled. Empty when the
  // operator can, else why not (for the terminal's log).
  std::string entry_refusal(uint16_t id) const;
  std::string button_refusal(uint16_t id) const;

private:
  Bytes end_of_pool();
  Bytes load_version(const Bytes& m);
  // Applies one command (also from macros); the answer.
  Bytes apply(const Bytes& m, int depth);
  // One command each (apply's table); m the command, a its answer prepared.
  struct Command {
    uint8_t code;
    Bytes (VtModel::*run)(const Bytes& m, Bytes a, int depth);
  };
  static const Command kCommands[];
  Bytes cmd_hide_show_object(const Bytes& m, Bytes a, int depth);
  Bytes cmd_enable_disable_object(const Bytes& m, Bytes a, int depth);
  Bytes cmd_select_input_object(const Bytes& m, Bytes a, int depth);
  Bytes cmd_control_audio_signal(const Bytes& m, Bytes a, int depth);
  Bytes cmd_set_audio_volume(const Bytes& m, Bytes a, int depth);
  Bytes cmd_change_child_location_or_position(const Bytes& m, Bytes a, int depth);
  Bytes cmd_change_size(const Bytes& m, Bytes a, int depth);
  Bytes cmd_change_background_colour(const Bytes& m, Bytes a, int depth);
  Bytes cmd_change_numeric_value(const Bytes& m, Bytes a, int depth);
  Bytes cmd_change_end_point(const Bytes& m, Bytes a, int depth);
  Bytes cmd_change_font_line_fill_attributes(const Bytes& m, Bytes a, int depth);
  Bytes cmd_change_active_mask(const Bytes& m, Bytes a, int depth);
  Bytes cmd_change_soft_key_mask(const Bytes& m, Bytes a, int depth);
  Bytes cmd_change_attribute(const Bytes& m, Bytes a, int depth);
  Bytes cmd_change_priority(const Bytes& m, Bytes a, int depth);
  Bytes cmd_change_list_item(const Bytes& m, Bytes a, int depth);
  Bytes cmd_delete_object_pool(const Bytes& m, Bytes a, int depth);
  Bytes cmd_change_string_value(const Bytes& m, Bytes a, int depth);
  Bytes cmd_change_polygon_point(const Bytes& m, Bytes a, int depth);
  Bytes cmd_change_polygon_scale(const Bytes& m, Bytes a, int depth);
  Bytes cmd_get_attribute_value(const Bytes& m, Bytes a, int depth);
  Bytes cmd_select_colour_map(const Bytes& m, Bytes a, int depth);
  Bytes cmd_lock_unlock_mask(const Bytes& m, Bytes a, int depth);
  Bytes cmd_execute_macro(const Bytes& m, Bytes a, int depth);
  Bytes execute_macro(uint16_t id, int depth, uint8_t& err);
  VtObject* find(uint16_t id);
  uint32_t value_of(const VtObject& o) const;
  void set_value(VtObject& o, uint32_t v);
  bool in_active_tree(uint16_t id) const;
  void walk(uint16_t id, int x, int y, int depth, std::vector<Shown>& out) const;

  VtProperties props_;
  std::map<uint16_t, VtObject> pool_;
  Bytes transferred_;                   // objects of the transfers since the last End of Object Pool
  std::vector<size_t> transfer_starts_; // where each of those transfers begins
  Bytes pool_bytes_;                    // objects of the loaded pool, as stored by Store Version
  std::vector<uint32_t> memory_asked_;
  bool loaded_ = false;
  PoolFault last_fault_;
  uint16_t ws_ = kNull;
  std::map<std::string, Bytes> versions_;
  bool maint_seen_ = false, maint_first_initiating_ = false;
  uint8_t maint_version_ = 0xFF;
  Bytes audio_;
  std::vector<uint8_t> commands_;
  uint16_t selected_ = kNull;
  size_t key_page_ = 0;            // page of the soft keys shown
  uint16_t key_page_mask_ = kNull; // the soft key mask that page belongs to
};

} // namespace vtpeer
