// Terminal selection on the storage board (FRAM through the real PROM
// service): settings and remembered terminals written to FRAM, read back at
// start; terminals reach the selection as the stack's connection callbacks
// with clients built by the test; the 100 ms step is run by the test.
#include <cstring>

#include "CL_Bridge.h"
#include "CL_PoolUpload.h"
#include "CL_VtSelection.h"
#include "isobus.h"
#include "storage_fixture.h"
#include "vt_client.h"

namespace {

using namespace storage_test;

// Absolute FRAM address of the settings record; start writes the whole record from here in one go.
constexpr uint32_t kNv = NV_FRAM_BASE + MVT_NV_ADDRESS;
// The same eight bytes go into the stored record and into ISO_Application.ECU_Name, so the stored
// settings belong to this ECU.
const uint8_t kOurName[8] = {0x11, 0x22, 0x33, 0x44, 0x00, 0x80, 0x00, 0xA0};

// A terminal as the stack's client of it.
struct Terminal {
  // The client points at the bus of the same object. Don't copy or move a Terminal: the copy's
  // client would still point at the bus of the original.
  nlx_ECU_Bus bus{};
  VT_client client{};
  Terminal(uint8_t address, uint8_t instance, uint32_t identity) {
    // The NAME is built low byte first: 21 bits of identity in the first three bytes, the instance
    // in the upper five bits of byte 4. Identity 0xB2 with instance 1 gives 0xB2, 0, 0, 0x04, 0x08
    // and so on. The first byte is the low identity byte, by which the tests tell terminals apart.
    const uint8_t n[8] = {uint8_t(identity),
                          uint8_t(identity >> 8),
                          uint8_t(identity >> 16 & 0x1F),
                          0x04,
                          uint8_t(instance << 3),
                          MVT_VT_FUNCTION,
                          0x00,
                          0xA0};
    memcpy(bus.name.data, n, 8);
    bus.source_address = address;
    client.ecu_bus = &bus;
    client.properties.boot_time = 7;
  }
};

// One remembered terminal as start writes it. A null t leaves the eight NAME bytes zero and writes
// the stamp alone.
struct Reference {
  const Terminal* t;
  uint32_t stamp;
};

// Each scenario begins with start, which powers on again, so one test can run several in a row.
// Everything that touches the selection goes through run, and the wait for sim::Stop::Condition
// shows that the code ran to its end.
class VtSelection : public StorageBoard {
protected:
  // Powers on with the settings and references in FRAM, then starts the
  // selection as the bridge does.
  void start(uint8_t mode, uint8_t instance, uint8_t boot, std::vector<Reference> refs = {}) {
    power_on();
    // Bytes without an initialiser are zero, so references beyond those passed in reach FRAM with
    // a zero NAME and a zero stamp.
    uint8_t b[MVT_NV_REFERENCES_OFFSET + 4 * MVT_PREFERED_NV_SIZE] = {mode, instance, boot};
    memcpy(b + MVT_NV_ISONAME_OFFSET, kOurName, 8);
    for (size_t i = 0; i < refs.size(); ++i) {
      uint8_t* r = b + MVT_NV_REFERENCES_OFFSET + MVT_PREFERED_NV_SIZE * i;
      if (refs[i].t) memcpy(r, refs[i].t->bus.name.data, 8);
      memcpy(r + MVT_DATETIME_OFFSET, &refs[i].stamp, 4);
    }
    ASSERT_EQ(run([&] {
                memcpy(ISO_Application.ECU_Name._Array, kOurName, 8);
                // The record has to be in FRAM before MVT_InitializeData reads it, and a failed
                // write must not let the test go on with old contents.
                ASSERT_EQ(PROM_WriteNVData(kNv, sizeof b, b), 0);
                valid_ = MVT_InitializeData();
              }),
              sim::Stop::Condition);
  }
  void connect(Terminal& t) {
    ASSERT_EQ(run([&] { vt_client_observer_connection_established(&t.client); }), sim::Stop::Condition);
  }
  void seconds(int s) {
    ASSERT_EQ(run([s] {
                // Time passes for the selection by the number of steps: 19 seconds are 190 calls,
                // made one after the other.
                for (int i = 0; i < s * 10; ++i) MVT_UpdateSystemEach100ms();
              }),
              sim::Stop::Condition);
  }
  // 0 stands for no terminal in use, which works because no terminal in these tests has address 0.
  static uint8_t in_use() { return ISOLIB_EcuVT ? ISOLIB_EcuVT->ecu_bus->source_address : 0; }
  // The NAME's first byte of the reference at order position `rank`, read back from FRAM.
  uint8_t stored(uint8_t rank) {
    uint8_t r = 0;
    EXPECT_EQ(run([&] {
                // This has a side effect: after stored the terminal in use is gone and the
                // selection is initialised anew, so check in_use before calling it.
                ISOLIB_EcuVT = nullptr;
                MVT_InitializeData();
                // The order holds one reference index per byte, most recent in the lowest. With
                // 0xFF020300, rank 0 is index 0, rank 1 is index 3, rank 2 is index 2, and rank 3
                // is 0xFF, an empty place that reads as 0.
                const uint8_t i = uint8_t(MVT_ConnectOrder >> (8 * rank));
                r = i < 4 ? MVT_VTReference[i].ISOName[0] : 0;
              }),
              sim::Stop::Condition);
    return r;
  }

