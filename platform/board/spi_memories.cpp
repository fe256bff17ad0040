// Memory chips on the SPI memory bus (SPI6): two serial flash chips (chip
// select PG9, PG10) and two FRAM chips (PG7, PG3), each keeping its content
// in a file of the board's nv folder. The serial EEPROM is not fitted
// (nothing answers). Serial flash commands: 0x9F identification, 0x05 read
// status (bit 0 write in progress, bit 1 write-enable latch), 0x06/0x04
// write enable/disable, 0x03 read, 0x0B fast read, 0x02 page program (the
// address wraps inside its 256-byte page), 0xD8 64 KiB sector erase,
// 0xC7/0x60 bulk erase; programs and erases start at the rising chip select
// and keep the chip busy for their time. FRAM commands: 0x06, 0x04, 0x05,
// 0x01 write status, 0x03 read and 0x02 write with a 16-bit address; FRAM
// writes need the latch and clear it at the end of the frame.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "board/nv_store.h"
#include "board/spi_memories_testctl.h"
#include "mcu/bus.h"
#include "mcu/spi_model.h"
#include "sim/sim.h"

namespace {

spi_mem_test::FlashChip g_flash_cfg[2] = {{}, {true, {0x20, 0xBA, 0x17}, 8u << 20}};
int g_fram_chips = 2;
uint32_t g_fram_bytes = 8192;
uint32_t g_page_us = 700, g_sector_ms = 150;
uint32_t g_stuck = 0;

struct SerialFlash final : mcu::SpiDevice {
  int chip = 0;
  spi_mem_test::FlashChip cfg;
  uint8_t* mem = nullptr;
  uint8_t status = 0;         // bit 0 WIP, bit 1 WEL
  std::vector<uint8_t> frame; // bytes received in this frame
  uint32_t data_bytes = 0;
  uint8_t page_buf[256];
  uint32_t page_addr = 0, page_count = 0;
  sim::EventId busy_ev = 0;
  std::vector<uint32_t> programs, erases, reads;
  bool stuck_frame = false;

