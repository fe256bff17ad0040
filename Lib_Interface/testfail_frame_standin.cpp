// Stand-in of the diagnostic server's unasked test-fail frame until the
// server exists: builds the 29-bit frame 0x0CDAFFFE with
// 0x07, 0xE2, status (2 bytes) and sub-status (4 bytes), most significant
// byte first, and records it instead of queueing it on CAN channel 0.
#include "board_standins.h"
#include "kwp_server.h"

TestfailFrame testfail_frames[STANDIN_LOG_SIZE];
uint16_t testfail_frame_count;

kwp_ret_e kwp_server_send_new_testfail_rsp(uint16_t fail_status, uint32_t fail_sub_status) {
  TestfailFrame f{};
  f.id = 0x0CDAFFFEu;
  f.dlc = 8;
  f.data[0] = 0x07;
  f.data[1] = 0xE2;
  f.data[2] = uint8_t(fail_status >> 8);
  f.data[3] = uint8_t(fail_status);
  f.data[4] = uint8_t(fail_sub_status >> 24);
  f.data[5] = uint8_t(fail_sub_status >> 16);
  f.data[6] = uint8_t(fail_sub_status >> 8);
  f.data[7] = uint8_t(fail_sub_status);
  if (testfail_frame_count >= STANDIN_LOG_SIZE) return KWP_ERROR;
  testfail_frames[testfail_frame_count++] = f;
  return KWP_OK;
}
