// RTC and power-control model, as far as the firmware uses them: the 20
// backup registers (kept across resets in the backup-domain file) and the
// backup-domain write protection (PWR_CR.DBP): RTC writes are ignored while
// the domain is protected.
#include "bus.h"
#include "sim/sim.h"
#include "stm32f4/system.h"

namespace {

void rtc_on(const sim::BoardConfig&) {
  mcu::set_raw32(PWR_BASE + 0, 0x0000C000u); // PWR_CR reset value (VOS scale 1)
  mcu::set_raw32(PWR_BASE + 4, 0);
  mcu::attach({"PWR", PWR_BASE, 0x8, nullptr, nullptr});
  mcu::attach({"RTC", RTC_BASE, sizeof(RTC_TypeDef), nullptr, [](uint32_t off, unsigned bytes, uint32_t v) {
                 if (!(mcu::raw32(PWR_BASE) & PWR_CR_DBP)) return; // backup domain protected
                 mcu::raw_write(RTC_BASE + off, v, bytes);
               }});
}

} // namespace

SIM_REGISTER_MODEL(rtc, 10, rtc_on, nullptr);