  uint8_t valid_ = 0;
  // Address, instance and first NAME byte differ for each terminal, so any one of them identifies
  // it in a check.
  Terminal a_{0x26, 0, 0xA1}, b_{0x27, 1, 0xB2}, c_{0x28, 2, 0xC3}, d_{0x29, 3, 0xD4}, e_{0x2A, 4, 0xE5};
};

TEST_F(VtSelection, InvalidSettingsAreReplacedByDefaults) {
  struct Case {
    uint8_t mode, instance, boot;
    bool valid;
  };
  // Three cases each break one setting: mode 3, instance 32 (the NAME field has five bits, so 31
  // is the highest) and boot time 241. The last case is valid although its boot time is 0.
  for (const Case c : {Case{2, 3, 30, true}, Case{3, 0, 30, false}, Case{1, 32, 30, false}, Case{1, 1, 241, false},
                       Case{0, 0, 0, true}}) {
    SCOPED_TRACE(testing::Message() << int(c.mode) << " " << int(c.instance) << " " << int(c.boot));
    start(c.mode, c.instance, c.boot);
    EXPECT_EQ(valid_, c.valid);
    EXPECT_EQ(MVT_PreferedMode, c.valid ? c.mode : 0);
    // A boot time of 0 is accepted but means the default: the case 0, 0, 0 is valid and still
    // gives 45.
    EXPECT_EQ(MVT_DefaultBootTime, c.valid && c.boot ? c.boot : 45);
    // Rejected settings fall back to mode 0, so their delay is 10 and not 45; of these cases only
    // the first, in mode 2, waits its own 30.
    EXPECT_EQ(MVT_BootTime, MVT_PreferedMode == 0 ? 10 : MVT_DefaultBootTime);
  }
}

TEST_F(VtSelection, ModeByInstanceWaitsForThePreferredInstanceUntilTheBootDelayEnds) {
  start(MVT_PREFERED_VT_BY_INSTANCE, 2, 20);
  connect(a_);
  EXPECT_EQ(in_use(), 0) << "instance 0 is not the preferred one";
  seconds(19);
  EXPECT_EQ(in_use(), 0);
  seconds(1);
  EXPECT_EQ(in_use(), 0x26) << "at the end of the delay instance 0 is taken";
  EXPECT_EQ(MVT_State, MVT_VT_ACTIVE);

  start(MVT_PREFERED_VT_BY_INSTANCE, 2, 20);
  connect(a_);
  connect(c_);
  EXPECT_EQ(in_use(), 0x28) << "the preferred instance at once";
}

TEST_F(VtSelection, ModeByNameTakesTheMostRecentThenTheOthersThenFallsBack) {
  // Nothing stored: instance 0.
  start(MVT_PREFERED_VT_BY_NAME, 0, 5);
  // B has instance 1 and comes first, but is passed over; A with instance 0 is taken as soon as it
  // connects.
  connect(b_);
  connect(a_);
  EXPECT_EQ(in_use(), 0x26);

  // B most recent: taken as it connects, whatever came before.
  start(MVT_PREFERED_VT_BY_NAME, 0, 5, {{&a_, 100}, {&b_, 200}});
  connect(a_);
  // A is remembered, but B has the newer stamp (200 against 100), so A has to wait for the delay
  // to end.
  EXPECT_EQ(in_use(), 0);
  connect(b_);
  EXPECT_EQ(in_use(), 0x27);

  // B absent: at the end of the delay A (order position 1) is taken.
  start(MVT_PREFERED_VT_BY_NAME, 0, 5, {{&a_, 100}, {&b_, 200}});
  // C connects first but is not among the references, so A must win over it although it came
  // later.
  connect(c_);
  connect(a_);
  seconds(5);
  EXPECT_EQ(in_use(), 0x26);
  EXPECT_EQ(MVT_CurrentMode, MVT_PREFERED_VT_BY_NAME);

  // None of them: the first connected terminal, and mode 0 until the next start.
  start(MVT_PREFERED_VT_BY_NAME, 0, 5, {{&a_, 100}, {&b_, 200}});
  // D before C: with no reference matching, the order of connection decides and D at 0x29 is
  // taken.
  connect(d_);
  connect(c_);
  seconds(5);
  EXPECT_EQ(in_use(), 0x29);
  EXPECT_EQ(MVT_CurrentMode, MVT_NO_PREFERED_VT);
  // The fallback changes the current mode and leaves the setting alone, so the next start looks
  // for the remembered names again.
  EXPECT_EQ(MVT_PreferedMode, MVT_PREFERED_VT_BY_NAME);
}

TEST_F(VtSelection, TerminalsTakenAreRememberedAndAFifthReplacesTheOldest) {
  // An all-ones stamp is an empty reference, as a cleared FRAM holds it.
  start(MVT_NO_PREFERED_VT, 0, 0, {{&b_, 300}, {nullptr, 0xFFFFFFFFu}, {&c_, 100}, {&d_, 200}});
  EXPECT_EQ(MVT_ConnectOrder, 0xFF020300u) << "B (index 0), D (3), C (2)";
  connect(a_);
  ASSERT_EQ(in_use(), 0x26);
  EXPECT_EQ(stored(0), 0xA1) << "A takes the empty reference";
  // Index 1 was the empty reference; 7 is the boot time every Terminal gets in its constructor.
  EXPECT_EQ(MVT_VTReference[1].BootTime, 7);
  EXPECT_EQ(stored(1), 0xB2);
  EXPECT_EQ(stored(3), 0xC3) << "C is the oldest";

  // E replaces C; B taken again only gets a new stamp.
  ASSERT_EQ(run([&] {
              // Order before this step is A, B, D, C. E overwrites C, giving E, A, B, D; the new
              // stamp for B then gives B, E, A, D, as the four checks below expect.
              MVT_StoreConnectionInfo(&e_.client);
              MVT_StoreConnectionInfo(&b_.client);
            }),
            sim::Stop::Condition);
  EXPECT_EQ(stored(0), 0xB2);
  EXPECT_EQ(stored(1), 0xE5);
  EXPECT_EQ(stored(2), 0xA1);
  EXPECT_EQ(stored(3), 0xD4);
  for (const _VTReference& r : MVT_VTReference) EXPECT_NE(r.ISOName[0], 0xC3);

  // The pool label stored on the terminal in use goes with its reference.
  ASSERT_EQ(run([] { MVT_StoreObjectPoolNameToRegisteredVT("NB72QKT"); }), sim::Stop::Condition);
  // Reading the rank initialises the data again from FRAM, so the label compared next comes from
  // storage.
  EXPECT_EQ(stored(0), 0xB2);
  ASSERT_NE(MVT_GetObjectPoolNameFromRegisteredVT(), nullptr);
  EXPECT_STREQ(MVT_GetObjectPoolNameFromRegisteredVT(), "NB72QKT");
}

TEST_F(VtSelection, LostTerminalsLeaveTheListAndTheTerminalInUseIsDropped) {
  start(MVT_NO_PREFERED_VT, 0, 0);
  connect(b_);
  connect(a_);
  EXPECT_EQ(ISOLIB_EcuVT0, &a_.client);
  EXPECT_EQ(in_use(), 0x26);
  ASSERT_EQ(run([&] { vt_client_observer_connection_lost(&a_.client); }), sim::Stop::Condition);
  EXPECT_EQ(in_use(), 0);
  EXPECT_EQ(ISOLIB_EcuVT0, nullptr);
  EXPECT_EQ(ISOLIB_ClientNumber, 1);
  // B connected first and holds index 0; losing A must leave it there and clear index 1.
  EXPECT_EQ(ISOLIB_ClientList[0], &b_.client);
  EXPECT_EQ(ISOLIB_ClientList[1], nullptr);
  EXPECT_EQ(MVT_State, MVT_SEARCH_BEST_VT);
  EXPECT_EQ(ISO_Application.Global_State, 4);
}

TEST_F(VtSelection, IdentificationTextsOfAListedTerminal) {
  start(MVT_NO_PREFERED_VT, 0, 0);
  connect(b_);
  const std::string ecu = "PN-1*SN-77*cab*VT*Maker GmbH*HW2*";
  // The first byte is the number of texts that follow. Both '*' and '#' end up as a line break in
  // the description.
  const std::string sw = std::string(1, char(3)) + "VT 4.1*Build 7#lib 2*";
  ASSERT_EQ(run([&] {
              MVT_StoreIdentificationInformation(0x27, uint16_t(ecu.size()),
                                                 reinterpret_cast<const uint8_t*>(ecu.data()));
              MVT_StoreSoftwareIdentification(0x27, uint16_t(sw.size()), reinterpret_cast<const uint8_t*>(sw.data()));
              // The octal escape ends before the 'a', so these are the four bytes 1, 'a', 'b',
              // '*'. Nothing of them may appear in the texts of B checked below.
              MVT_StoreSoftwareIdentification(0x55, 4, reinterpret_cast<const uint8_t*>("\1ab*")); // not listed
              MVT_BuildISONameString(0);
            }),
            sim::Stop::Condition);
  // The first two fields are joined by a space; the fifth becomes the manufacturer.
  EXPECT_STREQ(MVT_SerialNumber[0], "PN-1 SN-77");
  EXPECT_STREQ(MVT_Manufacturer[0], "Maker GmbH");
  EXPECT_STREQ(MVT_Description[0], "VT 4.1\n\rBuild 7\n\rlib 2\n\r");
  EXPECT_STREQ(MVT_ISOName, "B2000004081D00A0") << "first byte first";
  EXPECT_EQ(MVT_Get_Info, 1);
}

} // namespace

