#include "shell/call_message.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(CallMessage, ObjectArguments) {
  auto call = decode_call_message(R"({"cmd":"test_terminal_connection","args":{"portName":"COM3","baudRate":9600.0}})");
  ASSERT_TRUE(call.ok());
  EXPECT_EQ(call->name, "test_terminal_connection");
  EXPECT_TRUE(call->args["baudRate"].is_number_float());
  EXPECT_FALSE(call->bytes.has_value());
}

TEST(CallMessage, BytesPayload) {
  auto call = decode_call_message(R"({"cmd":"print_raw","bytes":[27,112,0,25,250]})");
  ASSERT_TRUE(call.ok());
  ASSERT_TRUE(call->bytes.has_value());
  EXPECT_EQ(*call->bytes, (std::vector<std::uint8_t>{27, 112, 0, 25, 250}));
}

TEST(CallMessage, MalformedMessagesAreRefused) {
  for (const char* text : {"", "[]", "{}", R"({"cmd":5})", R"({"cmd":"x","bytes":[256]})", "{not json"}) {
    EXPECT_FALSE(decode_call_message(text).ok()) << text;
  }
}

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
    EXPECT_FALSE(decode_bridge_message(text).ok()) << text;
  }
}

TEST(CallMessage, AnswerTextSurvivesInvalidUtf8) {
  Json value = std::string("ok\xff");
  EXPECT_NO_THROW(encode_answer(value));
}

}  // namespace
}  // namespace velmora
