// Tractor data service: 32 containers of tracked tractor and machine
// messages (received ones with their age, sender and bus; sent ones once
// or periodically), the repetition-rate request, the speed signals'
// validation and ageing, and the count of nodes sending each speed and
// direction signal. The service's frames have eight bytes: a frame of
// another length is dropped before any of its bytes is read.
// Decoding runs in the bridge task (the dispatcher of received frames), the
// 100 ms ageing step in the process task; application tasks read and send.
// Guard: kernel resource 11 (PART78_RESOURCE) around every access to the
// containers, the ages and the source records. Frames leave as blocks of
// MSG_POOL posted to the bridge task.
#include "CL_TractorData.h"
#include "CL_Partners.h"

#include <initializer_list>
#include <string.h>

#include "CL_AddressManager.h"
#include "CL_Bridge.h"
#include "CL_Dtc.h"
#include "CL_Fault.h"
#include "CL_Message.h"
#include "CL_MsgPool.h"
#include "CL_Service.h"
#include "cmx_checked_locks.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "stm32f427.h" // CALLER_ADDRESS

// Keeps the latest content of tracked tractor messages in a table and sends our own messages from
// the same table. A received frame enters through PART78_DecodeMessage, which merges its valid
// signals into the matching container, or into the catch-all one, sets an event bit and notifies
// the process task. PART78_UpdateDataAge, one call per 100 ms step, advances the ages, drops
// silent senders and posts the periodic messages that are due. PART78_InitializeData has to run
// first, then PART78_DefinePGN for each message wanted in a container of its own. Applications
// work on the container bytes through pointers, so they hold PART78_LockDataArea around their
// accesses.
PART78_Data PART78_Container[PART78_MAX_CONTAINERS];
// One bit per container, bit i for container i; 32 bits therefore limit the table to 32
// containers. Decoding sets a bit and it stays set until PART78_ResetReceivedMessageEvent clears
// it.
uint32_t PART78_NewMessage;
// Ages of single signals in 100 ms steps, kept apart from the container's age: a frame can arrive
// on time and still carry a speed marked invalid.
PART78_DetailedAge PART78_DataAge;
PART78_DataStatus PART78_GroundSpeedTracking, PART78_WheelSpeedTracking, PART78_VehicleSpeedTracking,
    PART78_NmeaSpeedTracking, PART78_GroundDirectionTracking, PART78_WheelDirectionTracking;
// Per signal: 0 no sender, 1 a sender is known, 2 at least two senders side by side for 10 s.
// note_source sets the 1 and age_status maintains all three values.
PART78_SpeedStatus PART78_SpeedData;
PART78_DirectionStatus PART78_DirectionData;

