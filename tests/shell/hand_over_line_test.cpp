/*
 * Checks the hand-over's line protocol. RequestReader takes a request line in whatever pieces it
 * arrives and reports after each piece whether it is incomplete, complete or garbled. AnswerReader
 * turns an answer line into a HandOverAnswer. request_line builds the request a later start sends,
 * with or without a startup id.
 */
#include "shell/instance/hand_over_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velmora {
namespace {

using hand_over::AnswerReader;
using hand_over::RequestReader;
using State = RequestReader::State;

TEST(HandOverLine, ARequestIsReadAsItsBytesArriveWhateverTheirPieces) {
  const struct {
    std::vector<std::string> pieces;
    std::vector<State> states;
    std::string startup_id;
  } cases[] = {
      {{"present\n"}, {State::Complete}, ""},
      {{"pres", "ent launcher-42", "\n"}, {State::Incomplete, State::Incomplete, State::Complete}, "launcher-42"},
      {{"present two words\n"}, {State::Complete}, ""},  // not an id: presented without one
      {{"present\nmore"}, {State::Complete}, ""},
      {{"present\tid\n"}, {State::Garbled}, ""},
      {{"presently\n"}, {State::Garbled}, ""},
      {{std::string(hand_over::longest_line, 'p'), "p"}, {State::Incomplete, State::Garbled}, ""},
  };
  // Each case uses a fresh reader. Text after the newline is ignored, a tab in place of the space
  // is garbled, and a line of longest_line bytes with no newline stays incomplete until one more
  // byte makes it garbled.
  for (const auto& c : cases) {
    RequestReader reader;
    std::vector<State> states;
    for (const auto& piece : c.pieces) states.push_back(reader.add(piece));
    EXPECT_EQ(states, c.states) << c.pieces.front().substr(0, 20);
    EXPECT_EQ(reader.startup_id(), c.startup_id) << c.pieces.front().substr(0, 20);
  }
}

TEST(HandOverLine, TheAnswerIsShownOnlyForTheWholeLineShown) {
  const struct {
    std::vector<std::string> pieces;
    std::optional<HandOverAnswer> answer;
  } cases[] = {
      {{"sho", "wn\n"}, HandOverAnswer::Shown},
      {{"sho"}, std::nullopt},
      {{"shown please\n"}, HandOverAnswer::NotListening},
      {{"\n"}, HandOverAnswer::NotListening},
      {{std::string(hand_over::longest_line + 1, 's')}, HandOverAnswer::NotListening},
  };
  // Only the last piece's result counts. A partial line gives no answer yet, while any other whole
  // line, or one longer than longest_line, counts as not listening.
  for (const auto& c : cases) {
    AnswerReader reader;
    std::optional<HandOverAnswer> answer;
    for (const auto& piece : c.pieces) answer = reader.add(piece);
    EXPECT_EQ(answer, c.answer) << c.pieces.front().substr(0, 20);
  }
  EXPECT_EQ(hand_over::request_line(""), "present\n");
  EXPECT_EQ(hand_over::request_line("launcher-42"), "present launcher-42\n");
  // An id containing a space is left out of the request line, just as the reader presents such a
  // request without an id.
  EXPECT_EQ(hand_over::request_line("two words"), "present\n");
}

}  // namespace
}  // namespace velmora
