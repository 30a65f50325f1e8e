#pragma once
// A value behind its own lock that remembers a failure escaping while the lock was held: from then on
// every acquisition reports the break, for the rest of the process. std::mutex keeps no such state.
#include <exception>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace velmora {

template <class T>
class LockedSlot {
 public:
  // Holds the lock until it goes out of scope. When an exception unwinds through it, the slot breaks.
  class Held {
   public:
    explicit Held(LockedSlot& slot) : slot(&slot), guard(slot.mutex), exceptions_at_entry(std::uncaught_exceptions()) {}
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    Held(Held&&) = delete;
    Held& operator=(Held&&) = delete;
    ~Held() {
      if (std::uncaught_exceptions() > exceptions_at_entry) slot->broken = true;
    }

    // Read before touching the value: a broken slot's value is not to be trusted.
    bool broken() const { return slot->broken; }
    T& value() { return slot->value; }
    const T& value() const { return slot->value; }

   private:
    LockedSlot* slot;
    std::unique_lock<std::mutex> guard;
    int exceptions_at_entry;
  };

  LockedSlot() = default;
  LockedSlot(const LockedSlot&) = delete;
  LockedSlot& operator=(const LockedSlot&) = delete;

  [[nodiscard]] Held lock() { return Held(*this); }

  // Test hook: lets a failure escape while the lock is held, the only way a slot breaks.
  void provoke_break_for_testing() {
    try {
      Held held(*this);
      throw std::runtime_error("provoked while holding the lock");
    } catch (const std::runtime_error&) {
    }
  }

 private:
  std::mutex mutex;
  bool broken = false;  // written and read only under mutex
  T value{};
};

}  // namespace velmora
