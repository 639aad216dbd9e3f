// Our stand-in for the subset of the Windows API that the device layer and the
// support library call. Same names, sizes and error numbers as the platform;
// the devices behind it live on the simulated bus (ovsim). Include it through
// <ovwin32/win32.h>.
//
// The records that the platform declares as tagged structs in the global
// namespace (struct _GUID for GUID, ...) are declared so here too, so that a
// header can forward-declare them the same way for both.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ovwin32 {

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using ULONG = std::uint32_t;
using LONG = std::int32_t;
using BOOL = int;
using BOOLEAN = std::uint8_t;
using UINT = unsigned int;
using HRESULT = std::int32_t;
using ULONG_PTR = std::uintptr_t;
using HANDLE = void*;
using HDEVINFO = void*;
using HWND = void*;
using LPVOID = void*;
using LPCVOID = const void*;
using WCHAR = wchar_t;
using LPCWSTR = const wchar_t*;
using LPWSTR = wchar_t*;
using LPCSTR = const char*;
using PSID = void*;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;
inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~std::uintptr_t{0});

} // namespace ovwin32

struct _GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};
static_assert(sizeof(_GUID) == 16);
// In the global namespace, like the platform's, so that argument-dependent lookup finds it.
inline bool operator==(const _GUID& a, const _GUID& b) noexcept {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) {
        return false;
    }
    for (int i = 0; i < 8; ++i) {
        if (a.Data4[i] != b.Data4[i]) {
            return false;
        }
    }
    return true;
}

// Internal is STATUS_PENDING while the request runs; once it has completed it
// is 0, or NTSTATUS_FROM_WIN32 of its error. Read the outcome with
// GetOverlappedResult.
struct _OVERLAPPED {
    ovwin32::ULONG_PTR Internal;     // status of the request
    ovwin32::ULONG_PTR InternalHigh; // bytes transferred
    ovwin32::DWORD Offset;
    ovwin32::DWORD OffsetHigh;
    ovwin32::HANDLE hEvent;
};
static_assert(sizeof(_OVERLAPPED) == 32);

struct _SECURITY_ATTRIBUTES;

namespace ovwin32 {

using GUID = ::_GUID;
using OVERLAPPED = ::_OVERLAPPED;
using LPOVERLAPPED = OVERLAPPED*;
using SECURITY_ATTRIBUTES = ::_SECURITY_ATTRIBUTES;

inline constexpr ULONG_PTR STATUS_PENDING = 0x103;
inline constexpr ULONG_PTR NTSTATUS_FROM_WIN32(DWORD error) {
    return error == 0 ? 0 : (0xC0070000u | (error & 0xFFFFu));
}

// Error numbers.
inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_OUTOFMEMORY = 14;
inline constexpr DWORD ERROR_NOT_READY = 21;
inline constexpr DWORD ERROR_GEN_FAILURE = 31;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
inline constexpr DWORD ERROR_OPERATION_ABORTED = 995;
inline constexpr DWORD ERROR_IO_INCOMPLETE = 996;
inline constexpr DWORD ERROR_IO_PENDING = 997;
inline constexpr DWORD ERROR_INVALID_FUNCTION = 1;
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;
inline constexpr DWORD ERROR_DEVICE_NOT_CONNECTED = 1167;
inline constexpr DWORD ERROR_CANCELLED = 1223;
inline constexpr DWORD ERROR_INVALID_USER_BUFFER = 1784;

// Waits.
inline constexpr DWORD INFINITE = 0xFFFFFFFF;
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
inline constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

// CreateFileW.
inline constexpr DWORD GENERIC_READ = 0x80000000;
inline constexpr DWORD GENERIC_WRITE = 0x40000000;
inline constexpr DWORD FILE_SHARE_READ = 0x1;
inline constexpr DWORD FILE_SHARE_WRITE = 0x2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000;

// kernel32: errors, threads, handles, events, waits.
// Unknown or closed handles fail with ERROR_INVALID_HANDLE; handle values are
// never reused within a process.
DWORD GetLastError();
void SetLastError(DWORD error);
// The Linux thread id (non-zero; reused after a thread has ended, as on Windows).
DWORD GetCurrentThreadId();
BOOL CloseHandle(HANDLE handle);
// Names are not supported: every event is a new, unnamed one.
HANDLE CreateEventW(SECURITY_ATTRIBUTES* attributes, BOOL manualReset, BOOL initialState, LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// The lowest signalled index wins when several are signalled.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);
// Waits on the platform clock (see ovsim/Clock.h).
void Sleep(DWORD milliseconds);

// kernel32: device I/O over the simulated bus and the simulated volumes.
// fileName: a device-interface path published on ovsim::VirtualBus (matched
// case-insensitively), or "\\.\X:" for a simulated volume (SimulatedVolumes.h).
// Not found: ERROR_FILE_NOT_FOUND; a driver that refuses the open: ERROR_GEN_FAILURE.
HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, SECURITY_ATTRIBUTES* security,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
// Overlapped handles: with an OVERLAPPED the request completes at once (TRUE,
// *bytesReturned set) or fails with ERROR_IO_PENDING; on completion the
// OVERLAPPED gets the status and count, the reply is copied into outBuffer and
// hEvent is signalled (the event is reset when the request is issued). A request
// that fails at once returns FALSE with its error. Without an OVERLAPPED, or on a
// handle opened without FILE_FLAG_OVERLAPPED, it waits for completion.
// A failed request transfers no bytes. Once a request has completed or been
// cancelled, nothing writes to its buffers or its OVERLAPPED again.
// On a handle whose device has left the bus every request fails with
// ERROR_DEVICE_NOT_CONNECTED, and requests pending at the removal complete with it.
BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize,
                     LPVOID outBuffer, DWORD outBufferSize, DWORD* bytesReturned, LPOVERLAPPED overlapped);
BOOL GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, DWORD* bytesTransferred, BOOL wait);
// Cancels the calling thread's pending requests on the handle; they complete with 995.
// CloseHandle cancels every pending request of the handle the same way.
BOOL CancelIo(HANDLE file);

