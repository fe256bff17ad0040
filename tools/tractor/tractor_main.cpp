// The simulated tractor (peers/tractor.h) as one process of the bus
// hub's run: it joins the hub like an image, claims its address on bus 0
// and sends what a tractor ECU sends (speeds and distances, rear PTO and
// hitch every 100 ms, time and date every second, the language command),
// at a steady 9 km/h forward. Its log tells the address claimed and, every
// ten seconds of virtual time, the distance travelled. With --shortcut-stop
// the tractor's cab also has an ISOBUS shortcut button (tests/peers/
// shortcut_button.h, a control function of its own at address 0x2A) that
// appears on the bus at that virtual time with a stop as its first
// message, and is released at --shortcut-release.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "can_hub_host.h"
#include "peers/peer_process.h"
#include "command_line_host.h"
#include "peers/shortcut_button.h"
#include "peers/tractor.h"
#include "sim.h"

namespace {

constexpr const char* kName = "tractor";
using peer_process::log_line;

void usage(FILE* f) {
  std::fprintf(f,
               "usage: %s --hub SOCKET [--log-dir DIR] [--shortcut-stop T [--shortcut-release T]]\n"
               "Runs the simulated tractor ECU on bus 0 of the bus hub's run, in virtual time.\n\n"
               "  --hub SOCKET            join the bus hub at SOCKET (started with can_hub)\n"
               "  --log-dir DIR           write the tractor's log to DIR/%s.log (default: standard output)\n"
               "  --shortcut-stop T       at T (seconds of virtual time, e.g. 50 or 50s) a shortcut button\n"
               "                          of the cab joins the bus with a stop as its first message\n"
               "  --shortcut-release T    the button is released at T\n",
               kName, kName);
}

// Seconds of virtual time ("50", "50s", "2.5s"); -1 when not a time.
double seconds_of(const char* text) {
  char* end = nullptr;
  errno = 0;
  const double s = std::strtod(text, &end);
  if (errno != 0 || end == text || s < 0 || (*end != '\0' && std::strcmp(end, "s") != 0)) return -1;
  return s;
}

} // namespace

int main(int argc, char** argv) {
  double stop_at = -1, release_at = -1;
  const auto seconds = [](const char* option, double* out) {
    return [option, out](const char* v) {
      *out = seconds_of(v);
      if (*out >= 0) return true;
      std::fprintf(stderr, "%s: --%s '%s': give a time in seconds\n", kName, option, v);
      return false;
    };
  };
  const std::vector<peer_process::Option> own = {{"shortcut-stop", true, seconds("shortcut-stop", &stop_at)},
                                                 {"shortcut-release", true, seconds("shortcut-release", &release_at)}};
  peer_process::CommandLine cmd;
  if (const int rc = peer_process::parse(argc, argv, usage, own, &cmd, [&] { return release_at < 0 || stop_at >= 0; });
      rc >= 0)
    return rc;
  hub::Connection conn;
  if (const int rc = peer_process::join(kName, cmd, &conn); rc >= 0) return rc;
  auto tractor = std::make_unique<test::Tractor>(0);
  tractor->set_recording(false); // the program reads no history of frames or messages
  tractor->set_speed(2500);      // 9 km/h
  tractor->start();
  std::unique_ptr<test::ShortcutButton> button;
  const auto at = [](double s) { return sim::Nanos(s * 1000.0) * sim::kMilli; };
  if (stop_at >= 0) {
    sim::schedule_at(at(stop_at), [&] {
      button = std::make_unique<test::ShortcutButton>(0);
      button->set_recording(false);
      button->start(test::ShortcutButton::Stop);
      log_line("shortcut button at address 0x%02X: stop implement operations (its first message)", button->address());
    });
  }
  if (release_at >= 0) {
    sim::schedule_at(at(release_at), [&] {
      if (!button) return;
      button->release();
      log_line("shortcut button released: permit implement operations");
    });
  }
  bool claimed = false;
  std::function<void()> tick = [&] {
    if (!claimed && tractor->claimed()) {
      claimed = true;
      log_line("tractor ECU at address 0x%02X, 9 km/h forward", tractor->address());
    }
    if (claimed && sim::now() % (10000 * sim::kMilli) < 100 * sim::kMilli)
      log_line("%u speed messages sent, %u m travelled", tractor->speed_frames_sent(), tractor->distance_mm() / 1000u);
    sim::schedule_at(sim::now() + 100 * sim::kMilli, tick);
  };
  sim::schedule_at(sim::now() + 100 * sim::kMilli, tick);
  const sim::Stop s = hub::run_member(conn);
  button.reset();
  tractor.reset();
  return peer_process::finish(s);
}
