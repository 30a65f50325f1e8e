#pragma once
// Glue between cpp-httplib and the state's answers.
#include <httplib.h>

#include "answer.h"
#include "backoffice_state.h"

namespace velmora::demo {

void send(httplib::Response& response, const Answer& answer);

// The request body as JSON; null when it is not JSON.
Json body_json(const httplib::Request& request);

using GuardedHandler = std::function<Answer(const Caller&, const httplib::Request&)>;

// A /pos handler: answers 401/403 unless the bearer token and X-Tenant-Domain check out.
httplib::Server::Handler guarded(BackofficeState& state, GuardedHandler handler);

}  // namespace velmora::demo
