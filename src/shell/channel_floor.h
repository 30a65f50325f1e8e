#pragma once
// Test builds only: the floor under the bridge's round trip, for benchmarks to
// time beside it. Two message handlers of the bridge's kind (a script message
// with a reply) answer every message at once with the message itself:
//   "velmora_floor", which the pages' own scripts reach directly:
//     window.webkit.messageHandlers.velmora_floor.postMessage(text);
//   "velmora_floor_bridge", in the bridge's script world, which a script of
//     its own there reaches exactly as the bridge is reached: a
//     "velmora:floor-call" event taken and answered like a "velmora:call" one.
// The first is the view's message channel alone; the second adds the hop
// between the script worlds; the bridge adds the native side to that.
#include <webkit2/webkit2.h>

namespace velmora {

void install_channel_floors(WebKitUserContentManager* content, const char* bridge_world);

}  // namespace velmora
