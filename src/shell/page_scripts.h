#pragma once
#include <string>

namespace velmora {

// Placed in every page before it loads: the platform's name, read without a call.
std::string platform_script(const std::string& platform_name);

// Placed in every page: a click on a link that opens a new window (or is made
// with Ctrl or Shift) to an http, https, mailto or tel address goes to the
// system's default handler instead of the view.
std::string link_script(const std::string& handler_name);

}  // namespace velmora
