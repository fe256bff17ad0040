// PROM service on the board's FRAM and serial flash models: posted writes
// report success or failure by event to the waiting task, synchronous
// calls and the non-volatile address space, failed flash accesses raise
// the flash faults, the limit of 16 pending
// commands, commands dropped under a lock still answer their requester,
// commands outside their memory are refused without writing, and the
// bridge's date and time survive a power cycle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "storage_fixture.h"

namespace {

using namespace storage_test;

// The outcomes are separate bits so that one wait can cover several of them and the result still
// tells which came. They stay clear of the default events 0x100 and 0x200, which the tests also
// watch for.
constexpr uint8_t kOk = 0x01, kFailed = 0x02, kDone = 0x04;
// Two such chips lie back to back in the FRAM address range, so its valid offsets run from 0 to 2
// * 8192 - 1 = 0x3FFF, and 0x2000 is byte 0 of the second chip.
constexpr uint32_t kFramChip = 8192;

uint8_t me() { return worker().slot; }

// Waits for any of `events` (at most 2 s); the bits that came.
uint16_t wait_for(uint16_t events) { return K_Event_Wait(events, 2000, K_EVENT_CLEAR_MATCH); }

// Compared with BRIDGE_BUFFER_HANDLES once the commands are done: a lower count means that a table
// write kept its handle.
uint32_t free_handles() {
  uint32_t n = 0;
  for (const MemoryBlock& r : BRIDGE_Descriptor) n += r.State == MEM_FREE;
  return n;
}

// Only the free count matters here; peak and size just receive the call's other outputs. Tests
// compare the result with MSG_POOL_BLOCKS to find command blocks that were never returned.
uint32_t msg_pool_free() {
  uint32_t free_blocks = 0, peak = 0, size = 0;
  stl_mem_get_info(&free_blocks, &peak, &size, 3);
  return free_blocks;
}

class Prom : public StorageBoard {};

struct WriteCase {
  const char* name;
  bool flash_fitted;
  // Has to be called inside run(), because me() and wait_for() refer to the task that is running.
  std::function<uint8_t()> post; // posts one write to FRAM or flash, waking the worker
  uint16_t expected_event;
};

TEST_F(Prom, PostedWritesSignalSuccessOrFailureToTheWaitingTask) {
  // Static, so that the lambdas below can name it without a capture.
  static const auto data = pattern(300, 4);
  const std::vector<WriteCase> cases = {
      {"FRAM table write", true,
       [] { return PROM_WriteArrayToMemory(data.data(), 300, PROM_TYPE_FRAM, 0, 0x100, me(), kOk, kFailed, 255); },
       kOk},
      {"flash write into erased flash", true,
       [] {
         // The direct write needs an erased sector, so the erase is awaited before the write is
         // posted. The 300 bytes from 0x1F0 end at 0x31B and cross 0x200 and 0x300, which gives
         // pieces of 16, 256 and 28 bytes if split at 256-byte boundaries.
         PROM_EraseFlashSectors(40, 40, me(), kDone);
         wait_for(kDone);
         return PROM_WriteArrayToMemory(data.data(), 300, PROM_TYPE_FLASH_DIRECT, 40, 0x1F0, me(), kOk, kFailed, 255);
       },
       kOk},
      {"flash read-modify-write", true,
       [] {
         // Starts at 0x20 rather than 0 so that the sector has bytes in front of the data; the
         // check of byte 0x1F below relies on them.
         return PROM_WriteArrayToMemory(data.data(), 300, PROM_TYPE_FLASH_MODIFY, 41, 0x20, me(), kOk, kFailed, 255);
       },
       kOk},
      {"success without its own event: 0x100", true,
       [] { return PROM_WriteWordToMemory(0xBEEF, PROM_TYPE_FRAM, 0, 0x40, me(), 255, kFailed, 255); },
       PROM_DEFAULT_SUCCESS_EVENT},
      {"flash write without a chip: failed event", false,
       [] { return PROM_WriteByteToMemory(0x5A, PROM_TYPE_FLASH_DIRECT, 40, 0, me(), kOk, kFailed, 255); }, kFailed},
      {"failure without its own event: 0x200", false,
       [] { return PROM_WriteDWordToMemory(1, PROM_TYPE_FLASH_MODIFY, 40, 0, me(), kOk, 255, 255); },
       PROM_DEFAULT_FAILED_EVENT},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    spi_mem_test::set_flash_chip(0, {c.flash_fitted});
    // A lower number is more urgent and PROM runs at 160, so PROM may carry out the command before
    // the posting call has even returned.
    power_on(170); // the writer is less urgent than PROM, as the fault task
    uint8_t posted = 0;
    uint16_t got = 0;
    ASSERT_EQ(run([&] {
                posted = c.post();
                // Waits for the default events as well as the case's own, so a wrong outcome shows
                // up as a wrong bit instead of a timeout.
                got = wait_for(kOk | kFailed | PROM_DEFAULT_SUCCESS_EVENT | PROM_DEFAULT_FAILED_EVENT);
              }),
              sim::Stop::Condition);
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(got, c.expected_event);
    EXPECT_EQ(free_handles(), BRIDGE_BUFFER_HANDLES) << "the table write's handle is released";
  }
  // The last two cases ran without a flash chip. It has to be back before the restart, or the
  // reads below could not reach what the earlier cases wrote.
  spi_mem_test::restore_defaults();
  spi_mem_test::set_flash_times(700, 20);
  power_on();
  std::vector<uint8_t> fram(300), flash(300), sector(0x10000);
  ASSERT_EQ(run([&] {
              PROM_ReadNVData(NV_FRAM_BASE + 0x100, 300, fram.data());
              // Flash addresses are the base plus sector * 0x10000 plus offset: sector 40 begins
              // at 0x280000, so this read starts at 0x2801F0 within the flash.
              PROM_ReadSerialFlash(NV_FLASH_BASE + 40u * 0x10000u + 0x1F0, 300, flash.data());
              PROM_ReadSerialFlash(NV_FLASH_BASE + 41u * 0x10000u, 0x10000, sector.data());
            }),
            sim::Stop::Condition);
  EXPECT_EQ(fram, data);
  EXPECT_EQ(flash, data);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), sector.begin() + 0x20));
  EXPECT_EQ(sector[0x1F], 0xFF) << "the rest of the modified sector is kept";
}

