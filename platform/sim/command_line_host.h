// Command-line helpers shared by the image executables and the bus hub: one
// duration syntax with its range check, and the checks that output folders
// can be written, made before anything runs, and the reading of the files
// they name.
#pragma once

#include <string>

#include "clock.h"

namespace cli {

// The longest duration a run takes.
constexpr sim::Nanos kMaxDuration = 1000ull * 3600ull * sim::kSecond;

// Parses a duration: a decimal number and a unit (ns, us, ms, s, min or h;
// a bare number is seconds), e.g. 500ms, 1.5s, 10min. Anything else (signs,
// exponents, nan, inf, other units) and values outside [min_ns, max_ns] are
// refused with the reason in *error.
bool parse_duration(const char* text, sim::Nanos min_ns, sim::Nanos max_ns, sim::Nanos* out, std::string* error);

// Short text of a duration in its largest whole unit, e.g. "1000h", "250ms".
std::string format_duration(sim::Nanos ns);
// A bus-log base name (BASE of BASE-can<N>.pcap): not empty, and naming a
// file, not a folder (no trailing '/'). False with the reason.
bool check_log_base(const std::string& base, std::string* error);

// Creates a folder with its parents and checks that files can be created
// in it; false with the reason in *error.
bool prepare_dir(const std::string& dir, std::string* error);

// The text of a file the command line names (a machine description, a
// scenario, a script); false with the reason in *error when it is not a
// readable file: a folder, a device or a pipe is refused before it is read
// (a device such as /dev/zero never ends).
bool read_text_file(const std::string& path, std::string* text, std::string* error);

// The folder a file name lies in ("." for a bare name).
std::string parent_dir(const std::string& path);

// Parses how an image's CAN channels are wired to the buses of the bus hub:
// one entry per channel in channel order, separated by commas, each the
// hub's bus number (0..count-1) or "-" for a channel left unconnected;
// channels not listed are left unconnected. No bus may take two channels,
// e.g. "1" or "1,-,-" (channel 0 on bus 1). Fills out[0..count-1] (-1: not
// connected); false with the reason in *error.
bool parse_wiring(const char* text, int count, int* out, std::string* error);

} // namespace cli
