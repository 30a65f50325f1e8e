#pragma once

namespace velmora {

// Builds the shell and runs the window loop; ends the process (0 when the
// window closes, 101 on a start-up failure). Only a test build reads argv.
[[noreturn]] void run(int argc, char** argv);

}  // namespace velmora
