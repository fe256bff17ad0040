// The booted sprayer with the simulated terminal and the simulated ISOBUS
// file server (peers/file_server.h) on its bus; the server's volume
// is a folder of the test. The operator works through the service pages on
// the terminal.
// Expected: the sprayer connects, keeps the connection (a maintenance
// message every 2 s) and sets up its working folder; the configuration is
// exported into a file there, and a saved file a person put back is
// listed (its date and time as the terminal writes dates, nothing beside
// the page's title once the list is read), imported and applied (the
// sprayer restarts with its settings).
// The history log and the fault memory are copied into files that read
// back as the rings hold them, and a second copy under the same name
// replaces the file, never appends to it. A directory listing with hostile
// names keeps only the plain ".bip" names, opens none of the others and
// reads nothing past the message. A server that stops answering ends the
// request by its time-out, and the page shows the error.
#include <cstddef>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include "CL_AddressManager.h"
#include "CL_AppIdentity.h"
#include "CL_Bip.h"
#include "CL_Crc.h"
#include "CL_Diag.h"
#include "CL_DiagConfigPages.h"
#include "CL_FaultMemory.h"
#include "CL_FileClient.h"
#include "CL_FilePages.h"
#include "CL_Log.h"
#include "CL_Memory.h"
#include "CL_Message.h"
#include "CL_MsgPool.h"
#include "CL_Ring.h"
#include "CL_TpManager.h"
#include "UI_PoolNames.h"
#include "booted_sprayer.h"
#include "support/bip_file.h"
#include "operator_routes.h"
#include "cmx_mem.h"
#include "peers/file_server.h"
#include "peers/kwp_tester.h"

namespace fs = std::filesystem;

namespace {

using sim::kMilli;
using sim::kSecond;
using Server = test::FileServer;

constexpr size_t kServerWidthInSection2 = offsetof(_diag, working_width_f) - offsetof(_diag, machine_category);
// Positions on the diagnostics pages' soft key mask 653.
constexpr size_t kFirstKey = 0, kSecondKey = 1, kConfigPage = 6, kMemoryPage = 7;
// Import page: soft keys of 60606, the first line's button, the confirmation's Yes.
constexpr size_t kImportKey = 2;
constexpr uint16_t kFirstLine = 61967, kYes = 60366;
constexpr uint16_t kErrorPanel = 60351, kErrorText = 60792, kBusyPanel = 60347, kBusyIndicator = 60352;
constexpr uint16_t kFirstDate = 61649, kFirstTime = 61654; // the first line's date and time

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// A directory entry as ISO 11783-13 lists it: name length, name,
// attributes, date, time, size.
void entry(std::vector<uint8_t>& a, const std::string& name, uint8_t length_byte = 0) {
  a.push_back(length_byte ? length_byte : uint8_t(name.size()));
  a.insert(a.end(), name.begin(), name.end());
  const uint16_t date = uint16_t(44 << 9 | 6 << 5 | 1), time = uint16_t(8 << 11 | 30 << 5);
  a.insert(a.end(), {0x20, uint8_t(date), uint8_t(date >> 8), uint8_t(time), uint8_t(time >> 8), 100, 0, 0, 0});
}

class FileServerTest : public booted::BootedSprayer {
protected:
  void TearDown() override {
    server_.reset();
    BootedSprayer::TearDown();
  }
  // Boots the sprayer and puts the file server on its bus; waits for the working folder.
  void boot_with_server() {
    boot();
    test::FileServerSetup s;
    s.root = dir_ + "/fs";
    server_ = std::make_unique<Server>(0, s);
    server_->start();
    sim::run_for(15 * kSecond, [] { return FS_curState == FS_VOLUME_ACTIVE; });
    ASSERT_EQ(FS_curState, FS_VOLUME_ACTIVE);
    folder_ = server_->host_path(FC_CurPathname);
    ASSERT_FALSE(folder_.empty()) << FC_CurPathname;
  }
  uint16_t mask() const { return vt_->model().active_mask(); }
  // The diagnostics page, then one of its sub-pages by its key.
  void open_diagnostics_page(size_t sub_page_key, uint16_t sub_page) {
    ASSERT_EQ(routes::open(*vt_, routes::shipped_machine(), "diagnostics"), "");
    ASSERT_TRUE(vt_->press_soft_key(sub_page_key));
    sim::run_for(1500 * kMilli);
    ASSERT_EQ(mask(), sub_page) << vt_->describe();
  }
  // Runs until the client is idle again (at most `limit`).
  void until_idle(sim::Nanos limit = 20 * kSecond) {
    sim::run_for(500 * kMilli);
    sim::run_for(limit, [] { return FC_CurrentCommand == MC_Idle; });
    ASSERT_EQ(FC_CurrentCommand, MC_Idle);
    sim::run_for(1000 * kMilli); // the page's refresh
  }
  std::vector<std::string> files(const std::string& ending) const {
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(folder_))
      if (e.path().extension() == ending) v.push_back(e.path().filename().string());
    return v;
  }
  // The bytes of ring `ring` as the ring service reads them.
  std::vector<uint8_t> ring_bytes(uint8_t ring) {
    std::vector<uint8_t> v;
    in_task([&] {
      const int32_t n = RING_GetDataSize(ring);
      v.resize(size_t(n > 0 ? n : 0));
      for (size_t at = 0; at < v.size(); at += 4096) {
        const uint16_t piece = uint16_t(std::min<size_t>(4096, v.size() - at));
        ASSERT_EQ(RING_ReadDirectData(ring, uint32_t(at), piece, v.data() + at), 1);
      }
    });
    return v;
  }
  // The service pages' boxes: a frame and what it holds, drawn on it.
  static test::PageCheck boxes() {
    test::PageCheck c;
    c.layered = {60348, 60351, 60404};
    return c;
  }
  std::unique_ptr<Server> server_;
  std::string folder_;
};