TEST_F(Prom, SynchronousCallsAndTheAddressSpace) {
  power_on();
  const auto data = pattern(16, 7);
  std::vector<uint8_t> back(16), posted(4);
  // Each result starts with a value that its check rejects, for example -9 where 0 is expected, so
  // a call that was never made cannot pass.
  int32_t w = -9, r = -9, eeprom = 0, beyond = 0, app = -9, ee_sync = 0;
  ASSERT_EQ(run([&] {
              w = PROM_WriteNVData(NV_FRAM_BASE + 0x10, 16, data.data());
              r = PROM_ReadNVData(NV_FRAM_BASE + 0x10, 16, back.data());
              eeprom = PROM_ReadNVData(NV_EEPROM_BASE, 4, back.data());
              // Offset 2 * 8192 = 0x4000 is the first one behind the second chip, so even a single
              // byte is refused.
              beyond = PROM_ReadNVData(NV_FRAM_BASE + 2u * kFramChip, 1, back.data());
              app = PROM_WriteAppData(0x10, 16, data.data());
              PROM_WriteDWordToMemory(0x11223344u, PROM_TYPE_APP_DATA, 0, 0x20, me(), kOk, kFailed, 255);
              wait_for(kOk | kFailed);
              // Reads the posted double word through its FRAM address, not its application
              // address, which also proves the mapping between the two. The low byte is stored
              // first, hence 0x44, 0x33, 0x22, 0x11.
              PROM_ReadSerialFRAM(NV_APP_DATA_FRAM + 0x20, 4, posted.data());
              ee_sync = PROM_ReadSerialEEProm(0, 4, back.data());
              // The EEPROM and out-of-range reads above were handed the same buffer, so the FRAM
              // data are read again before the comparison with what was written.
              PROM_ReadNVData(NV_FRAM_BASE + 0x10, 16, back.data());
            }),
            sim::Stop::Condition);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(back, data);
  EXPECT_EQ(eeprom, -1) << "no EEPROM fitted";
  EXPECT_EQ(beyond, -1);
  EXPECT_EQ(app, 0);
  // application address 0x10 is FRAM byte 0x2010: the second chip's byte 0x10
  EXPECT_TRUE(std::equal(data.begin(), data.end(), spi_mem_test::fram_content(1) + 0x10));
  EXPECT_EQ(posted, (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11}));
  // For the same missing EEPROM the address-space call gives -1 but this one gives 1, so the two
  // results must not be checked alike; the raised fault is checked too.
  EXPECT_EQ(ee_sync, 1);
  EXPECT_EQ(fault_status(Fault__Prom_ReadEepromError), SETFAULT);
}

