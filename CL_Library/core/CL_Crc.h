// CRC helpers of the runtime library: the CRC-8, CRC-16 and CRC-32 that
// protect every record the runtime stores (ring definitions, managed-memory
// handle records, fault memory, configuration sections, parameter files,
// work modes, object pools). Each starts from the caller's value and applies
// no final XOR:
//   CRC-8  reflected polynomial 0x4D (table of the reversed 0xB2), 1..63 bytes;
//   CRC-16 reflected polynomial 0x1021 (table of the reversed 0x8408), 1..0x3FFF
//          bytes (from 0 the published CRC-16/KERMIT);
//   CRC-32 table of 0x04C11DB7 built most-significant-bit first, applied with
//          the least-significant-first update, 1..0xFFFFFF bytes. This pairing
//          matches no published CRC-32; stored files carry it, so it stays.
// A null pointer or a length out of range raises Fault__BadParameterInFctCall
// (caller's address; bit 0 null pointer, bit 1 length) and returns the start
// value (the Verify forms -1). Pure functions on caller memory: no lock.
#pragma once

#include <stdint.h>

#include <array>

extern const std::array<uint8_t, 256> CRC8_Table;
extern const std::array<uint16_t, 256> CRC16_Table;
extern const std::array<uint32_t, 256> CRC32_Table;

#define CRC8_MAX_LENGTH 63u
#define CRC16_MAX_LENGTH 0x3FFFu
#define CRC32_MAX_LENGTH 0xFFFFFFu

uint8_t CRC8_CalculateChecksum(const uint8_t* data, uint8_t length, uint8_t start);
uint16_t CRC16_CalculateChecksum(const uint8_t* data, uint16_t length, uint16_t start);
uint32_t CRC32_CalculateChecksum(const uint8_t* data, uint32_t length, uint32_t start);
// 0 when the CRC from `start` equals `expected`, -1 otherwise or for bad parameters.
int8_t CRC8_VerifyDataIntegrity(const uint8_t* data, uint8_t length, uint8_t start, uint8_t expected);
int8_t CRC16_VerifyDataIntegrity(const uint8_t* data, uint16_t length, uint16_t start, uint16_t expected);
int8_t CRC32_VerifyDataIntegrity(const uint8_t* data, uint32_t length, uint32_t start, uint32_t expected);