TEST_F(FileServerTest, TheConfigurationIsExportedPutBackImportedAndApplied) {
  boot_with_server();
  // Connected and kept: properties, volume status, the folder made and entered; maintenance every 2 s.
  const std::vector<uint8_t> seen = server_->functions_seen();
  for (uint8_t f : {Server::kProperties, Server::kVolumeStatus, Server::kChangeCurrentDirectory, Server::kOpenFile})
    EXPECT_NE(std::find(seen.begin(), seen.end(), f), seen.end()) << "function " << int(f);
  EXPECT_TRUE(fs::is_directory(folder_)) << folder_;
  EXPECT_NE(std::string(FC_CurPathname).find(" Spray Control\\"), std::string::npos) << FC_CurPathname;
  const uint32_t maintenance = server_->maintenance_seen;
  sim::run_for(10 * kSecond);
  EXPECT_GE(server_->maintenance_seen - maintenance, 4u);
  EXPECT_LE(server_->maintenance_seen - maintenance, 6u);

  // Export from the configuration file page: a dated file, back to the page.
  open_diagnostics_page(kConfigPage, UI_MASK_CONFIGURATION_FILE);
  ASSERT_TRUE(vt_->press_soft_key(kFirstKey));
  sim::run_for(800 * kMilli);
  EXPECT_EQ(mask(), FC_TRANSFER_MASK) << vt_->describe();
  until_idle();
  EXPECT_EQ(FS_InError, 0);
  EXPECT_EQ(mask(), UI_MASK_CONFIGURATION_FILE) << vt_->describe();
  const std::vector<std::string> exported = files(".bip");
  ASSERT_EQ(exported.size(), 1u);
  const std::vector<uint8_t> file = read_file(folder_ + "/" + exported[0]);
  const float width = diag.working_width_f;
  in_task([&] {
    ASSERT_EQ(BIP_CreateConfigurationMemoryFromFile(uint16_t(file.size()), file.data()), 1) << "a valid file";
    float in_file;
    std::memcpy(&in_file, BIP_GetFilePointer() + BIP_MemOffset[2] + kServerWidthInSection2, 4);
    EXPECT_FLOAT_EQ(in_file, width);
    BIP_DeleteConfigurationMemoryFile();
  });
  EXPECT_EQ(ISO_Application.Config_Data.ConfigurationFreezed, 0);

  // A person puts the saved file back under another name; the settings in force differ.
  fs::remove(folder_ + "/" + exported[0]);
  std::ofstream(folder_ + "/saved.bip", std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  in_task([=] { diag.working_width_f = width + 3.0f; });

  // (dated 7 March 2025, 14:05 on the server's volume)
  {
    std::tm when{};
    when.tm_year = 2025 - 1900, when.tm_mon = 2, when.tm_mday = 7, when.tm_hour = 14, when.tm_min = 5;
    const std::time_t t = timegm(&when);
    const timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (folder_ + "/saved.bip").c_str(), times, 0), 0);
  }

  // Import: the list shows the file with its date and time as this terminal
  // writes them (day, month, year; 24 hours), nothing beside the title once
  // the list is read; its line is chosen, Import and Yes.
  ASSERT_TRUE(vt_->press_soft_key(kSecondKey));
  sim::run_for(800 * kMilli);
  ASSERT_EQ(mask(), FC_IMPORT_MASK) << vt_->describe();
  until_idle();
  EXPECT_EQ(BIP_NumOfFiles, 1);
  EXPECT_EQ(vt_->model().text_of(61672), "saved.bip");
  EXPECT_TRUE(vt_->model().is_shown(60350)) << "the list";
  EXPECT_EQ(vt_->model().text_of(kFirstDate), "07/03/2025");
  EXPECT_EQ(vt_->model().text_of(kFirstTime), "14:05");
  EXPECT_FALSE(vt_->model().is_shown(kBusyIndicator)) << vt_->describe();
  ASSERT_TRUE(vt_->button(kFirstLine, 1));
  sim::run_for(500 * kMilli);
  ASSERT_TRUE(vt_->press_soft_key(kImportKey));
  sim::run_for(800 * kMilli);
  EXPECT_EQ(vt_->model().text_of(61660), "saved.bip");
  ASSERT_TRUE(vt_->button(kYes, 1));
  sim::run_until(sim::now() + 15 * kSecond, [] { return DIAG_PartCounter == DIAG_APPLY_STEP_RESTART; });
  EXPECT_EQ(DIAG_PartCounter, DIAG_APPLY_STEP_RESTART);
  EXPECT_EQ(DIAG_ConfigSource, BIP_FILE_SERVER);
  EXPECT_FLOAT_EQ(diag.working_width_f, width) << "the file's settings applied";
  EXPECT_EQ(sim::run_for(3 * kSecond), sim::Stop::Reset) << "restarted with the imported configuration";
}

