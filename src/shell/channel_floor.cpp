/*
 * Sets up two echo handlers to measure the floor of the bridge's round trip. One is in the default
 * world, which the pages reach directly. The other is in the bridge world, fed by a relay script
 * injected there. Both reply with the value received, so the measured time is only the channel and
 * the hop between worlds.
 */
#include "shell/channel_floor.h"

#include "shell/page_scripts.h"

namespace velmora {
namespace {

gboolean answer_at_once(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  webkit_script_message_reply_return_value(reply, value);
  // Returning TRUE tells WebKit the reply has been given and the message is handled.
  return TRUE;
}

}  // namespace

void install_channel_floors(WebKitUserContentManager* content, const char* bridge_world) {
  // The detail after "::" limits this callback to messages for that handler name. It is connected
  // before registration so no early message goes unanswered.
  g_signal_connect(content, "script-message-with-reply-received::velmora_floor", G_CALLBACK(answer_at_once), nullptr);
  // A null world registers the handler in the default world that page scripts run in.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "velmora_floor", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::velmora_floor_bridge", G_CALLBACK(answer_at_once),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "velmora_floor_bridge", bridge_world);
  // Relayed exactly as the bridge relays a call, so that the hop costs what the bridge's does.
  const std::string floor_script = relay_script("velmora_floor_bridge", "velmora:floor-call", "");
  WebKitUserScript* script =
      webkit_user_script_new_for_world(floor_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, bridge_world, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  // Drops the local reference once the manager holds the script.
  webkit_user_script_unref(script);
}

}  // namespace velmora
