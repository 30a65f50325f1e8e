#include "shell/page_scripts.h"

#include "shell/json.h"

namespace velmora {

std::string platform_script(const std::string& platform_name) {
  return "Object.defineProperty(window, '__VELMORA_PLATFORM__', {value: " + Json(platform_name).dump() +
         ", writable: false, configurable: false, enumerable: false});";
}

std::string link_script(const std::string& handler_name) {
  // Registered on window in the bubbling phase, so the page's own handlers run first.
  return R"JS((function () {
  var handler = )JS" +
         Json(handler_name).dump() +
         R"JS(;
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
    var bridge = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers[handler];
    if (bridge) bridge.postMessage(JSON.stringify({cmd: 'plugin:opener|open_url', args: {url: link.href}})).catch(function () {});
  }, false);
})();)JS";
}

}  // namespace velmora
