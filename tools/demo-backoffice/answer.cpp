/*
 * Builds the back office's JSON envelopes: success always answers status 200 with its data and
 * message, while refusal keeps the given status and adds errors only when they are not null.
 */
#include "answer.h"

#include <utility>

namespace velmora::demo {

Answer success(Json data, const std::string& message) {
  Json body = Json::object();
  body["success"] = true;
  body["message"] = message;
  body["data"] = std::move(data);
  return Answer{200, std::move(body)};
}

Answer refusal(int status, const std::string& message, Json errors) {
  Json body = Json::object();
  body["success"] = false;
  body["message"] = message;
  if (!errors.is_null()) body["errors"] = std::move(errors);
  return Answer{status, std::move(body)};
}

}  // namespace velmora::demo
