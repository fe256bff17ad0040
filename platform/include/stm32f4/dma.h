// DMA controllers DMA1 and DMA2 of the STM32F427: the controller block with
// its interrupt status/clear registers and the eight stream blocks of each
// controller. Used by the A/D converter scans and by the interrupt dispatch
// (stream transfer-complete flags).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "stm32f4/ioreg.h"
#include "stm32f4/memory_map.h"

typedef struct {
  reg32 CR;   // 0x00 configuration
  reg32 NDTR; // 0x04 number of data items
  reg32 PAR;  // 0x08 peripheral address
  reg32 M0AR; // 0x0C memory 0 address
  reg32 M1AR; // 0x10 memory 1 address
  reg32 FCR;  // 0x14 FIFO control
} DMA_Stream_TypeDef;
static_assert(sizeof(DMA_Stream_TypeDef) == 0x18 && offsetof(DMA_Stream_TypeDef, FCR) == 0x14);

typedef struct {
  reg32 LISR;  // 0x00 low interrupt status (streams 0..3)
  reg32 HISR;  // 0x04 high interrupt status (streams 4..7)
  reg32 LIFCR; // 0x08 low interrupt flag clear
  reg32 HIFCR; // 0x0C high interrupt flag clear
} DMA_TypeDef;
static_assert(sizeof(DMA_TypeDef) == 0x10 && offsetof(DMA_TypeDef, HIFCR) == 0x0C);

#define DMA1_BASE (AHB1PERIPH_BASE + 0x6000u)
#define DMA2_BASE (AHB1PERIPH_BASE + 0x6400u)
#define DMA_STREAM_OFFSET(n) (0x10u + 0x18u * (uint32_t)(n))

#define DMA1 ((DMA_TypeDef*)(uintptr_t)DMA1_BASE)
#define DMA2 ((DMA_TypeDef*)(uintptr_t)DMA2_BASE)
#define DMA1_Stream0 ((DMA_Stream_TypeDef*)(uintptr_t)(DMA1_BASE + DMA_STREAM_OFFSET(0)))
#define DMA1_Stream1 ((DMA_Stream_TypeDef*)(uintptr_t)(DMA1_BASE + DMA_STREAM_OFFSET(1)))
#define DMA1_Stream2 ((DMA_Stream_TypeDef*)(uintptr_t)(DMA1_BASE + DMA_STREAM_OFFSET(2)))
#define DMA1_Stream3 ((DMA_Stream_TypeDef*)(uintptr_t)(DMA1_BASE + DMA_STREAM_OFFSET(3)))
#define DMA1_Stream4 ((DMA_Stream_TypeDef*)(uintptr_t)(DMA1_BASE + DMA_STREAM_OFFSET(4)))
#define DMA1_Stream5 ((DMA_Stream_TypeDef*)(uintptr_t)(DMA1_BASE + DMA_STREAM_OFFSET(5)))
#define DMA1_Stream6 ((DMA_Stream_TypeDef*)(uintptr_t)(DMA1_BASE + DMA_STREAM_OFFSET(6)))
#define DMA1_Stream7 ((DMA_Stream_TypeDef*)(uintptr_t)(DMA1_BASE + DMA_STREAM_OFFSET(7)))
#define DMA2_Stream0 ((DMA_Stream_TypeDef*)(uintptr_t)(DMA2_BASE + DMA_STREAM_OFFSET(0)))
#define DMA2_Stream1 ((DMA_Stream_TypeDef*)(uintptr_t)(DMA2_BASE + DMA_STREAM_OFFSET(1)))
#define DMA2_Stream2 ((DMA_Stream_TypeDef*)(uintptr_t)(DMA2_BASE + DMA_STREAM_OFFSET(2)))
#define DMA2_Stream3 ((DMA_Stream_TypeDef*)(uintptr_t)(DMA2_BASE + DMA_STREAM_OFFSET(3)))
#define DMA2_Stream4 ((DMA_Stream_TypeDef*)(uintptr_t)(DMA2_BASE + DMA_STREAM_OFFSET(4)))
#define DMA2_Stream5 ((DMA_Stream_TypeDef*)(uintptr_t)(DMA2_BASE + DMA_STREAM_OFFSET(5)))
#define DMA2_Stream6 ((DMA_Stream_TypeDef*)(uintptr_t)(DMA2_BASE + DMA_STREAM_OFFSET(6)))
#define DMA2_Stream7 ((DMA_Stream_TypeDef*)(uintptr_t)(DMA2_BASE + DMA_STREAM_OFFSET(7)))