TEST_F(FileServerTest, TheLogAndTheFaultMemoryReadBackAsTheRingsHoldThemAndASecondCopyReplaces) {
  boot_with_server();
  in_task([] {
    for (int i = 0; i < 40; ++i) LOG_AppendText("file server copy line %d", i);
  });
  // The log through the memory page's key, twice: the file is the ring each time.
  open_diagnostics_page(kMemoryPage, UI_MASK_MEMORY_DIAG);
  std::string log_name;
  for (int copy = 0; copy < 2; ++copy) {
    ASSERT_TRUE(vt_->press_soft_key(kFirstKey));
    // The transfer page while the copy runs (a short copy may end within
    // the wait).
    bool transfer_shown = false;
    sim::run_for(800 * kMilli, [&] {
      transfer_shown = transfer_shown || mask() == FC_TRANSFER_MASK;
      return false;
    });
    EXPECT_TRUE(transfer_shown) << vt_->describe();
    log_name = FC_CurFilename;
    until_idle();
    EXPECT_EQ(FS_InError, 0);
    EXPECT_EQ(mask(), UI_MASK_MEMORY_DIAG) << vt_->describe();
    const std::vector<uint8_t> ring = ring_bytes(LOG_RingBuffer);
    ASSERT_GT(ring.size(), 40u * 20u);
    EXPECT_EQ(read_file(folder_ + "/" + log_name), ring) << "copy " << copy;
  }
  EXPECT_NE(log_name.find(".log"), std::string::npos) << log_name;

  // The fault memory: an old, longer file of the same name is replaced.
  in_task([] { (void)Fault_SetFault(&Fault__HW_BadWSTopology, 0x00010C13u, 0x55u); });
  sim::run_for(1000 * kMilli);
  std::ofstream(folder_ + "/faults.flt", std::ios::binary) << std::string(100000, 'x');
  for (int copy = 0; copy < 2; ++copy) {
    uint8_t started = 0;
    in_task([&] { started = FC_CopyFaultsToFileserver("faults.flt"); });
    ASSERT_EQ(started, 1);
    until_idle();
    ASSERT_EQ(FS_InError, 0);
    const std::vector<uint8_t> f = read_file(folder_ + "/faults.flt");
    ASSERT_GE(f.size(), 32u);
    const uint32_t version_size = le32(f, 4), entries = le32(f, 8), active = le32(f, 16), active_size = le32(f, 20),
                   events = le32(f, 24), events_size = le32(f, 28);
    EXPECT_EQ(le32(f, 0), 32u);
    EXPECT_EQ(f[32] + 1u, version_size);
    EXPECT_EQ(std::string(f.begin() + 33, f.begin() + 33 + f[32]),
              std::string(ECU_SOFT_VERSION, strnlen(ECU_SOFT_VERSION, ECU_SOFT_VERSION_SIZE)));
    EXPECT_EQ(entries, 33u + f[32]);
    EXPECT_EQ(le32(f, 12), 362u);
    EXPECT_EQ(active, entries + 362u);
    EXPECT_EQ(events, active + active_size);
    ASSERT_EQ(f.size(), size_t(events) + events_size) << "copy " << copy << ": the file holds this copy alone";
    // The check values: entries and active faults CRC-16, events CRC-32.
    EXPECT_EQ(f[entries + 360] | f[entries + 361] << 8, CRC16_CalculateChecksum(f.data() + entries, 360, 0));
    if (active_size) {
      const size_t n = active_size - 2u;
      EXPECT_EQ(f[active + n] | f[active + n + 1] << 8, CRC16_CalculateChecksum(f.data() + active, uint16_t(n), 0));
    }
    const std::vector<uint8_t> ring = ring_bytes(Fault_RingBuffer);
    ASSERT_EQ(events_size, ring.size() + 4u);
    EXPECT_TRUE(std::equal(ring.begin(), ring.end(), f.begin() + events)) << "the event ring as it is";
    EXPECT_EQ(le32(f, events + ring.size()), CRC32_CalculateChecksum(ring.data(), uint32_t(ring.size()), 0));
  }
}

