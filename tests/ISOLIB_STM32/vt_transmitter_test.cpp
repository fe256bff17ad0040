// The terminal client's command encoders: every ECU-to-VT command with the
// bytes ISO 11783-6 gives it and its response time-out, as queued on the
// client of a terminal found on the bus; the refusals (no client, a silent
// terminal, a missing label or text); the working-set maintenance message
// sent direct to the terminal with the VT version of the working set; and
// the request of the terminal's properties; and the commands understood by
// the simulated terminal holding the rig's pool.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "CL_BridgeHooks.h"
#include "peers/vt_model.h"
#include "stack_fixture.h"
#include "vt_client.h"
#include "support/test_build.h"

namespace {

using Bytes = std::vector<uint8_t>;
using stacktest::make_name;
// The terminal's address in three roles: the simulated peer claims it, the client's bus entry is
// looked up by it, and the directly sent frames are checked for it as their destination.
constexpr uint8_t kVtAddress = 0x26;

// Holds one hand-wired client: manager, client and message buffer point at each other, and the
// client's bus entry is that of a terminal that has claimed its address. Encoders run through
// `run` and leave their messages in `buffer_`. Pumping the simulation does not empty that queue,
// so a test sees its messages only through `drain`, which also frees them.
class VtTransmitter : public stacktest::StackBoard {
protected:
  // The order matters: the board starts its own claim and gets time to finish it, then the
  // terminal claims, and only then is the terminal looked up on the bus. Looked up earlier, it
  // would not yet be there.
  VtTransmitter() {
    in_task([&] { ecu_startAddressClaim(ecu_); });
    pump(600);
    peer_claim(kVtAddress, make_name(0x0020, 0x55, 29, 2, 1)); // a virtual terminal
    pump(20);
    in_task([&] {
      manager_.ecu = ecu_;
      buffer_.client = &client_;
      buffer_.transmitted_command = vt_command_invalid;
      client_.client_manager = &manager_;
      client_.message_buffer = &buffer_;
      client_.ecu_bus = isobus_ecu_bus_get_b(bus_, kVtAddress);
      // The expected bytes in the encoder table depend on this version: selecting for input gives
      // 0x00 in byte 3 here, but 0xFF with version 3.
      client_.properties.version = 4;
      // Any value but zero will do: the maintenance test must be able to see the send set it back
      // to 0.
      client_.time_working_set_maintenance = 700;
    });
    // Googletest's fatal assertions cannot be used in a constructor, so a failure here is only
    // recorded and the test body still runs.
    EXPECT_NE(client_.ecu_bus, nullptr);
    EXPECT_EQ(state(), ECU_ADDRESS_CLAIM_OK);
  }
  // Runs even when a failed ASSERT has left the test early, so messages still queued are freed and
  // the global working-set version goes back to 255 (not set) for the next test.
  ~VtTransmitter() override {
    drain();
    ECU_VTCompliance = 255;
  }

  // Takes every queued message off the client, oldest first.
  std::vector<Bytes> drain() {
    // The bytes are copied out because the queue owns both the message and its separate data
    // block, and both are released here. The copy has the message's own length, so comparing
    // vectors also checks the size.
    std::vector<Bytes> out;
    in_task([&] {
      while (VT_message* m = buffer_.message_list) {
        const uint8_t* d = m->data;
        out.emplace_back(d, d + m->data_size);
        // The head moves on before the node is freed, since `next` is read from that node. At the
        // end the list is null, ready for the next encoder.
        buffer_.message_list = m->next;
        free_s(m->data);
        free_s(m);
      }
    });
    return out;
  }

  // Runs one encoder in the task and returns its result.
  cbool run(const std::function<cbool(VT_client*)>& encode, VT_client* c) {
    // Starts as 0, the encoders' refusal value. The lambda writes to it by reference, so the
    // result counts only because the task step is over before the return.
    cbool r = 0;
    in_task([&] { r = encode(c); });
    return r;
  }