namespace {

// Ages count 100 ms steps up to 250 (25 s) and then jump to 255, which stands for "too old or not
// received yet". kMaxSources is also the number of slots used in each tracking record.
constexpr uint8_t kNever = 255, kMaxAge = 250, kMaxSources = 3;
constexpr uint8_t kSignalTimeout = 16;     // 1.6 s without a valid speed, distance or direction
constexpr uint8_t kNmeaSignalTimeout = 30; // 3 s for the NMEA speed
constexpr uint8_t kSourceTimeout = 29;     // a node silent for 3 s is no longer a source
constexpr uint8_t kConflictTime = 100;     // 10 s of several sources
constexpr uint8_t kNotAvailable = 251;     // high bytes from 0xFB are not values

// The lock held for a scope: taken here (0) or already held by this task (7).
struct Lock {
  // With a result of 7 an outer scope of the same task holds the resource. The destructor then
  // leaves it alone, since a release here would end the outer hold too early.
  uint8_t result = get_wait_resource(PART78_RESOURCE, 0, K_WAIT);
  ~Lock() {
    if (result == K_OK) K_Resource_Release(PART78_RESOURCE);
  }
  bool held() const { return result == K_OK || result == K_RESOURCE_OWNED; }
};

// Saturating step: 249 becomes 250, 250 becomes 255, and 255 stays 255, so an old age does not
// wrap round to a fresh one.
uint8_t aged(uint8_t a) { return a >= kMaxAge ? kNever : uint8_t(a + 1u); }

bool is_destination_specific(uint32_t pgn) { return ISOBUS_PGN_PF(pgn) < ISOBUS_PDU2_FIRST; }
// A PDU1 PGN carries the destination address in its low byte. Clearing it lets one container serve
// a message whether it came to us or to all: 0xC926 and 0xC9FF both become 0xC900.
uint32_t without_destination(uint32_t pgn) { return is_destination_specific(pgn) ? pgn & ISOBUS_PGN_PDU1_MASK : pgn; }

// Sends `data` as `pgn` on the buses a container of `bus_id` covers.
void send_on_buses(int8_t bus_id, uint32_t pgn, const uint8_t* data, uint32_t caller) {
  const uint8_t b = uint8_t(bus_id);
  if (b == PART78_ALL_BUSES || b == CL_BUS_ISOBUS) (void)PART78_SendToBridge(CL_BUS_ISOBUS, pgn, data, caller);
  // In joined mode no separate frame is posted for the implement bus. The results of the posts are
  // dropped here, so callers do not learn whether a frame went out.
  if ((b == PART78_ALL_BUSES || b == CL_BUS_IMPLEMENT) && BUS_MODE != CL_BUS_MODE_JOINED)
    (void)PART78_SendToBridge(CL_BUS_IMPLEMENT, pgn, data, caller);
  if ((b == PART78_ALL_BUSES || b == CL_BUS_ADDITIONAL) && BRIDGE_AdditionalBusUsed())
    (void)PART78_SendToBridge(CL_BUS_ADDITIONAL, pgn, data, caller);
}

void clear_status(PART78_DataStatus& s) {
  s.sources = 0;
  s.conflict_age = 0;
  memset(s.address, 0, sizeof s.address);
  // A byte fill suits the ages because each is one byte; 255 marks the slot as unused.
  memset(s.data_age, kNever, sizeof s.data_age);
}

// Refreshes a known sender or appends a new one. Addresses 0, 254 and 255 are not counted. A
// fourth sender is ignored until age_status frees a slot. A second sender does not change the
// status at once; that is left to the conflict time in age_status.
void note_source(PART78_DataStatus& s, uint8_t& status, uint8_t address) {
  if (address < 1u || address > 253u) return;
  for (uint8_t i = 0; i < s.sources && i < kMaxSources; ++i) {
    if (s.address[i] == address) {
      s.data_age[i] = 0;
      return;
    }
  }
  if (s.sources >= kMaxSources) return;
  s.address[s.sources] = address;
  s.data_age[s.sources] = 0;
  if (++s.sources == 1u) status = 1;
}

// Drops silent senders and closes the gaps in place; kept is at most i, so no unread slot is
// overwritten. Ages {30, 4} leave one sender, moved to slot 0 with age 5, and status 1. An age
// still reaches 30 and is removed on the following step.
void age_status(PART78_DataStatus& s, uint8_t& status) {
  uint8_t kept = 0;
  for (uint8_t i = 0; i < s.sources && i < kMaxSources; ++i) {
    if (s.data_age[i] > kSourceTimeout) continue;
    s.address[kept] = s.address[i];
    s.data_age[kept] = uint8_t(s.data_age[i] + 1u);
    ++kept;
  }
  for (uint8_t i = kept; i < kMaxSources; ++i) {
    s.address[i] = 0;
    s.data_age[i] = kNever;
  }
  s.sources = kept;
  if (kept < 2u) {
    s.conflict_age = 0;
    status = kept ? 1u : 0u;
  } else {
    // Until the counter reaches 100 the status keeps its former value, so a short overlap of two
    // senders is not reported. Falling back below two senders restarts the count.
    if (s.conflict_age < kConflictTime) ++s.conflict_age;
    if (s.conflict_age >= kConflictTime) status = 2;
  }
}

uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// Speed and distance (ground- or wheel-based): each signal taken only when
// valid, else turned to "not available" once its age exceeds 1.6 s.
void decode_speed_distance(uint8_t* d, const uint8_t* m, uint8_t source, bool wheel) {
  // The message kind selects the set of ages, so that ground and wheel signals expire
  // independently.
  uint8_t& speed_age = wheel ? PART78_DataAge.WheelSpeed : PART78_DataAge.GroundSpeed;
  uint8_t& distance_age = wheel ? PART78_DataAge.WheelDistance : PART78_DataAge.GroundDistance;
  uint8_t& direction_age = wheel ? PART78_DataAge.WheelDirection : PART78_DataAge.GroundDirection;
  // Multi-byte values are little-endian, so byte 1 is the high byte of the speed and decides its
  // validity: 0xFAFF is taken, 0xFB00 is not. A rejected value leaves the last valid one in place
  // until its age passes 16. Ages start at 255, so an invalid first frame gives "not available" at
  // once.
  if (m[1] < kNotAvailable) {
    memcpy(d, m, 2);
    speed_age = 0;
    if (wheel) {
      PART78_UpdateWheelSpeedSource(source);
    } else {
      PART78_UpdateGroundSpeedSource(source);
    }
  } else if (speed_age > kSignalTimeout) {
    put16(d, 0xFFFF);
  }
  if (m[5] < kNotAvailable) {
    memcpy(d + 2, m + 2, 4);
    distance_age = 0;
  } else if (distance_age > kSignalTimeout) {
    memset(d + 2, 0xFF, 4);
  }
  d[6] = m[6];
  // The wheel-based message also carries key switch, start/stop and the
  // operator's direction in bits 2-7: they follow the message.
  if (wheel) d[7] = uint8_t((d[7] & 0x03u) | (m[7] & 0xFCu));
  // Bit 1 clear means the two-bit direction is 0 or 1, a real direction; 2 and 3 are not taken. A
  // wheel frame with byte 7 = 0xA6 stores 0xA4 in the upper bits but keeps the former direction,
  // or 3 once that has expired.
  if ((m[7] & 0x02u) == 0u) {
    d[7] = uint8_t((d[7] & 0xFCu) | (m[7] & 0x03u));
    direction_age = 0;
    if (wheel) {
      PART78_UpdateWheelDirectionSource(source);
    } else {
      PART78_UpdateGroundDirectionSource(source);
    }
  } else if (direction_age > kSignalTimeout) {
    d[7] |= 0x03u;
  }
}

// Four 16-bit fields, each checked by its high byte. Only the speed in bytes 2 and 3 has an age
// and a sender record; an invalid value in another field leaves the stored one unchanged.
void decode_vehicle_direction_speed(uint8_t* d, const uint8_t* m, uint8_t source) {
  if (m[1] < kNotAvailable) memcpy(d, m, 2);
  if (m[3] < kNotAvailable) {
    memcpy(d + 2, m + 2, 2);
    PART78_DataAge.VehicleSpeed = 0;
    PART78_UpdateVehicleSpeedSource(source);
  } else if (PART78_DataAge.VehicleSpeed > kSignalTimeout) {
    put16(d + 2, 0xFFFF);
  }
  if (m[5] < kNotAvailable) memcpy(d + 4, m + 4, 2);
  if (m[7] < kNotAvailable) memcpy(d + 6, m + 6, 2);
}

void decode_cog_sog(uint8_t* d, const uint8_t* m, uint8_t source) {
  bool speed_taken = false;
  // The course in bytes 2 and 3 is accepted up to 245 * 256 + 112 = 62832, and byte 1 is copied
  // along with it. The speed in bytes 4 and 5 is accepted up to 0xFFFC. Each is judged alone, so a
  // bad course does not discard a good speed.
  if (m[0] <= 252u && (m[1] & 0x02u) == 0u) {
    if (m[3] < 245u || (m[3] == 245u && m[2] <= 112u)) memcpy(d + 1, m + 1, 3);
    if (!(m[5] == 255u && m[4] > 252u)) {
      memcpy(d + 4, m + 4, 2);
      PART78_DataAge.NmeaSpeed = 0;
      PART78_UpdateSpeedOverGroundSource(source);
      speed_taken = true;
    }
  }
  // Also reached when the whole frame was refused: the old speed survives short gaps and becomes
  // 0xFFFF only when its age is above 30.
  if (!speed_taken && PART78_DataAge.NmeaSpeed > kNmeaSignalTimeout) put16(d + 4, 0xFFFF);
}

// A frame of ours whose length is not the standard's: released unread, 1.
uint8_t drop(uint8_t* block) {
  k_mem_fb_release_s(&MSG_POOL, block);
  return 1;
}

// Repetition-rate request (eight bytes) for one of our periodic messages:
// 1 consumed.
uint8_t repetition_rate_request(uint8_t* block, const _iso_frame& f, uint32_t caller) {
  const uint8_t* m = f._data;
  // Container lookup uses the 16-bit PGN of bytes 0 and 1, so a request with a third PGN byte is
  // left to the caller, who still owns the block.
  if (m[2] != 0u) return 0;
  const int8_t i = PART78_SearchContainer(get16(m), PART78_SEND_DATA);
  if (i < 0) return 0;
  const uint16_t rate = get16(m + 3);
  // 0xFFFF asks for no change: the request is consumed without an answer. A rate of 0 restores the
  // time given at definition.
  if (rate != 0xFFFFu) {
    uint8_t answer[8];
    {
      Lock lock;
      if (!lock.held()) return 0;
      PART78_Data& c = PART78_Container[i];
      if (rate == 0u) {
        c.repeat_time = c.default_time;
      } else {
        // Rounds up to whole 100 ms steps: 250 ms gives 349 / 100 = 3 steps, and the answer
        // reports 300 ms. The limit of 250 steps keeps the reported value at 25000 or less, which
        // fits 16 bits.
        const uint32_t steps = (uint32_t(rate) + 99u) / 100u;
        c.repeat_time = uint8_t(steps > kMaxAge ? kMaxAge : steps);
      }
      memcpy(answer, m, 8);
      put16(answer + 3, uint16_t(c.repeat_time * 100u));
    }
    (void)PART78_SendToBridge(f.Bus_ID, ISOBUS_PGN_REPETITION_RATE_RESPONSE, answer, caller);
  }
  k_mem_fb_release_s(&MSG_POOL, block);
  return 1;
}

bool valid_index(uint8_t index, uint32_t caller) {
  if (index < PART78_MAX_CONTAINERS) return true;
  Fault_SetFault(&Fault__Part78_BadContainerIndex, caller, uint32_t(index) << 8 | PART78_MAX_CONTAINERS);
  return false;
}

// Copies the content under the lock and posts it after the release, so the resource is not held
// while blocks are fetched and queued. The returned index says that a send container was found,
// not that a frame was queued.
int8_t send_container(int8_t index, uint32_t caller) {
  if (index < 0 || index >= int8_t(PART78_MAX_CONTAINERS)) return -1;
  uint8_t data[8];
  uint32_t pgn;
  int8_t bus;
  {
    Lock lock;
    const PART78_Data& c = PART78_Container[index];
    if (c.access != PART78_SEND_DATA) return -1;
    memcpy(data, c.data, 8);
    pgn = c.pgn;
    bus = c.bus_id;
  }
  send_on_buses(bus, pgn, data, caller);
  return index;
}

} // namespace