TEST_F(FileServerTest, AHostileListingKeepsOnlyPlainNamesAndReadsNothingPastTheMessage) {
  boot_with_server();
  uint8_t directory_handle = 0;
  int reads = 0;
  // The server's directory read answered in its place: hostile names, then an entry cut short.
  server_->intercept = [&](uint8_t client, const std::vector<uint8_t>& r) {
    if (r[0] == Server::kOpenFile && r[2] == Server::kOpenDirectory) directory_handle = 0; // served normally
    if (r[0] != Server::kReadFile || r.size() < 3 || ++reads > 1) return false;
    directory_handle = r[2];
    std::vector<uint8_t> a{Server::kReadFile, r[1], Server::kOk, 7, 0};
    entry(a, "../x.bip");
    entry(a, "a\\b.bip");
    entry(a, "c:d.bip");
    entry(a, std::string(40, 'n') + ".bip");
    entry(a, "good.bip");
    entry(a, "..");
    a.push_back(200); // a name longer than the message
    a.insert(a.end(), {'t', 'r', 'u', 'n', 'c'});
    server_->send_answer(client, a);
    return true;
  };
  uint8_t started = 0;
  in_task([&] { started = FC_RefreshDirectoryList(); });
  ASSERT_EQ(started, 1);
  until_idle();
  EXPECT_NE(directory_handle, 0);
  ASSERT_EQ(FC_GetConfigurationFileNumber(), 1);
  EXPECT_STREQ(FC_GetFileInformation(0)->Name, "good.bip");
  EXPECT_EQ(FC_GetFileInformation(1), nullptr);
  for (const Server::Seen& s : server_->seen) {
    if (s.request[0] == Server::kOpenFile) { // folders only: the working folder made, the listing
      EXPECT_EQ(s.request[2] & Server::kOpenDirectory, Server::kOpenDirectory) << "no listed name opened";
    }
  }
  EXPECT_EQ(server_->open_files(), 0u) << "the folder closed";

  // Names that would lead out of the working folder are neither loaded nor written.
  std::vector<uint8_t> results;
  in_task([&] {
    results.push_back(FC_LoadConfigurationFile("..\\x.bip"));
    results.push_back(FC_CopyFaultsToFileserver("..\\x.flt"));
    results.push_back(FC_CopyRingBufferToFileserver(const_cast<char*>("a/b.log"), 0, LOG_RingBuffer));
    results.push_back(FC_SaveConfigurationFile(FC_USERNAME, "\\root.bip"));
    // The dated name's identifier from the settings: its first character a separator.
    const uint16_t code = BIP_ManufacturerCode;
    BIP_ManufacturerCode = uint16_t('\\' << 8 | 'A');
    results.push_back(FC_CopyFaultsToFileserver(nullptr));
    BIP_ManufacturerCode = code;
  });
  EXPECT_EQ(results, std::vector<uint8_t>(5, 0));
  EXPECT_EQ(FC_CurrentCommand, MC_Idle);

  // The answer's bytes after its received length are never read: a whole
  // entry lies past the end in the same memory, and the count asks for it.
  server_->intercept = [](uint8_t, const std::vector<uint8_t>& r) { return r[0] == Server::kReadFile; };
  in_task([&] { started = FC_RefreshDirectoryList(); });
  ASSERT_EQ(started, 1);
  sim::run_for(2 * kSecond, [] { return FC_CurFunction == FS_READ_FILE; });
  ASSERT_EQ(FC_CurFunction, FS_READ_FILE);
  in_task([] {
    std::vector<uint8_t> a{FS_READ_FILE, FC_CurTAN, 0, 2, 0};
    entry(a, "kept.bip");
    const size_t received = a.size();
    entry(a, "beyond.bip");
    const uint16_t h = MEM_AllocMemory(uint16_t(a.size()));
    ASSERT_NE(h, 0);
    std::memcpy(MEM_GetMemoryBasePointer(h), a.data(), a.size());
    uint8_t* b = nullptr;
    ASSERT_EQ(k_mem_fb_get_s(&MSG_POOL, &b), 0);
    std::memset(b, 0, CL_MSG_SIZE);
    _int_message& m = reinterpret_cast<CL_Message*>(b)->int_msg;
    m.msg_type = INTERNAL_MESSAGE;
    m.int_opcode = TP_ACHIEVED_RECEIVING;
    m.msg.TP_achieved.service_ID = ADRMG_FSIdentifier;
    m.msg.TP_achieved.pgn = ISOBUS_PGN_FILE_SERVER_TO_CLIENT;
    m.msg.TP_achieved.handle = h;
    m.msg.TP_achieved.file_size = uint32_t(received);
    K_Task_Lock();
    FC_ProcessEvent(FC_FTP_EVENT, b);
    K_Task_Unlock();
  });
  server_->intercept = nullptr;
  until_idle();
  ASSERT_EQ(FC_GetConfigurationFileNumber(), 1);
  EXPECT_STREQ(FC_GetFileInformation(0)->Name, "kept.bip");
}

