// Carrying a firmware address in a 4-byte slot (message blocks, stored
// records, diagnostic answers). Firmware addresses fit 32 bits on the board
// and on the host (non-PIE images, regions and stacks below 4 GiB); these are
// the only conversions between pointers and 32-bit words.
#pragma once

#include <stdint.h>

static inline uint32_t ptr_to_u32(const volatile void* p) { return (uint32_t)(uintptr_t)p; }
template <typename T = void> static inline T* u32_to_ptr(uint32_t a) { return reinterpret_cast<T*>((uintptr_t)a); }

// A pointer field kept in a 32-bit word, for records taken from the fixed
// blocks of the memory pools: such a record has the board's size on the
// host too, so it is taken from the pool the board takes it from.
template <typename T> class ptr32 {
public:
  ptr32() = default;
  ptr32(T* p) : a_(ptr_to_u32(p)) {} // implicit: reads and writes like the pointer it holds
  ptr32& operator=(T* p) {
    a_ = ptr_to_u32(p);
    return *this;
  }
  operator T*() const { return u32_to_ptr<T>(a_); }
  T* operator->() const { return u32_to_ptr<T>(a_); }

private:
  uint32_t a_;
};
