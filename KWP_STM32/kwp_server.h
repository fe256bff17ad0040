// KWP2000 diagnostic server: result type of the handlers and the unasked
// test-fail frames (identifier 0x0CDAFFFE on CAN channel 0).
#pragma once

#include <stdint.h>

typedef int32_t kwp_ret_e;
#define KWP_OK 0
#define KWP_ERROR (-1)

// 8-byte test-fail frame: 0x07, 0xE2, fail_status (2 bytes) and
// fail_sub_status (4 bytes), most significant byte first. 0 when the CAN
// driver took the frame, -1 otherwise.
kwp_ret_e kwp_server_send_new_testfail_rsp(uint16_t fail_status, uint32_t fail_sub_status);