void PART78_InitializeData(void) {
  // A repeated call returns here and leaves defined containers and their data untouched.
  if (SERVICE_IsReady(SERVICE_PART7_8_READY)) return;
  for (PART78_Data& c : PART78_Container) {
    memset(&c, 0, sizeof c);
    c.age = kNever;
    c.default_time = 10;
    c.bus_id = int8_t(PART78_ALL_BUSES);
    c.source = ISOBUS_ADDRESS_NULL;
  }
  // Its own access kind keeps this container out of searches for receive or send data; its content
  // is reached by index.
  PART78_Container[PART78_CATCH_ALL].access = PART78_UNDEFINED_DATA;
  PART78_NewMessage = 0;
  memset(&PART78_DataAge, kNever, sizeof PART78_DataAge);
  for (PART78_DataStatus* s :
       {&PART78_GroundSpeedTracking, &PART78_WheelSpeedTracking, &PART78_VehicleSpeedTracking,
        &PART78_NmeaSpeedTracking, &PART78_GroundDirectionTracking, &PART78_WheelDirectionTracking})
    clear_status(*s);
  PART78_SpeedData = {};
  PART78_DirectionData = {};
  // Set last, so that a ready service implies filled tables.
  SERVICE_SetReady(SERVICE_PART7_8_READY);
}

