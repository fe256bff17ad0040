// I2C controller model (I2C1..I2C3), master mode as a polled driver uses it.
// Time is not modelled: a byte goes on the bus as soon as the controller
// has one to send or room to take one. The flags follow the chip:
// - START (CR1) with the peripheral enabled: SB, MSL and BUSY. Reading SR1
//   and then writing DR clears SB; DR is the address byte.
// - Address acknowledged by a device: ADDR (TRA for a write); else AF.
//   A transmitter has TXE set with it. Reading SR1 and then SR2 clears
//   ADDR; a receiver then starts taking bytes.
// - Transmitter: each DR write goes to the device; TXE and BTF stay set.
// - Receiver: a byte lands in DR (RXNE) and the next in the shift register
//   (BTF while DR is full). After each byte the master acknowledges when
//   CR1.ACK is set (with POS set, the byte after the next is the one the
//   bit speaks for); a byte not acknowledged is the device's last.
// - STOP (CR1): the stop goes on the bus once no byte is under way; MSL
//   and BUSY drop and the device sees its stop.
#include "i2c_model.h"

#include <map>

#include "bus.h"
#include "sim/sim.h"
#include "stm32f4/i2c.h"

namespace mcu {
namespace {

uint32_t base_of(unsigned i) { return i == 0 ? I2C1_BASE : i == 1 ? I2C2_BASE : I2C3_BASE; }

struct Bus {
  uint32_t cr1 = 0, cr2 = 0, oar1 = 0, ccr = 0, trise = 2;
  uint32_t sr1 = 0, sr2 = 0;
  bool sr1_read = false; // SR1 read: the next SR2 read clears ADDR, DR write clears SB
  uint8_t dr = 0, shift = 0;
  bool dr_full = false, shift_full = false;
  bool receiving = false, device_done = false;
  unsigned received = 0;
  I2cDevice* dev = nullptr;
  I2cStats stats{};
};

Bus g_bus[3];
std::map<unsigned, I2cDevice*>& devices() {
  // Key bus << 8 | address. Never destroyed: a power-off at the program's
  // exit (after the statics' destructors may have run) still detaches.
  static auto* d = new std::map<unsigned, I2cDevice*>;
  return *d;
}

void finish_stop(Bus& b) {
  b.cr1 &= ~I2C_CR1_STOP;
  b.sr2 &= ~(I2C_SR2_MSL | I2C_SR2_BUSY | I2C_SR2_TRA);
  b.sr1 &= ~(I2C_SR1_TXE | I2C_SR1_BTF);
  b.receiving = false;
  if (b.dev) b.dev->i2c_stop();
  b.dev = nullptr;
}

// A receiver takes bytes while it has room and the device sends.
void receive(Bus& b) {
  while (b.receiving && !b.device_done && !(b.dr_full && b.shift_full)) {
    const uint8_t byte = b.dev ? b.dev->i2c_read() : 0xFF;
    const bool pos = b.cr1 & I2C_CR1_POS;
    const bool ack = (b.cr1 & I2C_CR1_ACK) || (pos && b.received == 0);
    ++b.received;
    if (!b.dr_full) {
      b.dr = byte;
      b.dr_full = true;
    } else {
      b.shift = byte;
      b.shift_full = true;
    }
    if (!ack) b.device_done = true;
  }
  b.sr1 = (b.sr1 & ~(I2C_SR1_RXNE | I2C_SR1_BTF)) | (b.dr_full ? I2C_SR1_RXNE : 0u) |
          (b.dr_full && b.shift_full ? I2C_SR1_BTF : 0u);
  if ((b.cr1 & I2C_CR1_STOP) && (b.device_done || !b.receiving)) finish_stop(b);
}

void address(Bus& b, unsigned bus, uint8_t byte) {
  const bool read = byte & 1u;
  auto it = devices().find(bus << 8 | (byte >> 1));
  b.dev = it == devices().end() ? nullptr : it->second;
  if (b.dev && b.dev->i2c_address(read)) {
    ++b.stats.transfers;
    b.sr1 |= I2C_SR1_ADDR | (read ? 0u : I2C_SR1_TXE);
    b.sr2 = (b.sr2 & ~I2C_SR2_TRA) | (read ? 0u : I2C_SR2_TRA);
    b.receiving = false;
    b.device_done = false;
    b.received = 0;
    b.dr_full = b.shift_full = false;
  } else {
    ++b.stats.nacks;
    b.dev = nullptr;
    b.sr1 |= I2C_SR1_AF;
  }
}

uint32_t read_reg(unsigned bus, uint32_t off) {
  Bus& b = g_bus[bus];
  switch (off) {
  case offsetof(I2C_TypeDef, CR1):
    return b.cr1;
  case offsetof(I2C_TypeDef, CR2):
    return b.cr2;
  case offsetof(I2C_TypeDef, OAR1):
    return b.oar1;
  case offsetof(I2C_TypeDef, OAR2):
    return 0;
  case offsetof(I2C_TypeDef, DR): {
    const uint8_t v = b.dr;
    if (b.dr_full) {
      b.dr_full = false;
      if (b.shift_full) {
        b.dr = b.shift;
        b.dr_full = true;
        b.shift_full = false;
      }
      receive(b);
    }
    return v;
  }
  case offsetof(I2C_TypeDef, SR1):
    b.sr1_read = true;
    return b.sr1;
  case offsetof(I2C_TypeDef, SR2): {
    const uint32_t v = b.sr2;
    if (b.sr1_read && (b.sr1 & I2C_SR1_ADDR)) {
      b.sr1 &= ~I2C_SR1_ADDR;
      if (b.sr2 & I2C_SR2_TRA) {
        b.sr1 |= I2C_SR1_TXE;
      } else {
        b.receiving = true;
        receive(b);
      }
    }
    b.sr1_read = false;
    return v;
  }
  case offsetof(I2C_TypeDef, CCR):
    return b.ccr;
  case offsetof(I2C_TypeDef, TRISE):
    return b.trise;
  default:
    return 0;
  }
}

void write_reg(unsigned bus, uint32_t off, uint32_t v) {
  Bus& b = g_bus[bus];
  switch (off) {
  case offsetof(I2C_TypeDef, CR1):
    if (v & I2C_CR1_SWRST) {
      b = Bus{};
      b.cr1 = I2C_CR1_SWRST;
      return;
    }
    b.cr1 = v & 0xFFFFu;
    if (!(b.cr1 & I2C_CR1_PE)) {
      b.cr1 &= ~(I2C_CR1_START | I2C_CR1_STOP);
      return;
    }
    if (b.cr1 & I2C_CR1_START) {
      b.cr1 &= ~I2C_CR1_START;
      if (b.dev && b.receiving) b.receiving = false; // repeated start
      b.sr1 = (b.sr1 & ~(I2C_SR1_TXE | I2C_SR1_BTF)) | I2C_SR1_SB;
      b.sr2 |= I2C_SR2_MSL | I2C_SR2_BUSY;
    }
    if (b.cr1 & I2C_CR1_STOP) {
      if (b.receiving)
        receive(b);
      else
        finish_stop(b);
    }
    return;
  case offsetof(I2C_TypeDef, CR2):
    b.cr2 = v & 0x1F3Fu;
    return;
  case offsetof(I2C_TypeDef, OAR1):
    b.oar1 = v;
    return;
  case offsetof(I2C_TypeDef, DR):
    if (b.sr1 & I2C_SR1_SB) {
      b.sr1 &= ~I2C_SR1_SB;
      address(b, bus, uint8_t(v));
    } else if (b.dev && (b.sr2 & I2C_SR2_TRA)) {
      b.dev->i2c_write(uint8_t(v));
      b.sr1 |= I2C_SR1_TXE | I2C_SR1_BTF;
    }
    b.sr1_read = false;
    return;
  case offsetof(I2C_TypeDef, SR1):
    b.sr1 &= v | ~(I2C_SR1_AF);
    return; // error flags clear by writing 0
  case offsetof(I2C_TypeDef, CCR):
    b.ccr = v;
    b.stats.ccr = v;
    return;
  case offsetof(I2C_TypeDef, TRISE):
    b.trise = v & 0x3Fu;
    b.stats.trise = b.trise;
    return;
  default:
    return;
  }
}

void i2c_on(const sim::BoardConfig&) {
  for (unsigned i = 0; i < 3; ++i) {
    g_bus[i] = Bus{};
    mcu::attach({"I2C", base_of(i), sizeof(I2C_TypeDef),
                 [i](uint32_t off, unsigned) -> uint32_t { return read_reg(i, off); },
                 [i](uint32_t off, unsigned, uint32_t v) { write_reg(i, off, v); }});
  }
}

} // namespace

void i2c_attach(unsigned bus, uint8_t addr, I2cDevice* dev) {
  if (dev)
    devices()[bus << 8 | addr] = dev;
  else
    devices().erase(bus << 8 | addr);
}

I2cStats i2c_stats(unsigned bus) { return bus < 3 ? g_bus[bus].stats : I2cStats{}; }

} // namespace mcu

SIM_REGISTER_MODEL(i2c, 24, mcu::i2c_on, nullptr);
