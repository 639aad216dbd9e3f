// Requests that need the driver's reply before going on (descriptor reads,
// the driver version): on the overlapped handle with a record and an event of
// their own, waited for without a time-out.
#pragma once

#include <cstdint>

#include <ovwin32/win32.h>

namespace OV::RPX2 {

// True when the request succeeded; bytesReturned is then at most outSize.
bool syncDeviceIoControl(ovwin32::HANDLE handle, ovwin32::DWORD code, const void* inBuffer,
                         ovwin32::DWORD inSize, void* outBuffer, ovwin32::DWORD outSize,
                         std::uint32_t& bytesReturned);

} // namespace OV::RPX2
