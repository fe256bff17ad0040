// The board's parameter-block files over the file service on the booted
// sprayer image: the access levels (the manufacturer block and the whole
// sector hold the device word), single fields of the ISOBUS and
// manufacturer records with their CRC, whole blocks kept across a restart,
// the bounds of every write, refused calibration writes, slave blocks
// staged under the save-sector semaphore and their reads refused.
#include <cstring>

#include "board/slave_cpu_testctl.h"
#include "cmx_kernel.h"
#include "kwp_bs_param_files.h"
#include "kwp_image_fixture.h"
#include "support/word_crc.h"
#include "spi.h"

namespace {

using kwp_test::be32;
using kwp_test::bytes_of;
using kwp_test::KwpImage;

constexpr uint8_t kParamOtherError = 0xFF;

// CRC of the processor's CRC unit over the words of a block after its
// first 8 bytes.
uint32_t block_crc(const std::vector<uint8_t>& b) {
  std::vector<uint32_t> w(b.size() > 8 ? (b.size() - 8) / 4 : 0);
  std::memcpy(w.data(), b.data() + 8, w.size() * 4);
  return test::word_crc32(w.data(), w.size());
}

class ParamFiles : public KwpImage {
protected:
  int64_t last_close_ms = 0;
  uint8_t seek(uint8_t h, uint32_t pos) {
    std::vector<uint8_t> r = be32(pos);
    r.insert(r.begin(), {0xB5, h, 0});
    auto a = tester().request(r);
    return a && a->size() >= 3 ? (*a)[2] : 0xEE;
  }
  // A close can store the parameter sector and its mirror: seconds.
  uint8_t close(uint8_t h) {
    const sim::Nanos t0 = sim::now();
    auto a = tester().request({0xB1, h}, 10 * sim::kSecond);
    last_close_ms = (sim::now() - t0) / sim::kMilli;
    return a && a->size() >= 3 ? (*a)[2] : 0xEE;
  }
};

TEST_F(ParamFiles, FilesNeedLevelThreeAndTheDeviceWordLevelFive) {
  boot("pf_access");
  enter(0x85);
  EXPECT_EQ(open("Param_3"), 0x133) << "no level: refused";
  enter(0x85, 3);
  EXPECT_EQ(open("manufacturer"), 0x133) << "the device word needs level 5 in 0x84";
  EXPECT_EQ(open("Param_M"), 0x133) << "the whole sector too";
  EXPECT_EQ(open("DisplayName"), 31);
  auto name = read(31, 20);
  EXPECT_EQ(name.first, 0);
  EXPECT_EQ(std::memcmp(name.second.data(), manufacturerdata.data.display_name, 20), 0);
  EXPECT_EQ(read(31, 1).first, kParamOtherError) << "past the field";
  EXPECT_EQ(close(31), 0);
  EXPECT_EQ(open("Param_3"), 43);
  auto p3 = read(43, 44);
  EXPECT_EQ(p3.first, 0);
  EXPECT_EQ(std::memcmp(p3.second.data(), &project_data_lib_u, 44), 0);
  EXPECT_EQ(close(43), 0);
  EXPECT_EQ(open("param_3x"), -3) << "whole names only";

  enter(0x84, 5);
  EXPECT_EQ(open("manufacturer"), 40);
  auto m = read(40, 160);
  EXPECT_EQ(m.first, 0);
  EXPECT_EQ(std::memcmp(m.second.data(), &manufacturerdata, 160), 0);
  EXPECT_EQ(close(40), 0);
}

// Single fields: "ISO_5" changes one byte of the ISOBUS record with a new
// CRC and stores nothing at its close; "ISO_EOF" stores the sector. Sizes
// beyond a field and reads of write-only fields are refused.
TEST_F(ParamFiles, SingleFieldsKeepTheRecordsCrcAndAreStoredByIsoEof) {
  boot("pf_fields");
  enter(0x85, 3);
  const t_parameter_struct iso = parameterdata[PARA_TYPE_ISO_DATA];
  uint8_t* ram = reinterpret_cast<uint8_t*>(uintptr_t(iso.ram_address));
  const uint8_t* flash = reinterpret_cast<const uint8_t*>(uintptr_t(iso.flash_address));
  const uint8_t value = uint8_t(ram[17] ^ 0x5A);
  ASSERT_EQ(open("ISO_5"), 7);
  EXPECT_EQ(write(7, {value, 0x11}), kParamOtherError) << "one byte at most";
  EXPECT_EQ(write(7, {value}), 0);
  EXPECT_EQ(ram[17], value);
  uint32_t stored;
  std::memcpy(&stored, ram, 4);
  EXPECT_EQ(stored, block_crc(std::vector<uint8_t>(ram, ram + iso.size))) << "a new CRC";
  EXPECT_EQ(read(7, 1).first, kParamOtherError) << "write-only";
  EXPECT_EQ(close(7), 0);
  EXPECT_NE(flash[17], value) << "not stored yet";
  ASSERT_EQ(open("ISO_EOF"), 23);
  EXPECT_EQ(tester().request({0xB4, 23, 0, 0, 0, 0, 1, 0}, 10 * sim::kSecond), bytes_of({0xF4, 23, 0, 0, 0, 0, 1}));
  EXPECT_EQ(flash[17], value) << "the sector is stored";
  EXPECT_EQ(close(23), 0);

  ASSERT_EQ(open("ECU_3_0_CUSTOMERSTRING"), 29);
  EXPECT_EQ(write(29, std::vector<uint8_t>(11, 'x')), kParamOtherError);
  EXPECT_EQ(write(29, {'A', 'B'}), 0);
  EXPECT_EQ(seek(29, 0), 0);
  EXPECT_EQ(read(29, 2).second, bytes_of({'A', 'B'}));
  EXPECT_EQ(close(29), 0);
  ASSERT_EQ(open("ECU_3_0_CAN_ID"), 25);
  EXPECT_EQ(write(25, {22, 0}), kParamOtherError) << "exactly one byte";
  EXPECT_EQ(read(25, 1).first, kParamOtherError);
  EXPECT_EQ(close(25), 0);
}

// A whole block written with its CRC is stored at the close and loaded at
// the next start.
TEST_F(ParamFiles, WholeBlockIsStoredAndLoadedAfterARestart) {
  boot("pf_block");
  enter(0x85, 3);
  ASSERT_EQ(open("para_project_data"), 43);
  std::vector<uint8_t> b = read(43, 44).second;
  ASSERT_EQ(b.size(), 44u);
  const uint8_t temp = uint8_t(b[22] + 7);
  b[22] = temp;
  const uint32_t crc = block_crc(b);
  std::memcpy(b.data(), &crc, 4);
  ASSERT_EQ(seek(43, 0), 0);
  std::vector<uint8_t> resized = b;
  resized[4] = 40;
  EXPECT_EQ(write(43, resized), kParamOtherError) << "the header keeps the block's size";
  EXPECT_EQ(write(43, b), 0);
  EXPECT_EQ(close(43), 0);
  std::printf("close with the sector stored: %lld ms\n", (long long)last_close_ms);
  reboot();
  EXPECT_EQ(project_data_lib_u.shutdown_temp, temp);
  EXPECT_EQ(get_non_valid_parameter_data() & 0x08, 0) << "loaded, not from defaults";
}

// Every write stays inside its target, with positions near 2^32 too; a
// refused calibration write answers failure and changes nothing.
TEST_F(ParamFiles, WritesStayInsideTheirTarget) {
  boot("pf_bounds");
  enter(0x84, 5);
  const T_ManufacturerDataStruct before = manufacturerdata;
  ASSERT_EQ(open("Param_M"), 50);
  ASSERT_EQ(seek(50, 150), 0);
  EXPECT_EQ(write(50, std::vector<uint8_t>(16, 0x77)), kParamOtherError) << "past the 160 bytes";
  ASSERT_EQ(seek(50, 0xFFFFFFF8u), 0);
  EXPECT_EQ(write(50, std::vector<uint8_t>(16, 0x77)), kParamOtherError) << "offset + size wraps";
  EXPECT_EQ(std::memcmp(&before, &manufacturerdata, sizeof before), 0);
  EXPECT_EQ(close(50), 0);
  ASSERT_EQ(open("Param_7"), 56);
  ASSERT_EQ(seek(56, 0xFFFFFFFCu), 0);
  EXPECT_EQ(write(56, std::vector<uint8_t>(8, 0x55)), kParamOtherError) << "application record, wrapping offset";
  EXPECT_EQ(close(56), 0);

  // Uncalibrated master and no level 5 in 0x84: the write is refused.
  enter(0x85, 3);
  ad_converter_field_u.head.tessy = 0x7F;
  ASSERT_NE(calibrafield_is_uncalibrated(0), 0);
  const uint8_t first = reinterpret_cast<const uint8_t*>(&ad_converter_field_u)[16];
  ASSERT_EQ(open("para_converter_field"), 45);
  ASSERT_EQ(seek(45, 16), 0);
  EXPECT_EQ(write(45, {uint8_t(first ^ 0xFF)}), kParamOtherError);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(&ad_converter_field_u)[16], first);
  EXPECT_EQ(close(45), 0);
}

