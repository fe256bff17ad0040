// The foreign-ECU data service on a booted bridge, against a foreign ECU on
// the ISOBUS that reads the 0xCC messages from the bus by their published
// layout: registration rules, the reading requests and modification
// requests it takes, the errors it answers, strings in one frame or by
// transport protocol, values only from the partner the item belongs to,
// the application variable written and its task woken.
#include "bridge_fixture.h"
#include "CL_Partners.h"

#include <cstring>
#include <memory>
#include <vector>

#include "CL_ForeignEcu.h"
#include "CL_Hard.h"
#include "peers/foreign_ecu.h"

using namespace bridge_test;

namespace {

constexpr int kEcuBus = CL_BUS_ISOBUS;
constexpr uint8_t kOwnAddress = 0x80, kPeerAddress = 0x90, kPartner = 3;
using Peer = test::ForeignEcu;

class ForeignEcuService : public BridgeBoard {
protected:
  void TearDown() override {
    ecu_.reset();
    HW_pAppFunctions = nullptr;
    HW_NumOfAppFunctions = 0;
    BridgeBoard::TearDown();
  }
  // The bridge with this ECU at 0x80 and the foreign ECU of instance 0 as
  // its partner entry kPartner.
  void start() {
    BootOptions o;
    o.inputs = [] { MASTER_ECU = 1; };
    boot_active(kOwnAddress, o);
    test::ForeignEcuSetup s;
    s.address = kPeerAddress;
    s.job_computer = kOwnAddress;
    ecu_ = std::make_unique<Peer>(kEcuBus, s);
    ecu_->start();
    run_ms(400);
    in_task([] {
      set_partner(kPartner, kPeerAddress, kEcuBus, PARTNER_THIRD_PARTY_ECU);
      ADRMG_Partner[kPartner].Instance = 0;
      EECU_InitializeDataFunction();
    });
  }
  // A message from partner `partner` as the process task hands it over.
  void receive(const std::vector<uint8_t>& m, uint8_t partner = kPartner) {
    in_task([m, partner] { EECU_ReceiveExchangeDataMessage(m.data(), partner); });
    run_ms(30);
  }
  static std::vector<uint8_t> msg(uint8_t op, uint8_t format, uint16_t id, std::vector<uint8_t> data) {
    std::vector<uint8_t> m = {0xCC, uint8_t(format | op << 6), uint8_t(id), uint8_t(id >> 8)};
    data.resize(4, 0xFF);
    m.insert(m.end(), data.begin(), data.end());
    return m;
  }
  // Service passes of the hardware task (10 ms each).
  void cycles(int n) {
    for (int i = 0; i < n; ++i) {
      in_task([] { EECU_ManageDataFunction(); });
      run_ms(10);
    }
  }
  std::unique_ptr<Peer> ecu_;
};

TEST_F(ForeignEcuService, RegistrationRoundsPeriodsAndRefusesInvalidItems) {
  start();
  in_task([] {
    const struct { uint16_t asked, kept; } periods[] = {{149, 100}, {150, 200}, {2000, 2000}, {2500, 2000}, {50, 100}};
    uint16_t id = 1600;
    for (const auto& p : periods) {
      const uint8_t i = EECU_RegisterDataFunction(id++, 0, EECU_UNSIGNED_16_BITS_DATA_FORMAT,
                                                  EECU_READING_ACCESS | EECU_PERIODIC_EVENT, p.asked);
      ASSERT_LT(i, EECU_MAX_DATA_FUNCTION);
      EXPECT_EQ(EECU_ExchangeTable[i].period, p.kept) << p.asked;
      EXPECT_EQ(EECU_ExchangeTable[i].cyclic_op, EECU_CYCLIC_READING);
    }
    // The same identifier and instance: the first item, unchanged.
    EXPECT_EQ(EECU_RegisterDataFunction(1600, 0, EECU_BOOLEAN_DATA_FORMAT, EECU_SET_DATA, 0), 0);
    EXPECT_EQ(EECU_ExchangeTable[0].data_format, EECU_UNSIGNED_16_BITS_DATA_FORMAT);
    EXPECT_EQ(EECU_ExchangeTable[0].period, 100);
    // A repeat mode without reading access or modification requests: the
    // partner sets the item.
    const uint8_t a = EECU_RegisterDataFunction(1700, 1, EECU_BOOLEAN_DATA_FORMAT, EECU_ON_DATA_CHANGE, 0);
    EXPECT_EQ(EECU_ExchangeTable[a].access_mode, EECU_ON_DATA_CHANGE | EECU_SET_DATA);
    const uint8_t w =
        EECU_RegisterDataFunction(1701, 1, EECU_BOOLEAN_DATA_FORMAT, EECU_WRITING_ACCESS | EECU_PERIODIC_EVENT, 520);
    EXPECT_EQ(EECU_ExchangeTable[w].access_mode, EECU_WRITING_ACCESS | EECU_SET_DATA | EECU_PERIODIC_EVENT);
    EXPECT_EQ(EECU_ExchangeTable[w].period, 500);
    // Invalid identifier, instance, format, access mode.
    EXPECT_EQ(EECU_RegisterDataFunction(512, 0, EECU_BOOLEAN_DATA_FORMAT, EECU_SET_DATA, 0), 255);
    EXPECT_EQ(EECU_RegisterDataFunction(0xFFFF, 0, EECU_BOOLEAN_DATA_FORMAT, EECU_SET_DATA, 0), 255);
    EXPECT_EQ(EECU_RegisterDataFunction(1800, 4, EECU_BOOLEAN_DATA_FORMAT, EECU_SET_DATA, 0), 255);
    EXPECT_EQ(EECU_RegisterDataFunction(1800, 135, EECU_BOOLEAN_DATA_FORMAT, EECU_SET_DATA, 0), 255);
    EXPECT_EQ(EECU_RegisterDataFunction(1800, 0, 10, EECU_SET_DATA, 0), 255);
    EXPECT_EQ(EECU_RegisterDataFunction(1800, 0, EECU_BOOLEAN_DATA_FORMAT, 0xC0, 0), 255);
    // A full table.
    for (uint16_t n = EECU_NumOfDataFunction; n < EECU_MAX_DATA_FUNCTION; ++n)
      ASSERT_LT(EECU_RegisterDataFunction(uint16_t(2000 + n), 0, EECU_BOOLEAN_DATA_FORMAT, EECU_SET_DATA, 0), 255);
    EXPECT_EQ(EECU_RegisterDataFunction(1900, 0, EECU_BOOLEAN_DATA_FORMAT, EECU_SET_DATA, 0), 255);
  });
}

// A string of 3 characters goes in one frame (length, characters), one of
// 4 by transport protocol; the peer reads both from the bus.
TEST_F(ForeignEcuService, ShortStringsGoInOneFrameLongerOnesByTransportProtocol) {
  start();
  in_task([] {
    const uint8_t three[] = {3, 'a', 'b', 'c'};
    const uint8_t four[] = {4, 'w', 'x', 'y', 'z'};
    EXPECT_EQ(EECU_Emit3rdPartyMessage(0, EECU_OP_EMIT_DATA, EECU_STRING_DATA_FORMAT, 1650, three), 1);
    EXPECT_EQ(EECU_Emit3rdPartyMessage(0, EECU_OP_EMIT_DATA, EECU_STRING_DATA_FORMAT, 1651, four), 1);
    EXPECT_EQ(EECU_Emit3rdPartyMessage(0, EECU_OP_MODIFICATION_REQUEST, EECU_STRING_DATA_FORMAT, 1652, three), 0);
    EXPECT_EQ(EECU_Emit3rdPartyMessage(1, EECU_OP_EMIT_DATA, EECU_STRING_DATA_FORMAT, 1650, three), 0)
        << "no partner of instance 1";
  });
  run_ms(1000);
  const auto a = ecu_->of(1650), b = ecu_->of(1651);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_FALSE(a[0].long_string);
  EXPECT_EQ(a[0].value, (std::vector<uint8_t>{3, 'a', 'b', 'c'}));
  ASSERT_EQ(b.size(), 1u);
  EXPECT_TRUE(b[0].long_string);
  EXPECT_EQ(std::string(b[0].value.begin(), b[0].value.end()), "wxyz");
  EXPECT_TRUE(ecu_->of(1652, Peer::ModificationRequest).empty());
}

// The partner's reading requests: format 255 means boolean; the errors it
// gets back for an unknown item, a wrong format, a wrong repeat command
// and wrong repeat parameters; an application item asked on change is
// sent at once and again on every change of its variable.
TEST_F(ForeignEcuService, ReadingRequestsRegisterOrAnswerTheirError) {
  start();
  static FunctionConfig table[2];
  static uint32_t variable;
  variable = 7;
  in_task([] {
    memset(table, 0, sizeof table);
    table[0].FctId = 0x0005; // output function 5 of this ECU
    table[1].FctId = 0xFFFF;
    HW_pAppFunctions = table;
    HW_NumOfAppFunctions = 1;
    EECU_RegisterDataFunctionWithInitialData(1591, 0, EECU_UNSIGNED_32_BITS_DATA_FORMAT, EECU_READING_ACCESS, 0,
                                             &variable, 1, 255, 255, 255);
  });
  cycles(2); // the partner's first pass
  receive(msg(Peer::ReadingRequest, 0, 5, {1, 0xFF, 0, 0}));
  in_task([] {
    const uint8_t i = EECU_IsUIdRegistered(5, 0);
    ASSERT_NE(i, 255);
    EXPECT_EQ(EECU_ExchangeTable[i].data_format, EECU_BOOLEAN_DATA_FORMAT);
    EXPECT_EQ(EECU_ExchangeTable[i].access_mode, EECU_READING_ACCESS | EECU_ON_DATA_CHANGE);
  });
  const struct {
    std::vector<uint8_t> m;
    uint8_t error;
  } refused[] = {
      {msg(Peer::ReadingRequest, 0, 6, {1, 2, 0, 0}), EECU_ERROR_INVALID_IDENTIFIER},   // not configured
      {msg(Peer::ReadingRequest, 0, 5, {1, 4, 0, 0}), EECU_ERROR_INVALID_DATA_TYPE},    // an output as 16 bits
      {msg(Peer::ReadingRequest, 0, 1591, {1, 4, 0, 0}), EECU_ERROR_INVALID_DATA_TYPE}, // registered as 32 bits
      {msg(Peer::ReadingRequest, 2, 1591, {1, 6, 0, 0}), EECU_ERROR_INVALID_REPEAT_COMMAND},
      {msg(Peer::ReadingRequest, 0, 1591, {4, 6, 0, 0}), EECU_ERROR_INVALID_REPEAT_PARAMETERS},
      {msg(Peer::ModificationRequest, 2, 7, {1}), EECU_ERROR_INVALID_IDENTIFIER},
      {msg(Peer::Data, 2, 7, {1}), EECU_ERROR_INVALID_IDENTIFIER},
  };
  for (const auto& r : refused) {
    const size_t before = ecu_->items.size();
    receive(r.m);
    ASSERT_EQ(ecu_->items.size(), before + 1) << "one answer";
    const Peer::Item& e = ecu_->items.back();
    EXPECT_EQ(e.op, Peer::Error);
    EXPECT_EQ(e.format, Peer::ErrorInfo);
    EXPECT_EQ(e.id, uint16_t(r.m[2] | r.m[3] << 8));
    EXPECT_EQ(e.value, (std::vector<uint8_t>{r.error, 0xFF, 0xFF, 0xFF}));
  }

  receive(msg(Peer::ReadingRequest, 0, 1591, {1, 6, 0, 0})); // on change
  cycles(2);
  ASSERT_EQ(ecu_->of(1591).size(), 1u) << "sent at once";
  EXPECT_EQ(ecu_->of(1591)[0].u32(), 7u);
  cycles(5);
  EXPECT_EQ(ecu_->of(1591).size(), 1u) << "nothing changed";
  variable = 0x01020304;
  cycles(2);
  ASSERT_EQ(ecu_->of(1591).size(), 2u);
  EXPECT_EQ(ecu_->of(1591)[1].u32(), 0x01020304u);
}

// A boolean modification request of an output function takes effect when
// it comes twice in a row: once changes neither the item nor the function
// state.
TEST_F(ForeignEcuService, ABooleanModificationRequestTakesEffectWhenReceivedTwice) {
  start();
  static FunctionConfig table[2];
  uint8_t index = 255;
  in_task([&index] {
    memset(table, 0, sizeof table);
    table[0].FctId = 0x0005;
    table[1].FctId = 0xFFFF;
    HW_pAppFunctions = table;
    HW_NumOfAppFunctions = 1;
    memset(HW_FctStateTable, 0, sizeof HW_FctStateTable);
    index = EECU_RegisterDataFunction(5, 0, EECU_BOOLEAN_DATA_FORMAT, EECU_MODIFICATION_REQ, 0);
  });
  ASSERT_NE(index, 255);
  const auto request = msg(Peer::Data, Peer::Boolean, 5, {1});
  receive(request);
  EXPECT_EQ(EECU_ExchangeTable[index].data_value, 0u);
  EXPECT_EQ(HW_FctStateTable[0] & 1u, 0u);
  receive(request);
  EXPECT_EQ(EECU_ExchangeTable[index].data_value, 1u);
  EXPECT_EQ(HW_FctStateTable[0] & 1u, 1u);
}

// The application's item takes the partner's value into its variable and
// wakes its task; a second foreign ECU of the same instance, a member and
// a short message give it nothing.
TEST_F(ForeignEcuService, ValuesReachTheVariableOnlyFromTheItemsPartner) {
  start();
  static uint32_t variable;
  variable = 0;
  in_task([] {
    set_partner(kPartner + 1, 0x91, kEcuBus, PARTNER_THIRD_PARTY_ECU);
    ADRMG_Partner[kPartner + 1].Instance = 0; // a second entry of instance 0
    set_partner(kPartner + 2, 0x92, kEcuBus, PARTNER_WORKING_SET_MEMBER);
    ADRMG_Partner[kPartner + 2].Instance = 0;
    EECU_RegisterDataFunctionWithInitialData(1590, 0, EECU_UNSIGNED_32_BITS_DATA_FORMAT, EECU_SET_DATA, 0, &variable, 1,
                                             255, 255, 255);
  });
  receive(msg(Peer::Data, Peer::U32, 1590, {0x11, 0, 0, 0}), kPartner + 1);
  receive(msg(Peer::Data, Peer::U32, 1590, {0x22, 0, 0, 0}), kPartner + 2);
  receive(msg(Peer::Data, Peer::U32, 1590, {0x33, 0, 0, 0}), 200);
  EXPECT_EQ(variable, 0u);
  receive(msg(Peer::Data, Peer::U32, 1590, {0x44, 0x33, 0x22, 0x11}));
  EXPECT_EQ(variable, 0x11223344u);
}

} // namespace