  // The three structures start zeroed, which gives an empty message list and a status time of 0,
  // counted as a live terminal. Googletest builds a new fixture for each test, so changes to the
  // client do not carry over.
  VT_client_manager manager_{};
  VT_client client_{};
  VT_message_buffer buffer_{};
};

// One encoder call with its complete expected message. The time-out is not part of the message: it
// is looked up by the command byte, the first of `bytes`.
struct EncoderCase {
  const char* name;
  std::function<cbool(VT_client*)> encode;
  Bytes bytes;
  uint32_t timeout_ms;
};

// Seven characters, so with the command byte the label exactly fills an 8-byte message. The
// terminating zero is not sent.
const char kLabel[] = "NB72QKT";

// Multi-byte values go low byte first (1000 = 0x03E8 gives E8 03) and short messages are filled
// with 0xFF to 8 bytes; "Ready" (5 + 5 = 10 bytes) and child position (9) are longer. Child
// location sends each offset plus 127, limited to 0..254: -5 gives 122 (0x7A), 300 gives 254
// (0xFE), -200 gives 0. Child position instead sends signed 16-bit values, -1 as FF FF. For
// strings the length argument decides, so "AB" with length 1 sends only 'A'.
const EncoderCase kEncoders[] = {
    {"hide/show: show",
     [](VT_client* c) { return vt_transmitter_show_container(c, 1000, 1); },
     {0xA0, 0xE8, 0x03, 0x01, 0xFF, 0xFF, 0xFF, 0xFF},
     1500},
    {"hide/show: anything but 1 hides",
     [](VT_client* c) { return vt_transmitter_show_container(c, 1000, 2); },
     {0xA0, 0xE8, 0x03, 0x00, 0xFF, 0xFF, 0xFF, 0xFF},
     1500},
    {"enable",
     [](VT_client* c) { return vt_transmitter_enable_input_object(c, 0x1234, 1); },
     {0xA1, 0x34, 0x12, 0x01, 0xFF, 0xFF, 0xFF, 0xFF},
     1500},
    {"disable",
     [](VT_client* c) { return vt_transmitter_enable_input_object(c, 0x1234, 0); },
     {0xA1, 0x34, 0x12, 0x00, 0xFF, 0xFF, 0xFF, 0xFF},
     1500},
    {"select for input (version 4)",
     [](VT_client* c) { return vt_transmitter_select_input_object(c, 0x1234, 1); },
     {0xA2, 0x34, 0x12, 0x00, 0xFF, 0xFF, 0xFF, 0xFF},
     1500},
    {"select: focus only",
     [](VT_client* c) { return vt_transmitter_select_input_object(c, 0x1234, 0); },
     {0xA2, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
     1500},
    {"audio",
     [](VT_client* c) { return vt_transmitter_control_audio_signal(c, 3, 400, 500, 200); },
     {0xA3, 0x03, 0x90, 0x01, 0xF4, 0x01, 0xC8, 0x00},
     1500},
    {"child location",
     [](VT_client* c) { return vt_transmitter_change_child_location(c, 100, 200, -5, 300); },
     {0xA5, 0x64, 0x00, 0xC8, 0x00, 0x7A, 0xFE, 0xFF},
     1500},
    {"child location: below -127",
     [](VT_client* c) { return vt_transmitter_change_child_location(c, 1, 2, -200, 0); },
     {0xA5, 0x01, 0x00, 0x02, 0x00, 0x00, 0x7F, 0xFF},
     1500},
    {"size",
     [](VT_client* c) { return vt_transmitter_change_size(c, 0x0102, 480, 60); },
     {0xA6, 0x02, 0x01, 0xE0, 0x01, 0x3C, 0x00, 0xFF},
     1500},
    {"background colour",
     [](VT_client* c) { return vt_transmitter_change_background_color(c, 0x0102, 12); },
     {0xA7, 0x02, 0x01, 0x0C, 0xFF, 0xFF, 0xFF, 0xFF},
     1500},
    {"numeric value",
     [](VT_client* c) { return vt_transmitter_change_numeric_value(c, 1501, 0x12345678); },
     {0xA8, 0xDD, 0x05, 0xFF, 0x78, 0x56, 0x34, 0x12},
     1500},
    {"end point",
     [](VT_client* c) { return vt_transmitter_change_end_point(c, 5, 10, 20, 1); },
     {0xA9, 0x05, 0x00, 0x0A, 0x00, 0x14, 0x00, 0x01},
     1500},
    {"line attributes",
     [](VT_client* c) { return vt_transmitter_change_line_attributes(c, 5, 3, 2, 0xAA55); },
     {0xAB, 0x05, 0x00, 0x03, 0x02, 0x55, 0xAA, 0xFF},
     1500},
    {"fill attributes",
     [](VT_client* c) { return vt_transmitter_change_fill_attributes(c, 5, 2, 14, 0xFFFF); },
     {0xAC, 0x05, 0x00, 0x02, 0x0E, 0xFF, 0xFF, 0xFF},
     1500},
    {"active mask",
     [](VT_client* c) { return vt_transmitter_change_active_mask_ex(c, 0, 14001); },
     {0xAD, 0x00, 0x00, 0xB1, 0x36, 0xFF, 0xFF, 0xFF},
     1500},
    {"soft key mask of a data mask",
     [](VT_client* c) { return vt_transmitter_change_soft_key_mask(c, 14001, 602, 1); },
     {0xAE, 0x01, 0xB1, 0x36, 0x5A, 0x02, 0xFF, 0xFF},
     1500},
    {"soft key mask of an alarm mask",
     [](VT_client* c) { return vt_transmitter_change_soft_key_mask(c, 14050, 698, 2); },
     {0xAE, 0x02, 0xE2, 0x36, 0xBA, 0x02, 0xFF, 0xFF},
     1500},
    {"attribute",
     [](VT_client* c) { return vt_transmitter_change_attribute(c, 63505, 3, 60027); },
     {0xAF, 0x11, 0xF8, 0x03, 0x7B, 0xEA, 0x00, 0x00},
     1500},
    {"list item",
     [](VT_client* c) { return vt_transmitter_change_list_item(c, 10, 2, 11); },
     {0xB1, 0x0A, 0x00, 0x02, 0x0B, 0x00, 0xFF, 0xFF},
     1500},
    {"string value",
     [](VT_client* c) { return vt_transmitter_change_string_value(c, 14122, "Ready", 5); },
     {0xB3, 0x2A, 0x37, 0x05, 0x00, 'R', 'e', 'a', 'd', 'y'},
     1500},
    {"string value: empty",
     [](VT_client* c) { return vt_transmitter_change_string_value(c, 14122, "", 0); },
     {0xB3, 0x2A, 0x37, 0x00, 0x00, 0xFF, 0xFF, 0xFF},
     1500},
    {"string value: one character",
     [](VT_client* c) { return vt_transmitter_change_string_value(c, 7, "AB", 1); },
     {0xB3, 0x07, 0x00, 0x01, 0x00, 'A', 0xFF, 0xFF},
     1500},
    {"child position",
     [](VT_client* c) { return vt_transmitter_change_child_position(c, 1, 2, -1, 300); },
     {0xB4, 0x01, 0x00, 0x02, 0x00, 0xFF, 0xFF, 0x2C, 0x01},
     1500},
    {"end of object pool",
     [](VT_client* c) { return vt_transmitter_end_of_object_pool(c); },
     {0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
     4000},
    {"get memory",
     [](VT_client* c) { return vt_transmitter_get_memory(c, 0x10000); },
     {0xC0, 0xFF, 0x00, 0x00, 0x01, 0x00, 0xFF, 0xFF},
     1500},
    {"get number of soft keys",
     [](VT_client* c) { return vt_transmitter_get_number_of_soft_keys(c); },
     {0xC2, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
     1500},
    {"get text font data",
     [](VT_client* c) { return vt_transmitter_get_text_font_data(c); },
     {0xC3, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
     1500},
    {"get hardware",
     [](VT_client* c) { return vt_transmitter_get_hardware(c); },
     {0xC7, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
     1500},
    {"store version",
     [](VT_client* c) { return vt_transmitter_store_version(c, kLabel); },
     {0xD0, 'N', 'B', '7', '2', 'Q', 'K', 'T'},
     10000},
    {"load version",
     [](VT_client* c) { return vt_transmitter_load_version(c, kLabel); },
     {0xD1, 'N', 'B', '7', '2', 'Q', 'K', 'T'},
     10000},
    {"delete version",
     [](VT_client* c) { return vt_transmitter_delete_version(c, kLabel); },
     {0xD2, 'N', 'B', '7', '2', 'Q', 'K', 'T'},
     10000},
    {"get versions",
     [](VT_client* c) { return vt_transmitter_get_versions(c); },
     {0xDF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
     1500},
};

// Each case is drained before the next, so a queue of exactly one message proves that an encoder
// neither queued twice nor left anything behind.
TEST_F(VtTransmitter, EveryCommandIsQueuedWithItsBytesAndTimeout) {
  for (const EncoderCase& c : kEncoders) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c.encode, &client_), 1);
    std::vector<Bytes> q = drain();
    // Fatal, because the next lines index the first message.
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0], c.bytes);
    EXPECT_EQ(vt_command_timeout_get(q[0][0]), c.timeout_ms);
  }
  // No encoder in the table sends these two commands, so their time-outs are asked for directly;
  // the first is 30 minutes.
  EXPECT_EQ(vt_command_timeout_get(vt_command_object_pool_transfer), 1800000u);
  EXPECT_EQ(vt_command_timeout_get(vt_command_preferred_assignment), 5000u);
}

TEST_F(VtTransmitter, TerminalKindChangesSelectionAndChildLocation) {
  // The same call with version 4 has 0x00 in byte 3; here the request to open falls back to focus
  // only, 0xFF.
  client_.properties.version = 3; // opening for input came with version 4
  EXPECT_EQ(run([](VT_client* c) { return vt_transmitter_select_input_object(c, 0x1234, 1); }, &client_), 1);
  client_.vt_type_is_px41x = 1; // the maker's terminals take the offsets as they are
  EXPECT_EQ(run([](VT_client* c) { return vt_transmitter_change_child_location(c, 1, 2, -5, 3); }, &client_), 1);
  std::vector<Bytes> q = drain();
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0], (Bytes{0xA2, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  // The offsets go out without the 127 added: -5 is 0xFB and 3 is 0x03, where another terminal
  // would get 0x7A and 0x82.
  EXPECT_EQ(q[1], (Bytes{0xA5, 0x01, 0x00, 0x02, 0x00, 0xFB, 0x03, 0xFF}));
}

TEST_F(VtTransmitter, RefusedWithoutClientLiveTerminalLabelOrText) {
  for (const EncoderCase& c : kEncoders) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c.encode, nullptr), 0);
  }
  EXPECT_EQ(run([](VT_client* c) { return vt_transmitter_store_version(c, nullptr); }, &client_), 0);
  // 0xD1 is the load command, so the null label is also tried on the general version command and
  // not only through a wrapper.
  EXPECT_EQ(run([](VT_client* c) { return vt_transmitter_version_command(c, 0xD1, nullptr); }, &client_), 0);
  EXPECT_EQ(run([](VT_client* c) { return vt_transmitter_change_string_value(c, 1, nullptr, 3); }, &client_), 0);
  // Checked before the terminal is made silent, so that a message queued by a null label or text
  // is not blamed on the second loop.
  EXPECT_TRUE(drain().empty());

