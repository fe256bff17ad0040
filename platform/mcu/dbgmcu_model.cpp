// MCU debug unit model: the identification code and the freeze registers,
// kept as plain storage (the host core never halts a peripheral's clock;
// the freeze bits are recorded for tests to read).
#include "bus.h"
#include "sim/sim.h"
#include "stm32f4/dbgmcu.h"

namespace {

void dbgmcu_on(const sim::BoardConfig&) {
  mcu::set_raw32(DBGMCU_BASE + 0x0, 0x10006419u); // STM32F42x/43x device id, revision 1
  mcu::set_raw32(DBGMCU_BASE + 0x4, 0);
  mcu::set_raw32(DBGMCU_BASE + 0x8, 0);
  mcu::set_raw32(DBGMCU_BASE + 0xC, 0);
  mcu::attach({"DBGMCU", DBGMCU_BASE, sizeof(DBGMCU_TypeDef), nullptr, [](uint32_t off, unsigned bytes, uint32_t v) {
                 if (off == 0) return; // IDCODE is read-only
                 mcu::raw_write(DBGMCU_BASE + off, v, bytes);
               }});
}

} // namespace

SIM_REGISTER_MODEL(dbgmcu, 12, dbgmcu_on, nullptr);
