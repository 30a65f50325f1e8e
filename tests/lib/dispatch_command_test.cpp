/*
 * Checks dispatch_command_with against a table whose bodies record what they were given, and
 * dispatch_command against the program's own table. A call goes from an IpcCall through argument
 * decoding into a body, and its result or refusal comes back through a Reply; the helper dispatch
 * gathers whether the name matched and that answer into an Outcome. Each case compares the refusal
 * text and the recorded arguments, where a null record proves the body never ran. The
 * TerminalState is owned by the test, and state bodies must receive that very object.
 */
#include "lib/dispatch_command.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

#include "lib/program_commands.h"

namespace velmora {
namespace {

// Bodies that write down what they received, so a case can check what reached the body.
struct RecordingBodies {
  // Each body overwrites this with its own name and the arguments it got, so after a call it shows
  // what the last body saw.
  Json received;  // null until a body runs
  TerminalState* state_seen = nullptr;
  // Starts from program_command_rows() passed through without_bodies; the constructor then fills
  // in every body the cases use.
  decltype(program_command_rows()) rows = without_bodies(program_command_rows());

  RecordingBodies() {
    // Turns an empty optional into JSON null, so an omitted argument and a null one record alike.
    auto optional_json = [](const auto& value) { return value ? Json(*value) : Json(nullptr); };
    body_of<"list_printers">(rows) = [this]() -> Result<std::vector<std::string>> {
      received = {{"body", "list_printers"}};
      return std::vector<std::string>{"HP", "brother"};
    };
    body_of<"print_raw">(rows) = [this](const std::string& printer_name,
                                        const std::vector<std::uint8_t>& data) -> Result<void> {
      received = {{"body", "print_raw"}, {"printerName", printer_name}, {"data", data}};
      // "refuse" returns a failure and "throw" raises, so the cases can check that both reach the
      // caller as the body's own text.
      if (printer_name == "refuse") return fail("تعذر فتح الطابعة: refuse");
      if (printer_name == "throw") throw std::runtime_error("spooler exploded");
      return {};
    };
    body_of<"protect_token">(rows) = [this](const std::string& token) -> Result<std::string> {
      received = {{"body", "protect_token"}, {"token", token}};
      return "protected:" + token;
    };
    body_of<"unprotect_token">(rows) = [this](const std::string& token) -> Result<std::string> {
      received = {{"body", "unprotect_token"}, {"protectedToken", token}};
      return std::string("plain");
    };
    body_of<"list_terminal_ports">(rows) = [this]() -> Result<std::vector<TerminalPortInfo>> {
      received = {{"body", "list_terminal_ports"}};
      // Two default-built port infos, which ResultsCrossAsJson expects back as a two-element
      // array.
      return std::vector<TerminalPortInfo>(2);
    };
    body_of<"test_terminal_connection">(rows) = [this](const std::string& port,
                                                       std::uint32_t baud) -> Result<std::string> {
      received = {{"body", "test_terminal_connection"}, {"portName", port}, {"baudRate", baud}};
      return std::string("تم الاتصال");
    };
    body_of<"connect_terminal">(rows) = [this](TerminalState& state, const std::string& port,
                                               std::uint32_t baud) -> Result<TerminalConnectionStatus> {
      // State bodies record which TerminalState they were handed; the case loop checks it is the
      // test's own.
      state_seen = &state;
      received = {{"body", "connect_terminal"}, {"portName", port}, {"baudRate", baud}};
      return TerminalConnectionStatus{};
    };
    body_of<"disconnect_terminal">(rows) = [this](TerminalState& state) -> Result<TerminalConnectionStatus> {
      state_seen = &state;
      received = {{"body", "disconnect_terminal"}};
      return TerminalConnectionStatus{};
    };
    body_of<"terminal_connection_status">(rows) = [this](TerminalState& state) -> Result<TerminalConnectionStatus> {
      state_seen = &state;
      received = {{"body", "terminal_connection_status"}};
      return TerminalConnectionStatus{};
    };
    body_of<"terminal_write_test">(rows) =
        [this, optional_json](const std::string& port, std::uint32_t baud, const std::optional<std::string>& message,
                              std::optional<std::uint64_t> timeout) -> Result<TerminalWriteResult> {
      received = {{"body", "terminal_write_test"},
                  {"portName", port},
                  {"baudRate", baud},
                  {"message", optional_json(message)},
                  {"timeoutMs", optional_json(timeout)}};
      return TerminalWriteResult{};
    };
    body_of<"terminal_write_hex">(rows) = [this, optional_json](
                                              const std::string& port, std::uint32_t baud, const std::string& hex,
                                              std::optional<std::uint64_t> timeout) -> Result<TerminalWriteResult> {
      received = {{"body", "terminal_write_hex"},
                  {"portName", port},
                  {"baudRate", baud},
                  {"hexData", hex},
                  {"timeoutMs", optional_json(timeout)}};
      return TerminalWriteResult{};
    };
  }
  // Copying is deleted because every body captures this; a copy's rows would still write into the
  // original's fields.
  RecordingBodies(const RecordingBodies&) = delete;
  RecordingBodies& operator=(const RecordingBodies&) = delete;

