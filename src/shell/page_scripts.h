#pragma once
#include <string>

namespace velmora {

// Placed in every page before it loads: the platform's name, read without a call.
std::string platform_script(const std::string& platform_name);

// Placed beside it: the per-user configuration folder, which the pages show
// when the local database in it cannot be opened.
std::string config_folder_script(const std::string& config_folder);

// The bridge's own script. It runs in a script world of its own, in every
// frame, where the pages' scripts cannot reach it or the message handler
// `handler_name`; only it can send to the native side. The pages hand it a
// call as a "velmora:call" event on their window, whose detail is the call's
// id, a space and the call's text; it cancels the event to say it took the
// call, and answers with a "velmora:answer" event whose detail is the id, a
// space, "1" (resolved, then the answer's text) or "0" (rejected, then the
// failure text), a space and the text. In front of each call it puts a line
// telling whether it runs in the top frame and at which origin.
//
// In the top frame it also takes over a click on a link that opens a new
// window (or is made with Ctrl or Shift) to an http, https, mailto or tel
// address, and has the system's default handler open it instead of the view.
std::string bridge_script(const std::string& handler_name);

// The part of the bridge's script that relays calls, for another handler of
// the bridge's kind: a `call_event` on the window goes to `handler_name` and
// is answered as above. `more` runs after it in the same function, where
// `send(text)` posts a text to the handler.
std::string relay_script(const std::string& handler_name, const std::string& call_event, const std::string& more);

}  // namespace velmora
