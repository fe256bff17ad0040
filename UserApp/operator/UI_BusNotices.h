// What other nodes of the ISOBUS did that the operator is told of, with
// the text that names it (UI_BusNotices.cpp): a terminal that dropped the
// sprayer's working set while it sprayed (alarm 124), a terminal that did
// not answer (127: the auxiliary pool, the version list, a pool under our
// label that is not ours), a task controller's value refused (126: what,
// how much, why, and what stays). The alarms are raised at once, by the
// task that saw it; their texts go to the terminal from the process task's
// cycle once the pool shows (and again after every new pool load).
#pragma once

#include <stdint.h>

// The terminal services' notice (VT_NOTICE_..., CL_TerminalHooks.h), in
// the bridge task.
void UI_TerminalNotice(uint8_t notice);
// A task controller's value refused (the process-data task, after the
// acknowledge): its DDI, element, value on the bus and the error bits.
void UI_TcValueRefused(uint16_t ddi, uint16_t element, int32_t wire, uint8_t error);
// Every 100 ms in the process task: the pending texts to the terminal.
void UI_BusNoticesCyclic(void);
// The text of each alarm as last composed (for tests and the debug output).
const char* UI_BusNoticeText(uint8_t alarm);