  CommandTable table() const { return CommandTable(rows); }
};

// found is what the dispatch call returned; answer stays empty until the reply is called.
struct Outcome {
  bool found = false;
  std::optional<Result<Json>> answer;
};

// For an unknown name returns found false with no answer, and fails the test if such a name still
// answered the reply.
Outcome dispatch(const CommandTable& table, TerminalState& state, const std::string& name, const Json& args,
                 std::optional<std::vector<std::uint8_t>> bytes = std::nullopt) {
  Outcome outcome;
  {
    // The call and the reply live only inside this block, so both are gone before the outcome is
    // returned; the reply writes into outcome by reference.
    IpcCall call{.name = name, .args = args, .bytes = std::move(bytes), .window_label = "main", .origin = ""};
    Reply reply([&outcome](Result<Json> result) { outcome.answer = std::move(result); });
    outcome.found = dispatch_command_with(table, call, reply, state);
    if (!outcome.found) {
      EXPECT_FALSE(reply.answered()) << name << ": an unknown command must leave the call untouched";
    }
  }
  return outcome;
}

// Builds the refusal text for a bad argument: the key, the command, then the reason.
std::string invalid(const std::string& key, const std::string& command, const std::string& reason) {
  return "invalid args `" + key + "` for command `" + command + "`: " + reason;
}

struct Case {
  const char* what;
  std::string name;
  const char* args;               // JSON text, parsed as the bridge parses it
  std::string rejection = {};     // the expected refusal; empty when the body answers
  const char* received = "null";  // what the body must have received; "null" when it must not run
};

TEST(DispatchCommand, DecodesArgumentsAndRefusesWithTheShellTexts) {
  const std::string ttc = "test_terminal_connection";
  // Worked edges: 4294967295, the largest u32, passes and one more is refused as a value; 96e2 is
  // the float 9600.0 and is refused as a type; 18446744073709551616 lies past u64, is read as a
  // float and reported in float text; with data [27,256,-1] only 256, the first bad element, is
  // named.
  const Case cases[] = {
      // The baudRate table.
      {"float baud rate", ttc, R"({"portName":"COM3","baudRate":9600.5})",
       invalid("baudRate", ttc, "invalid type: floating point `9600.5`, expected u32")},
      {"whole float baud rate", ttc, R"({"portName":"COM3","baudRate":9600.0})",
       invalid("baudRate", ttc, "invalid type: floating point `9600.0`, expected u32")},
      {"exponent baud rate", ttc, R"({"portName":"COM3","baudRate":96e2})",
       invalid("baudRate", ttc, "invalid type: floating point `9600.0`, expected u32")},
      {"negative baud rate", ttc, R"({"portName":"COM3","baudRate":-1})",
       invalid("baudRate", ttc, "invalid value: integer `-1`, expected u32")},
      {"baud rate above u32", ttc, R"({"portName":"COM3","baudRate":4294967296})",
       invalid("baudRate", ttc, "invalid value: integer `4294967296`, expected u32")},
      {"string baud rate", ttc, R"({"portName":"COM3","baudRate":"9600"})",
       invalid("baudRate", ttc, R"(invalid type: string "9600", expected u32)")},
      {"null baud rate", ttc, R"({"portName":"COM3","baudRate":null})",
       invalid("baudRate", ttc, "invalid type: null, expected u32")},
      {"boolean baud rate", ttc, R"({"portName":"COM3","baudRate":true})",
       invalid("baudRate", ttc, "invalid type: boolean `true`, expected u32")},
      {"array baud rate", ttc, R"({"portName":"COM3","baudRate":[9600]})",
       invalid("baudRate", ttc, "invalid type: sequence, expected u32")},
      {"object baud rate", ttc, R"({"portName":"COM3","baudRate":{}})",
       invalid("baudRate", ttc, "invalid type: map, expected u32")},
      {"missing baud rate", ttc, R"({"portName":"COM3"})",
       invalid("baudRate", ttc, "command test_terminal_connection missing required key baudRate")},
      {"baud rate 9600", ttc, R"({"portName":"COM3","baudRate":9600})", "",
       R"({"body":"test_terminal_connection","portName":"COM3","baudRate":9600})"},
      {"largest u32", ttc, R"({"portName":"COM3","baudRate":4294967295})", "",
       R"({"body":"test_terminal_connection","portName":"COM3","baudRate":4294967295})"},
      {"escaped string found", ttc, R"({"portName":"COM3","baudRate":"a\"b\\c\n"})",
       invalid("baudRate", ttc, R"(invalid type: string "a\"b\\c\n", expected u32)")},
      {"keys are case-sensitive", ttc, R"({"portName":"COM3","BaudRate":9600})",
       invalid("baudRate", ttc, "command test_terminal_connection missing required key baudRate")},
      {"port name with spaces reaches the body", ttc, R"({"portName":"  COM3 ","baudRate":115200})", "",
       R"({"body":"test_terminal_connection","portName":"  COM3 ","baudRate":115200})"},

      // Commands without arguments ignore every member.
      {"list_printers with nothing", "list_printers", "{}", "", R"({"body":"list_printers"})"},
      {"list_printers with unrelated members", "list_printers", R"({"printerName":5,"x":[1]})", "",
       R"({"body":"list_printers"})"},
      {"list_terminal_ports", "list_terminal_ports", "{}", "", R"({"body":"list_terminal_ports"})"},

      // Optional arguments.
      {"write test without optional arguments", "terminal_write_test", R"({"portName":"COM3","baudRate":9600})", "",
       R"({"body":"terminal_write_test","portName":"COM3","baudRate":9600,"message":null,"timeoutMs":null})"},
      {"write test with null optional arguments", "terminal_write_test",
       R"({"portName":"COM3","baudRate":9600,"message":null,"timeoutMs":null})", "",
       R"({"body":"terminal_write_test","portName":"COM3","baudRate":9600,"message":null,"timeoutMs":null})"},
      {"write test with every argument", "terminal_write_test",
       R"({"portName":"COM3","baudRate":9600,"message":"مرحبا","timeoutMs":18446744073709551615})", "",
       R"({"body":"terminal_write_test","portName":"COM3","baudRate":9600,"message":"مرحبا","timeoutMs":18446744073709551615})"},
      {"message 5", "terminal_write_test", R"({"portName":"COM3","baudRate":9600,"message":5})",
       invalid("message", "terminal_write_test", "invalid type: integer `5`, expected a string")},
      {"negative time-out", "terminal_write_test", R"({"portName":"COM3","baudRate":9600,"timeoutMs":-5})",
       invalid("timeoutMs", "terminal_write_test", "invalid value: integer `-5`, expected u64")},
      {"time-out 2000.5", "terminal_write_hex",
       R"({"portName":"COM3","baudRate":9600,"hexData":"AA","timeoutMs":2000.5})",
       invalid("timeoutMs", "terminal_write_hex", "invalid type: floating point `2000.5`, expected u64")},
      {"time-out above u64", "terminal_write_hex",
       R"({"portName":"COM3","baudRate":9600,"hexData":"AA","timeoutMs":18446744073709551616})",
       invalid("timeoutMs", "terminal_write_hex",
               "invalid type: floating point `18446744073709552000.0`, expected u64")},
      {"hex without hexData", "terminal_write_hex", R"({"portName":"COM3","baudRate":9600,"timeoutMs":100})",
       invalid("hexData", "terminal_write_hex", "command terminal_write_hex missing required key hexData")},
      {"hex exchange", "terminal_write_hex", R"({"portName":"COM3","baudRate":9600,"hexData":"02 AA"})", "",
       R"({"body":"terminal_write_hex","portName":"COM3","baudRate":9600,"hexData":"02 AA","timeoutMs":null})"},

      // The first failing argument decides.
      {"connect without arguments", "connect_terminal", "{}",
       invalid("portName", "connect_terminal", "command connect_terminal missing required key portName")},
      {"connect with a bad port and no speed", "connect_terminal", R"({"portName":3})",
       invalid("portName", "connect_terminal", "invalid type: integer `3`, expected a string")},
      {"arguments that are not an object", "print_raw", "[1,2]",
       invalid("printerName", "print_raw", "command print_raw missing required key printerName")},

      // Byte arrays.
      {"drawer pulse bytes", "print_raw", R"({"printerName":"POS-80","data":[27,112,0,25,250]})", "",
       R"({"body":"print_raw","printerName":"POS-80","data":[27,112,0,25,250]})"},
      {"empty byte array", "print_raw", R"({"printerName":"POS-80","data":[]})", "",
       R"({"body":"print_raw","printerName":"POS-80","data":[]})"},
      {"byte 256", "print_raw", R"({"printerName":"POS-80","data":[27,256,-1]})",
       invalid("data", "print_raw", "invalid value: integer `256`, expected u8")},
      {"negative byte", "print_raw", R"({"printerName":"POS-80","data":[-1]})",
       invalid("data", "print_raw", "invalid value: integer `-1`, expected u8")},
      {"fractional byte", "print_raw", R"({"printerName":"POS-80","data":[1.5]})",
       invalid("data", "print_raw", "invalid type: floating point `1.5`, expected u8")},
      {"string element", "print_raw", R"({"printerName":"POS-80","data":["1"]})",
       invalid("data", "print_raw", R"(invalid type: string "1", expected u8)")},
      {"string instead of bytes", "print_raw", R"({"printerName":"POS-80","data":"abc"})",
       invalid("data", "print_raw", R"(invalid type: string "abc", expected a sequence)")},
      {"object instead of bytes", "print_raw", R"({"printerName":"POS-80","data":{"0":27}})",
       invalid("data", "print_raw", "invalid type: map, expected a sequence")},

      // The shared state never comes from the arguments.
      {"state member ignored", "disconnect_terminal", R"({"state":{"port":"COM9"}})", "",
       R"({"body":"disconnect_terminal"})"},
      {"connect with a state member", "connect_terminal", R"({"state":null,"portName":"COM3","baudRate":9600})", "",
       R"({"body":"connect_terminal","portName":"COM3","baudRate":9600})"},
      {"status", "terminal_connection_status", "{}", "", R"({"body":"terminal_connection_status"})"},

      // Token protection.
      {"protect", "protect_token", R"({"token":"t-1"})", "", R"({"body":"protect_token","token":"t-1"})"},
      {"unprotect with a number", "unprotect_token", R"({"protectedToken":1})",
       invalid("protectedToken", "unprotect_token", "invalid type: integer `1`, expected a string")},
      {"unprotect", "unprotect_token", R"({"protectedToken":"p"})", "",
       R"({"body":"unprotect_token","protectedToken":"p"})"},

      // A body's failure is passed unchanged; a body that throws still answers.
      {"body failure", "print_raw", R"({"printerName":"refuse","data":[]})", "تعذر فتح الطابعة: refuse",
       R"({"body":"print_raw","printerName":"refuse","data":[]})"},
      {"body throws", "print_raw", R"({"printerName":"throw","data":[1]})", "spooler exploded",
       R"({"body":"print_raw","printerName":"throw","data":[1]})"},
  };
  // Each case gets fresh bodies and state, so a record left by an earlier case cannot satisfy this
  // one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingBodies recording;
    TerminalState state;
    const Outcome outcome = dispatch(recording.table(), state, c.name, Json::parse(c.args));
    // Every name in the cases is a command, so each call must be found and answered, refused or
    // not.
    ASSERT_TRUE(outcome.found);
    ASSERT_TRUE(outcome.answer.has_value());
    if (c.rejection.empty()) {
      EXPECT_TRUE(outcome.answer->ok()) << outcome.answer->error();
    } else {
      ASSERT_FALSE(outcome.answer->ok());
      EXPECT_EQ(outcome.answer->error(), c.rejection);
    }
    // Checked for refusals too: "null" there means no body ran, while for a body's own failure the
    // record shows that it did run.
    EXPECT_EQ(recording.received, Json::parse(c.received));
    // Only state bodies set state_seen; for them it must be this case's state.
    if (recording.state_seen != nullptr) {
      EXPECT_EQ(recording.state_seen, &state);
    }
  }
}