// Returns 0 for a PGN that is not tracked, 1 for a broadcast one and 2 for a destination-specific
// one, which is matched by its format byte alone. Callers use the 2 to strip or check the
// destination.
uint8_t PART78_CheckValidPGN(uint32_t pgn) {
  if (pgn > ISOBUS_PGN_MASK) return 0;
  const uint8_t format = ISOBUS_PGN_PF(pgn), specific = ISOBUS_PGN_PS(pgn);
  if (format < ISOBUS_PDU2_FIRST) {
    if (pgn & ISOBUS_PGN_DATA_PAGES) return 0;
    for (uint8_t f : kIsobusTrackedPdu1Formats)
      if (f == format) return 2;
    return 0;
  }
  // Tested before the data-page check below, which would refuse it: this PGN is the one accepted
  // with page bits set.
  if (pgn == ISOBUS_PGN_COG_SOG_RAPID_UPDATE) return 1;
  if (pgn & ISOBUS_PGN_DATA_PAGES) return 0;
  if (format == ISOBUS_PF_ELECTRONIC_CONTROLLERS)
    return specific <= ISOBUS_PS_TRACKED_CONTROLLERS_LAST || specific == ISOBUS_PS_TRACKED_CONTROLLERS_EXTRA ? 1u : 0u;
  for (uint16_t p : kIsobusTrackedPgns)
    if (p == pgn) return 1;
  for (const IsobusPgnRange& r : kIsobusTrackedPgnRanges)
    if (pgn >= r.first && pgn <= r.last) return 1;
  return 0;
}

