// bxCAN controllers CAN1 and CAN2 of the STM32F427: master control and
// status, transmit status, the two receive FIFO registers, interrupt enable,
// error status with the error counters, bit timing, the three transmit
// mailboxes, the two receive FIFO output mailboxes and the 28 filter banks
// (filter registers exist once, in CAN1's block), plus the bit masks the
// CAN driver uses.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "stm32f4/ioreg.h"
#include "stm32f4/dbgmcu.h"
#include "stm32f4/memory_map.h"

typedef struct {
  reg32 TIR;  // identifier and transmit request
  reg32 TDTR; // length code and time stamp
  reg32 TDLR; // data bytes 0..3
  reg32 TDHR; // data bytes 4..7
} CAN_TxMailBox_TypeDef;

typedef struct {
  reg32 RIR;  // identifier
  reg32 RDTR; // length code, filter match index, time stamp
  reg32 RDLR; // data bytes 0..3
  reg32 RDHR; // data bytes 4..7
} CAN_FIFOMailBox_TypeDef;

typedef struct {
  reg32 FR1;
  reg32 FR2;
} CAN_FilterRegister_TypeDef;

typedef struct {
  reg32 MCR;  // 0x000 master control
  reg32 MSR;  // 0x004 master status
  reg32 TSR;  // 0x008 transmit status
  reg32 RF0R; // 0x00C receive FIFO 0
  reg32 RF1R; // 0x010 receive FIFO 1
  reg32 IER;  // 0x014 interrupt enable
  reg32 ESR;  // 0x018 error status
  reg32 BTR;  // 0x01C bit timing
  uint32_t RESERVED0[88];
  CAN_TxMailBox_TypeDef sTxMailBox[3];     // 0x180
  CAN_FIFOMailBox_TypeDef sFIFOMailBox[2]; // 0x1B0
  uint32_t RESERVED1[12];
  reg32 FMR;  // 0x200 filter master (FINIT, start bank of CAN2)
  reg32 FM1R; // 0x204 filter mode: 0 mask, 1 list
  uint32_t RESERVED2;
  reg32 FS1R; // 0x20C filter scale: 0 16-bit, 1 32-bit
  uint32_t RESERVED3;
  reg32 FFA1R; // 0x214 filter FIFO assignment
  uint32_t RESERVED4;
  reg32 FA1R; // 0x21C filter activation
  uint32_t RESERVED5[8];
  CAN_FilterRegister_TypeDef sFilterRegister[28]; // 0x240
} CAN_TypeDef;
static_assert(offsetof(CAN_TypeDef, BTR) == 0x01C && offsetof(CAN_TypeDef, sTxMailBox) == 0x180);
static_assert(offsetof(CAN_TypeDef, sFIFOMailBox) == 0x1B0 && offsetof(CAN_TypeDef, FMR) == 0x200);
static_assert(offsetof(CAN_TypeDef, FA1R) == 0x21C && offsetof(CAN_TypeDef, sFilterRegister) == 0x240);
static_assert(sizeof(CAN_TypeDef) == 0x320);

#define CAN1_BASE (APB1PERIPH_BASE + 0x6400u)
#define CAN2_BASE (APB1PERIPH_BASE + 0x6800u)
// Register blocks of the controllers (the driver numbers its channels CAN0..CAN2).
#define BXCAN1 ((CAN_TypeDef*)(uintptr_t)CAN1_BASE)
#define BXCAN2 ((CAN_TypeDef*)(uintptr_t)CAN2_BASE)

// Interrupt numbers
#define CAN1_TX_IRQn 19
#define CAN1_RX0_IRQn 20
#define CAN1_RX1_IRQn 21
#define CAN1_SCE_IRQn 22
#define CAN2_TX_IRQn 63
#define CAN2_RX0_IRQn 64
#define CAN2_RX1_IRQn 65
#define CAN2_SCE_IRQn 66

