// Fault table of the system: the 172 fault instances and the 11 fault groups
// expanded from the lists in Faults_Def.h, the sub-group links, the fault
// dictionary in ascending ID order and the reset of every run-time value.
// Per fault: <Name>__Name (text), <Name>__Params (constant definition),
// <Name>__Value (run-time value) and Fault__<Name> (the instance reporters
// pass). Per group: <Group>__GParams, <Group>__GValue, <Group>__Links,
// <Group>__Elts and, with sub-groups, <Group>__GLinks, <Group>__GElts.
// No kernel objects, no registers.
#include "CL_Fault.h"

#include <stddef.h>

namespace {

// Indexes of the groups in list order.
enum FaultGroupIndex : uint8_t {
#define FAULT_GROUP_INDEX(name) GI_##name,
  FAULT_GROUPS(FAULT_GROUP_INDEX)
#undef FAULT_GROUP_INDEX
      GI_COUNT
};

// Exceptions to the default definition, by fault ID.
constexpr int16_t set_level_of(uint16_t id) {
  if (id >= 0xC006 && id <= 0xC00F) return 10; // supply rails: debounced
  if (id == 0xC06E) return -1;                 // TC_NoStringData
  if (id == 0xE001 || id == 0xE002 || id == 0xE053) return 0;
  return 1;
}
constexpr uint8_t step_of(uint16_t id) { return (id == 0xE001 || id == 0xE002 || id == 0xE053) ? 0 : 1; }
constexpr int16_t reset_level_of(uint16_t id) { return id == 0xC068 ? 1 : 0; }
constexpr int8_t reset_allowed_of(uint16_t id) {
  switch (id) {
  case 0xC002:
  case 0xC003:
  case 0xC004:
  case 0xC010:
  case 0xC012:
  case 0xC068:
  case 0xE01F:
    return NO_RESET;
  case 0xE014: // PowerSupplyError
    return 10;
  default:
    return RESET_UNLIMITED;
  }
}

constexpr uint8_t kSeverity = SEV_SET_5 | SEV_RESET_3; // 0xAC
constexpr uint8_t kPriority = 1;

} // namespace

// ---------------------------------------------------------------- faults
#define FAULT_DEFINE(name, id, group)                                                                                  \
  const char name##__Name[] = #name;                                                                                   \
  const Fault_Parameters name##__Params = {                                                                            \
      (id),        0,           reset_allowed_of(id), kSeverity, reset_level_of(id), set_level_of(id),                 \
      step_of(id), step_of(id), &FGroup__##group,     nullptr,   kPriority,          name##__Name};                    \
  Fault_Value name##__Value = {INITFAULT, 0, 0, 0, 0};                                                                 \
  const Fault_Instance Fault__##name = {&name##__Params, &name##__Value};
FAULT_LIST(FAULT_DEFINE)
#undef FAULT_DEFINE

namespace {

struct FaultRow {
  const Fault_Instance* inst;
  uint16_t id;
  uint8_t group;
};

constexpr FaultRow kRows[] = {
#define FAULT_ROW(name, id, group) {&Fault__##name, (id), GI_##group},
    FAULT_LIST(FAULT_ROW)
#undef FAULT_ROW
};
constexpr size_t kFaultCount = sizeof kRows / sizeof kRows[0];
static_assert(kFaultCount == 174, "the system has 174 faults");
static_assert(GI_COUNT == 11, "the system has 11 fault groups");

constexpr bool rows_ascending() {
  for (size_t i = 1; i < kFaultCount; ++i)
    if (kRows[i].id <= kRows[i - 1].id) return false;
  return true;
}
static_assert(rows_ascending(), "fault IDs are unique and listed in ascending order");

template <size_t N> struct InstanceArray { const Fault_Instance* e[N]; };

constexpr size_t count_in_group(uint8_t g) {
  size_t n = 0;
  for (const auto& r : kRows) n += (r.group == g);
  return n;
}

template <uint8_t G> constexpr InstanceArray<count_in_group(G)> members_of() {
  InstanceArray<count_in_group(G)> a{};
  size_t n = 0;
  for (const auto& r : kRows)
    if (r.group == G) a.e[n++] = r.inst;
  return a;
}

// The dictionary leaves out six of the newest faults (the list of the
// bus records' overflow, the newest, is in it).
constexpr bool in_dictionary(uint16_t id) { return !((id >= 0xC06D && id <= 0xC071) || id == 0xE053); }

constexpr size_t dictionary_size() {
  size_t n = 0;
  for (const auto& r : kRows) n += in_dictionary(r.id);
  return n;
}

constexpr InstanceArray<dictionary_size()> make_dictionary() {
  InstanceArray<dictionary_size()> a{};
  size_t n = 0;
  for (const auto& r : kRows)
    if (in_dictionary(r.id)) a.e[n++] = r.inst;
  return a;
}

} // namespace

