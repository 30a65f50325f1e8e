#pragma once
// A failure escaping a body still becomes a text; a lock it held breaks on the way out.
#include <exception>

#include "shell/result.h"

namespace velmora {

template <class Body>
auto guarded(Body body) -> decltype(body()) {
  try {
    return body();
  } catch (const std::exception& error) {
    return fail(error.what());
  } catch (...) {
    return fail("unexpected failure");
  }
}

}  // namespace velmora