// Whole blocks are staged and applied at the close only when the staged
// block keeps its size and its CRC is right: a header changing the size is
// refused at the write, a wrong CRC at the close, and an abandoned transfer
// leaves the live block as it was; a refused block leaves later stores of
// the sector working.
TEST_F(ParamFiles, WholeBlocksAreAppliedAtTheCloseAfterTheirChecks) {
  boot("pf_staged");
  enter(0x84, 5);
  const auto live = [] {
    const uint8_t* m = reinterpret_cast<const uint8_t*>(&manufacturerdata);
    return std::vector<uint8_t>(m, m + sizeof manufacturerdata);
  };
  enum End { Close, NewSession };
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> change;
    uint8_t write_code;
    End end;
    uint8_t close_code;
    bool applied;
  };
  const Case cases[] = {
      {"size changed in the header", [](std::vector<uint8_t>& b) { b[5] = 1; }, kParamOtherError, Close, 0, false},
      {"wrong CRC", [](std::vector<uint8_t>& b) { b[100] ^= 0x5A; }, 0, Close, kParamOtherError, false},
      {"right CRC, abandoned by a new session",
       [](std::vector<uint8_t>& b) {
         b[100] ^= 0x5A;
         const uint32_t crc = block_crc(b);
         std::memcpy(b.data(), &crc, 4);
       },
       0, NewSession, 0, false},
      {"right CRC",
       [](std::vector<uint8_t>& b) {
         b[100] ^= 0x5A;
         const uint32_t crc = block_crc(b);
         std::memcpy(b.data(), &crc, 4);
       },
       0, Close, 0, true},
  };
  for (const char* file : {"Param_M", "manufacturer"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(file) + ": " + c.what);
      const std::vector<uint8_t> before = live();
      std::vector<uint8_t> b = before;
      c.change(b);
      const int h = open(file);
      ASSERT_TRUE(h == 40 || h == 50) << h;
      EXPECT_EQ(write(uint8_t(h), b), c.write_code);
      EXPECT_EQ(live(), before) << "nothing applied before the close";
      if (c.end == Close)
        EXPECT_EQ(close(uint8_t(h)), c.close_code);
      else
        enter(0x84, 5);
      EXPECT_EQ(live(), c.applied ? b : before);
      EXPECT_EQ(manufacturerdata.head.para_size, 160u);
      EXPECT_EQ(manufacturerdata.head.para_cs, block_crc(live())) << "the live block's CRC is right";
    }
  }
}

