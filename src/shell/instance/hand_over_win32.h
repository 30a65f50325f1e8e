#pragma once
// The Windows hand-over's address: a named pipe of one configuration folder
// (the folder itself, whatever the spelling of its path), one user and one
// session. Windows only.
#include <filesystem>
#include <string>

#include "base/result.h"

namespace velmora {

Result<std::wstring> hand_over_pipe_name(const std::filesystem::path& folder);

}  // namespace velmora
