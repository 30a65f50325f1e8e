#pragma once
// What every hand-over backend keeps, written once over what each platform's
// test file gives it as `Owner`:
//   Owner::Folder                     a scratch folder with path()
//   Owner::Connection                 a connection of the test's own, closed when it goes
//   Owner::connect_to(folder)         one that has sent nothing yet; false when none could be made
//   Owner::send(connection, bytes)    waits until sent; false when the owner took them not all
//   Owner::reads_a_byte(connection)   waits for one byte of answer; false at the end
//   Owner::closed_by_owner(connection), without waiting
//   Owner::run_loop_once()            what the owner's window loop does once
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "shell/instance/hand_over.h"
#include "shell/instance/hand_over_line.h"

namespace velmora::testing::hand_over_cases {

using namespace std::chrono_literals;

template <class Owner, class T>
T while_serving(std::future<T> pending) {
  while (pending.wait_for(1ms) != std::future_status::ready) Owner::run_loop_once();
  return pending.get();
}

template <class Owner>
void serve_for(std::chrono::milliseconds span) {
  const auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end) {
    Owner::run_loop_once();
    std::this_thread::sleep_for(1ms);
  }
}

// Asks on a thread of its own while this thread runs the owner's loop.
template <class Owner>
HandOverAnswer ask_while_serving(const std::filesystem::path& folder, std::chrono::milliseconds wait = 5s) {
  return while_serving<Owner>(std::async(std::launch::async, [&] { return ask_owner_to_present(folder, wait); }));
}

// A listener that serves from the start, counting its presentations.
class CountingOwner {
 public:
  explicit CountingOwner(const std::filesystem::path& folder) {
    auto opened = HandOverListener::open(folder);
    if (!opened) {
      error_ = opened.error();
      return;
    }
    listener_ = std::move(opened).value();
    listener_->serve([this](const std::string&) {
      ++presented_;
      return Presentation::Shown;
    });
  }
  bool listening() const { return listener_ != nullptr; }
  const std::string& error() const { return error_; }
  int presented() const { return presented_; }

 private:
  std::unique_ptr<HandOverListener> listener_;
  std::string error_;
  int presented_ = 0;
};

template <class Owner>
void an_owner_not_serving_yet_has_the_request_queued() {
  typename Owner::Folder folder;
  auto listener = HandOverListener::open(folder.path());
  ASSERT_TRUE(listener.ok()) << listener.error();
  EXPECT_EQ(ask_owner_to_present(folder.path(), 50ms), HandOverAnswer::Queued);

  // Once its loop turns, the queued request is presented too.
  int presented = 0;
  listener.value()->serve([&](const std::string&) {
    ++presented;
    return Presentation::Shown;
  });
  EXPECT_EQ(ask_while_serving<Owner>(folder.path()), HandOverAnswer::Shown);
  EXPECT_EQ(presented, 2);
}

template <class Owner>
void a_garbled_request_is_closed_and_the_next_one_answered() {
  typename Owner::Folder folder;
  CountingOwner owner(folder.path());
  ASSERT_TRUE(owner.listening()) << owner.error();
  for (const std::string& garbled :
       {std::string("open the till\n"), std::string("presently\n"), std::string(4096, 'p')}) {
    auto connection = Owner::connect_to(folder.path());
    ASSERT_TRUE(connection);
    // The owner closes it unanswered: the request goes in, or stops short, and no answer comes.
    auto answered = std::async(std::launch::async, [&] {
      Owner::send(connection, garbled);
      return Owner::reads_a_byte(connection);
    });
    EXPECT_FALSE(while_serving<Owner>(std::move(answered))) << garbled.substr(0, 20);
  }
  EXPECT_EQ(owner.presented(), 0);
  EXPECT_EQ(ask_while_serving<Owner>(folder.path()), HandOverAnswer::Shown);
  EXPECT_EQ(owner.presented(), 1);
}

template <class Owner>
void idle_connections_never_stand_between_a_later_start_and_its_answer() {
  // As many as a script could open at once, and more than the owner keeps.
  for (const std::size_t idle : {std::size_t{50}, 3 * hand_over::most_pending}) {
    typename Owner::Folder folder;
    CountingOwner owner(folder.path());
    ASSERT_TRUE(owner.listening()) << owner.error();
    std::vector<typename Owner::Connection> held;
    for (std::size_t n = 0; n < idle; ++n) {
      held.push_back(Owner::connect_to(folder.path()));
      ASSERT_TRUE(held.back()) << n;
      Owner::run_loop_once();
    }
    EXPECT_EQ(ask_while_serving<Owner>(folder.path()), HandOverAnswer::Shown) << idle;
    EXPECT_EQ(owner.presented(), 1);
    // Past the most kept, the oldest has given way to the newest.
    if (idle > hand_over::most_pending) {
      EXPECT_TRUE(Owner::closed_by_owner(held.front()));
      EXPECT_FALSE(Owner::closed_by_owner(held.back()));
    }
  }
}

template <class Owner>
void a_connection_that_has_not_sent_its_whole_request_is_closed_after_two_seconds() {
  typename Owner::Folder folder;
  CountingOwner owner(folder.path());
  ASSERT_TRUE(owner.listening()) << owner.error();
  static_assert(hand_over::request_within == 2s);

  auto first = Owner::connect_to(folder.path());
  ASSERT_TRUE(first);
  ASSERT_TRUE(Owner::send(first, "pres"));
  serve_for<Owner>(1s);
  EXPECT_FALSE(Owner::closed_by_owner(first));
  auto second = Owner::connect_to(folder.path());
  ASSERT_TRUE(second);
  // Both still open: a real request is answered meanwhile.
  EXPECT_EQ(ask_while_serving<Owner>(folder.path()), HandOverAnswer::Shown);

  // Each is closed in its turn, the one made first first, long before a generous bound.
  const auto bound = std::chrono::steady_clock::now() + 10s;
  while (!Owner::closed_by_owner(first) && std::chrono::steady_clock::now() < bound) serve_for<Owner>(1ms);
  EXPECT_TRUE(Owner::closed_by_owner(first));
  EXPECT_FALSE(Owner::closed_by_owner(second));
  while (!Owner::closed_by_owner(second) && std::chrono::steady_clock::now() < bound) serve_for<Owner>(1ms);
  EXPECT_TRUE(Owner::closed_by_owner(second));
}

}  // namespace velmora::testing::hand_over_cases
