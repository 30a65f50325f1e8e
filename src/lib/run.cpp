#include "lib/run.h"

#include <glib.h>
#include <pthread.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "base/program_ending.h"
#include "build_settings.h"
#include "lib/app_context.h"
#include "lib/command_worker.h"
#include "lib/identity.h"
#include "lib/platform_name.h"
#include "shell/http/http_service.h"
#include "shell/instance/instance_claim.h"
#include "shell/ipc_router.h"
#include "shell/opener_service.h"
#include "shell/shell.h"
#include "shell/sql/private_files.h"
#include "shell/sql/sql_service.h"

namespace velmora {

extern const BuiltinFile builtin_files[];
extern const std::size_t builtin_file_count;

namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

[[noreturn]] void die(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::exit(101);
}

struct ContextJob {
  std::span<const BuiltinFile> files;
  std::optional<Result<AppContext>> result;
};

void* build_context_thread(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  job->result.emplace(build_app_context(job->files));
  return nullptr;
}

// Builds the application context on a thread of its own with an 8 MiB stack and waits for it.
AppContext build_context_on_thread(std::span<const BuiltinFile> files) {
  ContextJob job{files, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  int error = pthread_create(&thread, &attr, build_context_thread, &job);
  pthread_attr_destroy(&attr);
  if (error != 0) die(std::string("unable to create thread with 8MiB stack: ") + std::strerror(error));
  pthread_join(thread, nullptr);
  pthread_setname_np(pthread_self(), "velmora-pos");
  if (!job.result || !job.result->ok())
    die("the generated application context failed during its creation" +
        (job.result ? ": " + job.result->error() : std::string()));
  return std::move(*job.result).value();
}

using ServiceFactory = std::function<std::unique_ptr<Service>(const PermissionSet&)>;

// From the window's close to the process's end, at most. The SQL service's
// queue has 3 s of it; a wait that nothing can cut short (a device driver's
// drain, a name look-up, a print server's connect) has the rest.
constexpr std::chrono::milliseconds kEndWithin{4'000};

// Ends the process at `at` if it has not ended by then, with the status of a
// close: what still waits keeps neither the process nor the folder's lock
// from a later start. Every commit is already in the database's log.
void end_by(std::chrono::steady_clock::time_point at) {
  try {
    std::thread([at] {
      std::this_thread::sleep_until(at);
      static constexpr char kLate[] = "the program ended with a wait still running past its close\n";
      [[maybe_unused]] const auto written = ::write(STDERR_FILENO, kLate, sizeof kLate - 1);
      ::_exit(0);
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the end goes on without its bound.
  }
}

}  // namespace

void run(int argc, char** argv) {
  bool automation = false;
  if constexpr (build::test_build) {
    for (int i = 1; i < argc; ++i) automation = automation || std::string_view(argv[i]) == "--automation";
  }

  const std::filesystem::path config_folder = std::filesystem::path(g_get_user_config_dir()) / identity::identifier;
  // One program per configuration folder, decided before any service, page or
  // window starts: a second start brings the first one's window to the front
  // and ends, so that one ledger alone ever runs on the folder. A folder that
  // cannot be made is left to the SQL service, which tells the pages.
  (void)make_private_folder(config_folder);
  InstanceClaim claim = claim_instance(config_folder);
  if (claim.role == StartRole::HandedOver) std::exit(0);
  if (claim.role == StartRole::Unanswered)
    die("another start of the program holds " + config_folder.string() + " and does not answer");
  if (!claim.note.empty()) std::fprintf(stderr, "%s\n", claim.note.c_str());

  // Services, in order: URL opener, HTTP, SQL. The OS service has no commands:
  // the platform's name is placed in every page instead.
  const std::array<std::pair<const char*, ServiceFactory>, 3> services{{
      {"opener", [](const PermissionSet& permissions) { return make_opener_service(*permissions.scope("opener")); }},
      {"http", [](const PermissionSet& permissions) { return make_http_service(*permissions.scope("http")); }},
      {"sql", [&config_folder](const PermissionSet&) { return make_sql_service(config_folder); }},
  }};

  // The native commands run one at a time on a thread of their own, which owns the terminal's state:
  // a body waiting on a device never holds the window.
  auto commands = std::make_unique<CommandWorker>();
  auto handler = [&commands](const IpcCall& call, const Reply& reply) { return commands->dispatch(call, reply); };

  AppContext context = build_context_on_thread({builtin_files, builtin_file_count});

  IpcRouter router(context.permissions);
  for (const auto& [name, factory] : services) {
    auto service = factory(router.permissions());
    if (!service) die(std::string("error while running application: the ") + name + " service could not start");
    router.register_service(name, std::move(service));
  }
  router.set_command_handler(handler);

  Shell shell(
      ShellConfig{
          .title = context.title,
          .width = context.width,
          .height = context.height,
          .window_label = context.window_label,
          .scheme = identity::builtin_scheme,
          .host = identity::builtin_host,
          .start_page = context.window_page,
          .files = context.files,
          .icon_rgba = context.window_icon,
          .platform_name = page_platform_name,
          .config_folder = config_folder.string(),
          .automation = automation,
      },
      router);
  if (claim.listener) {
    claim.listener->serve([&shell](const std::string& startup_id) {
      return shell.present(startup_id) == WindowState::Open ? Presentation::Shown : Presentation::Ending;
    });
  }
  auto status = shell.run();
  const auto closed = std::chrono::steady_clock::now();
  // From here a later start waits for the lock, which goes with the process.
  claim.listener.reset();
  if (!status) die("error while running application: " + status.error());
  // The window has closed: no page is left to answer. The device waits end
  // early, and the commands not started yet are let go, while the one running
  // ends. Each service finishes what it accepted within its end: the HTTP
  // transfers are cancelled; the SQL statements queued are written for 3 s,
  // the one running then is stopped, the rest refused, and the connections
  // close. Then the running command has ended and the kept terminal connection
  // closes, putting back its line settings, before the process ends; whatever
  // still waits when the bound has passed does not hold it.
  end_by(closed + kEndWithin);
  begin_program_ending();
  commands->drop_queued();
  router.stop_services();
  commands.reset();
  std::exit(0);
}

}  // namespace velmora
