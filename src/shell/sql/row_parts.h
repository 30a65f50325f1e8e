#pragma once
// The rows of one select that the page reads a part at a time: the SQL worker
// adds the parts as its statement runs, and each read of the page takes the
// next one, at once or as soon as it is made. A part's answer is a line that
// names the select while parts remain (empty for the last part), then the
// part's JSON array of rows. Answers are made where the part is, on the
// worker, so that a read on the main loop only hands one on.
#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "shell/ipc.h"

namespace velmora {

// The refusal of a read of select `id` when none of its parts is left.
inline std::string no_rows_left(const std::string& id) { return "no rows left to read for select " + id; }

class RowParts {
 public:
  using Clock = std::chrono::steady_clock;

  explicit RowParts(std::string id);

  const std::string& id() const { return id_; }
  // The answer that carries `rows`: the first part's too, which the select's own call gets.
  Json answer(std::string_view rows, bool last) const;

  // The worker's side. After `fail`, the next read gets the failure instead of the parts left.
  void add(std::string rows, bool last);
  void fail(std::string text);
  // The page's read. Two reads may wait, answered in order: the page asks
  // for the part after next while it parses the one it holds. A read left
  // waiting when the last part goes out is refused.
  void read(const Reply& reply);
  // Gives up the parts still held; a waiting read gets `text`, or the
  // refusal of a read past the last part.
  void drop(const std::string& text);
  void drop() { drop(no_rows_left(id_)); }

  // Every part was read, or the failure told, or the parts dropped.
  bool finished() const;
  // Parts wait that no read has asked for since `idle_since`: the page that
  // asked for them is gone (reloaded while it read).
  bool abandoned(Clock::time_point idle_since) const;

 private:
  struct Part {
    Json answer;
    bool last;
  };

  const std::string id_;
  mutable std::mutex mutex_;
  std::deque<Part> parts_;
  std::optional<std::string> failure_;
  std::deque<Reply> waiting_;
  bool finished_ = false;
  Clock::time_point touched_ = Clock::now();
};

}  // namespace velmora
