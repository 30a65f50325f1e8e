/*
 * Checks decode_call_message, which reads a page's call as one line of JSON naming a command in
 * cmd, with arguments in args. Base64 lines may follow: either one per key listed in binary, each
 * decoded into that argument as binary, or a single payload line stored in bytes when bytes is
 * true. Also checks decode_bridge_message, which first reads a line giving the frame kind and
 * origin before the call. Finally checks that encode_answer does not throw on text that is not
 * valid UTF-8.
 */
#include "shell/call_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/base64_cases.h"

namespace velmora {
namespace {

TEST(CallMessage, ObjectArguments) {
  // A number written as 9600.0 stays a float in args, and since nothing announces bytes there is
  // no payload.
  auto call = decode_call_message(R"({"cmd":"test_terminal_connection","args":{"portName":"COM3","baudRate":9600.0}})");
  ASSERT_TRUE(call.ok());
  EXPECT_EQ(call->name, "test_terminal_connection");
  EXPECT_TRUE(call->args["baudRate"].is_number_float());
  EXPECT_FALSE(call->bytes.has_value());
}

// Every byte value, as the page's base64 carries it.
constexpr const char* kEveryByteBase64 =
    "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+P0BBQkNERUZHSElKS0xNTk9QUVJT"
    "VFVWV1hZWltcXV5fYGFiY2RlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn+AgYKDhIWGh4iJiouMjY6PkJGSk5SVlpeYmZqbnJ2en6ChoqOkpaan"
    "qKmqq6ytrq+wsbKztLW2t7i5uru8vb6/wMHCw8TFxsfIycrLzM3Oz9DR0tPU1dbX2Nna29zd3t/g4eLj5OXm5+jp6uvs7e7v8PHy8/T19vf4+fr7"
    "/P3+/w==";

// The values 0 to 255 in order, compared against what kEveryByteBase64 decodes to.
std::vector<std::uint8_t> every_byte() {
  std::vector<std::uint8_t> bytes(256);
  for (int i = 0; i < 256; ++i) bytes[i] = static_cast<std::uint8_t>(i);
  return bytes;
}

TEST(CallMessage, BytesFollowTheJsonAsBase64Lines) {
  auto call =
      decode_call_message(std::string(R"({"cmd":"print_raw","args":{"printerName":"POS-80"},"binary":["data"]})") +
                          "\n" + kEveryByteBase64);
  ASSERT_TRUE(call.ok()) << call.error();
  EXPECT_EQ(call->args["printerName"], "POS-80");
  ASSERT_TRUE(call->args["data"].is_binary());
  EXPECT_EQ(std::vector<std::uint8_t>(call->args["data"].get_binary()), every_byte());
  EXPECT_FALSE(call->bytes.has_value());

  // Two keys take one line each, in the order binary lists them; the trailing newline leaves an
  // empty second line, which decodes to no bytes for b.
  auto two = decode_call_message("{\"cmd\":\"x\",\"args\":{},\"binary\":[\"a\",\"b\"]}\nG3AAGfo=\n");
  ASSERT_TRUE(two.ok()) << two.error();
  EXPECT_EQ(std::vector<std::uint8_t>(two->args["a"].get_binary()), (std::vector<std::uint8_t>{27, 112, 0, 25, 250}));
  EXPECT_TRUE(two->args["b"].get_binary().empty());

  // With bytes set to true, the single line goes into the call's bytes rather than into args.
  auto payload = decode_call_message(std::string(R"({"cmd":"print_raw","bytes":true})") + "\n" + kEveryByteBase64);
  ASSERT_TRUE(payload.ok()) << payload.error();
  ASSERT_TRUE(payload->bytes.has_value());
  EXPECT_EQ(*payload->bytes, every_byte());
}

// A payload and a member take the same base64; anything else is an invalid message.
TEST(CallMessage, BytesLinesTakeBase64AsTheTableHasIt) {
  // Each table case is run through both the payload and the member path. A valid case must give
  // its listed bytes both ways; an invalid one must give the same generic error both ways.
  for (const auto& c : testing::base64_cases()) {
    auto payload = decode_call_message(std::string(R"({"cmd":"print_raw","bytes":true})") + "\n" + c.text);
    auto member = decode_call_message(std::string(R"({"cmd":"x","args":{},"binary":["data"]})") + "\n" + c.text);
    if (c.bytes) {
      ASSERT_TRUE(payload.ok() && member.ok()) << c.what;
      EXPECT_EQ(std::string(payload->bytes->begin(), payload->bytes->end()), *c.bytes) << c.what;
      const auto& data = member->args["data"].get_binary();
      EXPECT_EQ(std::string(data.begin(), data.end()), *c.bytes) << c.what;
    } else {
      ASSERT_FALSE(payload.ok()) << c.what;
      ASSERT_FALSE(member.ok()) << c.what;
      EXPECT_EQ(payload.error(), "invalid call message") << c.what;
      EXPECT_EQ(member.error(), "invalid call message") << c.what;
    }
  }
}

// Covers empty or non-object JSON, a missing or non-text cmd, and each way the trailing lines can
// disagree with what the JSON announces. This includes a payload mixed with binary, and a key that
// is repeated or already in args.
TEST(CallMessage, MalformedMessagesAreRefused) {
  const char* texts[] = {
      "",
      "[]",
      "{}",
      R"({"cmd":5})",
      "{not json",
      // The payload: announced by true, with exactly one line of base64.
      R"({"cmd":"x","bytes":[27,64]})",
      "{\"cmd\":\"x\",\"bytes\":1}\nG0A=",
      R"({"cmd":"x","bytes":true})",
      "{\"cmd\":\"x\",\"bytes\":true}\nG0A=\nG0A=",
      "{\"cmd\":\"x\",\"bytes\":true}\nG0A",
      "{\"cmd\":\"x\",\"bytes\":true,\"binary\":[]}\nG0A=",
      // Members: one line for each key, keys that are texts and not already arguments.
      R"({"cmd":"x","args":{},"binary":["a"]})",
      "{\"cmd\":\"x\",\"args\":{}}\nG0A=",
      "{\"cmd\":\"x\",\"args\":{},\"binary\":[\"a\"]}\nG0A=\nG0A=",
      "{\"cmd\":\"x\",\"args\":{\"a\":1},\"binary\":[\"a\"]}\nG0A=",
      "{\"cmd\":\"x\",\"args\":{},\"binary\":[\"a\",\"a\"]}\nG0A=\nG0A=",
      "{\"cmd\":\"x\",\"args\":{},\"binary\":[1]}\nG0A=",
      "{\"cmd\":\"x\",\"args\":{},\"binary\":\"a\"}\nG0A=",
      "{\"cmd\":\"x\",\"args\":[],\"binary\":[\"a\"]}\nG0A=",
      "{\"cmd\":\"x\",\"args\":{},\"binary\":[\"a\"]}\nG0A-",
      // The JSON is one line.
      "{\n\"cmd\":\"x\"}",
  };
  for (const char* text : texts) {
    EXPECT_FALSE(decode_call_message(text).ok()) << text;
  }
}

// The first line holds the frame kind, top or frame, then a single space and the origin; the
// call's JSON follows on the next line.
TEST(CallMessage, TheBridgeLineTellsTheFrameAndItsOrigin) {
  auto top = decode_bridge_message("top velmora://localhost\n{\"cmd\":\"list_printers\",\"args\":{}}");
  ASSERT_TRUE(top.ok()) << top.error();
  EXPECT_TRUE(top->top_frame);
  EXPECT_EQ(top->origin, "velmora://localhost");
  EXPECT_EQ(top->name, "list_printers");

  auto frame = decode_bridge_message("frame null\n{\"cmd\":\"list_printers\"}");
  ASSERT_TRUE(frame.ok()) << frame.error();
  EXPECT_FALSE(frame->top_frame);
  EXPECT_EQ(frame->origin, "null");

  // The page's own text comes after the line and cannot make it.
  for (const char* text : {"{\"cmd\":\"list_printers\"}", "top velmora://localhost", "Top x\n{\"cmd\":\"a\"}",
                           "topvelmora://localhost\n{\"cmd\":\"a\"}", "\ntop velmora://localhost\n{\"cmd\":\"a\"}",
                           "top velmora://localhost\n{\"cmd\":5}"}) {
    // A missing header, a header with no JSON, a capitalised kind, a missing space, a leading
    // empty line and a non-text cmd are all refused.
    EXPECT_FALSE(decode_bridge_message(text).ok()) << text;
  }
}

// The test only checks that encoding returns without throwing when a string holds a byte that is
// not valid UTF-8.
TEST(CallMessage, AnswerTextSurvivesInvalidUtf8) {
  Json value = std::string("ok\xff");
  EXPECT_NO_THROW(encode_answer(value));
}

}  // namespace
}  // namespace velmora