// Files in the working folder that the sprayer refuses, each imported by
// the operator's keys: the page says why (empty, cut short or changed, not
// a configuration file) in words that fit their place. A file of another
// sprayer (another serial number) is asked about at once in the import
// page's place; No keeps the settings and returns to the configuration
// file page. Before the file server comes, that page says why it has no
// file keys.
TEST_F(FileServerTest, ARefusedFileSaysWhyAndAnotherSprayersFileIsAskedAboutAtOnce) {
  boot();
  ASSERT_FALSE(HasFatalFailure());
  open_diagnostics_page(kConfigPage, UI_MASK_CONFIGURATION_FILE);
  EXPECT_TRUE(vt_->model().is_shown(UI_OBJ_NO_FILE_SERVER)) << "no file server yet: the page says why\n"
                                                            << vt_->describe();
  EXPECT_EQ(page_findings(), "");
  test::FileServerSetup setup;
  setup.root = dir_ + "/fs";
  server_ = std::make_unique<Server>(0, setup);
  server_->start();
  sim::run_for(15 * kSecond, [] { return FS_curState == FS_VOLUME_ACTIVE; });
  ASSERT_EQ(FS_curState, FS_VOLUME_ACTIVE);
  folder_ = server_->host_path(FC_CurPathname);
  sim::run_for(1500 * kMilli);
  EXPECT_FALSE(vt_->model().is_shown(UI_OBJ_NO_FILE_SERVER)) << "the file keys are there\n" << vt_->describe();
  sim::run_for(16 * kSecond); // the sprayer's own save, 15 s after the server came, is over
  until_idle();

  // The configuration exported by the page (its transfer page read while
  // it works), and the files made of it.
  ASSERT_TRUE(vt_->press_soft_key(kFirstKey));
  sim::run_for(2 * kSecond, [&] { return mask() == FC_TRANSFER_MASK && vt_->model().is_shown(kBusyPanel); });
  EXPECT_TRUE(vt_->model().is_shown(kBusyPanel)) << vt_->describe();
  EXPECT_EQ(page_findings(boxes()), "") << "the transfer page while it works";
  until_idle();
  std::vector<std::string> saved = files(".bip");
  ASSERT_FALSE(saved.empty());
  const std::vector<uint8_t> file = read_file(folder_ + "/" + saved.back());
  for (const std::string& f : saved) fs::remove(folder_ + "/" + f);
  ASSERT_GT(file.size(), 1000u);
  auto put = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(folder_ + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  };
  std::vector<uint8_t> flipped = file;
  flipped[file.size() / 2] ^= 0x10;
  std::vector<uint8_t> other = file; // another sprayer's: its serial number differs
  const size_t fixed = bip_test::section_at(other, 1);
  ASSERT_NE(fixed, 0u);
  other[fixed] ^= 0x5A;
  bip_test::protect(other);
  const std::string text = "Field notes, not settings";
  put("empty.bip", {});
  put("cut.bip", std::vector<uint8_t>(file.begin(), file.begin() + long(file.size() / 2)));
  put("flipped.bip", flipped);
  put("notes.bip", std::vector<uint8_t>(text.begin(), text.end()));
  put("other.bip", other);

  // Import a file by its name: the list, its line, Import, the question, Yes.
  auto import = [&](const std::string& name) {
    ASSERT_TRUE(vt_->press_soft_key(kSecondKey));
    until_idle();
    ASSERT_EQ(mask(), FC_IMPORT_MASK) << vt_->describe();
    ASSERT_EQ(BIP_NumOfFiles, 5);
    int line = -1;
    for (int l = 0; l < 5; ++l)
      if (vt_->model().text_of(uint16_t(61672 + l)) == name) line = l;
    ASSERT_GE(line, 0) << name << "\n" << vt_->describe();
    ASSERT_TRUE(vt_->button(uint16_t(kFirstLine + line), 1));
    sim::run_for(500 * kMilli);
    ASSERT_TRUE(vt_->press_soft_key(kImportKey));
    sim::run_for(800 * kMilli);
    EXPECT_EQ(vt_->model().text_of(61660), name);
    EXPECT_EQ(page_findings(boxes()), "") << "the question whole";
    ASSERT_TRUE(vt_->button(kYes, 1));
    sim::run_for(500 * kMilli);
    sim::run_for(10 * kSecond, [] { return FC_CurrentCommand == MC_Idle; });
  };
  const struct {
    const char* name;
    const char* why;
  } refused[] = {
      {"empty.bip", "The file is empty. Nothing was loaded."},
      {"cut.bip", "The file is damaged (cut short or changed). Nothing was loaded."},
      {"flipped.bip", "The file is damaged (cut short or changed). Nothing was loaded."},
      {"notes.bip", "Not a configuration file for this sprayer. Nothing was loaded."},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.name);
    import(r.name);
    sim::run_for(1000 * kMilli);
    EXPECT_TRUE(vt_->model().is_shown(60404)) << vt_->describe();
    EXPECT_EQ(vt_->model().text_of(61890), r.why);
    EXPECT_EQ(vt_->model().text_of(60770), "Configuration files") << "the question answered";
    EXPECT_EQ(page_findings(boxes()), "") << "the reason within its frame";
    EXPECT_EQ(DIAG_ConfigSetting, 0) << "nothing to apply";
    ASSERT_TRUE(vt_->press_soft_key(3)); // Back
    sim::run_for(1000 * kMilli);
    ASSERT_EQ(mask(), UI_MASK_CONFIGURATION_FILE) << vt_->describe();
  }

  // Another sprayer's file: read, then the question at once.
  const float width = diag.working_width_f;
  import("other.bip");
  sim::run_for(1000 * kMilli);
  ASSERT_EQ(mask(), DIAG_APPLY_CONFIG_MASK) << "asked at once\n" << vt_->describe();
  EXPECT_EQ(vt_->model().text_of(DIAG_OBJ_CONFIRM_TEXT).rfind("ID1 = ", 0), 0u) << vt_->describe();
  EXPECT_EQ(page_findings(boxes()), "");
  ASSERT_TRUE(vt_->button(60367, 1)); // No
  EXPECT_EQ(sim::run_for(3 * kSecond), sim::Stop::TimeReached) << "no restart";
  EXPECT_EQ(mask(), UI_MASK_CONFIGURATION_FILE) << "where the import page returns\n" << vt_->describe();
  EXPECT_EQ(BIP_MemID, 0) << "the file dropped";
  EXPECT_FLOAT_EQ(diag.working_width_f, width);
}

