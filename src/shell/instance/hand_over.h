#pragma once
// How a later start reaches the owner of a configuration folder: it asks the
// owner to bring its window to the front, and the owner answers from its main
// loop. Requests and answers are one line each:
//   "present" or "present <startup id>"   answered by "shown"
// The owner ending its loop answers nothing, so the asker tries for the
// folder again. A connection that has not sent its whole request within 2 s
// is closed (hand_over_line.h). POSIX: a socket in the folder; Windows: a
// named pipe of the folder, the user and the session.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "base/result.h"

namespace velmora {

// What the owner did with a request.
enum class Presentation {
  Shown,   // its window is in front, or is about to be shown for the first time
  Ending,  // its window is gone: the asker should take the folder once the owner has ended
};

// The owner's side. Only the holder of the folder's lock opens one.
class HandOverListener {
 public:
  using Present = std::function<Presentation(const std::string& startup_id)>;

  // Listens in `folder` at once, so a start from now on is queued; a socket
  // left there by an earlier owner is replaced (a pipe goes with its process).
  static Result<std::unique_ptr<HandOverListener>> open(const std::filesystem::path& folder);

  virtual ~HandOverListener() = default;

  // Answers the queued and later requests on the calling thread's main loop:
  // the thread-default GLib main context, or on Windows the thread's message
  // loop (a message-only window of it). The listener is ended on that thread.
  virtual void serve(Present present) = 0;
};

enum class HandOverAnswer {
  Shown,         // the owner answered
  Queued,        // the owner took the request but has not answered within the wait (its loop is busy)
  NotListening,  // nobody listens, or the owner is ending
};

// The asker's side: passes on the launcher's startup id when it has one (on
// Windows it lets the owner's process take the foreground instead), so that
// the desktop lets the owner's window come to the front.
HandOverAnswer ask_owner_to_present(const std::filesystem::path& folder, std::chrono::milliseconds wait);

}  // namespace velmora
