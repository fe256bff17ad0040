// Message blocks and task mail: the byte positions of every view of the
// 20-byte block, the send convention (ready bit, not-ready line, 255 and
// the block left with the caller), two tasks exchanging MSG_POOL blocks
// through their mailboxes on the real kernel and pools, and the process
// task's senders with their fault reports on a failed post.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "CL_Fault.h"
#include "CL_Message.h"
#include "CL_Service.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "isobus.h"
#include "cmx_tasks.h"
#include "ptr32.h"
#include "support/test_board.h"

namespace {

// ------------------------------------------------------------ layout table

struct FieldCase {
  // Printed with the byte index when a comparison fails, so it must tell the entries apart.
  const char* name;
  std::function<void(CL_Message&)> write;     // writes a marker through the field
  // Pairs of byte position and value. A zero byte may be left out, because the test expects 0
  // wherever no pair is given.
  std::vector<std::pair<int, uint8_t>> bytes; // expected non-zero bytes
};

// Builds the table that the layout test walks. Each entry writes markers through one view of a
// zeroed block and lists where they must land. Wide fields often get a different value in each
// byte, so a wrong offset and a wrong byte order both show: 0x0403 must appear as 3, then 4.
std::vector<FieldCase> layout_cases() {
  return {
      {"iso SourceAddress", [](CL_Message& m) { m.ISO_msg.SourceAddress = 0x11; }, {{0, 0x11}}},
      {"iso PDU_Specific", [](CL_Message& m) { m.ISO_msg.PDU_Specific = 0x22; }, {{1, 0x22}}},
      {"iso PDU_Format", [](CL_Message& m) { m.ISO_msg.PDU_Format = 0xEF; }, {{2, 0xEF}}},
      {"iso EDP_DP", [](CL_Message& m) { m.ISO_msg.EDP_DP = 3; }, {{3, 0x03}}},
      {"iso Priority", [](CL_Message& m) { m.ISO_msg.Priority = 6; }, {{3, 0x18}}},
      {"iso dlc", [](CL_Message& m) { m.ISO_msg.dlc = 8; }, {{4, 8}}},
      {"iso Entry_info", [](CL_Message& m) { m.ISO_msg.Entry_info = 0x55; }, {{5, 0x55}}},
      {"iso Entry_type", [](CL_Message& m) { m.ISO_msg.Entry_type = 13; }, {{6, 13}}},
      {"iso std_msg", [](CL_Message& m) { m.ISO_msg.std_msg = 1; }, {{7, 0x01}}},
      {"iso _data[0]", [](CL_Message& m) { m.ISO_msg._data[0] = 0xA1; }, {{8, 0xA1}}},
      {"iso _data[7]", [](CL_Message& m) { m.ISO_msg._data[7] = 0xA8; }, {{15, 0xA8}}},
      {"iso reserved_3/4",
       [](CL_Message& m) {
         m.ISO_msg.reserved_3 = 1;
         m.ISO_msg.reserved_4 = 2;
       },
       {{16, 1}, {17, 2}}},
      {"iso Bus_ID/msg_type",
       [](CL_Message& m) {
         m.ISO_msg.Bus_ID = 2;
         m.ISO_msg.msg_type = 1;
       },
       {{18, 2}, {19, 1}}},
      {"int opcode/dest",
       [](CL_Message& m) {
         // The views overlay each other: these two bytes, 0 and 1, are SourceAddress and
         // PDU_Specific in the ISO view.
         m.int_msg.int_opcode = 0x45;
         m.int_msg.real_dest_address = 0x26;
       },
       {{0, 0x45}, {1, 0x26}}},
      {"EOF_emitting",
       [](CL_Message& m) {
         auto& v = m.int_msg.msg.EOF_emitting;
         // Little-endian: 0x04030201 lies as 1, 2, 3, 4 in bytes 8 to 11.
         v.file_size = 0x04030201;
         // Only the high byte 0xEF shows, at position 13. The low byte at 12 is zero and so has no
         // pair.
         v.pgn = 0xEF00;
         v.service_ID = 0xFD;
         v.allocation_mode = 1;
         v.handle = 0x1234;
       },
       {{8, 1}, {9, 2}, {10, 3}, {11, 4}, {13, 0xEF}, {14, 0xFD}, {15, 1}, {16, 0x34}, {17, 0x12}}},
      {"EOF_receiving",
       [](CL_Message& m) {
         auto& v = m.int_msg.msg.EOF_receiving;
         v.file_size = 0x99;
         // Lies at byte 15, which EOF_emitting uses for allocation_mode; size and handle keep the
         // same places in both views.
         v.reserved_2 = 7;
         v.handle = 5;
       },
       {{8, 0x99}, {15, 7}, {16, 5}}},
      {"TP_request",
       [](CL_Message& m) {
         auto& v = m.int_msg.msg.TP_request;
         v.file_ID = 0x0102;
         // The pointer is stored as four bytes, 4 to 7, with 0x0D first, whatever the width of a
         // pointer on the machine running the test.
         v.file_ptr = 0x60A6F00D;
         v.file_size = 0x0A0B0C0D;
         v.pgn = 0xE700;
         v.service_ID = 3;
         v.allocation_mode = 1;
         v.handle = 0x0201;
       },
       {{2, 0x02},
        {3, 0x01},
        {4, 0x0D},
        {5, 0xF0},
        {6, 0xA6},
        {7, 0x60},
        {8, 0x0D},
        {9, 0x0C},
        {10, 0x0B},
        {11, 0x0A},
        {13, 0xE7},
        {14, 3},
        {15, 1},
        {16, 1},
        {17, 2}}},
      {"TP_achieved",
       [](CL_Message& m) {
         auto& v = m.int_msg.msg.TP_achieved;
         // Byte 7 is the top byte of file_ptr in TP_request, so the two views cannot be filled in
         // the same block.
         v.prop_cmd = 0xC3;
         v.file_size = 0x100;
         v.pgn = 0xEF00;
         v.service_ID = 4;
         v.abort = 1;
         v.handle = 9;
       },
       {{7, 0xC3}, {9, 0x01}, {13, 0xEF}, {14, 4}, {15, 1}, {16, 9}}},
      {"Connection",
       [](CL_Message& m) {
         auto& v = m.int_msg.msg.Connection;
         // Partner, bus and address lie in bytes 2, 3 and 4; the mailbox test further down reads a
         // connection notice at these same positions.
         v.partner_ID = 5;
         v.bus_ID = 1;
         v.address = 0x90;
       },
       {{2, 5}, {3, 1}, {4, 0x90}}},
      {"OPLoadingReq",
       [](CL_Message& m) {
         auto& v = m.int_msg.msg.OPLoadingReq;
         v.address = 0x26;
         v.mode = 2;
         v.OP_identifier = 7;
       },
       {{4, 0x26}, {5, 2}, {6, 7}}},
      {"OPGotVersions",
       [](CL_Message& m) {
         auto& v = m.int_msg.msg.OPGotVersions;
         v.number = 3;
         // The 32-bit word starts at byte 6, off a four-byte boundary. Natural alignment would
         // push it to 8, so the view has to stay packed.
         v.versions = 0x44332211;
       },
       {{4, 3}, {6, 0x11}, {7, 0x22}, {8, 0x33}, {9, 0x44}}},
      {"DISP_SetState", [](CL_Message& m) { m.int_msg.msg.DISP_SetState.state = 4; }, {{3, 4}}},
      {"TRACE_DrawCurves",
       [](CL_Message& m) {
         m.int_msg.msg.TRACE_DrawCurves.position = 1;
         m.int_msg.msg.TRACE_DrawCurves.display = 2;
       },
       {{2, 1}, {3, 2}}},
      {"PDAT_request",
       [](CL_Message& m) {
         m.int_msg.msg.PDAT_request.address = 0xF7;
         // Another packed 32-bit field: it begins at byte 10 and ends at 13.
         m.int_msg.msg.PDAT_request.pPData = 0x0D0C0B0A;
       },
       {{4, 0xF7}, {10, 0x0A}, {11, 0x0B}, {12, 0x0C}, {13, 0x0D}}},
      {"Iso_aux2_pref_assign",
       [](CL_Message& m) {
         auto& v = m.int_msg.msg.Iso_aux2_pref_assign;
         v.Function_IDx = 0x0201;
         v.Object_ID = 0x0403;
         v.Input_ID = 0x0605;
         v.Model = 0x0807;
         // The first and last elements mark both ends of the array, bytes 10 and 17.
         v.Name[0] = 0x09;
         v.Name[7] = 0x10;
       },
       {{2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 5}, {7, 6}, {8, 7}, {9, 8}, {10, 9}, {17, 0x10}}},
      {"app opcode",
       [](CL_Message& m) {
         m.app_msg.app_opcode = 0x70;
         m.app_msg.reserved_1 = 1;
       },
       {{0, 0x70}, {1, 1}}},
      {"WS_message",
       [](CL_Message& m) {
         auto& v = m.app_msg.msg.WS_message;
         v.Partner_Idx = 2;
         // Partner_Idx, Type and WS_command fall on Entry_info, Entry_type and _data[0] of the ISO
         // view, so a frame block can be read through this view without moving a byte.
         v.Type = 13;
         v.WS_command = 0xE0;
         v.WS_data[0] = 0x31;
         v.WS_data[6] = 0x37;
       },
       {{5, 2}, {6, 13}, {8, 0xE0}, {9, 0x31}, {15, 0x37}}},
      {"Prop_message",
       [](CL_Message& m) {
         auto& v = m.app_msg.msg.Prop_message;
         // Length shares byte 4 with dlc of the ISO view, and data covers the same bytes 8 to 15
         // as _data.
         v.Length = 8;
         v.Partner_Idx = 1;
         v.Type = 10;
         v.data[0] = 0xC6;
         v.data[7] = 0xFF;
         v.Source = 0x90;
         v.Destination = 0x26;
       },
       {{4, 8}, {5, 1}, {6, 10}, {8, 0xC6}, {15, 0xFF}, {16, 0x90}, {17, 0x26}}},
      {"Prom_Reading",
       [](CL_Message& m) {
         auto& v = m.app_msg.msg.Prom_Reading;
         v.prom_type = 1;
         v.flash_sector = 2;
         v.prom_offset = 0x0403;
         v.data_length = 0x0605;
         v.ram_dest = 0x0A090807;
         v.wakeup_task = 11;
         v.ending_event = 12;
         // Byte 14 stays zero between ending_event and resource; Prom_Writing puts its
         // failed_event there, which keeps resource at 15 in both views.
         v.resource = 14;
       },
       {{2, 1},
        {3, 2},
        {4, 3},
        {5, 4},
        {6, 5},
        {7, 6},
        {8, 7},
        {9, 8},
        {10, 9},
        {11, 10},
        {12, 11},
        {13, 12},
        {15, 14}}},
      {"Prom_Writing",
       [](CL_Message& m) {
         auto& v = m.app_msg.msg.Prom_Writing;
         v.prom_offset = 0x0201;
         v.data_length = 4;
         // data is a union starting at byte 8. The next entry writes word_data and expects it at 8
         // and 9, over the low half of this word.
         v.data.dword_data = 0x44332211;
         v.wakeup_task = 5;
         v.success_event = 6;
         v.failed_event = 7;
         v.resource = 14;
       },
       {{4, 1}, {5, 2}, {6, 4}, {8, 0x11}, {9, 0x22}, {10, 0x33}, {11, 0x44}, {12, 5}, {13, 6}, {14, 7}, {15, 14}}},
      {"Prom_Writing word_data",
       [](CL_Message& m) { m.app_msg.msg.Prom_Writing.data.word_data = 0xBBAA; },
       {{8, 0xAA}, {9, 0xBB}}},
      {"Flash_Erasing",
       [](CL_Message& m) {
         auto& v = m.app_msg.msg.Flash_Erasing;
         v.first_sector = 3;
         v.last_sector = 9;
         // The task and event to wake sit at bytes 12 and 13, as they do in Prom_Reading and
         // Flash_Copying.
         v.wakeup_task = 4;
         v.ending_event = 5;
       },
       {{2, 3}, {3, 9}, {12, 4}, {13, 5}}},
      {"Flash_Copying",
       [](CL_Message& m) {
         auto& v = m.app_msg.msg.Flash_Copying;
         v.src_sector = 1;
         v.dst_sector = 2;
         v.flash_offset = 0x0403;
         v.data_length = 0x0605;
         v.wakeup_task = 7;
         v.ending_event = 8;
       },
       {{2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 5}, {7, 6}, {12, 7}, {13, 8}}},
      {"Iso_key_message",
       [](CL_Message& m) {
         auto& v = m.app_msg.msg.Iso_key_message;
         v.Partner_Idx = 1;
         // The expected table fixes this constant too: byte 3 must read 0xAA.
         v.key_state1 = KEY_OPPOSITE;
         v.HydId = 0x0302;
         v.FctIdx = 0x0504;
         v.key_state2 = 2;
         v.event = 6;
         v.Object_ID = 0x0807;
         v.mask_Object_ID = 0x0A09;
         v.key_code = 11;
         v.alarm_hidden_index = 12;
         v.value = 0x0E0D;
       },
       {{2, 1},
        {3, 0xAA},
        {4, 2},
        {5, 3},
        {6, 4},
        {7, 5},
        {8, 2},
        {9, 6},
        {10, 7},
        {11, 8},
        {12, 9},
        {13, 10},
        {14, 11},
        {15, 12},
        {16, 13},
        {17, 14}}},
      {"Iso_button_message",
       [](CL_Message& m) {
         auto& v = m.app_msg.msg.Iso_button_message;
         // Partner_Idx, event, the two object IDs and the code keep the positions they have in
         // Iso_key_message; the bytes used there for key states and indexes stay zero.
         v.Partner_Idx = 1;
         v.event = 2;
         v.Object_ID = 0x0403;
         v.mask_Object_ID = 0x0605;
         v.button_code = 7;
       },
       {{2, 1}, {9, 2}, {10, 3}, {11, 4}, {12, 5}, {13, 6}, {14, 7}}},
      {"Iso_pointing_message",
       [](CL_Message& m) {
         auto& v = m.app_msg.msg.Iso_pointing_message;
         v.event = 1;
         // A negative value shows that the field is 16 bits in two's complement: -2 is 0xFFFE, so
         // byte 10 holds 0xFE and byte 11 holds 0xFF.
         v.X_Position = -2;
         v.Y_Position = 0x0403;
       },
       {{9, 1}, {10, 0xFE}, {11, 0xFF}, {12, 3}, {13, 4}}},
      {"Iso_select_message",
       [](CL_Message& m) {
         auto& v = m.app_msg.msg.Iso_select_message;
         v.event = 1;
         v.Object_ID = 0x0302;
         v.BitMask = 4;
       },
       {{9, 1}, {10, 2}, {11, 3}, {12, 4}}},
      {"Iso_numeric_message",
       [](CL_Message& m) {
         auto& v = m.app_msg.msg.Iso_numeric_message;
         v.Partner_Idx = 9;
         v.Object_ID = 0x0201;
         v.Value = 0x06050403;
       },
       {{2, 9}, {10, 1}, {11, 2}, {12, 3}, {13, 4}, {14, 5}, {15, 6}}},
      {"Iso_string_message",
       [](CL_Message& m) {
         auto& v = m.app_msg.msg.Iso_string_message;
         v.Object_ID = 0x0201;
         v.Mem_ID = 0x0403;
         v.Length = 5;
       },
       {{10, 1}, {11, 2}, {12, 3}, {13, 4}, {14, 5}}},
      {"Iso_escape_message",
       [](CL_Message& m) {
         auto& v = m.app_msg.msg.Iso_escape_message;
         v.Object_ID = 0x0201;
         v.ErrorCode = 3;
       },
       {{10, 1}, {11, 2}, {12, 3}}},
      {"Iso_audio_completed", [](CL_Message& m) { m.app_msg.msg.Iso_audio_completed.Partner_Idx = 4; }, {{2, 4}}},
      {"Iso_user_layout",
       [](CL_Message& m) {
         auto& v = m.app_msg.msg.Iso_user_layout;
         // Here Object_ID starts at byte 8, not at 10 as in the key, button, select and numeric
         // views.
         v.Object_ID = 0x0201;
         v.Object_State = 3;
         v.Mask_Changed = 4;
       },
       {{8, 1}, {9, 2}, {10, 3}, {11, 4}}},
      {"Iso_aux1_status",
       [](CL_Message& m) {
         auto& v = m.app_msg.msg.Iso_aux1_status;
         v.Input_code = 1;
         v.Analyse_Value = 0x0302;
         v.Transitions_Number = 0x0504;
         v.Input_State = 6;
       },
       {{9, 1}, {10, 2}, {11, 3}, {12, 4}, {13, 5}, {14, 6}}},
      {"Block_update",
       [](CL_Message& m) {
         auto& v = m.app_msg.msg.Block_update;
         v.block_group = 1;
         v.block_count = 6;
         // Number and event form pairs of two bytes from position 4 on. Only the first and the
         // sixth are marked: the sixth begins at 4 + 5 * 2 = 14, which also fixes the room for the
         // four between.
         v.block_number_1 = 3;
         v.block_event_1 = 4;
         v.block_number_6 = 13;
         v.block_event_6 = 14;
         v.block_method = 15;
       },
       {{2, 1}, {3, 6}, {4, 3}, {5, 4}, {14, 13}, {15, 14}, {16, 15}}},
      {"Audio_warning",
       [](CL_Message& m) {
         auto& v = m.app_msg.msg.Audio_warning;
         v.repeat = 1;
         // Byte 3 after repeat stays unused, so the three 16-bit times begin on even positions 4,
         // 6 and 8.
         v.frequency = 0x0302;
         v.on_time = 0x0504;
         v.off_time = 0x0706;
       },
       {{2, 1}, {4, 2}, {5, 3}, {6, 4}, {7, 5}, {8, 6}, {9, 7}}},
      {"Alarm_data",
       [](CL_Message& m) {
         auto& v = m.app_msg.msg.Alarm_data;
         v.Partner_Idx = 1;
         v.alarm_acknowledge = 2;
         v.alarm_state = 3;
         v.alarm_priority = 4;
         v.alarm_identifier = 5;
         // Byte 11 stays zero after alarm_identifier, and the group starts at 12.
         v.alarm_group = 0x0706;
         v.alarm_description = 0x0908;
       },
       {{2, 1}, {3, 2}, {8, 3}, {9, 4}, {10, 5}, {12, 6}, {13, 7}, {14, 8}, {15, 9}}},
      {"app usermsg",
       [](CL_Message& m) {
         // First and last byte of the user area: 16 bytes from position 2 to 17, which leaves 18
         // and 19 outside it.
         m.app_msg.msg.app.data[0] = 1;
         m.app_msg.msg.app.data[15] = 2;
       },
       {{2, 1}, {17, 2}}},
  };
}

// Compares the whole block and not just the marked bytes, so a field that is too wide or spills
// into a neighbour fails as well.
TEST(MessageBlock, EveryViewFieldLiesAtItsBytePosition) {
  for (const auto& c : layout_cases()) {
    CL_Message m;
    // The block has no defined content before this, and the comparison relies on zero in the bytes
    // the case does not write.
    memset(&m, 0, sizeof m);
    c.write(m);
    uint8_t expected[CL_MSG_SIZE] = {0};
    for (auto [pos, val] : c.bytes) expected[pos] = val;
    // EXPECT rather than ASSERT, so one shifted field prints each byte it disturbed.
    for (unsigned i = 0; i < CL_MSG_SIZE; ++i) EXPECT_EQ(m.data[i], expected[i]) << c.name << " byte " << i;
  }
}

TEST(MessageBlock, CanIdentifierWordFillsTheIdentifierFieldsAtOnce) {
  CL_Message m;
  memset(&m, 0, sizeof m);
  const uint32_t id = 0x18EF2690u; // priority 6, PGN 0xEF00 to 0x26 from 0x90
  // On a little-endian machine the word lies as 0x90, 0x26, 0xEF, 0x18. The last byte is 000 110
  // 00 in bits: two low bits for EDP_DP, then 110, which is priority 6.
  memcpy(m.data, &id, 4);
  EXPECT_EQ(m.ISO_msg.SourceAddress, 0x90);
  EXPECT_EQ(m.ISO_msg.PDU_Specific, 0x26);
  EXPECT_EQ(m.ISO_msg.PDU_Format, 0xEF);
  EXPECT_EQ(m.ISO_msg.EDP_DP, 0);
  EXPECT_EQ(m.ISO_msg.Priority, 6);
}

TEST(MessageBlock, PoolBlockKeepsItsGuardWordBehindTheMessage) {
  CMXBlock b;
  b.securedata = 0xA3A3A3A3u;
  // Fills the full 20 bytes of the message. If the data area reached into the guard word, the 0xA3
  // pattern checked below would be damaged.
  memset(b.data, 0xFF, CL_MSG_SIZE);
  b.app_msg.app_opcode = 1;
  EXPECT_EQ(b.securedata, 0xA3A3A3A3u);
  // 20 bytes of message and 4 of guard, with no padding.
  EXPECT_EQ(sizeof(CMXBlock), 24u);
  // The pool object has to sit at its fixed address, because code that holds 32-bit addresses
  // refers to it by that number.
  EXPECT_EQ(ptr_to_u32(&MSG_POOL), MSG_POOL_ADDR);
}

// ------------------------------------------------------------ working-set commands

TEST(WorkingSetCommands, RangesOfTheRegistry) {
  // The values bracket the edges of the ranges: 0xBF and 0xC0, 0xCD and 0xCE, 0xDF and 0xE0, 0xEE
  // and 0xEF, 0xF7 and 0xF8. Moving a limit by one makes a case fail.
  struct {
    uint8_t cmd;
    bool ws;
  } cases[] = {{0xBF, false}, {0xC0, true}, {0xCC, true},  {0xCD, true},  {0xCE, false}, {0xDF, false}, {0xE0, true},
               {0xE5, true},  {0xEE, true}, {0xEF, false}, {0xF7, false}, {0xF8, true},  {0xFF, true}};
  for (auto c : cases) EXPECT_EQ(CL_IsWorkingSetCommand(c.cmd), c.ws) << std::hex << int(c.cmd);
  // The cast to int makes a failure print a number; a uint8_t would come out as a character.
  for (uint8_t t : {1, 2, 4, 9}) EXPECT_TRUE(CL_IsWorkingSetPartnerType(t)) << int(t);
  for (uint8_t t : {0, 3, 5, 6, 7, 8, 0xFE, 0xFF}) EXPECT_FALSE(CL_IsWorkingSetPartnerType(t)) << int(t);
}

// ------------------------------------------------------------ board fixture

// A board with the kernel, the four guarded pools and the runtime's
// descriptors set up; debug output captured in memory.
class MailFixture : public ::testing::Test {
public:
  void SetUp() override {
    // The stream allocates buf_ itself and brings buf_ and len_ up to date only on a flush or
    // close.
    out_ = open_memstream(&buf_, &len_);
    instance_ = this;
  }
  // The order matters: the board writes to out_ and must go first, fclose may still touch the
  // buffer, and only then can the buffer be freed.
  void TearDown() override {
    board_.reset();
    fclose(out_);
    free(buf_);
    instance_ = nullptr;
  }
  // Builds the board and hands it the start-up work. The tests look at results only after run_ms,
  // so whatever a callback captures by reference must live until then.
  void start(std::function<void()> tasks) {
    test::BoardOptions opt;
    opt.debug_out = out_;
    board_ = std::make_unique<test::KernelBoard>(
        [tasks] {
          // Kernel objects, pools, fault values and service descriptors come before tasks(),
          // because the test bodies take blocks, post mail and read faults straight away.
          init_cmx_sema(MAX_SEMAPHORES);
          init_cmx_memory_alloc(cmx_mem_address_rooms, 4);
          Fault_InitValues();
          SERVICE_InitializeServiceDescriptor();
          SERVICE_InitializeISOApplicationDescriptor();
          // An empty function is allowed and gives a board with no test work on it.
          if (tasks) tasks();
        },
        opt);
  }
  std::string debug() {
    // Without the flush buf_ and len_ could be stale or still unset. The stream is never rewound,
    // so the result holds all output since SetUp.
    fflush(out_);
    return std::string(buf_, len_);
  }
  // Static so that plain task functions such as sender_task can call it without a fixture object.
  static uint32_t msg_pool_free() {
    uint32_t free_blocks = 0, peak = 0, size = 0;
    // Index 3 selects the message pool among the four set up in start(); peak and size are fetched
    // but not used.
    stl_mem_get_info(&free_blocks, &peak, &size, 3);
    return free_blocks;
  }
  static MailFixture* instance_;
  std::unique_ptr<test::KernelBoard> board_;
  FILE* out_ = nullptr;
  char* buf_ = nullptr;
  size_t len_ = 0;
};
MailFixture* MailFixture::instance_ = nullptr;

// ------------------------------------------------------------ send convention

struct SendOp {
  const char* name;
  uint8_t (*send)(uint8_t*);
  uint8_t mailbox;
  // Mask of the service's own bit in BasicServices.Value. The sender must look at this bit and no
  // other.
  uint32_t ready;
  const char* text; // null: silent
};

// The order of the rows counts: the refusal test looks for the texts one after another in the
// output, in this sequence.
const SendOp kSendOps[] = {
    {"BRIDGE", BRIDGE_SendMesgToTask, 1, 0x8000, "\r\nBridge not ready, msg lost ("},
    {"ADRMG", ADRMG_SendMesgToTask, 2, 0x10000, "\r\nAdrMg not ready, msg lost ("},
    {"PROC", PROC_SendMesgToTask, 3, 0x20000, "\r\nProcess not ready, msg lost ("},
    {"HW", HW_SendMesgToTask, 4, 0x2000, "\r\nHW task not ready, msg lost ("},
    {"DIAG", DIAG_SendMesgToTask, 5, 0x4000, "\r\nDiag not ready, msg lost ("},
    {"TPMG", TPMG_SendMesgToTask, 6, 0x800, "\r\nTPMg not ready, msg lost ("},
    {"PROM", PROM_SendMesgToTask, 7, 0x100, "\r\nProm not ready, msg lost ("},
    {"DISP", DISP_SendMesgToTask, 8, 0x40000, "\r\nDisplay not ready, msg lost ("},
    {"PDAT", PDAT_SendMesgToTask, 9, 0x100000, nullptr},
    {"MEAS", MEAS_SendMesgToTask, 10, 0x4, "\r\nMeas not ready, msg lost ("},
};

// Results live at file scope because the callbacks of the next two tests capture nothing. They are
// filled on the board and checked after run_ms.
uint8_t g_results[std::size(kSendOps)];
void* g_taken[std::size(kSendOps)];
// One block per sender, so the pointer taken from a mailbox tells whose block it is. These are
// plain arrays and must not be released to a pool.
uint8_t g_block[std::size(kSendOps)][CL_MSG_SIZE];

TEST_F(MailFixture, SendRefusedWhileServiceNotReadyLeavesTheBlockWithTheCaller) {
  start([] {
    for (size_t i = 0; i < std::size(kSendOps); ++i) {
      // every other bit is ready, so only the service's own bit decides
      CL_Services.BasicServices.Value = ~kSendOps[i].ready;
      // BRIDGE, for example, is called with Value 0xFFFF7FFF: only bit 0x8000 is missing.
      g_results[i] = kSendOps[i].send(g_block[i]);
      // Does not block: an empty mailbox gives null at once, which is the expected result here.
      g_taken[i] = K_I_Mesg_Wait_Common(kSendOps[i].mailbox, 0, K_NO_WAIT);
    }
  });
  board_->run_ms(1);
  const std::string out = debug();
  size_t pos = 0;
  for (size_t i = 0; i < std::size(kSendOps); ++i) {
    EXPECT_EQ(g_results[i], 255) << kSendOps[i].name;
    EXPECT_EQ(g_taken[i], nullptr) << kSendOps[i].name << " posted although not ready";
    // The silent sender has no line to find; the check after the loop covers it.
    if (!kSendOps[i].text) continue;
    // Searching on from the previous hit enforces the order of the lines and keeps one line from
    // satisfying two rows.
    const size_t at = out.find(kSendOps[i].text, pos);
    // Must stop the test on failure, since the next statement uses the position to index the text.
    ASSERT_NE(at, std::string::npos) << kSendOps[i].name << " line missing in:\n" << out;
    // the caller's return address follows in hex and lies in this test's code
    const unsigned long ra = strtoul(out.c_str() + at + strlen(kSendOps[i].text), nullptr, 16);
    // strtoul stops at the first character that is not a hex digit and gives 0 when there is none,
    // so a missing address fails here.
    EXPECT_NE(ra, 0ul) << kSendOps[i].name;
    pos = at + 1;
  }
  EXPECT_EQ(out.find("PData"), std::string::npos);
}

TEST_F(MailFixture, SendPostsToTheServiceMailboxWhenReady) {
  start([] {
    CL_Services.BasicServices.Value = 0xFFFFFFFFu;
    for (size_t i = 0; i < std::size(kSendOps); ++i) {
      g_results[i] = kSendOps[i].send(g_block[i]);
      // Taking the block straight back also leaves the mailbox empty.
      g_taken[i] = K_I_Mesg_Wait_Common(kSendOps[i].mailbox, 0, K_NO_WAIT);
    }
  });
  board_->run_ms(1);
  for (size_t i = 0; i < std::size(kSendOps); ++i) {
    EXPECT_EQ(g_results[i], K_OK) << kSendOps[i].name;
    // The same pointer comes out that went in: these senders pass the block itself on and make no
    // copy.
    EXPECT_EQ(g_taken[i], g_block[i]) << kSendOps[i].name;
  }
  EXPECT_EQ(debug(), "");
}

// ------------------------------------------------------------ two tasks exchange blocks

uint8_t g_proc_task;
// Holds copies of the bytes, because each block is back in the pool before the test looks at it.
std::vector<std::vector<uint8_t>> g_received;
uint32_t g_free_before, g_free_after;
bool g_sender_done;

// Stands for PROCESS: sets its ready bit, takes one block per mailbox
// event and releases it.
void process_like_task() {
  // The mailbox gets its event before the ready bit is set, so no sender sees the service as ready
  // while a post would not yet wake this task.
  K_Mbox_Event_Set(PROC_MAILBOX, g_proc_task, PROC_MAILBOX_EVENT);
  SERVICE_SetReady(SERVICE_PROCESS_READY);
  for (;;) {
    // Only one block is taken per wake-up. With seven blocks posted in one burst, the loop depends
    // on the kernel raising the event again while mail is left.
    K_Event_Wait(PROC_MAILBOX_EVENT, 0, K_EVENT_CLEAR_MATCH);
    uint8_t* b = static_cast<uint8_t*>(K_I_Mesg_Wait_Common(PROC_MAILBOX, 0, K_NO_WAIT));
    if (!b) continue;
    // Copies before the release; afterwards the block may be handed to another user at any moment.
    g_received.emplace_back(b, b + CL_MSG_SIZE);
    k_mem_fb_release_s(&MSG_POOL, b);
  }
}

void sender_task() {
  // Read before the first block is taken, as the reference for the count at the end.
  g_free_before = MailFixture::msg_pool_free();
  K_Task_Lock(); // post a burst before the receiver runs
  for (uint8_t i = 0; i < 5; ++i) {
    uint8_t* b = nullptr;
    ASSERT_EQ(k_mem_fb_get_s(&MSG_POOL, &b), 0);
    CL_Message* m = reinterpret_cast<CL_Message*>(b);
    memset(m, 0, CL_MSG_SIZE);
    m->app_msg.app_opcode = uint8_t(USER_APP_MESSAGE_START + i);
    m->app_msg.msg_type = APPLICATION_MESSAGE;
    // After K_OK the block belongs to the receiver, which releases it; the sender must not touch b
    // again.
    EXPECT_EQ(PROC_SendMesgToTask(b), K_OK);
  }
  // Both notices get identical arguments, so the differences checked later come from the opcode
  // alone.
  PROC_SendSimpleInternalMessage(CONNECTION_ACTIVE, 7, 0x90, 1);
  PROC_SendSimpleInternalMessage(PARTNER_CONNECTION, 7, 0x90, 1);
  K_Task_Unlock();
  // Gives the receiver time to empty the mailbox; the free count would otherwise still miss blocks
  // under way.
  K_Task_Wait(5);
  g_free_after = MailFixture::msg_pool_free();
  g_sender_done = true;
  // Parks the task here instead of letting its function return.
  K_Task_Wait(0);
}

TEST_F(MailFixture, TwoTasksExchangePoolBlocksAndThePoolIsFullAfterwards) {
  // Receives the task number through a reference, so it has to outlive run_ms.
  uint8_t sender_slot{};
  // The globals keep their values between tests and must be reset before the tasks run.
  g_received.clear();
  g_sender_done = false;
  start([&] {
    K_Task_Create_Stack(10, &g_proc_task, process_like_task, nullptr);
    K_Task_Create_Stack(20, &sender_slot, sender_task, nullptr);
    K_Task_Start(g_proc_task);
    K_Task_Start(sender_slot);
  });
  board_->run_ms(20);
  ASSERT_TRUE(g_sender_done);
  // Five application messages and two notices. The assertion also protects the indexing below.
  ASSERT_EQ(g_received.size(), 7u);
  for (uint8_t i = 0; i < 5; ++i) {
    EXPECT_EQ(g_received[i][0], USER_APP_MESSAGE_START + i);
    EXPECT_EQ(g_received[i][19], APPLICATION_MESSAGE);
  }
  // CONNECTION_ACTIVE ignores the arguments
  EXPECT_EQ(g_received[5][0], CONNECTION_ACTIVE);
  EXPECT_EQ(g_received[5][19], INTERNAL_MESSAGE);
  EXPECT_EQ(g_received[5][2], 255);
  EXPECT_EQ(g_received[5][3], 0);
  EXPECT_EQ(g_received[5][4], 254);
  // a connection notice carries partner, bus and address
  EXPECT_EQ(g_received[6][0], PARTNER_CONNECTION);
  // The call passes partner, address, bus (7, 0x90, 1), while the block stores partner, bus,
  // address.
  EXPECT_EQ(g_received[6][2], 7);
  EXPECT_EQ(g_received[6][3], 1);
  EXPECT_EQ(g_received[6][4], 0x90);
  EXPECT_EQ(g_free_before, MSG_POOL_BLOCKS);
  // Equal to the full pool size again: each block taken by the sender or by the notice function
  // was released exactly once.
  EXPECT_EQ(g_free_after, MSG_POOL_BLOCKS);
}

// ------------------------------------------------------------ failed posts

TEST_F(MailFixture, RedirectToHardwareNotReadyReleasesTheBlockAndRaisesTheFault) {
  uint8_t result{};
  uint32_t free_mid{};
  void* posted{};
  start([&] {
    uint8_t* b = nullptr;
    k_mem_fb_get_s(&MSG_POOL, &b);
    memset(b, 0, CL_MSG_SIZE);
    // The ready bit for the hardware task is not set in this test. The 0x41 above SOFTKEY_EVENT is
    // what Env2 of the fault must show.
    reinterpret_cast<CL_Message*>(b)->app_msg.app_opcode = SOFTKEY_EVENT + 0x41;
    // Counted while the block is held, to prove that the later full count comes from a release and
    // not from a block never taken.
    free_mid = msg_pool_free();
    result = PROC_RedirectMessageToHardware(b);
    posted = K_I_Mesg_Wait_Common(HW_MAILBOX, 0, K_NO_WAIT);
  });
  board_->run_ms(1);
  EXPECT_EQ(result, 255);
  EXPECT_EQ(posted, nullptr);
  EXPECT_EQ(free_mid, MSG_POOL_BLOCKS - 1);
  // The test does not release the block itself. Unlike the plain senders, the redirect takes it
  // over even when it returns 255.
  EXPECT_EQ(msg_pool_free(), MSG_POOL_BLOCKS);
  const Fault_Value* v = Fault__Msg_AppToHardwareError.pValue;
  EXPECT_EQ(v->Status, SETFAULT);
  EXPECT_NE(v->Env1, 0u); // caller's return address
  EXPECT_EQ(v->Env2, 0x41u);
  EXPECT_NE(debug().find("\r\nHW task not ready, msg lost ("), std::string::npos);
}

// No ready bit is set, so the post fails. The notice function took the block itself and has to
// give it back itself.
TEST_F(MailFixture, SimpleInternalMessageToProcessNotReadyRaisesTheFaultWithItsWords) {
  start([] { PROC_SendSimpleInternalMessage(TERMINAL_CONNECTED, 3, 0x26, 1); });
  board_->run_ms(1);
  EXPECT_EQ(msg_pool_free(), MSG_POOL_BLOCKS);
  const Fault_Value* v = Fault__Msg_IntToProcessError.pValue;
  EXPECT_EQ(v->Status, SETFAULT);
  // Together 0x01260302: bus 1, address 0x26 and partner 3 above a low byte of 2.
  EXPECT_EQ(v->Env2, 0x02u | 3u << 8 | 0x26u << 16 | 1u << 24);
  EXPECT_NE(debug().find("\r\nProcess not ready, msg lost ("), std::string::npos);
}

// An ordinary buffer outside the pool, standing for a frame the caller keeps.
uint8_t g_frame[CL_MSG_SIZE];

// Builds a frame from 0x26 to 0x90 with format 0xEF and data 0xE0, 0x12. Only the message type
// varies, because PROC_SendToBridge decides on it; the address and data bytes come back in the
// fault word.
void fill_frame(uint8_t type) {
  memset(g_frame, 0, sizeof g_frame);
  CL_Message* m = reinterpret_cast<CL_Message*>(g_frame);
  m->ISO_msg.SourceAddress = 0x26;
  m->ISO_msg.PDU_Specific = 0x90;
  m->ISO_msg.PDU_Format = 0xEF;
  m->ISO_msg.Priority = 6;
  m->ISO_msg.dlc = 8;
  m->ISO_msg._data[0] = 0xE0;
  m->ISO_msg._data[1] = 0x12;
  m->ISO_msg.msg_type = type;
}

TEST_F(MailFixture, SendToBridgeRefusesAnythingButAnExternalFrameWithoutTakingABlock) {
  uint8_t result{};
  uint32_t free_mid{};
  start([&] {
    fill_frame(INTERNAL_MESSAGE);
    // All services are ready, so the refusal can only come from the message type.
    CL_Services.BasicServices.Value = 0xFFFFFFFFu;
    result = PROC_SendToBridge(g_frame);
    free_mid = msg_pool_free();
    // The second answer goes into bit 1, so a final 0 proves that both the wrong type and the null
    // pointer were refused.
    result |= PROC_SendToBridge(nullptr) << 1;
  });
  board_->run_ms(1);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(free_mid, MSG_POOL_BLOCKS);
  // Still in its initial state: a refused call is not reported as a lost message.
  EXPECT_EQ(Fault__Msg_ExtToBridgeError.pValue->Status, INITFAULT);
}

TEST_F(MailFixture, SendToBridgePostsACopyWhenTheBridgeIsReady) {
  uint8_t result{};
  uint32_t free_mid{};
  void* posted{};
  start([&] {
    fill_frame(EXTERNAL_MESSAGE);
    SERVICE_SetReady(SERVICE_BRIDGE_READY);
    result = PROC_SendToBridge(g_frame);
    // The test plays the bridge: it takes the copy, compares it and must release it, since
    // ownership went with the post.
    posted = K_I_Mesg_Wait_Common(BRIDGE_MAILBOX, 0, K_NO_WAIT);
    // Taken before the release below, so exactly one block is out.
    free_mid = msg_pool_free();
    if (posted) {
      // All 20 bytes are compared, so the copy has to include the header and the type bytes, not
      // just the data.
      EXPECT_EQ(memcmp(posted, g_frame, CL_MSG_SIZE), 0);
      k_mem_fb_release_s(&MSG_POOL, posted);
    }
  });
  board_->run_ms(1);
  EXPECT_EQ(result, 1);
  ASSERT_NE(posted, nullptr);
  EXPECT_NE(posted, static_cast<void*>(g_frame)); // the caller's buffer is never kept
  EXPECT_EQ(free_mid, MSG_POOL_BLOCKS - 1);
  EXPECT_EQ(msg_pool_free(), MSG_POOL_BLOCKS);
}

TEST_F(MailFixture, SendToBridgeNotReadyReleasesTheBlockAndRaisesTheFrameFault) {
  uint8_t result{};
  start([&] {
    fill_frame(EXTERNAL_MESSAGE);
    result = PROC_SendToBridge(g_frame);
  });
  board_->run_ms(1);
  // This function answers 1 for posted and 0 otherwise, not K_OK and 255 like the senders beneath
  // it.
  EXPECT_EQ(result, 0);
  EXPECT_EQ(msg_pool_free(), MSG_POOL_BLOCKS);
  const Fault_Value* v = Fault__Msg_ExtToBridgeError.pValue;
  EXPECT_EQ(v->Status, SETFAULT);
  // Together 0x12E0EF90: destination 0x90, format 0xEF and the first two data bytes of the frame
  // from fill_frame.
  EXPECT_EQ(v->Env2, 0x90u | 0xEFu << 8 | 0xE0u << 16 | 0x12u << 24);
  EXPECT_NE(debug().find("\r\nBridge not ready, msg lost ("), std::string::npos);
}

TEST_F(MailFixture, SendToBridgeWithThePoolExhaustedDoesNothing) {
  uint8_t result{};
  void* posted{};
  start([&] {
    // The bridge is ready, so the missing block is the only thing that can stop the send.
    SERVICE_SetReady(SERVICE_BRIDGE_READY);
    std::vector<uint8_t*> held;
    for (;;) {
      uint8_t* b = nullptr;
      // Takes blocks until the pool refuses; the pointers are kept so that they can be given back
      // below.
      if (k_mem_fb_get_s(&MSG_POOL, &b) != 0) break;
      held.push_back(b);
    }
    fill_frame(EXTERNAL_MESSAGE);
    result = PROC_SendToBridge(g_frame);
    posted = K_I_Mesg_Wait_Common(BRIDGE_MAILBOX, 0, K_NO_WAIT);
    // Needed for the final count: with these returned, any difference would come from the send
    // itself.
    for (auto* b : held) k_mem_fb_release_s(&MSG_POOL, b);
  });
  board_->run_ms(1);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(posted, nullptr);
  EXPECT_EQ(msg_pool_free(), MSG_POOL_BLOCKS);
}

// ------------------------------------------------------------ notices start from a clean block

struct NoticeCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture anything.
  void (*send)();
  std::vector<std::pair<int, uint8_t>> set; // the bytes the notice itself sets
};

