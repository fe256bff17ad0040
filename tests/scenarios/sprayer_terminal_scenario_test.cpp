// The sprayer image booted in this process with the simulated virtual
// terminal on its ISOBUS (CAN channel 0), switched on a second after the
// sprayer. Expected: the terminal is found by its address claim; three seconds
// of VT Status later the sprayer connects (its address claim again, the
// working-set master message, the initiating working-set maintenance with
// the VT version of its working set) and maintains the connection every
// second; it takes the terminal as the one in use; a terminal that falls
// silent is given up three seconds after its last status, and the
// maintenance stops. A flood of 600 NAMEs before the terminal neither
// reaches the guarded heap nor keeps the terminal from being found.
#include <gtest/gtest.h>

#include "CL_Bridge.h"
#include "CL_Service.h"
#include "Lib_Interface/image_boot.h"
#include "cmx_mem.h"
#include "isobus.h"
#include "peers/can_peer.h"
#include "peers/vt_terminal.h"
#include "vt_client.h"

namespace {

using sim::kMilli;

TEST(SprayerImage, ConnectsToTheTerminalAndMaintainsTheWorkingSetUntilTheTerminalFallsSilent) {
  test::boot_image(test::fresh_nv_dir("sprayer_terminal"));
  test::VirtualTerminal vt(0);
  sim::run_until(1000 * kMilli); // the terminal is switched on after the sprayer
  vt.start();
  sim::run_until(10100 * kMilli); // the sprayer's runtime starts after its slave link (1.1 s)

  ASSERT_NE(ISOLIB_EcuVT, nullptr) << "the terminal is in use";
  ASSERT_TRUE(ISOLIB_EcuVT->connected);
  EXPECT_EQ(ISOLIB_EcuVT->ecu_bus->source_address, vt.address());
  EXPECT_EQ(vt.working_set_address(), 0x87);
  ASSERT_EQ(vt.working_set_master_times().size(), 1u);
  const auto maint = vt.with_function(0xFF);
  ASSERT_GE(maint.size(), 3u);
  const uint8_t version = vt_client_manager_properties_get_part_6_version_number();
  EXPECT_EQ(maint[0].data,
            (std::vector<uint8_t>{0xFF, uint8_t(version >= 3 ? 1 : 0xFF), uint8_t(version >= 3 ? version : 0xFF), 0xFF,
                                  0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_GE(maint[0].at, vt.working_set_master_times()[0]);
  for (size_t i = 1; i < maint.size(); ++i)
    EXPECT_NEAR(double(maint[i].at - maint[i - 1].at) / double(kMilli), 1000.0, 6.0) << i;
  // Connected on a VT Status three seconds or more after the terminal was found.
  const auto& status = vt.status_times();
  size_t connecting = 0;
  while (connecting < status.size() && status[connecting] < maint[0].at) ++connecting;
  ASSERT_GE(connecting, 4u);
  EXPECT_LT((maint[0].at - status[connecting - 1]) / kMilli, 10u);

  // The terminal falls silent: given up three seconds after its last status.
  const sim::Nanos last_status = vt.status_times().back();
  vt.vanish();
  sim::run_until(last_status + 2900 * kMilli);
  EXPECT_NE(ISOLIB_EcuVT, nullptr);
  sim::run_until(last_status + 3100 * kMilli);
  EXPECT_EQ(ISOLIB_EcuVT, nullptr);
  sim::run_until(last_status + 5000 * kMilli);
  size_t maintenance_after = 0;
  for (const auto& f : vt.received)
    if (f.frame.id == 0x1CE72687u && f.frame.data[0] == 0xFF && f.end > last_status + 3100 * kMilli)
      ++maintenance_after;
  EXPECT_EQ(maintenance_after, 0u) << "no maintenance for a terminal that is gone";
  sim::power_off();
}

TEST(SprayerImage, AFloodOfNamesKeepsTheHeapSoundAndTheTerminalIsStillFound) {
  test::boot_image(test::fresh_nv_dir("sprayer_name_flood"));
  sim::run_until(4000 * kMilli); // the sprayer has claimed its address
  test::CanPeer flood(0);
  for (uint32_t i = 0; i < 600; ++i) {
    // Distinct NAMEs (identity number i) on addresses 0x30..0x7F, away from
    // the sprayer's and the terminal's.
    const uint8_t sa = uint8_t(0x30 + i % 80);
    flood.send(test::CanPeer::ext(0x18EEFF00u | sa, {uint8_t(i), uint8_t(i >> 8), 0x40, 0x12, 0, 0x80, 0x02, 0xA0}));
  }
  sim::run_until(6000 * kMilli);
  ASSERT_EQ(flood.queued(), 0u);
  test::VirtualTerminal vt(0);
  vt.start();
  sim::run_until(14000 * kMilli);

  EXPECT_EQ(test::board_error(ERROR_CODE_HEAP), 0u) << "the heap kept its guarantees";
  EXPECT_LE(isobus_ecu_bus_count(ISOLIB_ISOBus), ISOBUS_MAX_BUS_RECORDS);
  ASSERT_NE(ISOLIB_EcuVT, nullptr) << "the terminal is in use";
  EXPECT_TRUE(ISOLIB_EcuVT->connected);
  EXPECT_EQ(ISOLIB_EcuVT->ecu_bus->source_address, vt.address());
  sim::power_off();
}

} // namespace
