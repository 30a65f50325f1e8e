#pragma once
// One answer of the back office: an HTTP status and its JSON envelope.
#include <string>

#include "base/json.h"

namespace velmora::demo {

struct Answer {
  int status = 200;
  Json body;
};

// {"success": true, "message": ..., "data": ...}
Answer success(Json data, const std::string& message = "");

// {"success": false, "message": ...} and, for validation failures, "errors".
Answer refusal(int status, const std::string& message, Json errors = nullptr);

}  // namespace velmora::demo