// Stream n of a controller (n 0..7).
#define DMA_STREAM(dma, n) ((DMA_Stream_TypeDef*)((uint32_t)(uintptr_t)(dma) + DMA_STREAM_OFFSET(n)))

// SxCR bits
#define DMA_SxCR_EN (1u << 0)
#define DMA_SxCR_DMEIE (1u << 1)
#define DMA_SxCR_TEIE (1u << 2)
#define DMA_SxCR_HTIE (1u << 3)
#define DMA_SxCR_TCIE (1u << 4)
#define DMA_SxCR_PFCTRL (1u << 5)
#define DMA_SxCR_DIR_Pos 6u
#define DMA_SxCR_DIR_Msk (3u << 6)
#define DMA_SxCR_DIR_P2M (0u << 6)
#define DMA_SxCR_DIR_M2P (1u << 6)
#define DMA_SxCR_DIR_M2M (2u << 6)
#define DMA_SxCR_CIRC (1u << 8)
#define DMA_SxCR_PINC (1u << 9)
#define DMA_SxCR_MINC (1u << 10)
#define DMA_SxCR_PSIZE_Pos 11u
#define DMA_SxCR_PSIZE_Msk (3u << 11)
#define DMA_SxCR_PSIZE_HALF (1u << 11)
#define DMA_SxCR_PSIZE_WORD (2u << 11)
#define DMA_SxCR_MSIZE_Pos 13u
#define DMA_SxCR_MSIZE_Msk (3u << 13)
#define DMA_SxCR_MSIZE_HALF (1u << 13)
#define DMA_SxCR_MSIZE_WORD (2u << 13)
#define DMA_SxCR_PINCOS (1u << 15)
#define DMA_SxCR_PL_Pos 16u
#define DMA_SxCR_PL_Msk (3u << 16)
#define DMA_SxCR_DBM (1u << 18)
#define DMA_SxCR_CT (1u << 19)
#define DMA_SxCR_CHSEL_Pos 25u
#define DMA_SxCR_CHSEL_Msk (7u << 25)

// Flags of one stream in LISR/HISR (and the same bits in LIFCR/HIFCR), at
// DMA_FLAG_SHIFT(n) for stream n.
#define DMA_FLAG_FEIF 0x01u
#define DMA_FLAG_DMEIF 0x04u
#define DMA_FLAG_TEIF 0x08u
#define DMA_FLAG_HTIF 0x10u
#define DMA_FLAG_TCIF 0x20u
#define DMA_FLAG_ALL 0x3Du
#define DMA_FLAG_SHIFT(n) (((n)&1u) * 6u + (((n) >> 1) & 1u) * 16u)

// Interrupt numbers of the streams.
#define IRQ_DMA1_STREAM0 11
#define IRQ_DMA1_STREAM1 12
#define IRQ_DMA1_STREAM2 13
#define IRQ_DMA1_STREAM3 14
#define IRQ_DMA1_STREAM4 15
#define IRQ_DMA1_STREAM5 16
#define IRQ_DMA1_STREAM6 17
#define IRQ_DMA1_STREAM7 47
#define IRQ_DMA2_STREAM0 56
#define IRQ_DMA2_STREAM1 57
#define IRQ_DMA2_STREAM2 58
#define IRQ_DMA2_STREAM3 59
#define IRQ_DMA2_STREAM4 60
#define IRQ_DMA2_STREAM5 68
#define IRQ_DMA2_STREAM6 69
#define IRQ_DMA2_STREAM7 70
