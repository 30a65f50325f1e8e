/*
 * Checks how IpcRouter decides each IpcCall and answers it through a Reply, captured into a
 * Captured so a test can read the result or the error text. A name of the form
 * plugin:service|command must pass the PermissionSet for its window and origin before the
 * registered Service gets the bare command. Other names go to the command handler. A call not from
 * a top frame is refused whatever its name, and a non-plugin name from another origin or window is
 * refused before the handler sees it. Also checked: stop_services destroys each service, and a
 * Reply answers once and rejects itself when dropped unanswered.
 */
#include "shell/ipc_router.h"

#include <gtest/gtest.h>

#include <optional>

namespace velmora {
namespace {

// Holds the one answer a Reply gave. An empty optional means the call was never answered.
struct Captured {
  std::optional<Result<Json>> answer;
};

// The callback keeps a reference to into, so into must outlive every use of the returned Reply.
Reply capture(Captured& into) {
  return Reply([&into](Result<Json> result) { into.answer.emplace(std::move(result)); });
}

// Resolves with the command it received and the call's args. A test can then see exactly what the
// router passed on after taking off the plugin prefix.
class EchoService : public Service {
 public:
  void handle(const std::string& command, const IpcCall& call, Reply reply) override {
    reply.resolve(Json{{"command", command}, {"args", call.args}});
  }
};

// The defaults describe a call from the main window's top frame at the built-in origin, the only
// caller the router lets through.
IpcCall call_of(std::string name, std::string origin = "velmora://localhost", std::string window = "main") {
  IpcCall call;
  call.name = std::move(name);
  call.origin = std::move(origin);
  call.window_label = std::move(window);
  call.top_frame = true;
  return call;
}

class Router : public ::testing::Test {
 protected:
  // Grants load, select and one os command that no service serves; execute and the other os
  // commands stay ungranted. The handler claims only the exact name print_raw. Returning false for
  // anything else makes the router report the command as not found.
  Router() : router(make_permissions()) {
    router.register_service("sql", std::make_unique<EchoService>());
    router.set_command_handler([this](const IpcCall& call, const Reply& reply) {
      if (call.name != "print_raw") return false;
      ++commands_run;
      reply.resolve(nullptr);
      return true;
    });
  }
  static PermissionSet make_permissions() {
    PermissionSet set("main", "velmora://localhost");
    set.allow({"plugin:sql|load", "plugin:sql|select", "plugin:os|never_registered"});
    return set;
  }
  // Returns the error text, or "<resolved>" for a success. The EXPECT flags a call left
  // unanswered, since an empty Captured would otherwise also read as "<resolved>".
  std::string rejection(const IpcCall& call) {
    Captured c;
    router.route(call, capture(c));
    EXPECT_TRUE(c.answer.has_value());
    return c.answer && !c.answer->ok() ? c.answer->error() : "<resolved>";
  }
  IpcRouter router;
  int commands_run = 0;
};

TEST_F(Router, AllowedServiceCallReachesItsService) {
  Captured c;
  auto call = call_of("plugin:sql|select");
  call.args = Json{{"db", "sqlite:x.db"}};
  router.route(call, capture(c));
  ASSERT_TRUE(c.answer && c.answer->ok());
  // The service receives select, not plugin:sql|select, and the args unchanged.
  EXPECT_EQ(c.answer->value()["command"], "select");
  EXPECT_EQ(c.answer->value()["args"]["db"], "sqlite:x.db");
}

TEST_F(Router, GateRefusesWithTheFullName) {
  // Refused in turn: an ungranted command, an ungranted service, a granted command from another
  // origin, and one from another window. Each error repeats the full name.
  EXPECT_EQ(rejection(call_of("plugin:sql|execute")), "Command plugin:sql|execute not allowed by ACL");
  EXPECT_EQ(rejection(call_of("plugin:os|platform")), "Command plugin:os|platform not allowed by ACL");
  EXPECT_EQ(rejection(call_of("plugin:sql|load", "https://evil.test")), "Command plugin:sql|load not allowed by ACL");
  EXPECT_EQ(rejection(call_of("plugin:sql|load", "velmora://localhost", "other")),
            "Command plugin:sql|load not allowed by ACL");
}

TEST_F(Router, AllowedButUnservedCommandIsNotFound) {
  // Granted, but no os service is registered: the gate passes and the lookup fails.
  EXPECT_EQ(rejection(call_of("plugin:os|never_registered")), "Command plugin:os|never_registered not found");
}

TEST_F(Router, OtherNamesGoToTheCommandHandler) {
  EXPECT_EQ(rejection(call_of("print_raw")), "<resolved>");
  EXPECT_EQ(commands_run, 1);
  // The handler matches by exact case. A bare "plugin" without the colon form is not a plugin
  // call, so it reaches the handler and is refused there.
  EXPECT_EQ(rejection(call_of("Print_raw")), "Command Print_raw not found");
  EXPECT_EQ(rejection(call_of("plugin")), "Command plugin not found");
}

// Nothing that a frame, a page of another origin or another window sends runs.
TEST_F(Router, CallsFromAnythingButTheBuiltInTopFrameAreRefusedBeforeTheyRun) {
  auto from_frame = call_of("print_raw");
  from_frame.top_frame = false;
  // The top-frame check comes first and gives the same refusal for a handler command and a granted
  // service command.
  EXPECT_EQ(rejection(from_frame), "Command print_raw refused: only the main window's top frame may call it");
  auto service_from_frame = call_of("plugin:sql|select");
  service_from_frame.top_frame = false;
  EXPECT_EQ(rejection(service_from_frame),
            "Command plugin:sql|select refused: only the main window's top frame may call it");

  const std::string refused = " refused: only the built-in pages (velmora://localhost) of the main window may call it";
  // Origins are compared whole and with case. A look-alike suffix, the upper-case spelling, the
  // opaque "null" and an empty origin are all refused, even for a name nothing would handle.
  for (const auto& origin : {"https://evil.test", "null", "", "velmora://localhost.evil.test", "VELMORA://LOCALHOST"}) {
    EXPECT_EQ(rejection(call_of("print_raw", origin)), "Command print_raw" + refused) << origin;
    EXPECT_EQ(rejection(call_of("no_such_command", origin)), "Command no_such_command" + refused) << origin;
  }
  EXPECT_EQ(rejection(call_of("print_raw", "velmora://localhost", "other")), "Command print_raw" + refused);
  // None of the refused calls reached the handler. The same call from the allowed caller then runs
  // it exactly once.
  EXPECT_EQ(commands_run, 0);
  EXPECT_EQ(rejection(call_of("print_raw")), "<resolved>");
  EXPECT_EQ(commands_run, 1);
}

// What the program does when its window has closed: the services end before the process does.
TEST(RouterStop, EndsEveryServiceAfterItsAcceptedWork) {
  // Logs from its destructor, so the log shows when the router destroyed each service.
  struct Finishing : Service {
    explicit Finishing(std::vector<std::string>& log) : log(log) {}
    ~Finishing() override { log.push_back("finished"); }
    void handle(const std::string&, const IpcCall&, Reply reply) override { reply.resolve(nullptr); }
    std::vector<std::string>& log;
  };
  std::vector<std::string> log;
  PermissionSet permissions("main", "velmora://localhost");
  permissions.allow({"plugin:sql|execute"});
  IpcRouter router(std::move(permissions));
  router.register_service("sql", std::make_unique<Finishing>(log));
  router.register_service("http", std::make_unique<Finishing>(log));
  router.stop_services();
  // Both services were destroyed by stop_services itself, while the router is still alive.
  EXPECT_EQ(log, (std::vector<std::string>{"finished", "finished"}));
  Captured c;
  IpcCall call = call_of("plugin:sql|execute");
  router.route(call, capture(c));
  ASSERT_TRUE(c.answer && !c.answer->ok());
  // A granted command after the stop is reported not found, as though no service were registered.
  EXPECT_EQ(c.answer->error(), "Command plugin:sql|execute not found");
}

TEST(ReplyTest, AnswersOnceAndRejectsWhenDropped) {
  int answers = 0;
  std::string last;
  {
    Reply reply([&](Result<Json> r) {
      ++answers;
      last = r.ok() ? "ok" : r.error();
    });
    // The reject that follows the resolve is ignored: the callback runs once and keeps "ok".
    reply.resolve(1);
    reply.reject("late");
  }
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(last, "ok");
  {
    // Destroyed without an answer, the Reply calls back on its own with a rejection.
    Reply dropped([&](Result<Json> r) { last = r.ok() ? "ok" : r.error(); });
  }
  EXPECT_EQ(last, "the call was dropped without an answer");
}

}  // namespace
}  // namespace velmora