// Case changes, surrounding spaces, prefixes, suffixes, the empty name and a plugin-style name are
// all not found; received staying null shows no body ran for any of them.
TEST(DispatchCommand, OnlyExactNamesAreCommands) {
  const char* names[] = {"Print_raw",     "print_raw ",   " print_raw",           "print",          "", "print_rawx",
                         "LIST_PRINTERS", "list_printer", "terminal_write_tests", "plugin:sql|load"};
  RecordingBodies recording;
  TerminalState state;
  for (const char* name : names) {
    const Outcome outcome = dispatch(recording.table(), state, name, Json::object());
    EXPECT_FALSE(outcome.found) << name;
  }
  EXPECT_TRUE(recording.received.is_null());
}

TEST(DispatchCommand, AnEmptyBodyIsNoCommand) {
  RecordingBodies recording;
  // A row whose body is cleared is no longer a command, while the other rows still are.
  body_of<"print_raw">(recording.rows) = nullptr;
  TerminalState state;
  EXPECT_FALSE(dispatch(recording.table(), state, "print_raw", Json::object()).found);
  EXPECT_TRUE(dispatch(recording.table(), state, "list_printers", Json::object()).found);
}

// Results become JSON: a list of strings an array, a void result null, a string a JSON string, and
// a struct whatever to_json gives for it.
TEST(DispatchCommand, ResultsCrossAsJson) {
  RecordingBodies recording;
  TerminalState state;
  auto answer = [&](const std::string& name, const char* args) {
    const Outcome outcome = dispatch(recording.table(), state, name, Json::parse(args));
    EXPECT_TRUE(outcome.answer && outcome.answer->ok()) << name;
    // Falls back to a marker value so a failed call yields a mismatch instead of reading an error
    // as a value.
    return outcome.answer && outcome.answer->ok() ? outcome.answer->value() : Json("no answer");
  };
  EXPECT_EQ(answer("list_printers", "{}"), Json::parse(R"(["HP","brother"])"));
  EXPECT_EQ(answer("print_raw", R"({"printerName":"P","data":[]})"), Json(nullptr));
  EXPECT_EQ(answer("test_terminal_connection", R"({"portName":"COM3","baudRate":9600})"), Json("تم الاتصال"));
  EXPECT_EQ(answer("protect_token", R"({"token":"t"})"), Json("protected:t"));
  EXPECT_EQ(answer("list_terminal_ports", "{}"),
            Json::array({to_json(TerminalPortInfo{}), to_json(TerminalPortInfo{})}));
  EXPECT_EQ(answer("terminal_connection_status", "{}"), to_json(TerminalConnectionStatus{}));
  EXPECT_EQ(answer("terminal_write_test", R"({"portName":"COM3","baudRate":9600})"), to_json(TerminalWriteResult{}));
}