namespace {

TEST_F(VtSelection, MemoryAnswerWhileAnApplicationPoolLoadsGoesToThatLoadFromTheTerminalInUseOnly) {
  start(MVT_NO_PREFERED_VT, 0, 0);
  Terminal a(0x26, 0, 0x5A5), b(0x27, 1, 0x5A6);
  ASSERT_EQ(run([&] {
              ISOLIB_EcuVT = &a.client;
              OP_AppOpState = 1;
              ISO_Application.VT.Properties.GetMemoryInfo = 0;
              // The versions differ, so an answer wrongly taken from b would show as 6.
              a.client.properties.version = 4;
              b.client.properties.version = 6;
              // b reports no room, the answer that would end the load if it were taken.
              vt_client_observer_get_memory_response(&b.client, 0);
              EXPECT_EQ(OP_AppOpState, 1) << "another terminal's answer";
              EXPECT_EQ(ISO_Application.VT.Properties.GetMemoryInfo, 0);
              vt_client_observer_get_memory_response(&a.client, 1);
              EXPECT_EQ(OP_AppOpState, 1) << "room for the pool: the load goes on";
              EXPECT_EQ(ISO_Application.VT.Properties.GetMemoryInfo, 1);
              EXPECT_EQ(ISO_Application.VT.Properties.Version, 4);
              vt_client_observer_get_memory_response(&a.client, 0);
              EXPECT_EQ(OP_AppOpState, 0) << "no room: the load ends";
              // a lives on this test's stack; the global pointer must be cleared before it goes
              // out of scope.
              ISOLIB_EcuVT = nullptr;
            }),
            sim::Stop::Condition);
}

} // namespace
