#pragma once
// CUPS only: the spooler whose every wait on the server ends once its time is spent.
#include <chrono>
#include <memory>

#include "print/spooler.h"

namespace velmora {

// How long a print or a listing may wait on the server. One that accepts the connection and never
// answers fails the call with its text after this, and at most one or two of the library's own waits
// of about a second each (its wait for a "100 Continue" is not bounded by the time-out callback).
inline constexpr std::chrono::milliseconds cups_call_budget{8'000};

// Every connection it makes, and every wait on one, ends once `budget` has passed since it was made.
std::unique_ptr<Spooler> cups_spooler(std::chrono::milliseconds budget);

}  // namespace velmora
