// Drains the fault manager's queue of status transitions: every fault that
// changed since the last drain, with its new status, in order.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "CL_Fault.h"

namespace test {

inline std::vector<std::pair<const Fault_Instance*, uint8_t>> fault_transitions() {
  std::vector<std::pair<const Fault_Instance*, uint8_t>> out;
  const Fault_Instance* f;
  uint8_t st;
  while (Fault_GetNextTransition(&f, &st)) out.emplace_back(f, st);
  return out;
}

} // namespace test
