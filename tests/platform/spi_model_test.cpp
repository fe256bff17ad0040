// SPI controller model: frames take their bits at the baud rate, a device
// sees them only in a clock mode and bit order it works in (the serial
// flash's identification through SPI6), and the DMA streams move the frames
// of the link controller SPI2 from memory and into memory.
#include <gtest/gtest.h>

#include <vector>

#include "mcu/bus.h"
#include "mcu/spi_model.h"
#include "sim/sim.h"
#include "stm32f4/dma.h"
#include "stm32f4/gpio.h"
#include "stm32f4/spi.h"
#include "stm32f427.h"
#include "support/clock_tree.h"

namespace {

class SpiModel : public ::testing::Test {
protected:
  void SetUp() override {
    sim::power_on(sim::BoardConfig{});
    test::clock_tree_168mhz(); // APB1 42 MHz, APB2 84 MHz
    // Every memory chip select an output and high, as the board's start-up
    // leaves them.
    GPIOG->BSRR = (1u << 9) | (1u << 10) | (1u << 7) | (1u << 3);
    for (unsigned pin : {3u, 7u, 9u, 10u})
      GPIOG->MODER = (GPIOG->MODER & ~(3u << 2 * pin)) | GPIO_MODE_OUTPUT << 2 * pin;
  }
  void TearDown() override { sim::power_off(); }

