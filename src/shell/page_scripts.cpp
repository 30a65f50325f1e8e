/*
 * Builds the JavaScript texts injected into pages: fixed window properties holding a platform name
 * or folder, and the bridge's relay. Names and event types are inserted as JSON-quoted string
 * literals, so they cannot break the script's syntax. The relay turns a page event into a
 * postMessage to a WebKit message handler, prefixed with the frame kind and origin, and turns the
 * handler's promise outcome back into an answer event.
 */
#include "shell/page_scripts.h"

#include "base/json.h"

namespace velmora {

namespace {

// The property is neither writable nor configurable nor enumerable, so page script cannot
// reassign, delete or list it.
std::string fixed_value(const char* name, const std::string& value) {
  // A folder name need not be UTF-8; what is not becomes U+FFFD rather than no script at all.
  return std::string("Object.defineProperty(window, '") + name +
         "', {value: " + Json(value).dump(-1, ' ', false, Json::error_handler_t::replace) +
         ", writable: false, configurable: false, enumerable: false});";
}

}  // namespace

std::string platform_script(const std::string& platform_name) {
  return fixed_value("__VELMORA_PLATFORM__", platform_name);
}

std::string config_folder_script(const std::string& config_folder) {
  return fixed_value("__VELMORA_CONFIG_FOLDER__", config_folder);
}

// A detail with no space, or one that starts with a space (index 0), is left alone and not
// cancelled. For example, '7 text' sends 'text' under id 7, while ' text' is ignored. A rejection
// carries error.message when the error has one, else the error turned into a string.
std::string relay_script(const std::string& handler_name, const std::string& call_event, const std::string& more) {
  return R"JS((function () {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers[)JS" +
         Json(handler_name).dump() +
         R"JS(];
  if (!handler) return;

  function send(text) {
    var where = window === window.top ? 'top ' : 'frame ';
    return handler.postMessage(where + window.location.origin + '\n' + text);
  }

  function answer(id, resolved, text) {
    var detail = id + ' ' + (resolved ? '1' : '0') + ' ' + text;
    window.dispatchEvent(new CustomEvent('velmora:answer', { detail: detail }));
  }

  window.addEventListener()JS" +
         Json(call_event).dump() + R"JS(, function (event) {
    var detail = event.detail;
    if (typeof detail !== 'string') return;
    var space = detail.indexOf(' ');
    if (space <= 0) return;
    event.preventDefault();
    var id = detail.slice(0, space);
    send(detail.slice(space + 1)).then(
      function (value) { answer(id, true, String(value)); },
      function (error) { answer(id, false, error && error.message !== undefined ? String(error.message) : String(error)); });
  }, false);
)JS" + more +
         "})();";
}

// A click with a non-primary button, with Meta or Alt held, or already cancelled by the page stays
// with the view. For example, a Ctrl-click on an https link is sent as open_url, while a plain
// click on a same-window link is not. Failures of that call are swallowed.
std::string bridge_script(const std::string& handler_name) {
  return relay_script(handler_name, "velmora:call", R"JS(
  if (window !== window.top) return;

  // Registered on window in the bubbling phase, so the page's own handlers run first.
  window.addEventListener('click', function (event) {
    if (event.button !== 0 || event.metaKey || event.altKey || event.defaultPrevented) return;
    var path = event.composedPath ? event.composedPath() : [];
    var link = null;
    for (var i = 0; i < path.length; i++) {
      var node = path[i];
      if (node && (node.tagName === 'A' || node.tagName === 'AREA')) { link = node; break; }
    }
    if (!link || !link.href) return;
    if (!(link.target === '_blank' || event.ctrlKey || event.shiftKey)) return;
    var scheme;
    try { scheme = new URL(link.href).protocol; } catch (e) { return; }
    if (['http:', 'https:', 'mailto:', 'tel:'].indexOf(scheme) < 0) return;
    event.preventDefault();
    send(JSON.stringify({ cmd: 'plugin:opener|open_url', args: { url: link.href } })).catch(function () {});
  }, false);
)JS");
}

}  // namespace velmora
