#pragma once
#include <webkit2/webkit2.h>

#include <string>

#include "shell/asset_table.h"

namespace velmora {

// Serves the built-in files under `scheme`, decompressed, with their content
// types; a path with no file answers 404 (a load error would make fetch fail
// without a status). `table` must outlive the context.
void register_builtin_scheme(WebKitWebContext* context, const std::string& scheme, const AssetTable* table);

}  // namespace velmora
