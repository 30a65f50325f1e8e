#include "shell/channel_floor.h"

namespace velmora {
namespace {

constexpr const char* kFloorScript = R"JS((function () {
  'use strict';
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.velmora_floor_bridge;
  if (!handler) return;
  function answer(id, resolved, text) {
    window.dispatchEvent(new CustomEvent('velmora:answer', { detail: id + ' ' + (resolved ? '1' : '0') + ' ' + text }));
  }
  window.addEventListener('velmora:floor-call', function (event) {
    var detail = event.detail;
    if (typeof detail !== 'string') return;
    var space = detail.indexOf(' ');
    if (space <= 0) return;
    event.preventDefault();
    var id = detail.slice(0, space);
    var where = window === window.top ? 'top ' : 'frame ';
    handler.postMessage(where + window.location.origin + '\n' + detail.slice(space + 1)).then(
      function (value) { answer(id, true, String(value)); },
      function (error) { answer(id, false, String(error && error.message)); });
  }, false);
})();)JS";

gboolean answer_at_once(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  webkit_script_message_reply_return_value(reply, value);
  return TRUE;
}

}  // namespace

void install_channel_floors(WebKitUserContentManager* content, const char* bridge_world) {
  g_signal_connect(content, "script-message-with-reply-received::velmora_floor", G_CALLBACK(answer_at_once), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "velmora_floor", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::velmora_floor_bridge", G_CALLBACK(answer_at_once),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "velmora_floor_bridge", bridge_world);
  WebKitUserScript* script =
      webkit_user_script_new_for_world(kFloorScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, bridge_world, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

}  // namespace velmora
