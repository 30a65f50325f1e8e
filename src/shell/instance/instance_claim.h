#pragma once
// One program per configuration folder. A start either becomes the folder's
// owner, or hands over to the owner and ends before it opens any database or
// window, so that one ledger alone ever runs on the folder.
//
// A start tries, until its patience runs out:
//   lock free                         -> First: owns the folder, listens for later starts
//   lock held, the owner answers      -> HandedOver (also when the owner's busy loop
//                                        has queued the request unanswered)
//   lock held, nobody listens         -> try again shortly: the owner is starting, or
//                                        ending and about to let the lock go
//   patience out                      -> Unanswered
//   the folder cannot hold a lock     -> First, unguarded: nothing in such a folder
//                                        can be written, a second ledger included
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "shell/instance/hand_over.h"
#include "shell/instance/instance_lock.h"

namespace velmora {

enum class StartRole { First, HandedOver, Unanswered };

// An ending owner answers nothing (its listener goes as its window closes) and lets the lock go
// with its process, which ends within 4 s of the close whatever still runs (run.cpp): a start
// right after a close waits that out well inside its patience.
struct ClaimPatience {
  std::chrono::milliseconds lock{10'000};   // for a starting or ending owner to answer or let go
  std::chrono::milliseconds answer{2'000};  // for an owner's loop to answer one request
};

struct InstanceClaim {
  StartRole role = StartRole::First;
  std::optional<InstanceLock> lock;            // First: held until the process ends
  std::unique_ptr<HandOverListener> listener;  // First: none when it could not listen
  std::string note;                            // First: why it runs unguarded or unheard
};

InstanceClaim claim_instance(const std::filesystem::path& folder, ClaimPatience patience = {});

}  // namespace velmora
