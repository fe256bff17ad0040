// The stack's shortcut-button supervision (shortcut_button.cpp): the
// servers that send the ISOBUS shortcut button message (PGN 0xFD02), their
// states, transition counts and silence, reported to the runtime's hook.
#pragma once

#include <stdint.h>

#include "isobus.h"

// A server's message time-out; it is reported shut down this long after it.
#define ISB_MESSAGE_TIMEOUT_MS 1000
#define ISB_SHUTDOWN_AFTER_TIMEOUT_MS 2001
// Interval of the summary report while a server is alive.
#define ISB_REPORT_INTERVAL_MS 1000
// Servers tracked at most (a flood of senders cannot take the stack's heap).
#define ISB_MAX_SERVERS 16u

typedef enum {
  implementStopOperationsIndicatesStop = 0,
  implementPermitAllOperationsOn = 1,
  implementStopOperationsIndicatesError = 2,
  implementStopOperationsIndicatesNotAvailable = 3,
  stopMessageMissed = 4,
  ISBServerShutdown = 5,
  implementStopOperationsMask = 3,
} Isobus_shortcut_button_values;

typedef struct ISOBUS_ShortCutButton_server_data_struct {
  int16_t message_timeout;
  cbool server_alive;
  uint8_t implement_operations; // bits 0-1: the state
  nlx_ECU_Bus* ecu_bus;
  uint8_t released_counter; // the last transition count seen
  struct ISOBUS_ShortCutButton_server_data_struct* next_ISB_data;
} ISOBUS_ShortCutButton_data;

typedef struct ISOBUS_ShortCutButton_struct {
  uint16_t number_of_ISB_servers;
  ISOBUS_ShortCutButton_data* servers; // newest first
  int16_t sendingTimeOut;              // ms to the next summary report
} ISOBUS_ShortCutButton;

// A 0xFD02 frame (the bus's first own ECU hears it).
void isobusi_ISB_process_message(ISOBUSi* bi, const ISOBUS_PDU* pdu);
// Every cycle with the elapsed ms.
void isobusi_isobus_shortcut_button_time_cycle(ISOBUSi* bi, int32_t elapsed_ms);
void isobusi_ISB_destructor(ISOBUSi* bi);

// ---- the runtime's hook: switch state (1 permit), error code (0, 2, 3,
// stopMessageMissed, ISBServerShutdown, or the summary's error sum), and
// the number of servers (0 outside the summary).
void diag_isobus_shortcut_button_status_message(uint8_t switch_state, uint16_t error, uint16_t servers);