TEST(DispatchCommand, ABytesPayloadAnswersForTheFirstArgument) {
  RecordingBodies recording;
  TerminalState state;
  const std::vector<std::uint8_t> payload{27, 64};
  // With a bytes payload and empty JSON args, reading the first key printerName fails with a text
  // that names the payload, and the body does not run.
  Outcome outcome = dispatch(recording.table(), state, "print_raw", Json::object(), payload);
  ASSERT_TRUE(outcome.answer && !outcome.answer->ok());
  EXPECT_EQ(outcome.answer->error(),
            invalid("printerName", "print_raw",
                    "command print_raw expected a value for key printerName but the IPC call used a bytes payload"));
  EXPECT_TRUE(recording.received.is_null());

  // A command without arguments reads nothing, so the payload does not matter.
  outcome = dispatch(recording.table(), state, "list_printers", Json::object(), payload);
  EXPECT_TRUE(outcome.answer && outcome.answer->ok());
}

TEST(DispatchCommand, BytesCarriedBesideTheJsonReachTheBodyAsTheSameBytes) {
  RecordingBodies recording;
  TerminalState state;
  // All 256 byte values, so any byte altered on the way would show.
  std::vector<std::uint8_t> every_value(256);
  for (int i = 0; i < 256; ++i) every_value[i] = static_cast<std::uint8_t>(i);
  // Json::binary carries the raw bytes inside the JSON arguments, not as a bytes payload beside
  // them.
  const Json args = {{"printerName", "POS-80"}, {"data", Json::binary(every_value)}};
  Outcome outcome = dispatch(recording.table(), state, "print_raw", args);
  ASSERT_TRUE(outcome.answer && outcome.answer->ok());
  EXPECT_EQ(recording.received, (Json{{"body", "print_raw"}, {"printerName", "POS-80"}, {"data", every_value}}));

  // Where a text is wanted, bytes are of the wrong type like any other value.
  outcome = dispatch(recording.table(), state, "print_raw", {{"printerName", Json::binary({1, 2})}, {"data", "x"}});
  ASSERT_TRUE(outcome.answer && !outcome.answer->ok());
  EXPECT_EQ(outcome.answer->error(),
            invalid("printerName", "print_raw", "invalid type: byte array, expected a string"));
}

