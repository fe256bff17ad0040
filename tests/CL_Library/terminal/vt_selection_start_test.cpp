// The start of the pool sequence on the terminal in use, on the booted
// bridge (frames reach the bus): while the terminal's address is not known
// the working set is announced to all (Identify Working Set, one member)
// and an initiating working-set maintenance goes to the terminal first;
// with its address known no announcement is sent.
#include <cstring>

#include "CL_AddressManager.h"
#include "CL_VtSelection.h"
#include "CL_WorkingSet.h"
#include "bridge_fixture.h"
#include "vt_client.h"

namespace {

using namespace bridge_test;

constexpr uint8_t kStartUs = 0x90, kStartVt = 0x26;

class VtSelectionStart : public BridgeBoard {
protected:
  // Starts the sequence with the terminal's address `vt_address` as the
  // display record holds it; the frames of this ECU on the ISOBUS after it.
  std::vector<canbus::Frame> start_with(uint8_t vt_address) {
    boot_active(kStartUs);
    in_task([=] {
      ADRMG_InitialisePartnerList();
      set_partner(0, kStartVt, CL_BUS_ISOBUS, PARTNER_VT);
      ISO_Descriptor& a = ISO_Application;
      a.VT.Identifier = 0;
      a.VT.Address = vt_address;
      a.VT.OP_State = VT_OP_MNG_NO_INIT;
      a.WS_State = WS_MNG_DEFINED; // the working set needs no definition here
      static VT_client client{};   // a client without a queue: its requests are dropped
      ISOLIB_EcuVT = &client;
      MVT_StartOPSequence();
      ISOLIB_EcuVT = nullptr;
    });
    const size_t before = peer(0).received.size();
    run_ms(200);
    std::vector<canbus::Frame> out;
    for (size_t i = before; i < peer(0).received.size(); ++i)
      if ((peer(0).received[i].frame.id & 0xFFu) == kStartUs) out.push_back(peer(0).received[i].frame);
    return out;
  }
  static bool has(const std::vector<canbus::Frame>& f, uint32_t pgn_and_da, uint8_t b0, uint8_t b1) {
    for (const auto& x : f)
      if (((x.id >> 8) & 0xFFFFu) == pgn_and_da && x.data[0] == b0 && x.data[1] == b1) return true;
    return false;
  }
};

TEST_F(VtSelectionStart, UnknownTerminalAddressAnnouncesTheWorkingSetFirst) {
  const auto f = start_with(254);
  EXPECT_TRUE(has(f, 0xFE0Du, 1, 0xFF)) << "Identify Working Set (working-set master, one member) to all";
  EXPECT_TRUE(has(f, 0xE700u | kStartVt, 0xFF, 1) || has(f, 0xE700u | kStartVt, 0xFF, 0xFF))
      << "working-set maintenance to the terminal (initiating where the version carries the bit)";
}

TEST_F(VtSelectionStart, KnownTerminalAddressIsNotAnnounced) {
  const auto f = start_with(kStartVt);
  EXPECT_FALSE(has(f, 0xFE0Du, 1, 0xFF));
}

} // namespace
