// The Windows half of a USBDevice: the interface handle, the per-thread I/O
// records and the one routine that sends requests to the maker's driver.
// Private to the device layer; classes derived from USBDevice reach it
// through their impl member.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include <ovusb/USBDevice.h>
#include <ovwin32/win32.h>

#include "ThreadOverlappedMap.h"

namespace OV::RPX2 {

class USBDevice::OSImpl {
public:
    explicit OSImpl(USBDevice* owner);
    virtual ~OSImpl();
    OSImpl(const OSImpl&) = delete;
    OSImpl& operator=(const OSImpl&) = delete;

    // Opens the path for overlapped I/O; closes a handle it still holds first.
    virtual bool open(const std::wstring& path);
    virtual void close();
    // The descriptor and strings, or else the identifiers in the owner's path.
    virtual bool readDeviceInfo(USBDeviceInfo& info);
    // Cached once read (a value of 0 is asked for again).
    virtual bool getDriverVersion(std::uint32_t& version);

    // Sends one request and waits for it at most timeoutMs (0: 500 ms) or until
    // *abortEvent is signalled. 0 on success, else a Win32 error number:
    // 258 timed out, 1223 aborted. The request has finished when it returns.
    std::uint32_t deviceIoControl(ovwin32::DWORD code, const void* inBuffer, ovwin32::DWORD inSize,
                                  void* outBuffer, ovwin32::DWORD outSize, ovwin32::DWORD* bytesReturned,
                                  ovwin32::DWORD timeoutMs = 0, ovwin32::HANDLE* abortEvent = nullptr);

    static constexpr std::uint32_t defaultTimeoutMs = 500;

    USBDevice* owner;
    ovwin32::HANDLE handle = nullptr;
    std::unique_ptr<std::uint8_t[]> ioBuffer; // never allocated in this program
    std::uint32_t ioBufferSize = 0;
    std::uint32_t cachedDriverVersion = 0;
    std::thread helperThread; // nothing starts it; close knows how to stop it
    ThreadOverlappedMap overlappedMap{ThreadOverlappedMap::withSecondEvent};
    ovwin32::HANDLE stopEvent = nullptr;
    std::atomic<bool> stopRequested{false};
};

} // namespace OV::RPX2