// ---------------------------------------------------------------- groups
#define FAULT_GROUP_MEMBERS(name)                                                                                      \
  constexpr auto name##__Elts = members_of<GI_##name>();                                                               \
  const Fault_Link name##__Links = {uint8_t(count_in_group(GI_##name)), name##__Elts.e};                               \
  Fault_Group_Value name##__GValue = {0, 255, 0, 0, 0};
FAULT_GROUPS(FAULT_GROUP_MEMBERS)
#undef FAULT_GROUP_MEMBERS

static_assert(count_in_group(GI_CMX) == 7 && count_in_group(GI_Supply_5VEOut) == 1 &&
                  count_in_group(GI_Supply_12VEOut) == 4 && count_in_group(GI_Supply_12VLOut) == 5 &&
                  count_in_group(GI_VT_Communication) == 5 && count_in_group(GI_Bridge) == 3 &&
                  count_in_group(GI_CL_Msg) == 18 && count_in_group(GI_CMX_Mailbox) == 1 &&
                  count_in_group(GI_CL) == 68 && count_in_group(GI_Supply_PowerFail) == 1 &&
                  count_in_group(GI_Dummy) == 61,
              "group sizes");

// Sub-groups: a set or disabled father suppresses its sons.
const Fault_Group_Instance* const Supply_PowerFail__GElts[] = {&FGroup__Supply_12VEOut, &FGroup__Supply_5VEOut,
                                                               &FGroup__CMX};
const Fault_Group_Link Supply_PowerFail__GLinks = {3, Supply_PowerFail__GElts};
const Fault_Group_Instance* const CMX_Mailbox__GElts[] = {&FGroup__CL_Msg};
const Fault_Group_Link CMX_Mailbox__GLinks = {1, CMX_Mailbox__GElts};

namespace {
constexpr const Fault_Group_Link* sons_of(uint8_t g) {
  return g == GI_Supply_PowerFail ? &Supply_PowerFail__GLinks : g == GI_CMX_Mailbox ? &CMX_Mailbox__GLinks : nullptr;
}
} // namespace

#define FAULT_GROUP_DEFINE(name)                                                                                       \
  const Fault_Group_Parameters name##__GParams = {sons_of(GI_##name), &name##__Links};                                 \
  const Fault_Group_Instance FGroup__##name = {&name##__GParams, &name##__GValue};
FAULT_GROUPS(FAULT_GROUP_DEFINE)
#undef FAULT_GROUP_DEFINE

// ---------------------------------------------------------------- dictionary
namespace {
constexpr auto kDictionary = make_dictionary();
static_assert(dictionary_size() == 168, "the dictionary lists 168 faults");
} // namespace

const Fault_Instance* const* const Fault_Dict = kDictionary.e;
const uint16_t NumberOfFaults = uint16_t(dictionary_size());

// ---------------------------------------------------------------- reset
void Fault_InitValues(void) {
  for (const auto& r : kRows) *r.inst->pValue = Fault_Value{INITFAULT, 0, 0, 0, 0};
#define FAULT_GROUP_RESET(name) name##__GValue = Fault_Group_Value{0, 255, 0, 0, 0};
  FAULT_GROUPS(FAULT_GROUP_RESET)
#undef FAULT_GROUP_RESET
}
