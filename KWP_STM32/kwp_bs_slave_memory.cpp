// The slave processor's memory and parameter blocks through the master/slave
// link, for the board's memory routines and file services: erase, read and
// write of the slave's flash (window 0xF0000000-0xF0FFFFFF = slave 1, its
// flash from 0x08000000; the windows of slaves 2 and 3 are refused) and the
// transfer of a staged parameter block (erase_slave_data, read_slave_data,
// write_slave_data, call_parameterload_to_slave).
//
// Each step is one data-transfer frame (0x17) with a slave-memory command in
// the download layout (prepare_spi_message), sent by the 1 ms exchange. The
// slave answers with a 0x17 frame of the same command, which the link task
// copies into this module's answer buffer (the stored target address, the
// answer bit of spi_receive_mask). A step succeeds only on that answer (the
// same command, size and address): one
// that does not come in time is a failure, and the request, the answer bit
// and the stored address are withdrawn so that a late answer lands nowhere.
//
// Kernel objects: none of its own. A step is placed under the kernel's task
// lock, so the link task cannot put a block chunk into the shared
// data-transfer frame (spi_tx_conn) between the check that the link is free
// and the request. Runs in the KWP task.
#include <string.h>

#include "board_devices.h"
#include "cmx_kernel.h"
#include "kwp_bs_callback.h"
#include "slave_fw.h"
#include "spi_comm_master.h"
#include "time_base.h"

namespace {

constexpr uint32_t kWindow = 0xF0000000u, kWindowEnd = 0xF1000000u;
constexpr uint32_t kSlaveFlash = 0x08000000u;
constexpr uint32_t kBlock = sizeof t_dl_b.blockdata; // 228
constexpr uint16_t kStepWaitMs = 100, kEraseWaitMs = 2000, kTotalWaitMs = 2000, kPollMs = 2;
constexpr uint32_t kMaxParameterBlocks = 0x80; // the block index has 7 bits
constexpr uint32_t kDefaultFlashKb = 128;

uint8_t answer_buffer[kBlock];

enum Step : int32_t { kAnswered = 0, kBusy = 1, kNoAnswer = -1 };

bool link_busy() {
  constexpr uint32_t kShared =
      1u << SPI_DOWNLOAD_BIT | 1u << SPI_CALIBRATE_BIT | 1u << SPI_DATA_TRANSFERE_BIT | 1u << SPI_ASSEMBLE_DATA_BIT;
  return (spi_com_mask & kShared) || (spi_receive_mask & (1u << SPI_DATA_ANSWER_BIT)) || is_download_active();
}

bool answer_pending() { return (spi_receive_mask & (1u << SPI_DATA_ANSWER_BIT)) != 0; }

void withdraw() {
  K_Task_Lock();
  spi_request_clear(SPI_DATA_TRANSFERE_BIT);
  __atomic_fetch_and(&spi_receive_mask, ~(1u << SPI_DATA_ANSWER_BIT), __ATOMIC_SEQ_CST);
  store_target_address(0, nullptr);
  K_Task_Unlock();
}

// One command and its answer. kAnswered: the slave answered this command
// with `size` bytes (its data in answer_buffer).
Step exchange(uint32_t slave_address, uint16_t size, const uint8_t* data, uint8_t cmd, uint16_t wait_ms) {
  K_Task_Lock();
  if (sign_for_application == 0 || link_busy()) {
    K_Task_Unlock();
    return sign_for_application == 0 ? kNoAnswer : kBusy;
  }
  prepare_spi_message(slave_address, size, data, cmd);
  const uint8_t sent_size = t_dl_b.blocksize;
  spi_tx_conn.slave_download = t_dl_b; // the exchange fills in the header
  t_dl_b.cmdtype = 0;                  // the answer's command and address are seen here
  t_dl_b.target_address = ~slave_address;
  store_target_address(0, answer_buffer);
  __atomic_fetch_or(&spi_receive_mask, 1u << SPI_DATA_ANSWER_BIT, __ATOMIC_SEQ_CST);
  spi_request(SPI_DATA_TRANSFERE_BIT);
  K_Task_Unlock();
  for (uint32_t waited = 0; waited < wait_ms; waited += kPollMs) {
    K_Task_Wait(kPollMs);
    if (answer_pending()) continue;
    // A late answer to an earlier request is no answer to this one.
    const bool ours = t_dl_b.cmdtype == cmd && t_dl_b.blocksize == sent_size && t_dl_b.target_address == slave_address;
    return ours ? kAnswered : kNoAnswer;
  }
  withdraw();
  return kNoAnswer;
}

// The slave's flash address of a window address; false outside slave 1's window.
bool slave_flash_address(uint32_t address, uint32_t* out) {
  if (address < kWindow || address >= kWindowEnd) return false;
  *out = (address & 0x00FFFFFFu) | kSlaveFlash;
  return true;
}

uint32_t flash_bytes() {
  const uint32_t kb = slave_iap_flash_size_kb[0] ? slave_iap_flash_size_kb[0] : kDefaultFlashKb;
  return kb * 1024u;
}

// Sends `length` bytes in blocks of at most 228, each acknowledged by the
// slave, within the total wait.
int32_t send_blocks(uint32_t length, const uint8_t* data, uint8_t cmd, uint32_t (*address_of)(uint32_t, uint32_t),
                    uint32_t base) {
  uint32_t waited_ms = 0;
  for (uint32_t done = 0, index = 0; done < length; ++index) {
    const uint32_t n = length - done < kBlock ? length - done : kBlock;
    const uint32_t before = time_ms();
    Step r;
    do {
      r = exchange(address_of(base, index), uint16_t(n), data + done, cmd, kStepWaitMs);
      if (r == kBusy) K_Task_Wait(kPollMs);
    } while (r == kBusy && time_ms() - before < kStepWaitMs);
    if (r != kAnswered) return r == kBusy ? 1 : -1;
    waited_ms += time_ms() - before;
    if (waited_ms > kTotalWaitMs) return -1;
    done += n;
  }
  return 0;
}

uint32_t memory_address(uint32_t base, uint32_t index) { return base + index * kBlock; }

} // namespace

