#include "demo_server.h"

#include <sys/socket.h>

#include "http_io.h"
#include "routes.h"

namespace velmora::demo {

namespace {

constexpr const char* kHost = "127.0.0.1";
constexpr std::size_t kWorkers = 32;  // held calls of the "hang" mode each keep one
constexpr std::size_t kMaxBody = 16u * 1024u * 1024u;

const char* kErrorPage =
    "<!DOCTYPE html>\n<html><head><title>500 Internal Server Error</title></head>"
    "<body><h1>Internal Server Error</h1><p>The server met an unexpected condition.</p></body></html>\n";

}  // namespace

DemoServer::DemoServer(Seed seed) : state_(std::move(seed)) { install_routes(); }

DemoServer::~DemoServer() { stop(); }

void DemoServer::install_routes() {
  using httplib::Request;
  using httplib::Response;
  using Handled = httplib::Server::HandlerResponse;

  server_.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
  // Bodies over 16 MiB (16 × 1024 × 1024 bytes) are refused by the library before any route runs.
  server_.set_payload_max_length(kMaxBody);
  server_.set_keep_alive_timeout(1);

  server_.set_pre_routing_handler([this](const Request& request, Response& response) {
    static const std::string kApi = "/api";
    // rfind with position 0 is a starts-with test, so "/api/login" gets the hook and "/api" alone
    // or "/apix" do not.
    if (request.path.rfind(kApi + "/", 0) != 0) return Handled::Unhandled;
    // The plan is matched against the part after "/api", so "/api/login" is taken as "/login". A
    // matching call counts against the plan whatever its mode.
    const Fault fault = faults_.take(request.path.substr(kApi.size()));
    switch (fault.mode) {
      case FaultMode::off:
        break;
      case FaultMode::http500_html:
        response.status = 500;
        response.set_content(kErrorPage, "text/html; charset=utf-8");
        return Handled::Handled;
      case FaultMode::success_false:
        send(response, Answer{200, Json{{"success", false}, {"message", fault.message}}});
        return Handled::Handled;
      case FaultMode::status_json:
        send(response, Answer{fault.status, Json{{"success", false}, {"message", fault.message}}});
        return Handled::Handled;
      case FaultMode::redirect:
        response.status = fault.status;
        response.set_header("Location", fault.location);
        return Handled::Handled;
      // delay and hang break out of the switch into Unhandled, so once the wait ends the real
      // route still answers the call.
      case FaultMode::delay:
        faults_.pause(fault.delay_ms);
        break;
      case FaultMode::hang:
        // Blocks this worker thread until a new plan is set or release_all runs.
        faults_.hold();
        break;
    }
    return Handled::Unhandled;
  });

  add_auth_routes(server_, state_);
  add_catalogue_routes(server_, state_);
  add_sale_routes(server_, state_);
  add_image_routes(server_, state_);
  add_control_routes(server_, faults_);

  // Routes that set no body (an unknown path) still answer the envelope.
  server_.set_error_handler(httplib::Server::HandlerWithResponse([](const Request&, Response& response) {
    // A route that already wrote a body keeps it; only an empty body gets the envelope, with "Not
    // Found" for 404 and a generic message for any other status.
    if (!response.body.empty()) return Handled::Unhandled;
    send(response, refusal(response.status, response.status == 404 ? "Not Found" : "Request failed"));
    return Handled::Handled;
  }));
  server_.set_exception_handler(
      [](const Request&, Response& response, std::exception_ptr) { send(response, refusal(500, "Server Error")); });
}

Result<int> DemoServer::start(int port) {
  if (thread_.joinable()) return fail("the server is already running");
  // SO_REUSEADDR rather than the library's SO_REUSEPORT: a second server on the port fails at once, and
  // the connections this one closed leave no TIME_WAIT that keeps a test's own listener off the port.
  server_.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  });
  int bound = port;
  // With port 0 the library picks the port and returns it, or a negative value on failure.
  // bind_to_port returns only a bool, so its failure is mapped to -1 to share the check below.
  if (port == 0) {
    bound = server_.bind_to_any_port(kHost);
  } else if (!server_.bind_to_port(kHost, port)) {
    bound = -1;
  }
  if (bound <= 0) return fail("cannot listen on " + std::string(kHost) + ":" + std::to_string(port));
  // Reset before the thread starts so that a true left by an earlier run cannot end the wait below
  // early.
  loop_ended_ = false;
  thread_ = std::thread([this] {
    server_.listen_after_bind();
    loop_ended_ = true;
  });
  // stop() only takes effect once the loop runs, so wait for it to begin.
  while (!server_.is_running() && !loop_ended_) std::this_thread::yield();
  // The loop may end before is_running is ever seen true; the thread is then joined and the start
  // fails rather than returning a port that nobody serves.
  if (!server_.is_running()) {
    thread_.join();
    return fail("the server loop ended at once");
  }
  return bound;
}

void DemoServer::stop() {
  // Delayed and held calls are let go first so their workers can finish before the server stops
  // and the thread is joined.
  faults_.release_all();
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace velmora::demo
