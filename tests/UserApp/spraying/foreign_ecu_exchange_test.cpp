// The foreign-ECU data exchange on the booted sprayer with a foreign ECU on
// its ISOBUS: the sprayer's two data items (1590, the actuator request the
// partner sets; 1591, the actuator state the partner reads), exchanged by
// 0xCC messages that the foreign ECU reads and writes on the bus. The
// partner's value reaches the sprayer's variable; the state it asks for on
// change comes at once and again on every change, decoded from the frames;
// a lost partner is served afresh when it comes back.
#include <gtest/gtest.h>

#include <memory>

#include "CL_AddressManager.h"
#include "CL_ForeignEcu.h"
#include "ECU_Definition.h"
#include "APP_Startup.h"
#include "SPR_DataRegistration.h"
#include "SPR_Units.h"
#include "Units.h"
#include "booted_sprayer.h"
#include "peers/foreign_ecu.h"

extern const uint16_t ECU_ManufacturerCode;

namespace {

using sim::kMilli;
using Ecu = test::ForeignEcu;
constexpr uint16_t kRequest = 1590, kState = 1591;

class ForeignEcuExchange : public booted::BootedSprayer {
protected:
  void TearDown() override {
    ecu_.reset();
    BootedSprayer::TearDown();
  }
  void start() {
    boot();
    ASSERT_FALSE(HasFatalFailure());
    test::ForeignEcuSetup s;
    s.manufacturer = ECU_ManufacturerCode; // the partner the sprayer declares
    s.job_computer = ISO_Application.SA_Value;
    ecu_ = std::make_unique<Ecu>(0, s);
    ecu_->start();
    sim::run_for(2500 * kMilli);
    ASSERT_NE(Gravolin_PartnerId, 255);
    ASSERT_EQ(ADRMG_IsPartnerConnected(Gravolin_PartnerId), 1) << "the foreign ECU is the sprayer's partner";
  }
  std::unique_ptr<Ecu> ecu_;
};

TEST_F(ForeignEcuExchange, ItemsGoBothWaysOverTheBus) {
  start();
  ASSERT_FALSE(HasFatalFailure());
  // The partner sets the actuator request.
  ecu_->send_u32(kRequest, 0x00030005);
  sim::run_for(200 * kMilli);
  EXPECT_EQ(_3rdParty_Actuator_request, 0x00030005u);
  EXPECT_TRUE(ecu_->of(kRequest, Ecu::Error).empty());

  // It asks for the actuator state on change: sent at once, then on each change.
  in_task([] { _3rdParty_Actuator_state = 0x11; });
  ecu_->request_item(kState, Ecu::U32, 1, 0);
  sim::run_for(300 * kMilli);
  ASSERT_EQ(ecu_->of(kState).size(), 1u);
  EXPECT_EQ(ecu_->of(kState)[0].format, Ecu::U32);
  EXPECT_EQ(ecu_->of(kState)[0].u32(), 0x11u);
  sim::run_for(1000 * kMilli);
  EXPECT_EQ(ecu_->of(kState).size(), 1u) << "nothing changed";
  in_task([] { _3rdParty_Actuator_state = 0x12; });
  sim::run_for(300 * kMilli);
  ASSERT_EQ(ecu_->of(kState).size(), 2u);
  EXPECT_EQ(ecu_->of(kState)[1].u32(), 0x12u);

  // A wrong format is answered with its error; the item stays as it was.
  ecu_->request_item(kState, Ecu::U16, 1, 0);
  sim::run_for(300 * kMilli);
  const auto errors = ecu_->of(kState, Ecu::Error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].value[0], EECU_ERROR_INVALID_DATA_TYPE);
}

// The partner falls silent until the sprayer loses it, then comes back: its
// items are served again from their first pass.
TEST_F(ForeignEcuExchange, ALostPartnerIsServedAfreshWhenItComesBack) {
  start();
  ASSERT_FALSE(HasFatalFailure());
  const uint8_t i = EECU_IsUIdRegistered(kState, 0);
  ASSERT_NE(i, 255);
  sim::run_for(200 * kMilli);
  EXPECT_EQ(EECU_ExchangeTable[i].first_init, 1u);
  ecu_->set_silent(true);
  sim::run_for(16000 * kMilli);
  EXPECT_EQ(ADRMG_IsPartnerConnected(Gravolin_PartnerId), 0) << "lost";
  EXPECT_EQ(EECU_ExchangeTable[i].first_init, 0u);
  ecu_->set_silent(false);
  ecu_->claim();
  sim::run_for(2000 * kMilli);
  EXPECT_EQ(ADRMG_IsPartnerConnected(Gravolin_PartnerId), 1);
  EXPECT_EQ(EECU_ExchangeTable[i].first_init, 1u);
  ecu_->send_u32(kRequest, 7);
  sim::run_for(200 * kMilli);
  EXPECT_EQ(_3rdParty_Actuator_request, 7u);
}

} // namespace