  static uint8_t xfer(uint8_t out) {
    SPI6->DR = out;
    while (!(SPI6->SR & SPI_SR_RXNE)) {
    }
    return uint8_t(SPI6->DR);
  }
  // The first serial flash's identification (command 0x9F) read with `cr1`.
  static uint32_t flash_id(uint16_t cr1) {
    SPI6->CR1 = uint16_t(cr1 | SPI_CR1_MSTR | SPI_CR1_SPE);
    GPIOG->BSRR = 1u << (16 + 9);
    xfer(0x9F);
    uint32_t id = uint32_t(xfer(0xFF)) << 16;
    id |= uint32_t(xfer(0xFF)) << 8;
    id |= xfer(0xFF);
    GPIOG->BSRR = 1u << 9;
    SPI6->CR1 = 0;
    return id;
  }
};

TEST_F(SpiModel, DeviceAnswersOnlyInAClockModeAndBitOrderItWorksIn) {
  constexpr uint32_t kId = 0xEF4017;
  struct Case {
    const char* what;
    uint16_t cr1;
    bool answers;
  } cases[] = {
      {"mode 0", 0, true},
      {"mode 3", SPI_CR1_CPOL | SPI_CR1_CPHA, true},
      {"mode 1", SPI_CR1_CPHA, false},
      {"mode 2", SPI_CR1_CPOL, false},
      {"mode 0, least significant bit first", SPI_CR1_LSBFIRST, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t id = flash_id(c.cr1);
    EXPECT_EQ(id == kId, c.answers) << std::hex << id;
  }
}

TEST_F(SpiModel, FrameTakesItsBitsAtTheBaudRateWithBusySet) {
  for (uint16_t br : {0, 3, 7}) {
    SCOPED_TRACE(br);
    SPI6->CR1 = uint16_t(SPI_CR1_MSTR | SPI_CR1_SPE | br << SPI_CR1_BR_Pos);
    const sim::Nanos frame = 8 * (2u << br) * sim::kSecond / 84000000;
    SPI6->DR = 0x00;
    const sim::Nanos t0 = sim::now();
    EXPECT_TRUE(SPI6->SR & SPI_SR_BSY);
    while (!(SPI6->SR & SPI_SR_RXNE)) {
    }
    EXPECT_GE(sim::now() - t0, frame);
    EXPECT_LE(sim::now() - t0, frame + 2 * mcu::kRegisterAccessNs);
    EXPECT_FALSE(SPI6->SR & SPI_SR_BSY);
    uint16_t dr = SPI6->DR;
    EXPECT_EQ(dr, 0xFF) << "no device selected: the input line reads 1s";
    SPI6->CR1 = 0;
  }
}

TEST_F(SpiModel, DmaStreamsMoveTheLinkFramesFromAndIntoMemory) {
  alignas(4) static uint16_t tx[3] = {0x1234, 0x5678, 0x9ABC};
  alignas(4) static uint16_t rx[3] = {};
  RCC->APB1ENR = RCC->APB1ENR | RCC_APB1ENR_SPI2EN;
  const uint32_t common = DMA_SxCR_MINC | DMA_SxCR_PSIZE_HALF | DMA_SxCR_MSIZE_HALF; // channel 0
  DMA1_Stream3->PAR = uint32_t(uintptr_t(&SPI2->DR));
  DMA1_Stream3->M0AR = uint32_t(uintptr_t(rx));
  DMA1_Stream3->NDTR = 3;
  DMA1_Stream3->CR = common | DMA_SxCR_DIR_P2M | DMA_SxCR_EN;
  DMA1_Stream4->PAR = uint32_t(uintptr_t(&SPI2->DR));
  DMA1_Stream4->M0AR = uint32_t(uintptr_t(tx));
  DMA1_Stream4->NDTR = 3;
  DMA1_Stream4->CR = common | DMA_SxCR_DIR_M2P | DMA_SxCR_EN;
  SPI2->CR2 = SPI_CR2_RXDMAEN | SPI_CR2_TXDMAEN;
  const sim::Nanos t0 = sim::now();
  SPI2->CR1 = uint16_t(SPI_CR1_MSTR | SPI_CR1_DFF | SPI_CR1_SPE); // 16-bit frames at 42 / 2 MHz
  const uint32_t rx_done = DMA_FLAG_TCIF << DMA_FLAG_SHIFT(3);
  while (!(DMA1->LISR & rx_done)) {
  }
  const sim::Nanos three_frames = 3 * 16 * 2 * sim::kSecond / 42000000;
  EXPECT_GE(sim::now() - t0, three_frames);
  EXPECT_LE(sim::now() - t0, three_frames + 2 * mcu::kRegisterAccessNs);
  EXPECT_EQ(DMA1_Stream4->NDTR, 0u) << "every frame taken from memory";
  EXPECT_EQ(rx[0], 0xFFFF) << "no slave attached: 1s";
  EXPECT_EQ(rx[2], 0xFFFF);
  EXPECT_FALSE(SPI2->SR & SPI_SR_RXNE) << "the stream took every answer";
}

} // namespace

namespace {

// The CRC unit's division one bit at a time, MSB first from zero.
uint16_t crc_by_bits(const std::vector<uint16_t>& items, uint16_t poly) {
  uint16_t crc = 0;
  for (uint16_t item : items)
    for (int b = 15; b >= 0; --b) {
      const bool feedback = ((crc >> 15) ^ (item >> b)) & 1u;
      crc = uint16_t(crc << 1);
      if (feedback) crc = uint16_t(crc ^ poly);
    }
  return crc;
}

TEST(SpiCrc, MatchesTheBitwiseDivisionForEachPolynomialAndLength) {
  uint32_t seed = 12345;
  std::vector<uint16_t> items;
  for (unsigned i = 0; i < 160; ++i) {
    seed = seed * 1103515245u + 12345u;
    items.push_back(uint16_t(seed >> 8));
  }
  for (uint16_t poly : {uint16_t(7), uint16_t(0x1021), uint16_t(0x8005), uint16_t(7)})
    for (size_t n : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(5), size_t(154), size_t(155), size_t(160)}) {
      std::vector<uint16_t> part(items.begin(), items.begin() + long(n));
      EXPECT_EQ(mcu::spi_crc16(part.data(), unsigned(n), poly), crc_by_bits(part, poly))
          << "polynomial " << poly << ", " << n << " items";
    }
}

// Frames that differ in one item, or only in their length, asked for in
// turn (as the link's two directions are) each get their own remainder.
TEST(SpiCrc, FramesAskedForAgainOrChangedInOneItemGetTheirOwnRemainder) {
  std::vector<uint16_t> a(155), b(155);
  for (unsigned i = 0; i < 155; ++i) {
    a[i] = uint16_t(i * 0x0101u + 3);
    b[i] = uint16_t(0xFFFFu - i);
  }
  for (int round = 0; round < 3; ++round) {
    for (const std::vector<uint16_t>* f : {&a, &b, &a, &b}) {
      EXPECT_EQ(mcu::spi_crc16(f->data(), 155, 7), crc_by_bits(*f, 7)) << "round " << round;
      EXPECT_EQ(mcu::spi_crc16(f->data(), 154, 7), crc_by_bits(std::vector<uint16_t>(f->begin(), f->end() - 1), 7));
      EXPECT_EQ(mcu::spi_crc16(f->data(), 155, 0x1021), crc_by_bits(*f, 0x1021));
    }
    a[unsigned(40 * round + 7)] ^= uint16_t(1u << round); // one bit of one item
    b[154] = uint16_t(b[154] + 1);
  }
}

// Successive frames of one direction differ in a few items (counters): each
// gets the remainder of its own items, whichever items changed and however
// many, the frame of the other direction asked for between them.
TEST(SpiCrc, FramesChangedInSomeItemsGetTheirOwnRemainder) {
  struct Change {
    std::vector<unsigned> at;
  };
  const Change changes[] = {{{0}},
                            {{154}},
                            {{0, 1}},
                            {{3, 4, 5, 6}},
                            {{0, 77, 153, 154}},
                            {{152, 153}},
                            {{10, 11, 12}},
                            {{0, 1, 2, 3, 4, 5, 6, 7}},
                            {{0, 1, 2, 3, 4, 5, 6, 7, 8}},
                            {{0, 20, 40, 60, 80, 100, 120, 140, 150, 154}},
                            {{}}};
  uint32_t seed = 99;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return uint16_t(seed >> 8);
  };
  for (unsigned n : {155u, 154u, 7u, 1u}) {
    std::vector<uint16_t> mosi(n), miso(n);
    for (unsigned i = 0; i < n; ++i) {
      mosi[i] = next();
      miso[i] = next();
    }
    for (const Change& c : changes) {
      for (unsigned i : c.at)
        if (i < n) mosi[i] = uint16_t(mosi[i] ^ (next() | 1u));
      if (!c.at.empty() && c.at.back() < n) miso[c.at.back()] = uint16_t(miso[c.at.back()] + 1);
      EXPECT_EQ(mcu::spi_crc16(mosi.data(), n, 7), crc_by_bits(mosi, 7))
          << n << " items, first change " << (c.at.empty() ? 0 : c.at[0]);
      EXPECT_EQ(mcu::spi_crc16(miso.data(), n, 7), crc_by_bits(miso, 7)) << n << " items";
      EXPECT_EQ(mcu::spi_crc16(mosi.data(), n, 7), crc_by_bits(mosi, 7)) << n << " items, asked again";
    }
  }
}