// Returns the container index, -1 for a PGN or access kind that is not accepted, or -2 with a
// fault when the table is full. Defining the same PGN, access and bus again returns the existing
// container with its times unchanged. p_Time counts 100 ms steps, limited to 250; with 0 a send
// container goes out only on an explicit call.
__attribute__((noinline)) int8_t PART78_DefinePGN(uint32_t p_PGN, uint8_t p_Access, uint16_t p_Time, uint8_t p_Bus) {
  const uint32_t caller = CALLER_ADDRESS();
  const uint8_t kind = PART78_CheckValidPGN(p_PGN);
  if (kind == 0u || (p_Access != PART78_RECEIVE_DATA && p_Access != PART78_SEND_DATA)) return -1;
  const uint32_t pgn = kind == 2u ? without_destination(p_PGN) : p_PGN;
  const uint8_t time = uint8_t(p_Time > kMaxAge ? kMaxAge : p_Time);
  Lock lock;
  for (uint8_t i = 0; i < PART78_CATCH_ALL; ++i) {
    const PART78_Data& c = PART78_Container[i];
    if (c.access == p_Access && c.pgn == pgn && uint8_t(c.bus_id) == p_Bus) return int8_t(i);
  }
  for (uint8_t i = 0; i < PART78_CATCH_ALL; ++i) {
    PART78_Data& c = PART78_Container[i];
    if (c.access != PART78_FREE) continue;
    c.pgn = pgn;
    c.access = p_Access;
    c.repeat_time = time;
    c.default_time = time;
    c.bus_id = int8_t(p_Bus);
    if (p_Access == PART78_SEND_DATA) c.age = 0; // time since the last periodic send
    return int8_t(i);
  }
  Fault_SetFault(&Fault__Part78_TooManyContainers, caller,
                 (pgn << 16) | uint32_t(p_Access) << 8 | PART78_MAX_CONTAINERS);
  return -2;
}

// A result of 1 means the block has been released here and must not be touched again; 0 means the
// caller still owns it and may pass it on.
__attribute__((noinline)) uint8_t PART78_DecodeMessage(uint8_t* block) {
  // Read here and handed down, so that a fault raised in a helper names the caller of this method.
  const uint32_t caller = CALLER_ADDRESS();
  if (!block) return 0;
  _iso_frame& f = reinterpret_cast<CL_Message*>(block)->ISO_msg;
  const uint32_t pgn = uint32_t(f.EDP_DP) << 16 | uint32_t(f.PDU_Format) << 8 | f.PDU_Specific;
  const uint8_t* m = f._data;
  if (f.PDU_Format == ISOBUS_PGN_PF(ISOBUS_PGN_REPETITION_RATE_REQUEST) && f.EDP_DP == 0u) {
    // Addressed to us or to all.
    if (f.PDU_Specific != ISO_Application.SA_Value && f.PDU_Specific != ISOBUS_ADDRESS_GLOBAL) return 0;
    if (f.dlc != PART78_FRAME_LENGTH) return drop(block);
    return repetition_rate_request(block, f, caller);
  }
  // Handled ahead of the length check because the trouble-code service receives the frame's length
  // itself. A sender that is no partner leaves the block with the caller.
  if (pgn == ISOBUS_PGN_DM1 || pgn == ISOBUS_PGN_DM2) {
    const uint8_t partner = ADRMG_GetPartnerIndex(f.SourceAddress, f.Bus_ID);
    if (partner == 255u) return 0;
    DTC_ProcessMessage(partner, pgn, f.dlc, m);
    k_mem_fb_release_s(&MSG_POOL, block);
    return 1;
  }
  const uint8_t kind = PART78_CheckValidPGN(pgn);
  if (kind == 0u) return 0;
  // A destination-specific message for another node is not ours to store, so the block goes back
  // unconsumed.
  if (kind == 2u && f.PDU_Specific != ISO_Application.SA_Value && f.PDU_Specific != ISOBUS_ADDRESS_GLOBAL) return 0;
  if (f.dlc != PART78_FRAME_LENGTH) return drop(block);
  const uint32_t tracked = kind == 2u ? without_destination(pgn) : pgn;
  bool stored = false;
  {
    Lock lock;
    if (lock.held()) {
      stored = true;
      int8_t i = PART78_SearchContainer(tracked, PART78_RECEIVE_DATA);
      if (i < 0) {
        i = int8_t(PART78_CATCH_ALL);
        // Undefined but tracked messages share this container, so its PGN is rewritten with each
        // of them and tells whose data it holds last.
        PART78_Container[i].pgn = tracked;
      }
      PART78_Data& c = PART78_Container[i];
      switch (tracked) {
      case ISOBUS_PGN_GROUND_SPEED:
        decode_speed_distance(c.data, m, f.SourceAddress, false);
        break;
      case ISOBUS_PGN_WHEEL_SPEED:
        decode_speed_distance(c.data, m, f.SourceAddress, true);
        break;
      case ISOBUS_PGN_VEHICLE_DIRECTION_SPEED:
        decode_vehicle_direction_speed(c.data, m, f.SourceAddress);
        break;
      case ISOBUS_PGN_COG_SOG_RAPID_UPDATE:
        decode_cog_sog(c.data, m, f.SourceAddress);
        break;
      default:
        memcpy(c.data, m, 8);
        break;
      }
      // For a received message the bus field names the bus of the latest frame.
      c.bus_id = int8_t(f.Bus_ID);
      c.source = f.SourceAddress;
      c.age = 0;
      PART78_NewMessage |= 1u << i;
    }
  }
  k_mem_fb_release_s(&MSG_POOL, block);
  // Sent after the lock is released, and only if the data were stored. The event bits tell the
  // receiver which containers changed.
  if (stored) PROC_SendSimpleInternalMessage(PART78_MSG_AVAILABLE, 255, 254, 0);
  return 1;
}

