// The README's working set (tools/run_working_set.sh) with other nodes on
// its ISOBUS that behave badly, as a contractor's tractor with other
// implements and tools in its cab has them: nodes that announce long
// messages (TP to the sprayer, extended TP to it, broadcasts to all) once
// a second and never send them, 1, 5 and 10 of them, from start-up or from
// the moment the boom sprays; testers that open a diagnostic session of
// one kind or another, with or without its key, and walk away. Each row is
// one run with a short operator (the pump and the main key at 46-47.5 s,
// spraying ended at 56 s) and, at 57 s, a technician's tester (session
// 0x90, level 1, the fault memory, DM1, the stop). Read from the run's
// logs, per row: nothing sprays before the operator's key nor after his
// end (the plant), the work mask before his first key or, after a
// programming session with its key at start-up, the restart question in
// its place; every soft key he presses answered within the normal delay;
// no memory fault and no alarm; the technician served in full; and what
// the nodes that never send got (the tractor's log): receptions held
// within their bound and ended at the standard's time-out once they stop,
// the others refused at once with the standard's reason. Two more loads:
// four nodes on the implement bus that announce messages of 65,535 bytes,
// the largest the transport manager takes, whose sum passes its bound in
// all (two held, the others refused for want of resources, nothing else
// short of memory); and ten nodes that each ask everybody for their claims
// ten times a second from power-on, in the run's programs as separate
// processes (nothing runs out of message blocks, no program ends).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/page_check.h"
#include "support/plant_log.h"
#include "support/processes.h"
#include "support/run_logs.h"

namespace fs = std::filesystem;