// A frame device's CRC word is kept as its description (divided by what
// polynomial, which bits flipped, or a plain word) and divided only when a
// side needs its value: what the controller and the device see is what
// dividing every word would give. The controller checks the answer's word
// against its own polynomial (CRCERR), its receive buffer holds the word,
// and the device gets the master's word of the controller's polynomial.
TEST_F(SpiModel, ALinkFramesCrcWordsAreWhatDividingThemGives) {
  struct Device final : mcu::SpiFrameDevice {
    std::vector<uint16_t> answer;
    mcu::SpiCrcWord word;
    std::vector<uint16_t> got;
    uint16_t master_word = 0;
    void select() override {}
    void deselect() override {}
    mcu::SpiCrcWord frame(const uint16_t* mosi, uint16_t* miso, unsigned n, bool with_crc,
                          const mcu::SpiCrcWord& master_crc) override {
      got.assign(mosi, mosi + n);
      if (with_crc) master_word = master_crc.value(mosi, n);
      for (unsigned i = 0; i < n && i < answer.size(); ++i) miso[i] = answer[i];
      return word;
    }
  };
  alignas(4) static uint16_t tx[5] = {0x0102, 0x0304, 0x0506, 0x0708, 0x090A};
  alignas(4) static uint16_t rx[5] = {};
  const std::vector<uint16_t> answer = {0xA1B2, 0xC3D4, 0x0000, 0xFFFF, 0x1357};
  const uint16_t right = crc_by_bits(answer, 7);
  struct Case {
    const char* what;
    uint16_t crcpr;
    mcu::SpiCrcWord word;
  } cases[] = {
      {"the same polynomial", 7, {true, 7, 0}},
      {"a flipped word", 7, {true, 7, 0x5A5A}},
      {"the device's polynomial differs", 0x1021, {true, 7, 0}},
      {"both divide by another polynomial", 0x1021, {true, 0x1021, 0}},
      {"nobody drives the line", 7, {false, 0, 0xFFFF}},
      {"a plain word that is the right one", 7, {false, 0, right}},
  };
  Device dev;
  dev.answer = answer;
  // The device on a chip select of its own (port H pin 9, driven low); the
  // slave processor's (PI0) stays high.
  mcu::spi_attach_frame_device(2, 7, 9, &dev);
  GPIOI->BSRR = 1u;
  GPIOI->MODER = (GPIOI->MODER & ~3u) | GPIO_MODE_OUTPUT;
  GPIOH->BSRR = 1u << (16 + 9);
  GPIOH->MODER = (GPIOH->MODER & ~(3u << 18)) | GPIO_MODE_OUTPUT << 18;
  RCC->APB1ENR = RCC->APB1ENR | RCC_APB1ENR_SPI2EN;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dev.word = c.word;
    RCC->APB1RSTR = RCC->APB1RSTR | RCC_APB1RSTR_SPI2RST; // the controller's flags and buffers cleared
    RCC->APB1RSTR = RCC->APB1RSTR & ~RCC_APB1RSTR_SPI2RST;
    DMA1->LIFCR = 0x0F400000u;
    DMA1->HIFCR = 0x0000003Du;
    const uint32_t common = DMA_SxCR_MINC | DMA_SxCR_PSIZE_HALF | DMA_SxCR_MSIZE_HALF; // channel 0
    DMA1_Stream3->PAR = uint32_t(uintptr_t(&SPI2->DR));
    DMA1_Stream3->M0AR = uint32_t(uintptr_t(rx));
    DMA1_Stream3->NDTR = 5;
    DMA1_Stream3->CR = common | DMA_SxCR_DIR_P2M | DMA_SxCR_EN;
    DMA1_Stream4->PAR = uint32_t(uintptr_t(&SPI2->DR));
    DMA1_Stream4->M0AR = uint32_t(uintptr_t(tx));
    DMA1_Stream4->NDTR = 5;
    DMA1_Stream4->CR = common | DMA_SxCR_DIR_M2P | DMA_SxCR_EN;
    SPI2->CRCPR = c.crcpr;
    SPI2->CR2 = SPI_CR2_RXDMAEN | SPI_CR2_TXDMAEN;
    SPI2->CR1 = uint16_t(SPI_CR1_MSTR | SPI_CR1_DFF | SPI_CR1_CRCEN | SPI_CR1_SPE);
    while (!(DMA1->LISR & (DMA_FLAG_TCIF << DMA_FLAG_SHIFT(3)))) {
    }
    while (SPI2->SR & SPI_SR_BSY) {
    }
    EXPECT_EQ(dev.got, std::vector<uint16_t>(tx, tx + 5));
    EXPECT_EQ(dev.master_word, crc_by_bits(dev.got, c.crcpr)) << "the master's word, divided by its polynomial";
    EXPECT_EQ(std::vector<uint16_t>(rx, rx + 5), answer);
    const uint16_t sent = c.word.computed ? uint16_t(crc_by_bits(answer, c.word.poly) ^ c.word.bits) : c.word.bits;
    const uint16_t expected = crc_by_bits(answer, c.crcpr);
    EXPECT_EQ((SPI2->SR & SPI_SR_CRCERR) != 0, sent != expected) << std::hex << sent << " " << expected;
    EXPECT_TRUE(SPI2->SR & SPI_SR_RXNE);
    EXPECT_EQ(uint16_t(SPI2->DR), sent) << "the received word stays in the receive buffer";
    SPI2->CR1 = 0;
  }
}

} // namespace