// A diagnostic tester reads the binary parameter file just as the sprayer
// saves its configuration to the file server (15 s after the server came):
// the read's first window is answered busy (7F B3 21: the file is built in
// the memory the save holds), the save goes on, and the same read asked
// again once it is over is served: the whole file, as the server's copy.
TEST_F(FileServerTest, ATestersReadDuringTheAutomaticSaveIsAnsweredBusyThenServed) {
  boot_with_server();
  test::KwpTesterConfig cfg;
  cfg.server = ISO_Application.SA_Value;
  test::KwpTester tester(cfg);
  const auto key = [](uint32_t seed, uint8_t l) { return test::kwp_key_of(seed, l, test::kwp_level_secret(l)); };
  ASSERT_TRUE(tester.start_session(0x85));
  ASSERT_TRUE(tester.unlock(3, key));
  const std::string name = "Parameters_File.BIP";
  std::vector<uint8_t> open = {0xB0, 0x01, uint8_t(name.size())}, length = {0xB7, 0x01, uint8_t(name.size())};
  open.insert(open.end(), name.begin(), name.end());
  length.insert(length.end(), name.begin(), name.end());
  // The tester waits for the save with its session kept (tester present
  // within the server's S3).
  sim::Stop saving = sim::Stop::TimeReached;
  for (int waited = 0; waited < 10 && saving != sim::Stop::Condition; ++waited) {
    saving = sim::run_for(2 * kSecond, [] { return FC_CurrentCommand == MC_SaveConfigurationFile; });
    if (saving != sim::Stop::Condition) {
      ASSERT_TRUE(tester.tester_present(0x81)) << "the session kept";
    }
  }
  ASSERT_EQ(saving, sim::Stop::Condition) << "the automatic save";
  const auto opened = tester.request(open);
  ASSERT_TRUE(opened && opened->size() >= 3 && (*opened)[0] == 0xF0 && (*opened)[2] == 0) << "opened";
  const uint8_t handle = (*opened)[1];
  const auto read = [&](uint32_t n) {
    return tester.request({0xB3, handle, 0, uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
  };
  const auto told = tester.request(length);
  ASSERT_TRUE(told && told->size() >= 7 && (*told)[2] == 0) << "its length";
  const uint32_t size =
      uint32_t((*told)[3]) << 24 | uint32_t((*told)[4]) << 16 | uint32_t((*told)[5]) << 8 | (*told)[6];
  ASSERT_EQ(FC_CurrentCommand, MC_SaveConfigurationFile) << "still saving";
  const auto busy = read(1000);
  ASSERT_TRUE(busy);
  EXPECT_EQ(*busy, (std::vector<uint8_t>{0x7F, 0xB3, 0x21})) << "busy, repeat the request";
  std::vector<uint8_t> file;
  for (int tries = 0; tries < 50 && file.size() < size; ++tries) {
    const auto a = read(std::min<uint32_t>(1000, size - uint32_t(file.size())));
    ASSERT_TRUE(a);
    if (a->size() >= 3 && (*a)[0] == 0x7F) {
      ASSERT_EQ(*a, (std::vector<uint8_t>{0x7F, 0xB3, 0x21})) << "nothing but busy";
      sim::run_for(200 * kMilli);
      continue;
    }
    ASSERT_GE(a->size(), 7u);
    ASSERT_EQ((*a)[2], 0) << "served";
    file.insert(file.end(), a->begin() + 7, a->end());
  }
  until_idle();
  EXPECT_EQ(FS_InError, 0) << "the save went on";
  const std::vector<std::string> saved = files(".bip");
  ASSERT_EQ(saved.size(), 1u);
  const std::vector<uint8_t> server_copy = read_file(folder_ + "/" + saved[0]);
  ASSERT_EQ(file.size(), server_copy.size()) << "the whole file";
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "KXBP");
  // The same settings (the files differ in their creator, dates and source).
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + long(bip_test::kParamArea), file.end()),
            std::vector<uint8_t>(server_copy.begin() + long(bip_test::kParamArea), server_copy.end()));
}

