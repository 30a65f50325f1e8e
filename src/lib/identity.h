#pragma once
// The application's identity and its one window, fixed when the program is built.
namespace velmora::identity {
inline constexpr const char* product_name = "VELMORA POS";
inline constexpr const char* version = "0.1.0";
inline constexpr const char* identifier = "com.velmora.pos";
inline constexpr const char* company = "velmora";

inline constexpr const char* window_label = "main";
inline constexpr const char* window_page = "index.html";
inline constexpr int window_width = 800;
inline constexpr int window_height = 600;

// Pages are served from this origin of our own.
inline constexpr const char* builtin_scheme = "velmora";
inline constexpr const char* builtin_host = "localhost";
inline constexpr const char* builtin_origin = "velmora://localhost";
}  // namespace velmora::identity