// An access the serial flash refuses three times raises the flash's read
// or write fault with the address and the driver's result.
TEST_F(Prom, FailedFlashAccessesRaiseTheFlashFaults) {
  spi_mem_test::set_flash_chip(0, {false, {0, 0, 0}, 8u << 20});
  power_on();
  const auto data = pattern(4, 9);
  std::vector<uint8_t> back(4);
  int32_t r = 0, w = 0;
  ASSERT_EQ(run([&] {
              r = PROM_ReadSerialFlash(NV_FLASH_BASE + 0x100, 4, back.data());
              w = PROM_WriteSerialFlash(NV_FLASH_BASE + 0x200, 4, data.data());
            }),
            sim::Stop::Condition);
  struct Case {
    const char* name;
    int32_t result;
    const Fault_Instance& fault;
    uint32_t address;
  };
  // The cases are built after the run because they copy r and w; built earlier they would hold the
  // initial zeros.
  for (const Case& c : {Case{"read", r, Fault__Prom_ReadFlashError, NV_FLASH_BASE + 0x100},
                        Case{"write", w, Fault__Prom_WriteFlashError, NV_FLASH_BASE + 0x200}}) {
    SCOPED_TRACE(c.name);
    EXPECT_LT(c.result, 0);
    EXPECT_EQ(fault_status(c.fault), SETFAULT);
    EXPECT_EQ(c.fault.pValue->Env1, c.address);
    // The fault stores the driver's result as an unsigned word, so -1 appears as 0xFFFFFFFF; the
    // cast brings the sign back.
    EXPECT_EQ(int32_t(fault_env2(c.fault)), c.result);
  }
}

TEST_F(Prom, SeventeenthPendingCommandIsRefused) {
  power_on(100);
  constexpr uint8_t kHeld = 22; // a resource the test holds: the PROM task waits on it
  uint8_t results[17] = {};
  int8_t pending = 0;
  uint32_t env = 0;
  ASSERT_EQ(run([&] {
              // Taken before the first post, so that no command can finish and lower the count
              // while the loop is filling the queue.
              get_wait_resource(kHeld, 0, K_WAIT);
              // Command i writes i + 1 to 0x300 + i. The values are never 0, so an unwritten byte
              // stands out: the refused 17th command would have put 17 at 0x310.
              for (uint8_t i = 0; i < 17; ++i)
                results[i] = PROM_WriteByteToMemory(uint8_t(i + 1), PROM_TYPE_FRAM, 0, uint16_t(0x300 + i), 255, 255,
                                                    255, kHeld);
              // The count and the fault are read before the resource is released, since the PROM
              // task then starts to work the commands off.
              pending = PROM_CommandInProgress;
              env = fault_env2(Fault__Prom_TooManyCommands);
              K_Resource_Release(kHeld);
            }),
            sim::Stop::Condition);
  // Gives the PROM task time to carry out the 16 released commands; the checks for an empty queue
  // and the FRAM contents depend on it.
  settle(200);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(results[i], 1) << i;
  EXPECT_EQ(results[16], 0);
  EXPECT_EQ(pending, 16);
  EXPECT_EQ(env, 16u);
  EXPECT_NE(debug().find("\r\nPROM cmd not send - 0x"), std::string::npos);
  EXPECT_EQ(PROM_CommandInProgress, 0);
  const uint8_t* fram = spi_mem_test::fram_content(0);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(fram[0x300 + i], i + 1) << "executed in order once the resource came free";
  EXPECT_EQ(fram[0x310], 0);
  EXPECT_EQ(msg_pool_free(), MSG_POOL_BLOCKS);
}

