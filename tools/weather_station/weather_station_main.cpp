// The simulated weather station (peers/weather_station.h) as one process of
// the bus hub's run: it joins the hub like an image, claims its address on
// bus 0 and sends the wind and heading the sprayer's boom-feature task asks
// for, every second. The wind and heading are those of the run (--wind,
// --heading); its log tells the address claimed and the values sent.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "can_hub_host.h"
#include "command_line_host.h"
#include "peers/peer_process.h"
#include "peers/weather_station.h"
#include "sim.h"

namespace {

constexpr const char* kName = "weather_station";
constexpr uint16_t kSprayerMaker = 0x0171; // the maker whose station the sprayer declares
using peer_process::log_line;

void usage(FILE* f) {
  std::fprintf(f,
               "usage: %s --hub SOCKET [--log-dir DIR] [--wind M_S@DEG] [--heading DEG]\n"
               "Runs the simulated weather station on bus 0 of the bus hub's run, in virtual time.\n\n"
               "  --hub SOCKET     join the bus hub at SOCKET (started with can_hub)\n"
               "  --log-dir DIR    write the station's log to DIR/%s.log (default: standard output)\n"
               "  --wind M_S@DEG   apparent wind speed (m/s) and direction from the heading (degrees,\n"
               "                   clockwise; 90 = from the right); default 3@90\n"
               "  --heading DEG    the vehicle's heading (degrees); default none\n",
               kName, kName);
}

bool number(const char* text, double* out) {
  char* end = nullptr;
  errno = 0;
  *out = std::strtod(text, &end);
  return errno == 0 && end != text && *end == '\0';
}

} // namespace

int main(int argc, char** argv) {
  test::Weather weather{3.0, 90.0, -1.0};
  const std::vector<peer_process::Option> own = {
      {"wind", true,
       [&](const char* v) {
         const std::string s = v;
         const size_t at = s.find('@');
         if (at == std::string::npos || !number(s.substr(0, at).c_str(), &weather.wind_mps) ||
             !number(s.substr(at + 1).c_str(), &weather.wind_dir_deg) || weather.wind_mps < 0) {
           std::fprintf(stderr, "%s: --wind '%s': give SPEED@DIRECTION, e.g. 3@90\n", kName, v);
           return false;
         }
         return true;
       }},
      {"heading", true, [&](const char* v) {
         if (!number(v, &weather.heading_deg) || weather.heading_deg < 0 || weather.heading_deg > 360) {
           std::fprintf(stderr, "%s: --heading '%s': give degrees 0..360\n", kName, v);
           return false;
         }
         return true;
       }}};
  peer_process::CommandLine cmd;
  if (const int rc = peer_process::parse(argc, argv, usage, own, &cmd); rc >= 0) return rc;
  hub::Connection conn;
  if (const int rc = peer_process::join(kName, cmd, &conn); rc >= 0) return rc;
  test::WeatherStationSetup setup;
  setup.manufacturer = kSprayerMaker;
  auto station = std::make_unique<test::WeatherStation>(
      0, [&] { return weather; }, setup);
  station->set_recording(false);
  station->claim();
  bool claimed = false;
  std::function<void()> tick = [&] {
    if (!claimed && station->claimed()) {
      claimed = true;
      log_line("weather station at address 0x%02X, wind %.1f m/s from %.0f deg", station->address(), weather.wind_mps,
               weather.wind_dir_deg);
    }
    if (claimed && sim::now() % (10000 * sim::kMilli) < 100 * sim::kMilli)
      log_line("%u values sent", station->values_sent());
    sim::schedule_at(sim::now() + 100 * sim::kMilli, tick);
  };
  sim::schedule_at(sim::now() + 100 * sim::kMilli, tick);
  const sim::Stop s = hub::run_member(conn);
  station.reset();
  return peer_process::finish(s);
}
