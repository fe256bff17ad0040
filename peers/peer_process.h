// What every simulated peer run as a process of the bus hub's run (the
// simulated terminal, tractor, task controller, file server, weather
// station, measurement tool and small partners) does around its own work:
// its command line (--hub SOCKET, --log-dir DIR, --help and its own
// options), a log with virtual time stamps, in its log folder or on
// standard output, its place on the hub with a board whose processor only
// sleeps (the bus is all a peer has; no kernel runs on it), and its end.
//
//   peer_process::CommandLine line;
//   if (int rc = peer_process::parse(argc, argv, usage, {...}, &line); rc >= 0) return rc;
//   hub::Connection conn;
//   if (int rc = peer_process::join(kName, line, &conn); rc >= 0) return rc;
//   ... the peer ...
//   const sim::Stop s = hub::run_member(conn);
//   ... the peer's last words, then the peer destroyed ...
//   return peer_process::finish(s);
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "can_hub_host.h"
#include "sim.h"

namespace peer_process {

// What every peer's command line holds.
struct CommandLine {
  std::string hub;     // --hub SOCKET (required)
  std::string log_dir; // --log-dir DIR (empty: the log on standard output)
};

// One of the peer's own options: its long name (without "--"), whether it
// takes a value, and what the peer does with it (value null without one);
// false refuses the command line, after the option's own message on
// standard error.
struct Option {
  const char* name;
  bool takes_value;
  std::function<bool(const char* value)> take;
};

// Reads the command line (the address layout fixed first). -1: the peer is
// to run; otherwise the process's exit code: 0 after --help (the usage on
// standard output), 2 for an unknown option, a stray argument, no --hub,
// an option refused or `complete` (the peer's check of the whole line,
// run last) false; the usage goes to standard error unless the option
// said why itself.
int parse(int argc, char** argv, void (*usage)(FILE*), const std::vector<Option>& own, CommandLine* line,
          const std::function<bool()>& complete = {});

// Opens the log and joins the hub with the sleeping board powered on. -1:
// done; otherwise the exit code after a message on standard error (2: the
// log cannot be written, 1: the hub cannot be joined).
int join(const char* name, const CommandLine& line, hub::Connection* conn);

// After the peer's part of the run (and the peer destroyed): the board
// powered off and the log closed; the exit code, 0 when the run's time ran
// out, 1 when it ended otherwise.
int finish(sim::Stop stop);

// Lines of the peer's log: "[virtual seconds] text".
void log_line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The log goes to DIR/NAME.log (standard output while dir is empty); false
// after a message on standard error.
bool open_log(const char* name, const std::string& dir);
void close_log();

// Joins the hub at socket and powers on the sleeping board; false after a
// message on standard error.
bool join_and_power_on(const char* name, const std::string& socket, hub::Connection* conn);

} // namespace peer_process