  void select() override {
    frame.clear();
    data_bytes = 0;
    stuck_frame = false;
    if (g_stuck) {
      --g_stuck;
      stuck_frame = true;
    }
  }
  uint32_t addr3() const { return (uint32_t(frame[1]) << 16 | uint32_t(frame[2]) << 8 | frame[3]) & (cfg.size - 1); }
  uint8_t exchange(uint8_t in) override {
    frame.push_back(in);
    if (stuck_frame) return 0xFF;
    uint8_t cmd = frame[0];
    size_t n = frame.size();
    if (n == 1) return 0xFF;
    if (cmd == 0x05) return status;
    if (status & 1u) return 0xFF; // busy: only the status answers
    switch (cmd) {
    case 0x9F:
      return n - 2 < 3 ? cfg.id[n - 2] : 0xFF;
    case 0x03:
    case 0x0B: {
      size_t hdr = cmd == 0x03 ? 4 : 5;
      if (n <= hdr) return 0xFF;
      uint32_t a = (addr3() + uint32_t(n - hdr - 1)) & (cfg.size - 1);
      ++data_bytes;
      return mem[a];
    }
    case 0x02:
      if (n == 4) {
        page_addr = addr3();
        page_count = 0;
        std::memset(page_buf, 0xFF, sizeof page_buf);
      } else if (n > 4) {
        uint32_t col = (page_addr + page_count) & 0xFFu; // wraps inside the page
        page_buf[col] &= in;
        ++page_count;
      }
      return 0xFF;
    default:
      return 0xFF;
    }
  }
  // `done` is a small lambda: the event keeps it without a heap copy.
  template <class F> void start_busy(uint64_t ns, F done) {
    status |= 1u;
    busy_ev = sim::schedule_in(ns, [this, done] {
      busy_ev = 0;
      done();
      status &= uint8_t(~3u);
    });
  }
  void deselect() override {
    if (frame.empty() || stuck_frame) return;
    uint8_t cmd = frame[0];
    if (cmd == 0x03 || cmd == 0x0B) reads.push_back(data_bytes);
    if (status & 1u) return;
    switch (cmd) {
    case 0x06:
      status |= 2u;
      break;
    case 0x04:
      status &= uint8_t(~2u);
      break;
    case 0x02:
      if (!(status & 2u) || frame.size() <= 4) break;
      {
        uint32_t page = page_addr & ~0xFFu, count = page_count > 256 ? 256 : page_count;
        uint32_t first = page_addr & 0xFFu;
        auto apply = [this, page, first](uint32_t k) {
          for (uint32_t i = 0; i < k; ++i) {
            uint32_t col = (first + i) & 0xFFu;
            mem[page + col] &= page_buf[col];
          }
        };
        switch (board::nv_write_step()) {
        case board::NvStep::Lost:
          return;
        case board::NvStep::Torn:
          apply(count / 2);
          board::nv_power_fail();
          return;
        case board::NvStep::Full:
          break;
        }
        if (board::nv_recording()) {
          uint8_t torn[256];
          std::memcpy(torn, mem + page, 256);
          for (uint32_t i = 0; i < count / 2; ++i) torn[(first + i) & 0xFFu] &= page_buf[(first + i) & 0xFFu];
          board::nv_torn(mem + page, torn, 256);
        }
        programs.push_back(page_count);
        start_busy(uint64_t(g_page_us) * sim::kMicro, [this, apply, count, page] {
          apply(count);
          board::nv_written(mem + page, 256);
        });
      }
      break;
    case 0xD8:
      if (!(status & 2u) || frame.size() < 4) break;
      {
        uint32_t base = addr3() & ~0xFFFFu;
        switch (board::nv_write_step()) {
        case board::NvStep::Lost:
          return;
        case board::NvStep::Torn:
          std::memset(mem + base, 0xFF, 0x8000);
          board::nv_power_fail();
          return;
        case board::NvStep::Full:
          break;
        }
        if (board::nv_recording()) board::nv_torn(mem + base, std::vector<uint8_t>(0x8000, 0xFF).data(), 0x8000);
        start_busy(uint64_t(g_sector_ms) * sim::kMilli, [this, base] {
          std::memset(mem + base, 0xFF, 0x10000);
          board::nv_written(mem + base, 0x10000);
          erases.push_back(base >> 16);
        });
      }
      break;
    case 0xC7:
    case 0x60:
      if (!(status & 2u)) break;
      if (board::nv_write_step() != board::NvStep::Full) return;
      start_busy(uint64_t(cfg.size >> 16) * g_sector_ms * sim::kMilli / 4, [this] {
        std::memset(mem, 0xFF, cfg.size);
        board::nv_written(mem, cfg.size);
      });
      break;
    default:
      break;
    }
  }
};

struct Fram final : mcu::SpiDevice {
  uint8_t* mem = nullptr;
  uint32_t size = 0;
  uint8_t status = 0; // bit 1 WEL, bits 2-3 block protect, bit 7 WPEN
  std::vector<uint8_t> frame;
  std::vector<uint8_t> wbuf;