// The operator imports a file while the sprayer saves its configuration to
// the server on its own (15 s after the server came): the import page's
// list stands, its Import key asks the question at once, and Yes, pressed
// while the save runs, is not dropped: the page shows that it works, and
// the file is loaded once the save is over (the sprayer applies it and
// restarts).
TEST_F(FileServerTest, ImportAndItsYesPressedDuringTheAutomaticSaveAreServedOnceItIsOver) {
  boot_with_server();
  const sim::Nanos connected = sim::now();
  open_diagnostics_page(kConfigPage, UI_MASK_CONFIGURATION_FILE);
  ASSERT_TRUE(vt_->press_soft_key(kFirstKey)); // the configuration exported: a file to import
  until_idle();
  ASSERT_EQ(files(".bip").size(), 1u);
  ASSERT_TRUE(vt_->press_soft_key(kSecondKey));
  until_idle();
  ASSERT_EQ(mask(), FC_IMPORT_MASK) << vt_->describe();
  ASSERT_EQ(BIP_NumOfFiles, 1);
  ASSERT_TRUE(vt_->button(kFirstLine, 1));
  ASSERT_EQ(sim::run_for(20 * kSecond, [] { return FC_CurrentCommand == MC_SaveConfigurationFile; }),
            sim::Stop::Condition)
      << "the automatic save";
  std::printf("the automatic save %.1f s after the server came\n", double(sim::now() - connected) / 1e9);

  ASSERT_TRUE(vt_->press_soft_key(kImportKey));
  sim::run_for(300 * kMilli);
  EXPECT_TRUE(vt_->model().is_shown(60348)) << "the question\n" << vt_->describe();
  ASSERT_TRUE(vt_->button(kYes, 1));
  sim::run_for(300 * kMilli);
  ASSERT_EQ(FC_CurrentCommand, MC_SaveConfigurationFile) << "still saving";
  EXPECT_TRUE(vt_->model().is_shown(kBusyPanel)) << "the page works\n" << vt_->describe();
  sim::run_until(sim::now() + 20 * kSecond, [] { return DIAG_PartCounter == DIAG_APPLY_STEP_RESTART; });
  EXPECT_EQ(DIAG_PartCounter, DIAG_APPLY_STEP_RESTART) << "the file loaded and applied";
  EXPECT_EQ(DIAG_ConfigSource, BIP_FILE_SERVER);
}

