/*
 * Claims the folder by trying its lock until a role results. Taking the lock makes this start
 * First, and only then is a listener opened for later starts. A lock that is held sends a request
 * to the owner. A folder that cannot be locked at all starts First with no lock.
 */
#include "shell/instance/instance_claim.h"

#include <thread>

namespace velmora {
namespace {

constexpr std::chrono::milliseconds kPause{25};

}  // namespace

InstanceClaim claim_instance(const std::filesystem::path& folder, ClaimPatience patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience.lock;
  for (;;) {
    LockAttempt attempt = InstanceLock::try_take(folder);
    if (attempt.outcome == LockOutcome::Taken) {
      InstanceClaim claim;
      claim.lock = std::move(attempt.lock);
      auto listener = HandOverListener::open(folder);
      if (listener) {
        claim.listener = std::move(listener).value();
      } else {
        claim.note = "later starts cannot reach this one: " + listener.error();
      }
      return claim;
    }
    if (attempt.outcome == LockOutcome::Unavailable) {
      InstanceClaim claim;
      claim.note = "starting without the one-program guard: " + attempt.reason;
      return claim;
    }
    // Any answer except NotListening counts as handed over, a queued but unanswered request
    // included.
    if (ask_owner_to_present(folder, patience.answer) != HandOverAnswer::NotListening) {
      return InstanceClaim{.role = StartRole::HandedOver};
    }
    // The deadline is checked only after a full try, so even with a zero lock patience one try
    // still runs.
    if (std::chrono::steady_clock::now() >= deadline) return InstanceClaim{.role = StartRole::Unanswered};
    std::this_thread::sleep_for(kPause);
  }
}

}  // namespace velmora