  void select() override {
    frame.clear();
    wbuf.clear();
  }
  uint32_t addr2() const { return (uint32_t(frame[1]) << 8 | frame[2]) & (size - 1); }
  uint8_t exchange(uint8_t in) override {
    frame.push_back(in);
    size_t n = frame.size();
    if (n == 1) return 0xFF;
    switch (frame[0]) {
    case 0x05:
      return status;
    case 0x03:
      return n > 3 ? mem[(addr2() + uint32_t(n - 4)) & (size - 1)] : 0xFF;
    case 0x02:
      if (n > 3) wbuf.push_back(in);
      return 0xFF;
    default:
      return 0xFF;
    }
  }
  void deselect() override {
    if (frame.empty()) return;
    switch (frame[0]) {
    case 0x06:
      status |= 2u;
      break;
    case 0x04:
      status &= uint8_t(~2u);
      break;
    case 0x01:
      if ((status & 2u) && frame.size() > 1) status = uint8_t((frame[1] & 0x8Cu) | (status & 2u));
      status &= uint8_t(~2u);
      break;
    case 0x02:
      if (!(status & 2u) || frame.size() < 3) break;
      {
        uint32_t a = addr2();
        size_t k = wbuf.size();
        switch (board::nv_write_step()) {
        case board::NvStep::Lost:
          return;
        case board::NvStep::Torn:
          k /= 2;
          break;
        case board::NvStep::Full:
          break;
        }
        // The bytes from a on, in pieces that end where the address wraps.
        auto pieces = [this, a](size_t n, auto&& f) {
          for (size_t i = 0; i < n;) {
            const size_t at = (a + i) & (size - 1), len = std::min(n - i, size_t(size) - at);
            f(at, i, len);
            i += len;
          }
        };
        if (board::nv_recording() && k == wbuf.size())
          pieces(k / 2, [this](size_t at, size_t i, size_t len) { board::nv_torn(mem + at, &wbuf[i], len); });
        for (size_t i = 0; i < k; ++i) mem[(a + i) & (size - 1)] = wbuf[i];
        if (k == wbuf.size()) pieces(k, [this](size_t at, size_t, size_t len) { board::nv_written(mem + at, len); });
        status &= uint8_t(~2u);
        if (k != wbuf.size()) board::nv_power_fail();
      }
      break;
    default:
      break;
    }
  }
};

SerialFlash g_flash[2];
Fram g_fram[2];

void mem_on(const sim::BoardConfig&) {
  static const int flash_pins[2] = {9, 10}, fram_pins[2] = {7, 3};
  for (int i = 0; i < 2; ++i) {
    g_flash[i] = SerialFlash{};
    g_flash[i].chip = i;
    g_flash[i].cfg = g_flash_cfg[i];
    if (g_flash_cfg[i].fitted) {
      std::string name = "serial_flash" + std::to_string(i) + ".bin";
      g_flash[i].mem = board::nv_map(name.c_str(), g_flash_cfg[i].size, 0xFF);
      mcu::spi_attach_device(6, 6, flash_pins[i], &g_flash[i]);
    }
    g_fram[i] = Fram{};
    if (i < g_fram_chips) {
      std::string name = "fram" + std::to_string(i) + ".bin";
      g_fram[i].size = g_fram_bytes;
      g_fram[i].mem = board::nv_map(name.c_str(), g_fram_bytes, 0x00);
      mcu::spi_attach_device(6, 6, fram_pins[i], &g_fram[i]);
    }
  }
  g_stuck = 0;
}

} // namespace

SIM_REGISTER_MODEL(spi_memories, 26, mem_on, nullptr);

namespace spi_mem_test {
void set_flash_chip(int chip, const FlashChip& c) { g_flash_cfg[chip & 1] = c; }
void set_fram(int chips, uint32_t bytes) {
  g_fram_chips = chips;
  g_fram_bytes = bytes;
}
void set_flash_times(uint32_t page_us, uint32_t sector_ms) {
  g_page_us = page_us;
  g_sector_ms = sector_ms;
}
void restore_defaults() {
  g_flash_cfg[0] = FlashChip{};
  g_flash_cfg[1] = FlashChip{true, {0x20, 0xBA, 0x17}, 8u << 20};
  g_fram_chips = 2;
  g_fram_bytes = 8192;
  g_page_us = 700;
  g_sector_ms = 150;
}
const std::vector<uint32_t>& page_programs(int chip) { return g_flash[chip & 1].programs; }
const std::vector<uint32_t>& sector_erases(int chip) { return g_flash[chip & 1].erases; }
const std::vector<uint32_t>& flash_reads(int chip) { return g_flash[chip & 1].reads; }
uint8_t* flash_content(int chip) { return g_flash[chip & 1].mem; }
uint8_t* fram_content(int chip) { return g_fram[chip & 1].mem; }
void stick_flash_bus(uint32_t n) { g_stuck = n; }
} // namespace spi_mem_test