// Exact comparison, first match wins. Destination-specific PGNs are stored without their
// destination, so the caller must pass them that way too. Takes no lock.
int8_t PART78_SearchContainer(uint32_t pgn, uint8_t access) {
  for (uint8_t i = 0; i < PART78_MAX_CONTAINERS; ++i)
    if (PART78_Container[i].access == access && PART78_Container[i].pgn == pgn) return int8_t(i);
  return -1;
}

int8_t PART78_SearchContainerWithBus(uint32_t pgn, uint8_t access, uint8_t bus) {
  for (uint8_t i = 0; i < PART78_MAX_CONTAINERS; ++i) {
    const PART78_Data& c = PART78_Container[i];
    if (c.access == access && c.pgn == pgn && uint8_t(c.bus_id) == bus) return int8_t(i);
  }
  return -1;
}

// Prefers the received message and falls back to the one we send. The pointer leads into the live
// container, so hold the data area lock while reading or changing several bytes; otherwise a
// decode can change them midway.
uint8_t* PART78_GetDataPointerByPGN(uint32_t pgn) {
  int8_t i = PART78_SearchContainer(pgn, PART78_RECEIVE_DATA);
  if (i < 0) i = PART78_SearchContainer(pgn, PART78_SEND_DATA);
  return i < 0 ? nullptr : PART78_Container[i].data;
}

__attribute__((noinline)) uint8_t* PART78_GetDataPointerByIndex(uint8_t index) {
  if (!valid_index(index, CALLER_ADDRESS())) return nullptr;
  return PART78_Container[index].data;
}

uint32_t PART78_GetPGN(uint8_t index) {
  // Only the lower 16 bits are returned, so page bits are lost: 0x1F802 reads as 0xF802. A bad
  // index gives 0xFFFF without a fault.
  return index < PART78_MAX_CONTAINERS ? PART78_Container[index].pgn & 0xFFFFu : 0xFFFFu;
}

// Age in milliseconds, so 12 steps give 1200. 0xFFFF means no such container or an age beyond 25
// s. For a periodic send container it is the time since its last periodic send.
uint16_t PART78_GetDataAgeByPGN(uint32_t pgn) {
  int8_t i = PART78_SearchContainer(pgn, PART78_RECEIVE_DATA);
  if (i < 0) i = PART78_SearchContainer(pgn, PART78_SEND_DATA);
  if (i < 0 || PART78_Container[i].age > kMaxAge) return 0xFFFF;
  return uint16_t(PART78_Container[i].age * 100u);
}

