// Whether the terminal in use still holds our working set once it shows
// the pool (CL_VtHold.cpp). A terminal may drop a working set on its own
// (it took another node for our master, it restarted) and go on sending
// its status: the status then names another working set (or none), as it
// also does while its operator looks at another working set's pages. So a
// status that does not name us is answered with one harmless command (our
// working set's active mask set to the mask the terminal last showed of
// it): a terminal that holds us answers it; one that lets it, or any other
// command, go unanswered while its status still does not name us has
// dropped us, and is let go at once (the stack connects afresh, which
// loads the pool again). The application is told first
// (UI_ProcessTerminalNotice, CL_TerminalHooks.h).
//
// Runs in the bridge task (the terminal's status and the stack's answers
// and time-outs); its state is that task's own.
#pragma once

#include <stdint.h>

// Every VT Status of the terminal in use: the working set it names.
void VT_HoldStatusSeen(uint8_t active_working_set);
// Every answer of the terminal in use to one of our commands.
void VT_HoldAnswered(void);
// A command of the terminal in use went unanswered: 1 when that showed the
// terminal no longer holds our working set (it is let go), else 0.
uint8_t VT_HoldTimedOut(void);
// A probe sent and not answered yet (for tests and the debug output).
uint8_t VT_HoldProbing(void);
