// The operator of the simulated virtual terminal as a script: what a
// person at the terminal does, at virtual times, through the terminal's
// own messages to the working set (ISO 11783-6: Soft Key Activation,
// Button Activation, VT Change Numeric Value, VT Change String Value). One
// step a line, `#` comments (outside a typed text's quotes):
//
//     30s    softkey 1              the first soft key of the active soft-key
//                                   mask (1 at the top), pressed and released
//     31s    softkey 2 hold 1.5s    pressed, held (the key repeats), released
//     31s    key 6011               the soft key object 6011 of the active soft
//                                   key mask, pressed and released; `hold T` too
//     32s    button 5010            a button of the active mask, pressed and released
//     0s     language en us         the terminal's language and units (metric,
//                                   imperial or us): its Language Command
//     33s    numeric 12345 250      a value entered into an input object
//     33s    string 4953 "Vines 2"  a text typed into an input string object
//                                   (between the double quotes, spaces kept;
//                                   VT Change String Value)
//     34s    screen sections.png    the screen as the operator sees it now,
//                                   kept as a picture of that name (where the
//                                   runner of the script keeps it)
//     0s     wait mask 14001        from then on, waits until the terminal
//                                   shows mask 14001 (the active data or alarm
//                                   mask, or the active soft-key mask)
//     0s     wait object 1066       waits until object 1066 is shown
//     1s     assign 20174 101       on the terminal's assignment screen: input
//                                   101 of an auxiliary input unit whose pool
//                                   the terminal holds to the working set's
//                                   auxiliary function 20174 (Auxiliary
//                                   Assignment Type 2, stored as preferred)
//     60s    restart 1s             the terminal restarts (a power dip): silent
//                                   for 1 s, back without the working set it
//                                   showed (its stored versions kept)
//     3s     aux 101 [hold T]       the operator presses button 101 of the
//                                   auxiliary input unit in the cab (where the
//                                   runner of the script has one), holds it
//                                   (default 100 ms) and releases it
//
// Times are durations (the syntax of the command line's durations) from
// the start of the run, and after a `wait` line from the moment its wait
// ended; steps run in the order of their times. The terminal looks every
// 100 ms whether a wait has ended; a wait that never ends leaves the
// lines after it unplayed (the log says what it waits for). The terminal
// is as strict as a real one: a key, button or input that the active
// masks do not show is refused (logged, nothing sent).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "clock.h"

namespace test {
class VirtualTerminal;
}

namespace vtpeer {

struct ScriptStep {
  enum class Kind {
    SoftKey,
    Key,
    Button,
    Numeric,
    String,
    Screen,
    Language,
    WaitMask,
    WaitObject,
    Assign,
    AuxInput,
    Restart
  } kind = Kind::SoftKey;
  sim::Nanos at = 0;   // from the start of the run, or from the end of the previous wait
  size_t after = 0;    // the number of wait lines before this line
  uint32_t target = 0; // soft key position (from 1), or object id (a wait: the mask or object; assign: the
                       // function; aux: the input)
  uint32_t value = 0;  // numeric: the value entered; language: 0 metric, 1 imperial, 2 US; assign: the input
  sim::Nanos hold = 0; // soft key, key, aux: how long it is held; restart: how long the terminal is off
  std::string file;    // screen: the picture's name (a plain name, no folder); language: its code; string: the text
  std::string text;    // the line, for the log
};

// Parses a script; false with "line N: why" in *error.
bool parse_script(const std::string& text, std::vector<ScriptStep>* out, std::string* error);

// Schedules every step on the terminal at its time; `log` tells each step
// as it runs and whether the terminal found its key or object. A screen
// step calls `screen` with the picture's name (nothing without it); it
// answers whether the picture was kept. An aux step calls `aux_input` with
// the input and how long it is held (nothing without it); it answers
// whether the cab's unit has that input.
void run_script(test::VirtualTerminal& vt, const std::vector<ScriptStep>& steps,
                std::function<void(const std::string&)> log, std::function<bool(const std::string&)> screen = nullptr,
                std::function<bool(uint16_t, sim::Nanos)> aux_input = nullptr);

} // namespace vtpeer