// Slave blocks: reads answer failure (nothing here to copy); a written block
// is staged in the file's own copy and the save sector (semaphore 4) is free
// between requests, so the serial-flash test and a store of the parameter
// sector of the same tester are served meanwhile; the close sends it to the
// slave through the link.
TEST_F(ParamFiles, SlaveBlocksAreStagedWithoutHoldingTheSaveSector) {
  boot("pf_slave");
  enter(0x84, 5);
  EXPECT_EQ(open("param_0bs"), 57);
  EXPECT_EQ(close(57), kParamOtherError) << "nothing staged, nothing sent";
  EXPECT_EQ(open("Param_0SB"), 57);
  EXPECT_EQ(read(57, 16).first, kParamOtherError) << "no slave answer to copy";
  EXPECT_EQ(close(57), kParamOtherError);
  ASSERT_EQ(open("Param_4S"), 52);
  std::vector<uint8_t> staged(64, 0x42);
  staged[4] = 64; // the block's length in its header
  staged[5] = 0;
  EXPECT_EQ(write(52, staged), 0);
  EXPECT_EQ(kwp_bs_staging_active(), 1);
  EXPECT_EQ(cmx_sem[SEMAPHORE_SAVE_SECTOR].sem_count, 1) << "free between requests";
  ASSERT_EQ(seek(52, 300), 0);
  EXPECT_EQ(write(52, std::vector<uint8_t>(64, 0x43)), kParamOtherError) << "past the 356 bytes of the block";
  auto test = tester().request({0x31, 0x91, 0x04}, 20 * sim::kSecond);
  ASSERT_TRUE(test) << "the serial-flash test runs while a slave block is staged";
  EXPECT_EQ((*test)[0], 0x71);
  // Project data with a new temperature limit and its CRC, stored through the RAM-block routine.
  auto block = tester().request({0x31, 0x9D, 0, 0, 3});
  ASSERT_TRUE(block && block->size() == 5u + 44u);
  std::vector<uint8_t> b(block->begin() + 5, block->end());
  b[22] = uint8_t(b[22] + 3);
  const uint32_t crc = block_crc(b);
  std::memcpy(b.data(), &crc, 4);
  auto store = tester().request(kwp_test::cat({0x31, 0x9C, 0, 1, 3}, b), 20 * sim::kSecond);
  ASSERT_TRUE(store) << "the parameter sector is stored while a slave block is staged";
  EXPECT_EQ((*store)[0], 0x71);
  EXPECT_EQ(project_data_lib_u.shutdown_temp, b[22]);
  EXPECT_EQ(close(52), 0) << "sent to the slave";
  EXPECT_EQ(board::slave_parameter_block(), staged) << "the length its header gives";
  EXPECT_EQ(kwp_bs_staging_active(), 0);
  EXPECT_EQ(cmx_sem[SEMAPHORE_SAVE_SECTOR].sem_count, 1);
  ASSERT_EQ(open("Param_SA"), 51);
  EXPECT_EQ(write(51, {1}), kParamOtherError) << "whole slave sectors are not writable";
  EXPECT_EQ(close(51), 0);
  // A new session gives a staged block up.
  ASSERT_EQ(open("Param_3S"), 49);
  EXPECT_EQ(write(49, {1, 2, 3}), 0);
  enter(0x85, 3);
  EXPECT_EQ(kwp_bs_staging_active(), 0);
}

} // namespace
