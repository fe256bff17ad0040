// The board's parameter-block files: the named files of the KWP2000 file
// service that stand for a parameter block of the board's parameter sector,
// one field of the manufacturer or ISOBUS record, the whole sector, or a
// parameter block of a slave processor. Results are kwp_ret_e (0, -1, or a
// CRC check's negative result).
#pragma once

#include <stdint.h>

#include "kwp_defs.h"

// Open: the handle in *p_session_id when the name is one of the board's;
// -1 for other names; KWP_BS_ACCESS_DENIED when the tester's access level
// does not allow the file.
kwp_ret_e open_parameter_block(uint8_t filename_len, const uint8_t* filename, uint8_t* p_session_id);
kwp_ret_e read_parameter_block(uint8_t session_id, uint32_t offset, uint8_t* data, uint32_t size);
kwp_ret_e write_parameter_block(uint8_t session_id, uint32_t offset, const uint8_t* data, uint32_t size);
kwp_ret_e close_parameter_block(uint8_t session_id);
// The open file is given up without being stored (a new session): its
// staged block is dropped and the live blocks stay as they were.
void abandon_parameter_block(void);
// Stages `size` bytes of the open slave block at `offset` (inside the
// slave block's size); the close hands the staged block to the slave.
kwp_ret_e copy_parameterload_to_slave(const uint8_t* data, uint8_t slave, uint8_t session_id, uint16_t size,
                                      uint32_t offset);
// 1 while the open file has staged bytes that its close has not applied.
uint8_t kwp_bs_staging_active(void);