uint8_t* PART78_GetReference_TractorFacilityResponse(void) {
  return PART78_GetDataPointerByPGN(ISOBUS_PGN_TRACTOR_FACILITIES);
}
uint8_t* PART78_GetReference_RearPTOOutput(void) { return PART78_GetDataPointerByPGN(ISOBUS_PGN_REAR_PTO); }
uint8_t* PART78_GetReference_FrontPTOOutput(void) { return PART78_GetDataPointerByPGN(ISOBUS_PGN_FRONT_PTO); }
uint8_t* PART78_GetReference_WheelBasedSpeedAndDistance(void) {
  return PART78_GetDataPointerByPGN(ISOBUS_PGN_WHEEL_SPEED);
}
uint8_t* PART78_GetReference_GroundBasedSpeedAndDistance(void) {
  return PART78_GetDataPointerByPGN(ISOBUS_PGN_GROUND_SPEED);
}
uint8_t* PART78_GetReference_Vehicle_Direction_Speed(void) {
  return PART78_GetDataPointerByPGN(ISOBUS_PGN_VEHICLE_DIRECTION_SPEED);
}

uint32_t PART78_GetReceivedMessageEvents(void) { return PART78_NewMessage; }

__attribute__((noinline)) void PART78_ResetReceivedMessageEvent(uint8_t index) {
  if (!valid_index(index, CALLER_ADDRESS())) return;
  Lock lock;
  // Clearing a bit reads and writes the whole word. Without the lock, a bit set meanwhile by
  // decoding in the bridge task could be lost.
  PART78_NewMessage &= ~(1u << index);
}

__attribute__((noinline)) int8_t PART78_SendMessageByIndex(uint8_t index) {
  return send_container(index < PART78_MAX_CONTAINERS ? int8_t(index) : int8_t(-1), CALLER_ADDRESS());
}

__attribute__((noinline)) int8_t PART78_SendMessageByPGN(uint32_t pgn) {
  return send_container(PART78_SearchContainer(pgn, PART78_SEND_DATA), CALLER_ADDRESS());
}

__attribute__((noinline)) int8_t PART78_Send_HitchAndPTOCommands(void) {
  return send_container(PART78_SearchContainer(ISOBUS_PGN_HITCH_PTO_COMMANDS, PART78_SEND_DATA), CALLER_ADDRESS());
}
__attribute__((noinline)) int8_t PART78_Send_FrontPTOOutput(void) {
  return send_container(PART78_SearchContainer(ISOBUS_PGN_FRONT_PTO, PART78_SEND_DATA), CALLER_ADDRESS());
}
__attribute__((noinline)) int8_t PART78_Send_GroundBasedSpeedAndDistance(void) {
  return send_container(PART78_SearchContainer(ISOBUS_PGN_GROUND_SPEED, PART78_SEND_DATA), CALLER_ADDRESS());
}

// Builds a frame from our own address in a pool block; data must provide eight bytes. The PGN is
// split into page, format and specific: 0x1F802 gives 1, 0xF8 and 0x02. An empty pool returns 0
// without a fault.
uint8_t PART78_SendToBridge(uint8_t bus, uint32_t pgn, const uint8_t* data, uint32_t caller) {
  uint8_t* b = nullptr;
  if (k_mem_fb_get_s(&MSG_POOL, &b) != 0 || !b) return 0;
  CL_Message* msg = reinterpret_cast<CL_Message*>(b);
  memset(msg, 0, CL_MSG_SIZE);
  _iso_frame& f = msg->ISO_msg;
  f.SourceAddress = ISO_Application.SA_Value;
  f.PDU_Specific = uint8_t(pgn);
  f.PDU_Format = uint8_t(pgn >> 8);
  f.EDP_DP = uint8_t((pgn >> 16) & 3u);
  f.Priority = 6;
  f.dlc = 8;
  f.Entry_info = 0;
  memcpy(f._data, data, 8);
  f.Bus_ID = bus;
  f.msg_type = EXTERNAL_MESSAGE;
  // On success the block belongs to the bridge task. On failure it is still ours and has to be
  // released, or the pool would lose it.
  if (BRIDGE_SendMesgToTask(b) != K_OK) {
    k_mem_fb_release_s(&MSG_POOL, b);
    Fault_SetFault(&Fault__Msg_ExtToBridgeError, caller, pgn | data[0]);
    return 0;
  }
  return 1;
}

