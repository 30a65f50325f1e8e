#pragma once
// The operating system's name as the pages read it (placed in every page, never asked for).
namespace velmora {
#ifdef _WIN32
inline constexpr const char* page_platform_name = "windows";
#else
inline constexpr const char* page_platform_name = "linux";
#endif
}  // namespace velmora