  client_.status_timeout = 3000; // no VT Status for the status time-out: no live terminal
  for (const EncoderCase& c : kEncoders) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c.encode, &client_), 0);
  }
  EXPECT_TRUE(drain().empty());
}

// Draining takes from the head of the list, so this order holds only if encoders append at the
// tail.
TEST_F(VtTransmitter, CommandsQueueInOrder) {
  EXPECT_EQ(run([](VT_client* c) { return vt_transmitter_get_hardware(c); }, &client_), 1);
  EXPECT_EQ(run([](VT_client* c) { return vt_transmitter_end_of_object_pool(c); }, &client_), 1);
  EXPECT_EQ(run([](VT_client* c) { return vt_transmitter_get_versions(c); }, &client_), 1);
  std::vector<Bytes> q = drain();
  ASSERT_EQ(q.size(), 3u);
  EXPECT_EQ(q[0][0], 0xC7);
  EXPECT_EQ(q[1][0], 0x12);
  EXPECT_EQ(q[2][0], 0xDF);
}

TEST_F(VtTransmitter, WorkingSetMaintenanceGoesDirectWithTheWorkingSetVersion) {
  // Not set (255): a working set of version 2, bytes 2 and 3 unused.
  EXPECT_EQ(run([](VT_client* c) { return vt_transmitter_working_set_maintenance(c, 1); }, &client_), 1);
  // The send restarted the time from the fixture's 700.
  EXPECT_EQ(client_.time_working_set_maintenance, 0u);
  ECU_VTCompliance = 4;
  EXPECT_EQ(run([](VT_client* c) { return vt_transmitter_working_set_maintenance(c, 1); }, &client_), 1);
  EXPECT_EQ(run([](VT_client* c) { return vt_transmitter_working_set_maintenance(c, 0); }, &client_), 1);
  // Version 2 set explicitly must give the same frame as the unset 255: the argument 1 does not
  // appear in it.
  ECU_VTCompliance = 2;
  EXPECT_EQ(run([](VT_client* c) { return vt_transmitter_working_set_maintenance(c, 1); }, &client_), 1);
  pump(20);
  EXPECT_TRUE(drain().empty()); // never queued

  auto frames = sent(ISOBUS_PGN_ECU_TO_VT);
  // Fatal, because the frames are indexed below. All four sends come before the single pump, so
  // they must also leave in call order.
  ASSERT_EQ(frames.size(), 4u);
  for (const auto& f : frames) {
    // In the 29-bit CAN identifier the priority is the top three bits, the destination bits 8 to
    // 15 and the source the lowest byte.
    EXPECT_EQ(f.id >> 26, 7u);                  // priority 7
    EXPECT_EQ((f.id >> 8) & 0xFFu, kVtAddress); // to the terminal
    EXPECT_EQ(f.id & 0xFFu, sa());
    EXPECT_EQ(f.dlc, 8);
  }
  // One row per call above, in order: unset, version 4 with argument 1, version 4 with argument 0,
  // version 2. Only version 4 fills byte 1 with the argument and byte 2 with the version.
  const Bytes want[] = {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                        {0xFF, 0x01, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                        {0xFF, 0x00, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                        {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(Bytes(frames[i].data, frames[i].data + 8), want[i]) << i;
}

TEST_F(VtTransmitter, PropertiesRequestAsksLanguageThenTheTerminalsData) {
  EXPECT_EQ(run([](VT_client* c) { return vt_transmitter_request_properties(c, 1); }, &client_), 1);
  pump(20);
  auto req = sent(ISOBUS_PGN_REQUEST);
  // Other requests may have gone out during start-up, so the newest one is examined.
  ASSERT_FALSE(req.empty());
  EXPECT_EQ((req.back().id >> 8) & 0xFFu, 0xFFu); // to all nodes
  // The requested PGN, low byte first: 0F FE 00 is 0x00FE0F.
  EXPECT_EQ(Bytes(req.back().data, req.back().data + 3), (Bytes{0x0F, 0xFE, 0x00}));
  std::vector<Bytes> q = drain();
  ASSERT_EQ(q.size(), 5u);
  EXPECT_EQ(q[0][0], 0xC7);
  EXPECT_EQ(q[1][0], 0xC2);
  EXPECT_EQ(q[2][0], 0xC3);
  // Memory is asked for with a size of 0, so its four size bytes are zero.
  EXPECT_EQ(q[3], (Bytes{0xC0, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF}));
  EXPECT_EQ(q[4][0], 0xDF);

  // The record of sent frames keeps growing, so the missing language request is shown by an
  // unchanged count.
  size_t requests = sent(ISOBUS_PGN_REQUEST).size();
  EXPECT_EQ(run([](VT_client* c) { return vt_transmitter_request_properties(c, 0); }, &client_), 1);
  pump(20);
  EXPECT_EQ(sent(ISOBUS_PGN_REQUEST).size(), requests); // no language request
  EXPECT_EQ(drain().size(), 5u);

  client_.status_timeout = 3000; // the first queued step fails: the rest is not tried
  EXPECT_EQ(run([](VT_client* c) { return vt_transmitter_request_properties(c, 0); }, &client_), 0);
  EXPECT_TRUE(drain().empty());
}

TEST_F(VtTransmitter, TheSimulatedTerminalTakesTheCommands) {
  Bytes pool;
  if (FILE* f = std::fopen((POOL_BUILD_DIR + "/parts/NB72QKT.part").c_str(), "rb")) {
    // `ch` is an int so that a data byte 0xFF is not taken for the end of the file.
    for (int ch; (ch = std::fgetc(f)) != EOF;) pool.push_back(uint8_t(ch));
    std::fclose(f);
  }
  // Also catches a pool file that could not be opened, since the read is then skipped.
  ASSERT_FALSE(pool.empty());
  vtpeer::VtModel vt;
  // The pool goes straight to the model; only the commands that follow pass through the client's
  // queue.
  vt.on_ecu_to_vt(pool);
  // Queued first, so the model receives the end of the pool before any change to its objects.
  ASSERT_TRUE(run([](VT_client* c) { return vt_transmitter_end_of_object_pool(c); }, &client_));
  ASSERT_TRUE(run([](VT_client* c) { return vt_transmitter_change_active_mask_ex(c, 0, 14001); }, &client_));
  ASSERT_TRUE(run([](VT_client* c) { return vt_transmitter_change_numeric_value(c, 1501, 123); }, &client_));
  ASSERT_TRUE(run([](VT_client* c) { return vt_transmitter_change_string_value(c, 14122, "Go", 2); }, &client_));
  ASSERT_TRUE(run([](VT_client* c) { return vt_transmitter_show_container(c, 14120, 0); }, &client_));
  ASSERT_TRUE(run([](VT_client* c) { return vt_transmitter_change_size(c, 14110, 200, 30); }, &client_));
  ASSERT_TRUE(
      run([](VT_client* c) { return vt_transmitter_change_child_position(c, 14001, 14110, 20, -4); }, &client_));
  ASSERT_TRUE(run([](VT_client* c) { return vt_transmitter_change_attribute(c, 14110, 4, 29900); }, &client_));
  ASSERT_TRUE(run([](VT_client* c) { return vt_transmitter_change_soft_key_mask(c, 14001, 698, 1); }, &client_));
  // The messages are replayed only after all encoders have run, in the order they were queued.
  for (const Bytes& m : drain()) {
    Bytes answer = vt.on_ecu_to_vt(m);
    SCOPED_TRACE(int(m[0]));
    // Fatal, because the error byte is read at an index of up to 5.
    ASSERT_GE(answer.size(), 8u);
    EXPECT_EQ(answer[0], m[0]);
    // The error byte of each answer (End of Object Pool: byte 2).
    const size_t error_at = m[0] == 0x12                                   ? 1
                            : m[0] == 0xA0 || m[0] == 0xAF                 ? 4
                            : m[0] == 0xB3 || m[0] == 0xB4 || m[0] == 0xAE ? 5
                                                                           : 3;
    // For example, the numeric value answer (0xA8) has its error code at index 3, the string value
    // answer (0xB3) at index 5.
    EXPECT_EQ(answer[error_at], 0);
  }
  EXPECT_EQ(vt.active_mask(), 14001);
  EXPECT_EQ(vt.active_soft_key_mask(), 698);
  // The command carries the raw value 123; the pool's object shows it with one decimal.
  EXPECT_EQ(vt.text_of(1501), "12.3");
  EXPECT_EQ(vt.text_of(14122), "Go");
  EXPECT_FALSE(vt.is_shown(14122)); // its container is hidden
  // The width set by the size command reads back as attribute 1; attribute 4 was set by the
  // attribute command.
  EXPECT_EQ(vt.object(14110)->get(1), 200u);
  EXPECT_EQ(vt.object(14110)->get(4), 29900u);
  // Relies on object 14110 being the first child of mask 14001 in the pool. The y of -4 also shows
  // that the sign survives the 16-bit encoding.
  EXPECT_EQ(vt.object(14001)->children[0].x, 20);
  EXPECT_EQ(vt.object(14001)->children[0].y, -4);
}

} // namespace
