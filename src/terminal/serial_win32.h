#pragma once
// Windows only: the line settings every COM port is opened with, as the DCB handed to SetCommState.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>

namespace velmora {

// 8 data bits, no parity, one stop bit, binary, no flow control, DTR and RTS off; all else cleared.
DCB serial_line_settings(std::uint32_t baud_rate);

}  // namespace velmora
