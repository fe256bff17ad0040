// A simulated section switch box: see switch_box.h.
#include "peers/switch_box.h"

namespace test {

IsoName SwitchBox::name_for(const SwitchBoxSetup& s) {
  IsoName::Fields f;
  f.self_configurable = false;
  f.industry_group = 2;
  f.device_class = 13;
  f.function = s.function;
  f.manufacturer = s.manufacturer;
  f.identity = s.identity;
  return IsoName::make(f);
}

SwitchBox::SwitchBox(int bus, const SwitchBoxSetup& setup)
    : IsobusPeer(bus, name_for(setup), setup.address), setup_(setup) {}

void SwitchBox::start() {
  claim();
  after(kClaimWait, [this] {
    if (!claimed()) return;
    running_ = true;
    tick();
  });
}

void SwitchBox::tick() {
  send_state();
  after(kPeriod, [this] { tick(); });
}

std::vector<uint8_t> SwitchBox::frame() const {
  const uint8_t high = uint8_t(((sections_ >> 8) & 0x7Fu) | (main_ ? 0x80u : 0u));
  uint8_t ext = 0xFF, keys = 0xFF;
  if (setup_.extended) {
    ext = uint8_t(((sections_ >> 15) & 1u) | ((sections_ >> 16) & 3u) << 1);
    keys = uint8_t((drives_keys_ ? 0x80u : 0u) | (minus_ ? 0x40u : 0u) | (plus_ ? 0x20u : 0u));
  }
  return {kAuxStatus,
          setup_.extended ? kExtended : kBasic,
          uint8_t(sections_),
          high,
          ext,
          keys,
          uint8_t(selects_ ? 1 : 0),
          setup_.sections};
}

void SwitchBox::send_state() {
  if (!running_ || silent_ || !claimed()) return;
  send_frame(kPgn, kGlobal, frame(), 5);
  ++frames_;
}

void SwitchBox::set_section(int section, bool on) {
  const uint32_t bit = 1u << (section - 1);
  set_sections(on ? sections_ | bit : sections_ & ~bit);
}
void SwitchBox::set_sections(uint32_t mask) {
  sections_ = mask;
  send_state();
}
void SwitchBox::set_main(bool on) {
  main_ = on;
  send_state();
}
void SwitchBox::set_selects(bool on) {
  selects_ = on;
  send_state();
}
void SwitchBox::set_drives_rate_keys(bool on) {
  drives_keys_ = on;
  send_state();
}
void SwitchBox::set_plus(bool pressed) {
  plus_ = pressed;
  send_state();
}
void SwitchBox::set_minus(bool pressed) {
  minus_ = pressed;
  send_state();
}

} // namespace test