// Sends a bodiless command block (memory-access lock and unlock).
void send_raw(uint8_t opcode) {
  uint8_t* b = nullptr;
  k_mem_fb_get_s(&MSG_POOL, &b);
  memset(b, 0, CL_MSG_SIZE);
  reinterpret_cast<CL_Message*>(b)->app_msg.msg_type = APPLICATION_MESSAGE;
  reinterpret_cast<CL_Message*>(b)->app_msg.app_opcode = opcode;
  // The block belongs to the PROM task from here on and must not be freed or touched by the
  // sender.
  PROM_SendMesgToTask(b);
}

TEST_F(Prom, CommandsDroppedUnderALockAnswerTheirRequester) {
  power_on(170);
  const auto data = pattern(8, 1);
  static uint8_t buf[8]; // a firmware address: it travels in a command's 4-byte slot
  memset(buf, 0xEE, sizeof buf);
  uint16_t write_locked = 0, read_locked = 0, erase_locked = 0, write_unlocked = 0, diag_locked = 0, diag_saving = 0;
  uint8_t fram_locked = 0;
  ASSERT_EQ(run([&] {
              // The lock is itself a queued command. As commands run in order, it holds for those
              // posted after it and needs no wait of its own.
              send_raw(PROM_LOCK_MEMORY_ACCESS);
              PROM_WriteArrayToMemory(data.data(), 8, PROM_TYPE_FRAM, 0, 0x500, me(), kOk, kFailed, 255);
              write_locked = wait_for(kOk | kFailed);
              // The argument order differs from the write's: a read takes its failure event last,
              // behind the 255, and may omit it, while a write takes it before the 255.
              PROM_ReadArrayFromMemory(buf, 8, PROM_TYPE_FRAM, 0, 0x500, me(), kDone, 255, kFailed);
              read_locked = wait_for(kDone | kFailed);
              // An erase has only one event, and it comes even when the command is dropped.
              // Whether anything was erased is therefore checked with sector_erases().
              PROM_EraseFlashSectors(50, 50, me(), kDone);
              erase_locked = wait_for(kDone);
              PROM_ReadNVData(NV_FRAM_BASE + 0x500, 1, &fram_locked);
              send_raw(PROM_UNLOCK_MEMORY_ACCESS);
              PROM_WriteArrayToMemory(data.data(), 8, PROM_TYPE_FRAM, 0, 0x500, me(), kOk, kFailed, 255);
              write_unlocked = wait_for(kOk | kFailed);
              KWPLink_SetKWPCommStatus(ECU_PROGRAMMING_MODE, 1, 1); // a tester holds the programming lock
              PROM_WriteByteToMemory(1, PROM_TYPE_FRAM, 0, 0x600, me(), kOk, kFailed, 255);
              diag_locked = wait_for(kOk | kFailed);
              // Any test that changes this counter must put it back to 255, as done below, or
              // writes keep passing the programming lock.
              DIAG_PartCounter = 3; // unless a configuration is being saved
              PROM_WriteByteToMemory(1, PROM_TYPE_FRAM, 0, 0x600, me(), kOk, kFailed, 255);
              diag_saving = wait_for(kOk | kFailed);
              DIAG_PartCounter = 255;
              KWPLink_SetKWPCommStatus(0, 0, 0);
            }),
            sim::Stop::Condition);
  EXPECT_EQ(write_locked, kFailed);
  EXPECT_EQ(read_locked, kFailed) << "a dropped read is not reported done";
  EXPECT_EQ(buf[0], 0xEE) << "nothing read";
  EXPECT_EQ(erase_locked, kDone);
  EXPECT_EQ(fram_locked, 0) << "nothing written";
  EXPECT_EQ(spi_mem_test::sector_erases(0).size(), 0u);
  EXPECT_EQ(write_unlocked, kOk);
  EXPECT_EQ(diag_locked, kFailed);
  EXPECT_EQ(diag_saving, kOk);
  EXPECT_EQ(free_handles(), BRIDGE_BUFFER_HANDLES) << "a dropped table write returns its handle";
  EXPECT_EQ(msg_pool_free(), MSG_POOL_BLOCKS);
}

