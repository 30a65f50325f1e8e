# The Windows cross build: command table and dispatch, argument decoding, the print bridge, the
# serial commands and TerminalState, token protection, one program per configuration folder, each
# over its Windows backend, and the tests that run under Wine (tests/windows/with_counterparts.py
# makes their counterparts).
enable_language(RC)
find_package(Threads REQUIRED)

# nlohmann/json is header-only; the cross compiler must not see the rest of the build machine's
# /usr/include, so its headers are copied beside the build.
set(VELMORA_CROSS_INCLUDE ${CMAKE_BINARY_DIR}/cross-include)
file(COPY /usr/include/nlohmann DESTINATION ${VELMORA_CROSS_INCLUDE})
add_library(velmora_cross_json INTERFACE)
target_include_directories(velmora_cross_json SYSTEM INTERFACE ${VELMORA_CROSS_INCLUDE})
add_library(nlohmann_json::nlohmann_json ALIAS velmora_cross_json)

# The call and its answer, and the worker the commands run on: all of the shell that the command surface needs.
add_library(velmora_shell_core STATIC src/shell/ipc.cpp src/shell/serial_worker.cpp)
target_include_directories(velmora_shell_core PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(velmora_shell_core PUBLIC velmora_base Threads::Threads)

add_subdirectory(src/base)
add_subdirectory(src/shell/secret)
add_subdirectory(src/shell/instance)
add_subdirectory(src/terminal)
add_subdirectory(src/print)
add_subdirectory(src/lib)

# GoogleTest from the distribution's sources, built for the cross target (it names its targets GTest::*).
set(VELMORA_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources (Debian package googletest)")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${VELMORA_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

enable_testing()
include(GoogleTest)
add_subdirectory(tests/windows)