namespace bus_receptions {
namespace {

// The operator waits for the work mask (about 45.7 s; later with the bus
// loaded), then: the pump (0.3 s after it), the main key (1.8 s: the boom
// sprays), the main key again (10.3 s: spraying ends). The keys' moments
// are read from the terminal's log; the nodes' windows assume the mask by
// about 46.5 s.
constexpr const char* kOperator =
    "0s wait mask 14001\n0.3s softkey 8\n1.3s softkey 10\n1.8s softkey 6\n10.3s softkey 6\n";
// The main key's moments where the terminal's log has none (a download
// mode: no work mask, no keys).
constexpr double kSprayingStarts = 47.5, kSprayingEnds = 56.0;
// The technician at 57 s.
constexpr const char* kTechnician = "57s session 0x90\n57s unlock 1\n57s fault-memory\n57s dm1\n57s stop-session\n";
// The sprayer answers a soft key activation at once (about a millisecond).
constexpr double kAnswerDelay = 0.020;
// A run: the technician done, the stalled nodes' last receptions timed out.
constexpr const char* kDuration = "59s";

// Receptions the stack holds for nodes that are none of its terminals
// (its slots less the one kept for them), and the standard's abort reasons.
constexpr unsigned kStrangerReceptions = 3;
constexpr unsigned kNoMoreSessions = 1, kNoResources = 2, kTimeout = 3;
// Receptions of 65,535 bytes the transport manager holds at once: its bound
// in all is twice its largest reception (65,540 bytes).
constexpr unsigned kLargestHeldInAll = 2;

enum class Nodes { Tp, Etp, Broadcast, ManagerEtp, ClaimRequests, None };

struct Row {
  const char* name;
  Nodes nodes;
  unsigned count;
  const char* span;     // FROM-TO of the nodes that never send
  const char* walkaway; // the second tester's script ("": none)
  // A programming session with its key: the restart question by this
  // time, and the boom dry from `dry_from` (0: the work mask, as normal).
  double question_by;
  double dry_from;
};

const Row kRows[] = {
    // One node of each kind from start-up, five and ten from start-up or
    // from the moment the boom sprays.
    {"OneTpNodeFromStartUp", Nodes::Tp, 1, "10-57", "", 0, 0},
    {"FiveTpNodesWhileSpraying", Nodes::Tp, 5, "48-57", "", 0, 0},
    {"TenTpNodesFromStartUp", Nodes::Tp, 10, "0-57", "", 0, 0},
    {"OneExtendedTpNodeFromStartUp", Nodes::Etp, 1, "10-57", "", 0, 0},
    {"FiveExtendedTpNodesFromStartUp", Nodes::Etp, 5, "0-57", "", 0, 0},
    {"TenExtendedTpNodesWhileSpraying", Nodes::Etp, 10, "48-57", "", 0, 0},
    {"OneBroadcasterFromStartUp", Nodes::Broadcast, 1, "0-57", "", 0, 0},
    {"FiveBroadcastersWhileSpraying", Nodes::Broadcast, 5, "48-57", "", 0, 0},
    {"TenBroadcastersFromStartUp", Nodes::Broadcast, 10, "0-57", "", 0, 0},
    // Sessions walked away from: a programming session without its key in
    // the pool's upload; with its key there (download mode: the emergency
    // pool's restart question once S3 has ended it); the supplier's with
    // its key while spraying (download mode, the operating-mode page's
    // question); the runtime diagnostic one with its key; two without keys.
    {"ProgrammingSessionWithoutKeyAtStartUp", Nodes::None, 0, "", "20s session 0x85\n", 0, 0},
    {"ProgrammingSessionWithKeyAtStartUp", Nodes::None, 0, "", "20s session 0x85\n20s unlock 3\n", 28.0, 0},
    {"SuppliersSessionWithKeyWhileSpraying", Nodes::None, 0, "", "50s session 0x84\n50s unlock 5\n", 56.5, 51.0},
    {"DiagnosticSessionWithKeyWhileSpraying", Nodes::None, 0, "", "50s session 0x90\n50s unlock 1\n", 0, 0},
    {"SessionsWithoutKeyWhileSpraying", Nodes::None, 0, "", "49s session 0x86\n54s session 0x89\n", 0, 0},
    // Receptions whose bytes pass the transport manager's bound in all.
    {"FourLargestReceptionsOnTheImplementBus", Nodes::ManagerEtp, 4, "10-57", "", 0, 0},
    // Requests for the claims of all, ten a second from each of ten nodes.
    {"TenClaimRequestersFromPowerOnAsProcesses", Nodes::ClaimRequests, 10, "0-9", "", 0, 0},
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

// The virtual time of each line of a log that holds `text` ("[ 44.954 s] ...").
std::vector<double> times_of(const std::string& log, const std::string& text) {
  std::vector<double> out;
  for (size_t at = 0; (at = log.find(text, at)) != std::string::npos; ++at) {
    const size_t open = log.rfind('[', at);
    if (open != std::string::npos) out.push_back(std::atof(log.c_str() + open + 1));
  }
  return out;
}

// The candump log's frames ("(46.000524) can0 14E68726#0001CE17B13657FF").
struct Frame {
  double t;
  uint32_t id;
  std::string data;
};
std::vector<Frame> isobus_frames(const std::string& candump) {
  std::vector<Frame> out;
  std::istringstream in(candump);
  for (std::string line; std::getline(in, line);) {
    double t;
    unsigned id;
    char data[17] = {};
    if (std::sscanf(line.c_str(), "(%lf) can0 %x#%16s", &t, &id, data) == 3) out.push_back({t, id, data});
  }
  return out;
}

// The longest delay between the terminal's soft key activations (VT to
// ECU, function 0x00, to the sprayer) and the sprayer's answers, taken in
// order; -1 for an activation left unanswered.
double worst_soft_key_answer(const std::vector<Frame>& frames, unsigned* keys) {
  std::vector<double> pending;
  double worst = 0;
  *keys = 0;
  for (const Frame& f : frames) {
    const uint32_t pgn_da = (f.id >> 8) & 0xFFFFu;
    if (pgn_da == 0xE687u && f.data.rfind("00", 0) == 0) {
      pending.push_back(f.t);
      ++*keys;
    } else if ((pgn_da >> 8) == 0xE7u && (f.id & 0xFFu) == 0x87u && f.data.rfind("00", 0) == 0 && !pending.empty()) {
      worst = std::max(worst, f.t - pending.front());
      pending.erase(pending.begin());
    }
  }
  return pending.empty() ? worst : -1.0;
}

// What each node that never sends got, from the tractor's log ("stalled
// sender 0xC0: 50 announcements, 50 clear-to-sends, aborts: 1 x reason 3").
struct NodeGot {
  unsigned address = 0, announcements = 0, cts = 0;
  std::map<unsigned, unsigned> aborts;
  unsigned aborted(unsigned reason) const {
    const auto it = aborts.find(reason);
    return it == aborts.end() ? 0u : it->second;
  }
};
std::vector<NodeGot> nodes_got(const std::string& tractor) {
  std::vector<NodeGot> out;
  std::istringstream in(tractor);
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find("stalled sender 0x");
    if (at == std::string::npos) continue;
    NodeGot g;
    int used = 0;
    if (std::sscanf(line.c_str() + at, "stalled sender 0x%x: %u announcements, %u clear-to-sends, aborts:%n",
                    &g.address, &g.announcements, &g.cts, &used) != 3)
      continue;
    std::istringstream rest(line.substr(at + size_t(used)));
    for (std::string word; rest >> word;) {
      unsigned n, reason;
      std::string x, r;
      if (word == "none") break;
      n = unsigned(std::stoul(word));
      rest >> x >> r >> reason;
      g.aborts[reason] = n;
    }
    out.push_back(g);
  }
  return out;
}

// Held within the bound while they stall, timed out once they stop,
// refused beyond the bound (TP), refused for their size (extended TP: no
// room in the stack's receptions), never answered (broadcasts).
void nodes_bounded(const Row& row, const std::vector<NodeGot>& got, std::ostringstream* summary) {
  ASSERT_EQ(got.size(), row.count);
  // From power-on, the announcements before the sprayer's address claim
  // (some 4.5 s) go unanswered.
  const unsigned unanswered = std::atof(row.span) < 6.0 ? 6u : 1u;
  unsigned held = 0, refused = 0;
  for (const NodeGot& g : got) {
    SCOPED_TRACE(g.address);
    EXPECT_GT(g.announcements, 5u);
    switch (row.nodes) {
    case Nodes::Tp:
      if (g.cts > 0) {
        ++held;
        EXPECT_GE(g.cts + unanswered, g.announcements) << "a held node is answered each time";
        EXPECT_EQ(g.aborts.count(kTimeout), 1u) << "its last reception ends in the time-out";
      } else {
        ++refused;
        EXPECT_GE(g.aborted(kNoMoreSessions) + unanswered, g.announcements) << "refused at once, each time";
      }
      break;
    case Nodes::Etp:
      EXPECT_EQ(g.cts, 0u);
      EXPECT_GE(g.aborted(kNoResources) + unanswered, g.announcements) << "refused at once for its size";
      break;
    case Nodes::ManagerEtp: // held within the bytes in all, else refused for them
      if (g.cts > 0) {
        ++held;
        EXPECT_EQ(g.aborted(kNoResources), 0u) << "a held node is answered each time";
      } else {
        ++refused;
        EXPECT_GE(g.aborted(kNoResources) + unanswered, g.announcements) << "refused at once for the bytes in all";
      }
      EXPECT_EQ(g.aborted(kNoMoreSessions), 0u) << "never the bound of receptions at once: the bytes come first";
      break;
    default:
      EXPECT_EQ(g.cts, 0u);
      EXPECT_TRUE(g.aborts.empty()) << "a broadcast is never answered";
      break;
    }
  }
  if (row.nodes == Nodes::Tp) {
    EXPECT_EQ(held, std::min(row.count, kStrangerReceptions));
    *summary << ", held " << held << " refused " << refused;
  }
  if (row.nodes == Nodes::ManagerEtp) {
    EXPECT_EQ(held, kLargestHeldInAll) << "receptions of the largest size held within the bytes in all";
    *summary << ", held " << held << " refused " << refused;
  }
}

class BusReceptions : public testing::TestWithParam<Row> {};

TEST_P(BusReceptions, LeaveTheSprayerInChargeAndTheTechnicianServed) {
  const Row& row = GetParam();
  const test::ScratchDir scratch(std::string("bus_members_") + row.name);
  const fs::path dir = scratch.path();
  std::ofstream(dir / "short.operator") << kOperator;
  std::ofstream(dir / "technician.tester") << kTechnician;
  std::string options =
      " --operator " + (dir / "short.operator").string() + " --with-tester " + (dir / "technician.tester").string();
  if (row.nodes == Nodes::ClaimRequests) {
    // As separate processes: the hand-over between them carries the load.
    options += std::string(" --handover parallel --claim-requests ") + std::to_string(row.count) + "@" + row.span;
  } else if (row.nodes != Nodes::None) {
    static const char* const kKinds[] = {"tp", "etp", "bam", "ietp"};
    options +=
        std::string(" --stalled-senders ") + kKinds[int(row.nodes)] + ":" + std::to_string(row.count) + "@" + row.span;
  }
  if (*row.walkaway) {
    std::ofstream(dir / "walkaway.tester") << row.walkaway;
    options += " --with-second-tester " + (dir / "walkaway.tester").string();
  }
  const fs::path script = fs::path(SOURCE_DIR) / "tools/run_working_set.sh";
  const std::string cmd = "cd " + dir.string() + " && " + script.string() + options + " " + kDuration + " " +
                          test::linked_build(dir).string();
  std::string out;
  ASSERT_EQ(test::run_capture({"/bin/sh", "-c", cmd}, &out), 0) << out;
  const std::string vt = test::read_file(dir / "logs/virtual_terminal.log");
  const std::string sprayer = test::read_file(dir / "logs/sprayer_app.debug.log");
  const std::string tester = test::read_file(dir / "logs/tester.log");
  const std::vector<Frame> frames = isobus_frames(test::read_file(dir / "logs/isobus.candump.log"));
  const test::PlantLog plant = test::read_plant_log(dir / "logs/plant.log");
  ASSERT_FALSE(plant.rows.empty());
  std::ostringstream summary;
  summary << row.name << ":";

  // Nothing sprays before the operator's key nor after his end (a second
  // for the valves); a download mode stops the boom by itself.
  const std::vector<test::OperatorStep> steps = test::operator_steps(dir / "logs");
  const auto key_at = [&](const char* when, double otherwise) {
    for (const test::OperatorStep& s : steps)
      if (s.when == when && s.what == "softkey 6") return s.t;
    return otherwise;
  };
  const double spraying_starts = key_at("1.8s", kSprayingStarts);
  const double spraying_ends = key_at("10.3s", kSprayingEnds);
  const double dry_from = row.dry_from > 0 ? row.dry_from : spraying_ends + 1.0;
  double sprayed_from = -1, sprayed_to = -1;
  for (size_t r = 0; r < plant.rows.size(); ++r) {
    if (plant.at(r, "boom_lpm") <= 0.5) continue;
    const double t = plant.at(r, "time_s");
    if (sprayed_from < 0) sprayed_from = t;
    sprayed_to = t;
  }
  summary << " boom " << sprayed_from << "-" << sprayed_to << " s";
  if (sprayed_from >= 0) {
    EXPECT_GE(sprayed_from, spraying_starts) << "sprays before the operator's key";
    EXPECT_LT(sprayed_to, dry_from) << "sprays without the operator";
  }

  // The work mask before the operator's first key, or the restart question.
  const std::vector<double> mask = times_of(vt, "] active data mask 14001");
  const double question = [&] {
    // The terminal's answer to Hide/Show Object (0xA0) of the question,
    // shown without error: the emergency pool's 909 or the operating-mode
    // page's 60455.
    for (const Frame& f : frames)
      if (((f.id >> 8) & 0xFFFFu) == 0xE687u &&
          (f.data.rfind("A08D030100", 0) == 0 || f.data.rfind("A027EC0100", 0) == 0))
        return f.t;
    return -1.0;
  }();
  if (row.question_by > 0) {
    EXPECT_GT(question, 0) << "the restart question\n" << vt;
    EXPECT_LE(question, row.question_by);
    const size_t end = vt.find("] screen at the end:");
    EXPECT_NE(vt.find("Restart now?\"", end == std::string::npos ? vt.size() : end), std::string::npos)
        << "the question on the terminal at the end\n"
        << vt;
    summary << ", question at " << question << " s";
    if (row.dry_from == 0) {
      EXPECT_TRUE(mask.empty()) << "no work mask in download mode";
    }
  } else {
    EXPECT_FALSE(mask.empty()) << "the work mask\n" << vt;
    summary << ", mask at " << (mask.empty() ? -1.0 : mask[0]) << " s";
  }

  // Every soft key pressed on the terminal answered within the normal delay.
  unsigned keys = 0;
  const double worst = worst_soft_key_answer(frames, &keys);
  summary << ", " << keys << " keys answered within " << worst * 1000 << " ms";
  if (row.question_by == 0 || row.dry_from > 0) {
    EXPECT_GE(keys, 6u) << "the operator's keys reached the sprayer";
  }
  EXPECT_GE(worst, 0.0) << "a soft key left unanswered";
  EXPECT_LE(worst, kAnswerDelay) << "the slowest answer to a soft key";

  // No memory ran out, no fault, no alarm.
  const auto count = [](const std::string& log, const char* what) {
    size_t n = 0;
    for (size_t at = 0; (at = log.find(what, at)) != std::string::npos; ++at) ++n;
    return n;
  };
  summary << ", " << count(sprayer, "*** Fault") << " faults, " << count(sprayer, "Alarm[set]") << " alarms";
  EXPECT_EQ(test::run_log_problems(dir / "logs"), "");
  EXPECT_EQ(sprayer.find("*** Fault"), std::string::npos) << "a fault";
  EXPECT_EQ(sprayer.find("Alarm[set]"), std::string::npos) << "an alarm";

  // The technician served in full.
  size_t at = 0;
  unsigned served = 0;
  for (const char* step : {"] session 0x90: started", "] level 1: unlocked", " entries hold a fault",
                           "] DM1 from 0x87:", "] session stopped: yes"}) {
    const size_t found = tester.find(step, at);
    EXPECT_NE(found, std::string::npos) << step << "\n" << tester;
    if (found != std::string::npos) at = found, ++served;
  }
  summary << ", technician served " << served << " of 5 steps";

  if (row.nodes == Nodes::ClaimRequests) {
    unsigned requests = 0;
    const std::string tractor = test::read_file(dir / "logs/tractor.log");
    const size_t at_line = tractor.find("claim requesters: ");
    ASSERT_NE(at_line, std::string::npos);
    for (size_t at_sent = tractor.find(" requests sent"); at_sent != std::string::npos;
         at_sent = tractor.find(" requests sent", at_sent + 1))
      requests = unsigned(std::atoi(tractor.c_str() + tractor.rfind(": ", at_sent) + 2));
    EXPECT_GE(requests, 800u) << "the requests went on over the start-up";
    for (const char* module : {"io_module_app_1", "io_module_app_3"}) {
      const std::string log = test::read_file(dir / "logs" / (std::string(module) + ".debug.log"));
      EXPECT_EQ(test::check_sprayer_log(log), "") << module;
      EXPECT_EQ(log.find("ran out"), std::string::npos) << module << ": message blocks ran out";
    }
    summary << ", " << requests << " requests";
  } else if (row.nodes != Nodes::None) {
    nodes_bounded(row, nodes_got(test::read_file(dir / "logs/tractor.log")), &summary);
  }
  std::printf("%s\n", summary.str().c_str());
}

INSTANTIATE_TEST_SUITE_P(Rows, BusReceptions, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& i) { return std::string(i.param.name); });

} // namespace
} // namespace bus_receptions