// Uses dispatch_command, which takes no table, so the bodies here are the program's own.
TEST(DispatchCommand, TheProgramTableOffersEveryCommand) {
  TerminalState state;
  // Each call is refused before its body runs, which shows the name is matched and its row read.
  const struct {
    const char* name;
    const char* first_key;
  } rows[] = {{"print_raw", "printerName"},          {"protect_token", "token"},
              {"unprotect_token", "protectedToken"}, {"test_terminal_connection", "portName"},
              {"connect_terminal", "portName"},      {"terminal_write_test", "portName"},
              {"terminal_write_hex", "portName"}};
  // Only commands with a required first key are listed: with empty args each is refused before its
  // body, so none of the program's bodies runs; a command taking no arguments would pass decoding
  // and run.
  for (const auto& row : rows) {
    std::optional<Result<Json>> answer;
    {
      // Only name and args are set; the rest of the call keeps its defaults.
      IpcCall call{.name = row.name, .args = Json::object()};
      Reply reply([&answer](Result<Json> result) { answer = std::move(result); });
      EXPECT_TRUE(dispatch_command(call, reply, state)) << row.name;
    }
    ASSERT_TRUE(answer && !answer->ok()) << row.name;
    EXPECT_EQ(answer->error(), invalid(row.first_key, row.name,
                                       std::string("command ") + row.name + " missing required key " + row.first_key));
  }
  // A name absent from the program table makes dispatch_command return false.
  IpcCall unknown{.name = "open_drawer"};
  Reply reply([](Result<Json>) {});
  EXPECT_FALSE(dispatch_command(unknown, reply, state));
}

}  // namespace
}  // namespace velmora
