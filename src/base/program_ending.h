#pragma once
// The process's one "the program is ending" signal. Set once the window has
// closed, when no page is left to take an answer: a wait on a device (a
// terminal's reply window, a print server's answer) stops early instead of
// running out its time, so that the process ends soon after the close.
#include <atomic>

namespace velmora {

namespace detail {
inline std::atomic<bool> program_ending{false};
}  // namespace detail

// Never undone: the process ends after it.
inline void begin_program_ending() { detail::program_ending.store(true, std::memory_order_relaxed); }

inline bool program_ending() { return detail::program_ending.load(std::memory_order_relaxed); }

}  // namespace velmora