// An answer with another transaction number than the pending request's (a
// late answer of an earlier request) arrives just before the server's own
// answer, at each step of an export: the client does not take it for the
// running command's answer. It ends the command as a wrong answer, which the
// page shows as a general error, and goes no step further on it.
TEST_F(FileServerTest, AnAnswerOfAnotherTransactionIsNotTakenAtAnyStepOfACommand) {
  boot_with_server();
  // The sprayer saves its configuration once, 15 s after the server connected: over before the exports.
  sim::run_for(16 * kSecond);
  until_idle();
  open_diagnostics_page(kConfigPage, UI_MASK_CONFIGURATION_FILE);
  struct Case {
    uint8_t function;
    std::vector<uint8_t> stale; // after function and transaction number: error 0 and what the answer carries
  };
  const Case cases[] = {
      {Server::kDeleteFile, {0}},
      {Server::kWriteFile, {0, 16, 0}}, // 16 bytes written
      {Server::kCloseFile, {0}},
      {Server::kOpenFile, {0, 7}}, // handle 7 (last: the file the server opened stays open)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.function));
    const size_t seen_before = server_->seen.size();
    bool sent = false;
    server_->intercept = [&](uint8_t client, const std::vector<uint8_t>& request) {
      if (sent || request[0] != c.function) return false;
      sent = true;
      std::vector<uint8_t> stale = {c.function, uint8_t(request[1] - 1u)};
      stale.insert(stale.end(), c.stale.begin(), c.stale.end());
      server_->send_answer(client, stale);
      return false; // the server answers the request as well
    };
    ASSERT_TRUE(vt_->press_soft_key(kFirstKey));
    sim::run_for(800 * kMilli);
    until_idle();
    EXPECT_TRUE(sent);
    EXPECT_EQ(FS_WrongResponse, 1) << "a wrong answer, no error of the server";
    EXPECT_TRUE(vt_->model().is_shown(kErrorPanel)) << vt_->describe();
    EXPECT_EQ(vt_->model().text_of(kErrorText), "File server error");
    EXPECT_EQ(ISO_Application.Config_Data.ConfigurationFreezed, 0);
    // No step went on: nothing written after a stale Delete or Open File answer.
    size_t writes = 0;
    for (size_t i = seen_before; i < server_->seen.size(); ++i)
      writes += server_->seen[i].request[0] == Server::kWriteFile;
    if (c.function == Server::kDeleteFile || c.function == Server::kOpenFile) {
      EXPECT_EQ(writes, 0u);
    }
    ASSERT_TRUE(vt_->button(kYes, 1)); // the error confirmed: back to the page
    sim::run_for(1500 * kMilli);
    ASSERT_EQ(mask(), UI_MASK_CONFIGURATION_FILE) << vt_->describe();
  }
  server_->intercept = nullptr;
}

TEST_F(FileServerTest, AServerThatStopsAnsweringEndsByTheTimeOutAndThePageShowsIt) {
  boot_with_server();
  open_diagnostics_page(kConfigPage, UI_MASK_CONFIGURATION_FILE);
  server_->silent = true;
  const sim::Nanos t0 = sim::now();
  ASSERT_TRUE(vt_->press_soft_key(kFirstKey));
  sim::run_for(800 * kMilli);
  ASSERT_EQ(mask(), FC_TRANSFER_MASK) << vt_->describe();
  until_idle(10 * kSecond);
  EXPECT_LT(sim::now() - t0, 6 * kSecond) << "two time-outs of 750 ms, not more";
  EXPECT_EQ(FS_InError, FS_GENERAL_ERROR);
  EXPECT_EQ(mask(), FC_TRANSFER_MASK) << "the error stays until the operator confirms it";
  EXPECT_TRUE(vt_->model().is_shown(kErrorPanel)) << vt_->describe();
  EXPECT_FALSE(vt_->model().is_shown(kBusyPanel));
  EXPECT_EQ(vt_->model().text_of(kErrorText), "File server error");
  EXPECT_EQ(ISO_Application.Config_Data.ConfigurationFreezed, 0) << "the save gave the configuration back";
  ASSERT_TRUE(vt_->button(kYes, 1));
  sim::run_for(1500 * kMilli);
  EXPECT_EQ(mask(), UI_MASK_CONFIGURATION_FILE) << vt_->describe();

  // The server back, a load whose attribute answer carries an error: the error is shown.
  server_->silent = false;
  std::ofstream(folder_ + "/x.bip") << "x";
  ASSERT_TRUE(vt_->press_soft_key(kSecondKey));
  sim::run_for(800 * kMilli);
  ASSERT_EQ(mask(), FC_IMPORT_MASK) << vt_->describe();
  until_idle();
  ASSERT_EQ(BIP_NumOfFiles, 1);
  server_->fail[Server::kGetAttributes] = Server::kNotFound;
  ASSERT_TRUE(vt_->button(kFirstLine, 1));
  sim::run_for(500 * kMilli);
  ASSERT_TRUE(vt_->press_soft_key(kImportKey));
  sim::run_for(800 * kMilli);
  ASSERT_TRUE(vt_->button(kYes, 1));
  until_idle();
  EXPECT_EQ(FS_InError, FS_PATH_NOT_FOUND_ERROR);
  EXPECT_TRUE(vt_->model().is_shown(kErrorPanel)) << vt_->describe();
  EXPECT_EQ(vt_->model().text_of(kErrorText), "Path not found");
  EXPECT_EQ(DIAG_ConfigSetting, 0) << "nothing applied";
}

} // namespace
