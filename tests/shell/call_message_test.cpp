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

TEST(CallMessage, AnswerTextSurvivesInvalidUtf8) {
  Json value = std::string("ok\xff");
  EXPECT_NO_THROW(encode_answer(value));
}

}  // namespace
}  // namespace velmora