// Fills a block with 0xA5, returns it and lets the notice take it again. A byte that the notice
// neither clears nor sets then shows up as 0xA5.
TEST_F(MailFixture, NoticesCarryNothingOfTheBlocksPreviousUser) {
  std::vector<uint8_t> notice{};
  uint8_t* dirty{};
  uint8_t* reused{};
  const NoticeCase cases[] = {
      {"internal notice",
       [] { PROC_SendSimpleInternalMessage(CONNECTION_ACTIVE, 1, 2, 3); },
       {{0, CONNECTION_ACTIVE}, {2, 255}, {4, 254}, {19, INTERNAL_MESSAGE}}},
      {"unprocessed PGN of the stack",
       [] {
         // The call below passes 0xB580 from 0x26 with three data bytes: source in byte 0, 0x80
         // and 0xB5 in bytes 1 and 2, length 3 in byte 4, data from byte 8.
         const uint8_t d[3] = {7, 8, 9};
         (void)ecu_decode_UnprocessedPGN(nullptr, 0xB500u | 0x80u, 0x26, 3, d);
       },
       {{0, 0x26}, {1, 0x80}, {2, 0xB5}, {4, 3}, {6, CL_EXTENDED_CAN_MESSAGE}, {8, 7}, {9, 8}, {10, 9}}},
  };
  for (const NoticeCase& c : cases) {
    SCOPED_TRACE(c.name);
    notice.clear();
    // Drops the board of the previous case before start() builds a new one, so each case begins
    // with a fresh pool.
    board_.reset();
    start([&] {
      SERVICE_SetReady(SERVICE_PROCESS_READY);
      // A block full of a previous user's bytes goes back to the pool ...
      k_mem_fb_get_s(&MSG_POOL, &dirty);
      memset(dirty, 0xA5, CL_MSG_SIZE);
      k_mem_fb_release_s(&MSG_POOL, dirty);
      // ... and is the next one taken.
      c.send();
      // Kept as a pointer for the identity check below, besides the copy of its bytes.
      reused = static_cast<uint8_t*>(K_I_Mesg_Wait_Common(PROC_MAILBOX, 0, K_NO_WAIT));
      if (reused) {
        notice.assign(reused, reused + CL_MSG_SIZE);
        k_mem_fb_release_s(&MSG_POOL, reused);
      }
    });
    board_->run_ms(1);
    // With a different block the comparison would pass without proving anything about old content.
    ASSERT_EQ(reused, dirty) << "the test needs the same block again";
    std::vector<uint8_t> want(CL_MSG_SIZE, 0);
    for (const auto& [at, v] : c.set) want[at] = v;
    EXPECT_EQ(notice, want);
  }
}

} // namespace
