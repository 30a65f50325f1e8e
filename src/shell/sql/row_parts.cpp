/*
 * Carries one select's parts from the worker to the page's reads under one mutex. `add` hands a
 * part straight to the oldest waiting read or queues it. `read` takes a queued part or the stored
 * failure, or waits. Handing on the last part, telling the failure, or `drop` sets `finished_`,
 * after which adds and fails are ignored and reads refused. Replies are answered only after the
 * lock is let go, and `touched_` records the last call for `abandoned`.
 */
#include "shell/sql/row_parts.h"

#include <utility>

#include "shell/json_text.h"

namespace velmora {
namespace {

// A third read while two wait is refused.
constexpr std::size_t kWaitingReads = 2;

}  // namespace

RowParts::RowParts(std::string id) : id_(std::move(id)) {}

Json RowParts::answer(std::string_view rows, bool last) const {
  std::string text;
  // The last part has no id line: id "7" with 10 bytes of rows gives 12 bytes, or 11 when last.
  text.reserve((last ? 0 : id_.size()) + 1 + rows.size());
  if (!last) text += id_;
  text += '\n';
  text += rows;
  return verbatim_answer(text);
}

void RowParts::add(std::string rows, bool last) {
  Part part{answer(rows, last), last};
  // The answer holds its own copy, so the text's memory goes now rather than at return.
  rows = std::string();
  std::optional<Reply> reader;
  std::deque<Reply> refused;
  {
    std::lock_guard lock(mutex_);
    if (finished_ || failure_) return;
    touched_ = Clock::now();
    if (waiting_.empty()) {
      parts_.push_back(std::move(part));
      return;
    }
    reader = std::move(waiting_.front());
    waiting_.pop_front();
    // Nothing follows the last part, so a second waiting read is refused.
    if (last) {
      finished_ = true;
      refused.swap(waiting_);
    }
  }
  reader->resolve(std::move(part.answer));
  for (const auto& r : refused) r.reject(no_rows_left(id_));
}

void RowParts::fail(std::string text) {
  std::deque<Reply> readers;
  {
    std::lock_guard lock(mutex_);
    if (finished_ || failure_) return;
    touched_ = Clock::now();
    // Parts made before the failure are of no use: the select failed.
    parts_.clear();
    // With no read waiting, the failure is kept for the next read, which gets it once.
    if (waiting_.empty()) {
      failure_ = std::move(text);
      return;
    }
    readers.swap(waiting_);
    finished_ = true;
  }
  // Only the oldest waiting read learns the failure; later ones get the usual refusal.
  readers.front().reject(text);
  for (std::size_t i = 1; i < readers.size(); ++i) readers[i].reject(no_rows_left(id_));
}

void RowParts::read(const Reply& reply) {
  std::optional<Part> part;
  std::optional<std::string> failure;
  {
    std::lock_guard lock(mutex_);
    if (finished_) return reply.reject(no_rows_left(id_));
    if (waiting_.size() >= kWaitingReads) return reply.reject("two reads of select " + id_ + " are already waiting");
    touched_ = Clock::now();
    if (failure_) {
      failure = std::exchange(failure_, std::nullopt);
      finished_ = true;
    } else if (!parts_.empty()) {
      part = std::move(parts_.front());
      parts_.pop_front();
      finished_ = part->last;
    } else {
      waiting_.push_back(reply);
      return;
    }
  }
  if (failure) return reply.reject(std::move(*failure));
  reply.resolve(std::move(part->answer));
}

void RowParts::drop(const std::string& text) {
  std::deque<Reply> readers;
  {
    std::lock_guard lock(mutex_);
    parts_.clear();
    failure_.reset();
    finished_ = true;
    readers.swap(waiting_);
  }
  for (const auto& r : readers) r.reject(text);
}

bool RowParts::finished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

bool RowParts::abandoned(Clock::time_point idle_since) const {
  std::lock_guard lock(mutex_);
  // Something is held, nobody is waiting for it, and no call has touched it since `idle_since`.
  return !finished_ && waiting_.empty() && (!parts_.empty() || failure_) && touched_ < idle_since;
}

}  // namespace velmora