// MCR
#define CAN_MCR_INRQ (1u << 0)
#define CAN_MCR_SLEEP (1u << 1)
#define CAN_MCR_TXFP (1u << 2)
#define CAN_MCR_RFLM (1u << 3)
#define CAN_MCR_NART (1u << 4)
#define CAN_MCR_AWUM (1u << 5)
#define CAN_MCR_ABOM (1u << 6)
#define CAN_MCR_TTCM (1u << 7)
#define CAN_MCR_RESET (1u << 15)
#define CAN_MCR_DBF (1u << 16)
// MSR
#define CAN_MSR_INAK (1u << 0)
#define CAN_MSR_SLAK (1u << 1)
#define CAN_MSR_ERRI (1u << 2)
#define CAN_MSR_WKUI (1u << 3)
#define CAN_MSR_SLAKI (1u << 4)
#define CAN_MSR_TXM (1u << 8)
#define CAN_MSR_RXM (1u << 9)
#define CAN_MSR_SAMP (1u << 10)
#define CAN_MSR_RX (1u << 11)
// TSR: per mailbox m the flags RQCP, TXOK, ALST, TERR at bit 8*m, 8*m+1..3, ABRQ at 8*m+7
#define CAN_TSR_RQCP(m) (1u << (8u * (m)))
#define CAN_TSR_TXOK(m) (1u << (8u * (m) + 1u))
#define CAN_TSR_ALST(m) (1u << (8u * (m) + 2u))
#define CAN_TSR_TERR(m) (1u << (8u * (m) + 3u))
#define CAN_TSR_ABRQ(m) (1u << (8u * (m) + 7u))
#define CAN_TSR_TME(m) (1u << (26u + (m)))
#define CAN_TSR_CODE_Pos 24u
// RFxR
#define CAN_RFR_FMP_Msk 3u
#define CAN_RFR_FULL (1u << 3)
#define CAN_RFR_FOVR (1u << 4)
#define CAN_RFR_RFOM (1u << 5)
// IER
#define CAN_IER_TMEIE (1u << 0)
#define CAN_IER_FMPIE0 (1u << 1)
#define CAN_IER_FFIE0 (1u << 2)
#define CAN_IER_FOVIE0 (1u << 3)
#define CAN_IER_FMPIE1 (1u << 4)
#define CAN_IER_FFIE1 (1u << 5)
#define CAN_IER_FOVIE1 (1u << 6)
#define CAN_IER_EWGIE (1u << 8)
#define CAN_IER_EPVIE (1u << 9)
#define CAN_IER_BOFIE (1u << 10)
#define CAN_IER_LECIE (1u << 11)
#define CAN_IER_ERRIE (1u << 15)
#define CAN_IER_WKUIE (1u << 16)
#define CAN_IER_SLKIE (1u << 17)
// ESR
#define CAN_ESR_EWGF (1u << 0)
#define CAN_ESR_EPVF (1u << 1)
#define CAN_ESR_BOFF (1u << 2)
#define CAN_ESR_LEC_Pos 4u
#define CAN_ESR_LEC_Msk (7u << 4)
#define CAN_ESR_TEC_Pos 16u
#define CAN_ESR_REC_Pos 24u
// BTR
#define CAN_BTR_BRP_Msk 0x3FFu
#define CAN_BTR_TS1_Pos 16u
#define CAN_BTR_TS2_Pos 20u
#define CAN_BTR_SJW_Pos 24u
#define CAN_BTR_LBKM (1u << 30)
#define CAN_BTR_SILM (1u << 31)
// TIR / RIR
#define CAN_TIR_TXRQ (1u << 0)
#define CAN_TIR_RTR (1u << 1)
#define CAN_TIR_IDE (1u << 2)
#define CAN_TIR_EXID_Pos 3u
#define CAN_TIR_STID_Pos 21u
#define CAN_RIR_RTR (1u << 1)
#define CAN_RIR_IDE (1u << 2)
// FMR
#define CAN_FMR_FINIT (1u << 0)
#define CAN_FMR_CAN2SB_Pos 8u
#define CAN_FMR_CAN2SB_Msk (0x3Fu << 8)

// Clock enables and resets of the controllers (RCC APB1ENR / APB1RSTR)
#define RCC_APB1_CAN1 (1u << 25)
#define RCC_APB1_CAN2 (1u << 26)