// Drive queries.
inline constexpr UINT DRIVE_UNKNOWN = 0;
inline constexpr UINT DRIVE_NO_ROOT_DIR = 1;
inline constexpr UINT DRIVE_REMOVABLE = 2;
inline constexpr UINT DRIVE_FIXED = 3;
inline constexpr UINT DRIVE_REMOTE = 4;
inline constexpr UINT DRIVE_CDROM = 5;
inline constexpr UINT DRIVE_RAMDISK = 6;
inline constexpr DWORD IOCTL_STORAGE_CHECK_VERIFY = 0x2D4800;
// Returns the length of the list ("C:\\0D:\\0\\0" style) in UTF-16 units without the
// final NUL, or the needed size when the buffer is too small; 0 on failure.
DWORD GetLogicalDriveStringsW(DWORD bufferLength, LPWSTR buffer);
UINT GetDriveTypeW(LPCWSTR rootPathName);

// Debugger and event log. IsDebuggerPresent reads TracerPid; OutputDebugStringA
// writes to standard error; ReportEventA writes to syslog.
BOOL IsDebuggerPresent();
void OutputDebugStringA(LPCSTR text);
inline constexpr WORD EVENTLOG_ERROR_TYPE = 0x0001;
inline constexpr WORD EVENTLOG_WARNING_TYPE = 0x0002;
inline constexpr WORD EVENTLOG_INFORMATION_TYPE = 0x0004;
// An event source handle for ReportEventA; the source name prefixes the log line.
HANDLE RegisterEventSourceA(LPCSTR serverName, LPCSTR sourceName);
BOOL DeregisterEventSource(HANDLE eventLog);
// The strings are joined by spaces into one syslog line (LOG_ERR for errors,
// LOG_WARNING, else LOG_INFO). A null handle fails with ERROR_INVALID_HANDLE; any
// other is taken as an event source (named when it came from RegisterEventSourceA).
BOOL ReportEventA(HANDLE eventLog, WORD type, WORD category, DWORD eventId, PSID userSid, WORD numStrings,
                  DWORD dataSize, LPCSTR* strings, LPVOID rawData);

// ole32.
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
// Accepts only a 38-character registry GUID text with braces, hex digits in either case.
// A null text or out gives E_INVALIDARG; a rejected text sets out to all zeros.
HRESULT CLSIDFromString(LPCWSTR text, GUID* out);

} // namespace ovwin32

struct _HIDD_ATTRIBUTES {
    ovwin32::ULONG Size; // 12
    ovwin32::WORD VendorID;
    ovwin32::WORD ProductID;
    ovwin32::WORD VersionNumber;
};
static_assert(sizeof(_HIDD_ATTRIBUTES) == 12);