struct ReadCase {
  const char* name;
  bool flash_fitted;
  std::function<void(uint8_t*)> post; // posts one read of 8 bytes into the buffer
  uint16_t expected_event;
};

TEST_F(Prom, APostedReadReportsDoneOnlyWhenItsDataAreThere) {
  static uint8_t buf[8]; // a firmware address: it travels in a command's 4-byte slot
  const std::vector<ReadCase> cases = {
      {"FRAM read", true,
       [](uint8_t* d) { PROM_ReadArrayFromMemory(d, 8, PROM_TYPE_FRAM, 0, 0x40, me(), kDone, 255, kFailed); }, kDone},
      {"past the FRAM's end", true,
       [](uint8_t* d) {
         // Starts at 0x3FFC, so four of the eight bytes exist and four do not; the read as a whole
         // has to count as failed.
         PROM_ReadArrayFromMemory(d, 8, PROM_TYPE_FRAM, 0, uint16_t(2u * kFramChip - 4u), me(), kDone, 255, kFailed);
       },
       kFailed},
      {"flash without a chip", false,
       [](uint8_t* d) { PROM_ReadArrayFromMemory(d, 8, PROM_TYPE_FLASH_DIRECT, 40, 0, me(), kDone, 255, kFailed); },
       kFailed},
      {"failure without its own event: 0x200", false,
       [](uint8_t* d) { PROM_ReadArrayFromMemory(d, 8, PROM_TYPE_FLASH_DIRECT, 40, 0, me(), kDone, 255); },
       PROM_DEFAULT_FAILED_EVENT},
      {"dropped under the memory-access lock", true,
       [](uint8_t* d) {
         send_raw(PROM_LOCK_MEMORY_ACCESS);
         PROM_ReadArrayFromMemory(d, 8, PROM_TYPE_FRAM, 0, 0x40, me(), kDone, 255, kFailed);
       },
       kFailed},
      {"a ring's read over a sector end: one outcome", true,
       [](uint8_t* d) { PROM_PostRingRead(d, 8, 40, 0xFFFC, 41, me(), kDone, kFailed, 255); }, kDone},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    spi_mem_test::set_flash_chip(0, {c.flash_fitted});
    power_on(170);
    // 0xEE is not among the expected values 1 to 8, so a done event without data is noticed.
    memset(buf, 0xEE, sizeof buf);
    uint16_t got = 0, late = 0;
    ASSERT_EQ(run([&] {
                const uint8_t v[8] = {1, 2, 3, 4, 5, 6, 7, 8};
                PROM_WriteNVData(NV_FRAM_BASE + 0x40, 8, v);
                if (c.flash_fitted) {
                  // Puts 1 to 4 in the last four bytes of sector 40 and 5 to 8 at the start of
                  // sector 41. The ring's read then yields 1 to 8 only if its second piece lands
                  // right behind the first.
                  PROM_WriteSerialFlash(NV_FLASH_BASE + 40u * 0x10000u + 0xFFFC, 4, v);
                  PROM_WriteSerialFlash(NV_FLASH_BASE + 41u * 0x10000u, 4, v + 4);
                }
                c.post(buf);
                got = wait_for(kDone | kFailed | PROM_DEFAULT_FAILED_EVENT);
                // The first wait cleared the bits it matched, so anything that arrives now is a
                // second report, such as one from each piece of the ring's read.
                late = K_Event_Wait(kDone | kFailed | PROM_DEFAULT_FAILED_EVENT, 100, K_EVENT_CLEAR_MATCH);
              }),
              sim::Stop::Condition);
    EXPECT_EQ(got, c.expected_event);
    EXPECT_EQ(late, 0) << "one outcome only";
    if (c.expected_event == kDone) {
      for (int i = 0; i < 8; ++i) EXPECT_EQ(buf[i], i + 1) << i;
    }
  }
  spi_mem_test::restore_defaults();
  spi_mem_test::set_flash_times(700, 20);
}

