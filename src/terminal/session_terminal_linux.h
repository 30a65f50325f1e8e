#pragma once
// Whether a terminal is some session's controlling terminal (a shell's /dev/pts/N is its session's; a
// serial port or a free pseudo-terminal is no one's). A port opens only when it is no one's.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/result.h"

namespace velmora {

// The look-up reads every process's stat line, so its time grows with the number of processes; past this
// bound it gives up.
inline constexpr std::chrono::milliseconds kSessionLookupBound{1000};

// Asks about the terminal open on `fd` without changing it, reading or writing it. TIOCGSID answers only
// for the caller's own terminal, so every other session's is looked up in the processes /proc shows.
// Fails when /proc cannot be read in `bound`: then nobody can tell.
Result<bool> is_session_terminal(int fd, std::chrono::milliseconds bound = kSessionLookupBound);

// The tty_nr field of one /proc/<pid>/stat line (the kernel's encoding of the process's controlling
// terminal, 0 for none), or none when the line cannot be read.
std::optional<std::uint32_t> stat_terminal_field(std::string_view stat_line);

}  // namespace velmora
