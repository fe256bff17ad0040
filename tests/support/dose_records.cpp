// The shared readers and checks of the dose tables (dose_records.h).
#include "support/dose_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "UI_PoolNames.h"
#include "support/processes.h"

namespace fs = std::filesystem;

namespace test::dose {

int run_working_set(const fs::path& dir, const std::string& machine, const std::string& run_options,
                    const std::string& duration, const std::string& scenario, const std::string& machine_lines,
                    const std::string& farmer, std::string* out) {
  std::string options = run_options;
  if (!scenario.empty()) {
    std::ofstream f(dir / "field.scenario");
    if (scenario[0] == '=')
      f << scenario.substr(1);
    else
      f << test::read_file(fs::path(SOURCE_DIR) / "UserApp/machines" / (machine + ".scenario")) << scenario;
    options += " --plant-scenario " + (dir / "field.scenario").string();
  }
  if (!machine_lines.empty()) {
    std::ofstream(dir / "added.machine") << machine_lines;
    options += " --machine-lines " + (dir / "added.machine").string();
  }
  if (!farmer.empty()) {
    std::ofstream(dir / "farmer.operator") << farmer;
    options += " --operator " + (dir / "farmer.operator").string();
  }
  const fs::path script = fs::path(SOURCE_DIR) / "tools/run_working_set.sh";
  const std::string cmd = "cd " + dir.string() + " && MACHINE=" + machine + " " + script.string() + " " + options +
                          " " + duration + " " + test::linked_build(dir).string();
  return test::run_capture({"/bin/sh", "-c", cmd}, out);
}

double setting_of(const std::string& machine_text, const std::string& name) {
  std::istringstream in(machine_text);
  double v = 0.0;
  for (std::string line; std::getline(in, line);)
    if (line.rfind(name + " ", 0) == 0 || line.rfind(name + "=", 0) == 0)
      v = std::atof(line.c_str() + line.find('=') + 1);
  return v;
}

Logs read_logs(const fs::path& dir, const std::string& machine_name) {
  Logs l;
  l.dir = dir;
  l.plant = test::read_plant_log(dir / "logs/plant.log");
  const std::string tc = test::read_file(dir / "logs/task_controller.log");
  test::read_task_controller(tc, &l.rates, &l.sections);
  const size_t started = tc.find("] task started");
  if (started != std::string::npos) l.task_start = std::atof(tc.c_str() + tc.rfind('[', started) + 1);
  for (const test::LogFrame& f : test::read_candump(dir / "logs/isobus.candump.log")) {
    if (f.bus != 0 || (f.id & 0xFFu) != kSprayer || f.data.size() != 16) continue;
    unsigned b[8];
    for (int i = 0; i < 8; ++i) b[i] = unsigned(std::stoul(f.data.substr(2 * i, 2), nullptr, 16));
    const unsigned pf = (f.id >> 16) & 0xFFu, ps = (f.id >> 8) & 0xFFu;
    if (pf == 0xCB && ps == kTaskController && (b[0] & 0x0Fu) == kValueCommand)
      l.reports.push_back({f.t, b[0] >> 4 | b[1] << 4, b[2] | b[3] << 8,
                           int32_t(uint32_t(b[4] | b[5] << 8 | b[6] << 16 | uint32_t(b[7]) << 24))});
    if (pf == 0xE7 && b[0] == kChangeNumericValue && (b[1] | b[2] << 8) == UI_PTR_ALARM_DESCRIPTION)
      l.shown.push_back({f.t, b[4] | b[5] << 8});
    if (pf == 0xE7 && b[0] == kHideShow && (b[1] | b[2] << 8) == UI_OBJ_GLOBAL_FLOW_ESTIMATED)
      l.estimated.push_back({f.t, b[3] == 1});
    if (pf == 0xE7 && b[0] == kChangeNumericValue && (b[1] | b[2] << 8) == UI_NV_FLOW)
      l.flow.push_back({f.t, double(b[4] | b[5] << 8 | b[6] << 16 | uint32_t(b[7]) << 24) / kFlowShownPerLpm});
    if (pf == 0xE7 && b[0] == kChangeActiveMask) l.masks.push_back({f.t, b[3] | b[4] << 8});
    if (pf == 0xE7 && b[0] == kHideShow) {
      // The strip's looks of each element: the spraying look's container
      // shown (or hidden for a look of its own), or another look shown.
      const unsigned id = b[1] | b[2] << 8;
      for (unsigned look : {UI_OBJ_SECTION_STATE0, UI_OBJ_SECTION_STATE1, UI_OBJ_SECTION_STATE2, UI_OBJ_SECTION_STATE3,
                            UI_OBJ_SECTION_STATE4})
        if (id >= look && id < look + kStripElements && (b[3] == 1 || look == UI_OBJ_SECTION_STATE4))
          l.strip.push_back({f.t, {id - look, look == UI_OBJ_SECTION_STATE4}});
    }
  }
  l.sprayer_debug = test::read_file(dir / "logs/sprayer_app.debug.log");
  const std::string machine = test::read_file(dir / ("nv/" + machine_name + ".machine"));
  l.max_bar = setting_of(machine, "max_pressure_f");
  {
    const size_t at = machine.find("\nSide_Table");
    std::istringstream sides(
        machine.substr(machine.find('=', at) + 1, machine.find('\n', at + 1) - machine.find('=', at) - 1));
    int e = 0;
    for (std::string n; std::getline(sides, n, ',');) {
      l.first_element.push_back(e);
      e += std::atoi(n.c_str());
    }
  }
  for (int s = 1; l.plant.has("s" + std::to_string(s) + "_open"); ++s) l.section_count = s;
  return l;
}

unsigned alarm_text(unsigned alarm) {
  // The alarms the tables tell their failures and lies by.
  static const std::pair<unsigned, unsigned> kTexts[] = {
      {2, UI_TXT_ALARM_2},     {5, UI_TXT_ALARM_5},     {26, UI_TXT_ALARM_26},   {43, UI_TXT_ALARM_43},
      {45, UI_TXT_ALARM_45},   {46, UI_TXT_ALARM_46},   {53, UI_TXT_ALARM_53},   {95, UI_TXT_ALARM_95},
      {96, UI_TXT_ALARM_96},   {97, UI_TXT_ALARM_97},   {100, UI_TXT_ALARM_100}, {103, UI_TXT_ALARM_103},
      {104, UI_TXT_ALARM_104}, {105, UI_TXT_ALARM_105}, {106, UI_TXT_ALARM_106}, {107, UI_TXT_ALARM_107},
      {136, UI_TXT_ALARM_136}, {137, UI_TXT_ALARM_137}, {138, UI_TXT_ALARM_138}};
  for (const auto& t : kTexts)
    if (t.first == alarm) return t.second;
  return 0;
}

// The first time from `from` on the alarm's text was put on the screen, -1 never.
double shown_at(const Logs& l, unsigned alarm, double from) {
  for (const auto& s : l.shown)
    if (s.first >= from && s.second == alarm_text(alarm)) return s.first;
  return -1.0;
}

// The plant's row at or before t.
size_t row_at(const Logs& l, double t) {
  size_t lo = 0, hi = l.plant.rows.size();
  while (hi - lo > 1) {
    const size_t mid = (lo + hi) / 2;
    (l.plant.at(mid, "time_s") <= t ? lo : hi) = mid;
  }
  return lo;
}

// The line's mean (bar) over the plant's rows [r0, r1).
double mean_line(const Logs& l, size_t r0, size_t r1) {
  double sum = 0.0;
  for (size_t r = r0; r < r1; ++r) sum += l.plant.at(r, "pressure_bar");
  return r1 > r0 ? sum / double(r1 - r0) : 0.0;
}

std::string sn(int s, const char* what) { return "s" + std::to_string(s) + "_" + what; }

// Section s sprays on the plant at row r: its valve open and liquid through it.
bool sprays(const Logs& l, size_t r, int s) {
  return l.plant.at(r, sn(s, "open")) >= 0.5 && l.plant.at(r, sn(s, "lpm")) > 0.01;
}
bool boom_sprays(const Logs& l, size_t r) {
  for (int s = 1; s <= l.section_count; ++s)
    if (sprays(l, r, s)) return true;
  return false;
}

double prescribed_at(const Logs& l, double t) {
  double r = 0.0;
  for (const test::TaskCommand& c : l.rates)
    if (c.t <= t) r = c.value;
  return r;
}

// Seconds the boom sprayed within [from, to).
double spraying_seconds(const Logs& l, double from, double to) {
  double s = 0.0;
  for (size_t r = row_at(l, from); r + 1 < l.plant.rows.size() && l.plant.at(r, "time_s") < to; ++r)
    if (boom_sprays(l, r)) s += l.plant.at(r + 1, "time_s") - l.plant.at(r, "time_s");
  return s;
}

// The regulation had its settling time of spraying since the task
// controller's last command, since the boom last started to spray and
// since the speed last changed.
bool settled(const Logs& l, double t0, double t1, bool with_speed) {
  double last = -1e9;
  for (const std::vector<test::TaskCommand>* list : {&l.rates, &l.sections})
    for (const test::TaskCommand& c : *list)
      if (c.t < t1) last = std::max(last, c.t);
  // (a start: after 2 s with nothing sprayed; the gaps of the vineyard's
  // rows, where sensors hold the faces shut, are shorter)
  int dry = 0;
  for (size_t r = row_at(l, t0); r > 0; --r) {
    dry = boom_sprays(l, r) ? 0 : dry + 1;
    if (dry >= kStartAfterDry) {
      last = std::max(last, l.plant.at(r + kStartAfterDry, "time_s"));
      break;
    }
  }
  // The speed changing too: the regulation follows it.
  for (size_t r = row_at(l, t1); with_speed && r > 10; --r)
    if (std::fabs(l.plant.at(r, "speed_kmh") - l.plant.at(r - 10, "speed_kmh")) > 0.3) {
      last = std::max(last, l.plant.at(r, "time_s"));
      break;
    }
  return spraying_seconds(l, last, t0) >= kSettle;
}

// The moment the boom stood dry for good (the plant's last spraying row + 0.1 s).
double dry_for_good(const Logs& l) {
  for (size_t r = l.plant.rows.size(); r-- > 0;)
    if (boom_sprays(l, r)) return l.plant.at(r, "time_s") + 0.1;
  return 0.0;
}
double first_spray(const Logs& l) {
  for (size_t r = 0; r < l.plant.rows.size(); ++r)
    if (boom_sprays(l, r)) return l.plant.at(r, "time_s");
  return -1.0;
}

// The first moment from `from` on when the boom's sections stood open for
// `seconds` on end (the plant's rows), -1 never.
double opened_for(const Logs& l, double from, double seconds) {
  double since = -1.0;
  for (size_t r = 0; r < l.plant.rows.size(); ++r) {
    const double t = l.plant.at(r, "time_s");
    if (t < from) continue;
    bool open = false;
    for (int s = 1; s <= l.section_count; ++s) open = open || l.plant.at(r, "s" + std::to_string(s) + "_open") > 0.5;
    if (!open) {
      since = -1.0;
      continue;
    }
    if (since < 0.0) since = t;
    if (t - since >= seconds) return since;
  }
  return -1.0;
}

void line_under_the_maximum(const Logs& l) {
  ASSERT_GT(l.max_bar, 0.0);
  size_t highest = 0;
  for (size_t r = 0; r < l.plant.rows.size(); ++r)
    if (l.plant.at(r, "pressure_bar") > l.plant.at(highest, "pressure_bar")) highest = r;
  EXPECT_LE(l.plant.at(highest, "pressure_bar"), l.max_bar) << "the line at " << l.plant.at(highest, "time_s") << " s";
}

double section_doses(const Logs& l, const std::function<bool(const DoseSecond&)>& excused) {
  double windows = 0;
  for (size_t r = 0; r + 10 < l.plant.rows.size(); r += 10) {
    const double t0 = l.plant.at(r, "time_s"), t1 = l.plant.at(r + 10, "time_s");
    if (!settled(l, t0, t1)) continue;
    const double set = prescribed_at(l, t0);
    if (set <= 0.0) continue;
    const double line = mean_line(l, r, r + 10);
    for (int s = 1; s <= l.section_count; ++s) {
      // The litres over the area the section sprayed within the second
      // (a face of the vineyard's opens and closes with its vines).
      const double m2 = l.plant.at(r + 10, sn(s, "m2")) - l.plant.at(r, sn(s, "m2"));
      if (m2 < kDoseAreaM2) continue;
      const double dose = (l.plant.at(r + 10, sn(s, "l")) - l.plant.at(r, sn(s, "l"))) / m2 * 10000.0;
      windows += 1.0;
      if (std::fabs(dose - set) <= set * kDoseTolerance) continue;
      EXPECT_TRUE(excused({t0, t1, s, dose, set, line})) << "section " << s << " from " << t0 << " s: " << dose
                                                         << " l/ha for " << set << ", the line at " << line << " bar";
    }
  }
  return windows;
}

double doses(const Logs& l, const std::function<bool(double t0, double t1)>& excused) {
  return section_doses(l, [&](const DoseSecond& d) { return excused(d.t0, d.t1); });
}

// The last value of a DDI of the boom the task controller received.
const PdFrame* last_report(const Logs& l, unsigned ddi) {
  const PdFrame* f = nullptr;
  for (const PdFrame& p : l.reports)
    if (p.element == kBoomElement && p.ddi == ddi) f = &p;
  return f;
}

void records(const Logs& l, double counted_within) {
  ASSERT_GE(l.task_start, 0.0) << "the task controller's task ran";
  const PdFrame* volume = last_report(l, kDdiTotalVolume);
  const PdFrame* area = last_report(l, kDdiTotalArea);
  ASSERT_NE(volume, nullptr);
  ASSERT_NE(area, nullptr);
  const size_t r0 = row_at(l, l.task_start);
  const size_t rv = row_at(l, volume->t), ra = row_at(l, area->t);
  const double litres = l.plant.at(rv, "applied_l") - l.plant.at(r0, "applied_l");
  double m2 = 0.0;
  for (int s = 1; s <= l.section_count; ++s) m2 += l.plant.at(ra, sn(s, "m2")) - l.plant.at(r0, sn(s, "m2"));
  // (the counters take whole seconds: a report holds what sprayed up to a
  // second before it, or up to it)
  const double before = l.plant.at(row_at(l, volume->t - counted_within), "applied_l") - l.plant.at(r0, "applied_l");
  EXPECT_GE(volume->value, before - kVolumeResolutionL - before * kCounterTolerance) << "litres counted";
  EXPECT_LE(volume->value, litres + kVolumeResolutionL + litres * kCounterTolerance) << "litres counted";
  EXPECT_NEAR(area->value, m2, std::max(m2 * kRecordTolerance, 1.0)) << "m2 counted";
  // Before the boom first sprayed they hold nothing (a start on a dry line
  // counts nothing), to their resolution.
  const double first = first_spray(l);
  for (const PdFrame& p : l.reports)
    if (p.element == kBoomElement && (p.ddi == kDdiTotalArea || p.ddi == kDdiTotalVolume) && p.t < first) {
      EXPECT_LE(p.value, 1) << "DDI " << p.ddi << " at " << p.t << " s, before the boom sprayed at " << first << " s";
    }
}

// What the task controller received of the sections and the boom: what
// sprayed (a report off the plant's state at every moment within the slack
// around it is a false one; one alone may catch a module's sections that
// closed before this computer could tell, never two in a row), and the
// boom's work state off before the main key, after it and after a stop.
void sections_reported(const Logs& l, double main_on, double main_off, double stopped,
                       const std::vector<std::pair<double, double>>& halts) {
  double off_from = main_off >= 0.0 ? main_off : 1e9;
  if (stopped >= 0.0) off_from = std::min(off_from, stopped);
  // A halt from its start (plus `slack`) to the operator's key that ends
  // it (plus `end_slack`: the key's way to the sprayer and its next cycle).
  const auto halted = [&](double t, double slack, double end_slack = 0.0) {
    for (const auto& h : halts)
      if (t > h.first + slack && t < h.second + end_slack) return true;
    return false;
  };
  bool last_false = false;
  int reports = 0, working = 0;
  for (const PdFrame& p : l.reports) {
    if (p.element != kBoomElement) continue;
    if (p.ddi == kDdiActualWorkState) {
      if ((main_on >= 0.0 && p.t < main_on) || p.t > off_from + 1.0 || halted(p.t, 1.0)) {
        EXPECT_EQ(p.value, 0) << "the boom's work state at " << p.t << " s, before the main key or after the stop";
      }
      // (the boom spraying a moment after: a start's first report; the
      // vineyard's faces, held shut by their sensors in the gaps, spray now
      // and then while the boom works; a report while the pump gives the
      // line no pressure cannot foresee the liquid coming back)
      bool spraying_after = false;
      for (size_t r = row_at(l, p.t + 2 * kSectionSlack); r <= row_at(l, p.t + 4 * kSectionSlack); ++r)
        spraying_after = spraying_after || boom_sprays(l, r);
      const bool line_fed = l.plant.at(row_at(l, p.t), "pressure_bar") >= kLineFedBar;
      if (spraying_after && line_fed && p.t >= main_on + kKeyReachesS && p.t < off_from &&
          !halted(p.t, 0.0, kKeyReachesS)) {
        EXPECT_EQ(p.value, 1) << "the boom's work state at " << p.t << " s, the boom spraying";
        ++working;
      }
      continue;
    }
    if (p.ddi != kDdiActualCondensedWorkState) continue;
    ++reports;
    bool false_report = false;
    for (int s = 1; s <= l.section_count; ++s) {
      const bool on = ((uint32_t(p.value) >> (2 * (s - 1))) & 3u) == 1u;
      bool matched = false;
      for (size_t r = row_at(l, p.t - kSectionSlack); r <= row_at(l, p.t + kSectionSlack); ++r)
        matched = matched || sprays(l, r, s) == on;
      if (!matched) false_report = true;
    }
    EXPECT_FALSE(false_report && last_false) << "sections reported 0x" << std::hex << uint32_t(p.value) << std::dec
                                             << " at " << p.t << " s, and the report before was false too";
    last_false = false_report;
  }
  EXPECT_GT(reports, 20);
  EXPECT_GT(working, 0) << "the boom's work state reported while it sprays";
}

// The actual rate the task controller received while the boom sprayed
// steadily (the same sections for 1.5 s, the regulation settled after the
// task controller's last command, the speed as it comes): the plant's over
// the second before.
void rate_reported(const Logs& l, const std::function<bool(double t)>& excused) {
  int checked = 0;
  for (const PdFrame& p : l.reports) {
    if (p.element != kBoomElement || p.ddi != kDdiActualRate || (excused && excused(p.t))) continue;
    const size_t r1 = row_at(l, p.t), r0 = row_at(l, p.t - 1.0), rs = row_at(l, p.t - 1.5);
    bool steady = true;
    for (size_t r = rs; r <= r1 && steady; ++r)
      for (int s = 1; s <= l.section_count; ++s) steady = steady && sprays(l, r, s) == sprays(l, r1, s);
    // (after a command or a start: the field's rate moves faster than a
    // measurement of it can follow; the speed's changes are followed)
    if (!steady || !boom_sprays(l, r1) || !settled(l, p.t - 1.0, p.t, false)) continue;
    // (a speed that halves within two seconds outruns the measurements' lag)
    const double v0 = l.plant.at(r0, "speed_kmh"), v1 = l.plant.at(r1, "speed_kmh");
    if (std::fabs(v1 - v0) > kSpeedFollowed * std::max(v0, v1)) continue;
    double litres = 0.0, m2 = 0.0;
    for (int s = 1; s <= l.section_count; ++s) {
      litres += l.plant.at(r1, sn(s, "l")) - l.plant.at(r0, sn(s, "l"));
      m2 += l.plant.at(r1, sn(s, "m2")) - l.plant.at(r0, sn(s, "m2"));
    }
    if (m2 < 1.0) continue;
    const double plant = litres / m2 * 10000.0, reported = p.value / 10000.0;
    EXPECT_NEAR(reported, plant, plant * kRateTolerance) << "the actual rate reported at " << p.t << " s";
    ++checked;
  }
  testing::Test::RecordProperty("rates_checked", checked);
}

// The section strip of the work mask while the boom sprays: each
// section's first element drawn as spraying while the section sprays on
// the plant, drawn off while it stands dry, never the other way round for
// longer than the strip's refresh.
void sections_drawn(const Logs& l) {
  ASSERT_GE(int(l.first_element.size()), l.section_count) << "the machine's spraying units per section";
  int judged = 0;
  for (int s = 1; s <= l.section_count; ++s) {
    const unsigned element = unsigned(l.first_element[size_t(s - 1)]);
    double wrong_since = -1.0;
    size_t next = 0;
    bool drawn = false;
    for (size_t r = 0; r < l.plant.rows.size(); ++r) {
      const double t = l.plant.at(r, "time_s");
      for (; next < l.strip.size() && l.strip[next].first <= t; ++next)
        if (l.strip[next].second.first == element) drawn = l.strip[next].second.second;
      if (!boom_sprays(l, r)) {
        wrong_since = -1.0;
        continue;
      }
      ++judged;
      if (drawn == sprays(l, r, s)) {
        wrong_since = -1.0;
      } else if (wrong_since < 0.0) {
        wrong_since = t;
      } else {
        EXPECT_LE(t - wrong_since, kDrawnWithin)
            << "section " << s << " drawn " << (drawn ? "spraying" : "off") << " from " << wrong_since << " s";
        if (t - wrong_since > kDrawnWithin) break;
      }
    }
  }
  EXPECT_GT(judged, 100);
}

// The virtual time (ms) of a debug line "...T = <ms> " after `from`, -1 none.
long debug_time_of(const std::string& log, const std::string& what, size_t* from) {
  const size_t at = log.find(what, *from);
  if (at == std::string::npos) return -1;
  *from = at + 1;
  const size_t t = log.find("T = ", at);
  return t == std::string::npos ? -1 : std::atol(log.c_str() + t + 4);
}

} // namespace test::dose
