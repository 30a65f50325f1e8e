/*
 * Assembles the AppContext from the identity constants, the build's two URLs, the given built-in
 * files and a permission set built from the backend URL; building the permission set is the only
 * step that can fail. The 32 × 32 window icon is drawn once during static initialisation and
 * handed out as a span.
 */
#include "lib/app_context.h"

#include <array>

#include "build_settings.h"
#include "lib/identity.h"
#include "lib/permission_set.h"

namespace velmora {
namespace {

// A teal rounded tile with a white V, drawn once into 4,096 bytes.
std::array<unsigned char, 32 * 32 * 4> draw_icon() {
  std::array<unsigned char, 32 * 32 * 4> px{};
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      unsigned char* p = &px[(y * 32 + x) * 4];
      // cx and cy measure how far a pixel lies past a 6-pixel corner inset, and only pixels within
      // radius 6 are drawn; (0,0) has 6² + 6² = 72 > 36, so it stays all-zero and transparent.
      int cx = x < 6 ? 6 - x : (x > 25 ? x - 25 : 0);
      int cy = y < 6 ? 6 - y : (y > 25 ? y - 25 : 0);
      bool inside = cx * cx + cy * cy <= 36;
      if (!inside) continue;
      // The V: two strokes meeting at the bottom centre.
      int left = 9 + (y - 8) * 7 / 15, right = 22 - (y - 8) * 7 / 15;
      bool stroke = y >= 8 && y <= 23 && ((x >= left && x <= left + 2) || (x >= right - 2 && x <= right));
      p[0] = stroke ? 255 : 15;
      p[1] = stroke ? 255 : 118;
      p[2] = stroke ? 255 : 110;
      p[3] = 255;
    }
  }
  return px;
}

const std::array<unsigned char, 32 * 32 * 4> kIcon = draw_icon();

}  // namespace

std::span<const unsigned char> window_icon_rgba() { return kIcon; }

Result<AppContext> build_app_context(std::span<const BuiltinFile> files) {
  auto permissions = build_permission_set(build::backend_base_url);
  if (!permissions) return fail(permissions.error());
  return AppContext{
      .product_name = identity::product_name,
      .version = identity::version,
      .identifier = identity::identifier,
      .window_label = identity::window_label,
      .window_page = identity::window_page,
      .title = identity::product_name,
      .width = identity::window_width,
      .height = identity::window_height,
      .backend_base_url = build::backend_base_url,
      .registration_page_url = build::registration_page_url,
      .files = files,
      .window_icon = window_icon_rgba(),
      .permissions = std::move(permissions.value()),
  };
}

}  // namespace velmora