struct _SP_DEVICE_INTERFACE_DATA {
    ovwin32::DWORD cbSize; // 32
    _GUID InterfaceClassGuid;
    ovwin32::DWORD Flags;
    ovwin32::ULONG_PTR Reserved;
};
static_assert(sizeof(_SP_DEVICE_INTERFACE_DATA) == 32);

struct _SP_DEVICE_INTERFACE_DETAIL_DATA_W {
    ovwin32::DWORD cbSize; // 8: the fixed part
    ovwin32::WCHAR DevicePath[1];
};
static_assert(sizeof(_SP_DEVICE_INTERFACE_DETAIL_DATA_W) == 8);

struct _SP_DEVINFO_DATA;

// Device-interface broadcast record (dbt.h).
struct _DEV_BROADCAST_DEVICEINTERFACE_W {
    ovwin32::DWORD dbcc_size;
    ovwin32::DWORD dbcc_devicetype;
    ovwin32::DWORD dbcc_reserved;
    _GUID dbcc_classguid;
    ovwin32::WCHAR dbcc_name[1];
};
static_assert(offsetof(_DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_classguid) == 12);
static_assert(offsetof(_DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) == 28);

namespace ovwin32 {

using HIDD_ATTRIBUTES = ::_HIDD_ATTRIBUTES;
using SP_DEVICE_INTERFACE_DATA = ::_SP_DEVICE_INTERFACE_DATA;
using SP_DEVICE_INTERFACE_DETAIL_DATA_W = ::_SP_DEVICE_INTERFACE_DETAIL_DATA_W;
using SP_DEVINFO_DATA = ::_SP_DEVINFO_DATA;
using DEV_BROADCAST_DEVICEINTERFACE_W = ::_DEV_BROADCAST_DEVICEINTERFACE_W;

// hid.dll.
// The HID device-interface class; HID interfaces on the bus publish it.
inline constexpr GUID GUID_DEVINTERFACE_HID = {
    0x4d1e55b2, 0xf16f, 0x11cf, {0x88, 0xcb, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
void HidD_GetHidGuid(GUID* hidGuid);
BOOLEAN HidD_GetAttributes(HANDLE device, HIDD_ATTRIBUTES* attributes);
// Strings are UTF-16 (2 bytes a unit) with a terminating zero unit when it fits;
// bufferLength in bytes; a buffer too small for the units fails with
// ERROR_INSUFFICIENT_BUFFER.
BOOLEAN HidD_GetManufacturerString(HANDLE device, void* buffer, ULONG bufferLength);
BOOLEAN HidD_GetProductString(HANDLE device, void* buffer, ULONG bufferLength);
BOOLEAN HidD_GetSerialNumberString(HANDLE device, void* buffer, ULONG bufferLength);

// SetupAPI.
inline constexpr DWORD DIGCF_PRESENT = 0x02;
inline constexpr DWORD DIGCF_DEVICEINTERFACE = 0x10;
inline constexpr DWORD SPINT_ACTIVE = 0x1;
// The list is a snapshot of the present interfaces of the class, in the bus's
// order; INVALID_HANDLE_VALUE with ERROR_INVALID_PARAMETER without a class GUID.
HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, LPCWSTR enumerator, HWND parent, DWORD flags);
BOOL SetupDiEnumDeviceInterfaces(HDEVINFO list, SP_DEVINFO_DATA* deviceInfo, const GUID* interfaceClass,
                                 DWORD memberIndex, SP_DEVICE_INTERFACE_DATA* interfaceData);
// Two calls: with no buffer it fails with ERROR_INSUFFICIENT_BUFFER and the required size,
// 4 + (path length + 1) * sizeof(WCHAR) bytes. detail->cbSize must be 8, else
// ERROR_INVALID_USER_BUFFER.
BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO list, SP_DEVICE_INTERFACE_DATA* interfaceData,
                                      SP_DEVICE_INTERFACE_DETAIL_DATA_W* detail, DWORD detailSize,
                                      DWORD* requiredSize, SP_DEVINFO_DATA* deviceInfo);
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO list);

// Device-interface broadcast (dbt.h).
inline constexpr DWORD DBT_DEVTYP_DEVICEINTERFACE = 5;

} // namespace ovwin32
