/*
 * Joins cpp-httplib to the state's Answer values. send writes an answer as a JSON body with its
 * status, body_json parses a body without throwing, and guarded runs a handler only after the
 * state has authorised the caller.
 */
#include "http_io.h"

namespace velmora::demo {

void send(httplib::Response& response, const Answer& answer) {
  response.status = answer.status;
  response.set_content(answer.body.dump(), "application/json; charset=utf-8");
}

Json body_json(const httplib::Request& request) {
  // With exceptions off, bad JSON parses to a discarded value, which becomes null here; an empty
  // body also gives null.
  Json body = Json::parse(request.body, nullptr, false);
  return body.is_discarded() ? Json() : body;
}

httplib::Server::Handler guarded(BackofficeState& state, GuardedHandler handler) {
  return [&state, handler = std::move(handler)](const httplib::Request& request, httplib::Response& response) {
    auto who = state.authorise(request.get_header_value("Authorization"), request.get_header_value("X-Tenant-Domain"));
    // A refusal from authorise is sent as it is and the handler never runs.
    if (const auto* refused = std::get_if<Answer>(&who)) return send(response, *refused);
    send(response, handler(std::get<Caller>(who), request));
  };
}

}  // namespace velmora::demo
