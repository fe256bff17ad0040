// Peripheral bus of the microcontroller model: every register block is
// attached as a model that owns an address range. Register cells (IoReg)
// hand each access here; the access costs a little virtual time and is a
// point where pending interrupts can be taken. An access to an address no
// model owns stops the run with the address and the caller.
#pragma once

#include <cstdint>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <string>

namespace mcu {

// A model's register handler, called through one plain function pointer
// with its arguments by value (so the bus can hand over to it with a jump):
// a small trivially copyable callable (a plain function, a lambda over
// pointers and numbers) is kept in place, any other on the heap, shared by
// the copies. Empty when built from nothing, nullptr or a null function.
template <class Sig> class RegHandler;
template <class R, class... A> class RegHandler<R(A...)> {
public:
  RegHandler() = default;
  RegHandler(std::nullptr_t) {}
  template <class F, class D = std::decay_t<F>,
            std::enable_if_t<!std::is_same_v<D, RegHandler> && std::is_invocable_r_v<R, D&, A...>, int> = 0>
  RegHandler(F&& f) {
    if constexpr (std::is_pointer_v<std::remove_reference_t<F>>) { // a null pointer: empty
      if (!f) return;
    }
    if constexpr (std::is_trivially_copyable_v<D> && sizeof(D) <= kBytes && alignof(D) <= alignof(void*)) {
      ::new (static_cast<void*>(bytes_)) D(std::forward<F>(f));
      call_ = [](void* b, A... a) -> R { return (*std::launder(static_cast<D*>(b)))(a...); };
    } else {
      auto held = std::make_shared<D>(std::forward<F>(f));
      D* p = held.get();
      std::memcpy(bytes_, &p, sizeof p);
      held_ = std::move(held);
      call_ = [](void* b, A... a) -> R {
        D* p;
        std::memcpy(&p, b, sizeof p);
        return (*p)(a...);
      };
    }
  }
  explicit operator bool() const { return call_ != nullptr; }
  R operator()(A... a) const { return call_(const_cast<unsigned char*>(bytes_), a...); }

private:
  static constexpr size_t kBytes = 16;
  R (*call_)(void*, A...) = nullptr;
  alignas(void*) unsigned char bytes_[kBytes] = {};
  std::shared_ptr<void> held_; // the callable on the heap, if any
};

struct Model {
  std::string name;
  uint32_t base = 0;
  uint32_t size = 0;
  // Called with the offset into the block; empty: the stored value is read.
  RegHandler<uint32_t(uint32_t off, unsigned bytes)> read;
  // Called with the offset and the written value; empty: the value is stored.
  RegHandler<void(uint32_t off, unsigned bytes, uint32_t value)> write;
};

void attach(Model m);
void detach_all();

// Storage of register cells without side effects (for models themselves).
inline uint32_t raw_read(uint32_t addr, unsigned bytes) {
  const volatile uint8_t* p = reinterpret_cast<const volatile uint8_t*>(uintptr_t(addr));
  switch (bytes) {
  case 1:
    return *p;
  case 2:
    return *reinterpret_cast<const volatile uint16_t*>(p);
  default:
    return *reinterpret_cast<const volatile uint32_t*>(p);
  }
}
inline void raw_write(uint32_t addr, uint32_t v, unsigned bytes) {
  volatile uint8_t* p = reinterpret_cast<volatile uint8_t*>(uintptr_t(addr));
  switch (bytes) {
  case 1:
    *p = uint8_t(v);
    break;
  case 2:
    *reinterpret_cast<volatile uint16_t*>(p) = uint16_t(v);
    break;
  default:
    *reinterpret_cast<volatile uint32_t*>(p) = v;
    break;
  }
}
inline uint32_t raw32(uint32_t addr) { return raw_read(addr, 4); }
inline void set_raw32(uint32_t addr, uint32_t v) { raw_write(addr, v, 4); }

// Virtual time one register access takes.
constexpr uint64_t kRegisterAccessNs = 60;

[[noreturn]] void fatal(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

} // namespace mcu