__attribute__((noinline)) void PART78_UpdateDataAge(void) {
  const uint32_t caller = CALLER_ADDRESS();
  struct Due {
    uint32_t pgn;
    int8_t bus;
    uint8_t data[8];
  } due[PART78_MAX_CONTAINERS];
  uint8_t n = 0;
  {
    Lock lock;
    if (!lock.held()) return;
    for (PART78_Data& c : PART78_Container) {
      if (c.access == PART78_RECEIVE_DATA || c.access == PART78_UNDEFINED_DATA) {
        c.age = aged(c.age);
      } else if (c.access == PART78_SEND_DATA && c.repeat_time >= 1u && c.repeat_time <= kMaxAge) {
        c.age = aged(c.age);
        // With a repeat time of 3 the message leaves on every third step. The comparison is "at
        // least" because a rate request may shorten the time below the age already reached: age 8
        // with a new time of 3 is due on the next step.
        if (c.age >= c.repeat_time) {
          c.age = 0;
          due[n].pgn = c.pgn;
          due[n].bus = c.bus_id;
          memcpy(due[n].data, c.data, 8);
          ++n;
        }
      }
    }
    PART78_DetailedAge& a = PART78_DataAge;
    for (uint8_t* age : {&a.GroundSpeed, &a.GroundDistance, &a.GroundDirection, &a.WheelSpeed, &a.WheelDistance,
                         &a.WheelDirection, &a.VehicleSpeed, &a.NmeaSpeed})
      *age = aged(*age);
    // Called inside the lock because the sender records are shared with decoding and the method
    // takes no lock itself.
    PART78_UpdateDataStatusAge();
  }
  // Posting waits until the lock is released and works on the copies, so later changes to a
  // container do not affect frames already due.
  for (uint8_t i = 0; i < n; ++i) send_on_buses(due[i].bus, due[i].pgn, due[i].data, caller);
}

// Returns K_OK when the lock was taken by this call, or K_RESOURCE_OWNED when the task held it
// before. Unlock only after K_OK, as the Lock scope does; otherwise the outer hold ends early.
uint8_t PART78_LockDataArea(uint16_t wait) { return get_wait_resource(PART78_RESOURCE, wait, K_WAIT); }
void PART78_UnlockDataArea(void) { K_Resource_Release(PART78_RESOURCE); }

// This and the other source updates expect the data area lock to be held by the caller; decoding
// calls them inside its lock scope.
void PART78_UpdateGroundSpeedSource(uint8_t a) { note_source(PART78_GroundSpeedTracking, PART78_SpeedData.ground, a); }
void PART78_UpdateWheelSpeedSource(uint8_t a) { note_source(PART78_WheelSpeedTracking, PART78_SpeedData.wheel, a); }
void PART78_UpdateVehicleSpeedSource(uint8_t a) {
  note_source(PART78_VehicleSpeedTracking, PART78_SpeedData.vehicle, a);
}
void PART78_UpdateSpeedOverGroundSource(uint8_t a) {
  note_source(PART78_NmeaSpeedTracking, PART78_SpeedData.nmea_speed, a);
}
void PART78_UpdateGroundDirectionSource(uint8_t a) {
  note_source(PART78_GroundDirectionTracking, PART78_DirectionData.ground, a);
}
void PART78_UpdateWheelDirectionSource(uint8_t a) {
  note_source(PART78_WheelDirectionTracking, PART78_DirectionData.wheel, a);
}

void PART78_UpdateDataStatusAge(void) {
  age_status(PART78_GroundSpeedTracking, PART78_SpeedData.ground);
  age_status(PART78_WheelSpeedTracking, PART78_SpeedData.wheel);
  age_status(PART78_VehicleSpeedTracking, PART78_SpeedData.vehicle);
  age_status(PART78_NmeaSpeedTracking, PART78_SpeedData.nmea_speed);
  age_status(PART78_GroundDirectionTracking, PART78_DirectionData.ground);
  age_status(PART78_WheelDirectionTracking, PART78_DirectionData.wheel);
}

// ------------------------------------------------------------ registered hooks
namespace {
// The bridge keeps a pointer to this table, so it needs static lifetime. Received frames reach
// PART78_DecodeMessage through it once PART78_RegisterHooks has run.
const BRIDGE_TractorDataHooks kBridgeHooks = {PART78_DecodeMessage};
} // namespace

void PART78_RegisterHooks(void) { BRIDGE_RegisterTractorDataHooks(&kBridgeHooks); }