int32_t erase_slave_data(uint32_t address, uint32_t units) {
  uint32_t a;
  // One command carries at most 228 units: more would be cut short silently.
  if (!slave_flash_address(address, &a) || units > kBlock) return -1;
  const Step r = exchange(a, uint16_t(units ? units : 1u), nullptr, DL_F_ERASE, kEraseWaitMs);
  return r == kAnswered ? 0 : (r == kBusy ? 1 : -1);
}

int32_t read_slave_data(uint32_t address, uint32_t length, uint8_t* buffer) {
  uint32_t a;
  if (!buffer || !slave_flash_address(address, &a)) return -1;
  if (a - kSlaveFlash + uint64_t(length) > flash_bytes()) return -1;
  for (uint32_t done = 0; done < length;) {
    const uint32_t n = length - done < kBlock ? length - done : kBlock;
    const Step r = exchange(a + done, uint16_t(n), nullptr, DL_F_READ, kStepWaitMs);
    if (r != kAnswered) return r == kBusy ? 1 : -1;
    memcpy(buffer + done, answer_buffer, n);
    done += n;
  }
  return 0;
}

int32_t write_slave_data(uint32_t address, uint32_t length, uint8_t* data) {
  uint32_t a;
  if (!data || !slave_flash_address(address, &a)) return -1;
  if (a - kSlaveFlash + uint64_t(length) > flash_bytes()) return -1;
  return send_blocks(length, data, DL_F_WRITE, memory_address, a);
}

namespace {
uint32_t parameter_address(uint32_t total_blocks, uint32_t index) {
  return index << 16 | (index + 1u < total_blocks ? 1u << 23 : 0u);
}
} // namespace

int32_t call_parameterload_to_slave(uint8_t* block, uint8_t slave, uint8_t, uint8_t) {
  if (slave != 1 || !block) return -1;
  const uint32_t length = uint32_t(block[4]) | uint32_t(block[5]) << 8;
  const uint32_t blocks = (length + kBlock - 1u) / kBlock;
  if (length == 0 || blocks > kMaxParameterBlocks) return -1; // the index would wrap
  return send_blocks(length, block, DL_F_WRITE_P, parameter_address, blocks);
}