TEST_F(Prom, CommandsOutsideTheirMemoryAreRefusedWithoutWriting) {
  power_on(170);
  const auto data = pattern(3, 2);
  uint16_t fits = 0, over = 0, erase_low = 0, erase_ok = 0;
  uint8_t type5 = 9;
  uint32_t over_env = 0;
  ASSERT_EQ(run([&] {
              // 0x3FFE: two bytes from here fill the FRAM exactly, a third lies one beyond it.
              const uint16_t top = uint16_t(2u * kFramChip - 2u);
              fits = PROM_WriteArrayToMemory(data.data(), 2, PROM_TYPE_FRAM, 0, top, me(), kOk, kFailed, 255);
              // Overwrites the return value of the post; the event tells whether the write was
              // carried out.
              fits = wait_for(kOk | kFailed);
              PROM_WriteArrayToMemory(data.data(), 3, PROM_TYPE_FRAM, 0, top, me(), kOk, kFailed, 255);
              over = wait_for(kOk | kFailed);
              over_env = fault_env2(Fault__Prom_WriteFramError);
              // Sector 3 lies below the lowest one a command may erase, so the whole range is
              // refused, not cut down to 4 and 5. Otherwise the erase list would show 4 and 5
              // twice.
              PROM_EraseFlashSectors(3, 5, me(), kDone);
              erase_low = wait_for(kDone);
              PROM_EraseFlashSectors(4, 5, me(), kDone);
              erase_ok = wait_for(kDone);
              // An unknown memory type is refused at the call with 0, so no event is awaited.
              type5 = PROM_WriteByteToMemory(1, 5, 0, 0, me(), kOk, kFailed, 255);
            }),
            sim::Stop::Condition);
  EXPECT_EQ(fits, kOk);
  EXPECT_EQ(over, kFailed);
  EXPECT_EQ(over_env, 0xFFFFFFFFu);
  const uint8_t* chip1 = spi_mem_test::fram_content(1);
  EXPECT_EQ(chip1[kFramChip - 2], data[0]);
  EXPECT_EQ(chip1[kFramChip - 1], data[1]);
  // With an address that wrapped, the third byte would have landed here.
  EXPECT_EQ(spi_mem_test::fram_content(0)[0], 0) << "no wrap-around to the start";
  EXPECT_EQ(erase_low, kDone);
  EXPECT_EQ(erase_ok, kDone);
  EXPECT_EQ(spi_mem_test::sector_erases(0), (std::vector<uint32_t>{4, 5}));
  EXPECT_EQ(type5, 0);
  EXPECT_NE(debug().find("\r\n ! Erase FLASH OK    0: Params(0x4, 0x5)"), std::string::npos) << debug();
}

TEST_F(Prom, BridgeDateAndTimeSurviveAPowerCycle) {
  power_on();
  ASSERT_EQ(run([] {
              ISO_Application.Time.day = 17;
              ISO_Application.Time.month = 6;
              ISO_Application.Time.year = 2031;
              ISO_Application.Time.hour = 9;
              ISO_Application.Time.minute = 41;
              ISO_Application.Time.second = 5;
              BRIDGE_StoreCurrentDateAndTime();
            }),
            sim::Stop::Condition);
  power_on();
  ASSERT_EQ(run([] {
              // Cleared first, so that the values checked below can only come from the
              // non-volatile copy. They all differ, which would reveal swapped fields, and 2031
              // does not fit in one byte.
              memset(&ISO_Application.Time, 0, sizeof ISO_Application.Time);
              BRIDGE_InitializeDateAndTime();
            }),
            sim::Stop::Condition);
  const DateTime& t = ISO_Application.Time;
  EXPECT_EQ(t.day, 17);
  EXPECT_EQ(t.month, 6);
  EXPECT_EQ(t.year, 2031);
  EXPECT_EQ(t.hour, 9);
  EXPECT_EQ(t.minute, 41);
  EXPECT_EQ(t.second, 5);
}

} // namespace
