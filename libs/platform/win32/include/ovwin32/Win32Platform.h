// The ovwin32 names on Windows: the platform's own types, records and functions
// by using-declarations, and its constants as typed constants of the same
// values. Include it through <ovwin32/win32.h>.
//
// The platform's headers give the constants as macros, which would replace
// ovwin32::NAME by a number: each is read into a constant and then undefined.
// A header that needs one of these macros must come before this one.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX // std::min and std::max stay usable
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <dbt.h>
#include <hidclass.h>
#include <hidsdi.h>
#include <objbase.h>
#include <setupapi.h>
#include <winioctl.h>

#include <ovwin32/Win32ConstantNames.h>

namespace ovwin32 {

using ::BOOL;
using ::BOOLEAN;
using ::BYTE;
using ::DWORD;
using ::HANDLE;
using ::HDEVINFO;
using ::HRESULT;
using ::HWND;
using ::LONG;
using ::LPCSTR;
using ::LPCVOID;
using ::LPCWSTR;
using ::LPOVERLAPPED;
using ::LPVOID;
using ::LPWSTR;
using ::PSID;
using ::UINT;
using ::ULONG;
using ::ULONG_PTR;
using ::WCHAR;
using ::WORD;

using ::DEV_BROADCAST_DEVICEINTERFACE_W;
using ::GUID;
using ::HIDD_ATTRIBUTES;
using ::OVERLAPPED;
using ::SECURITY_ATTRIBUTES;
using ::SP_DEVICE_INTERFACE_DATA;
using ::SP_DEVICE_INTERFACE_DETAIL_DATA_W;
using ::SP_DEVINFO_DATA;

// kernel32
using ::CancelIo;
using ::CloseHandle;
using ::CreateEventW;
using ::CreateFileW;
using ::DeviceIoControl;
using ::GetCurrentThreadId;
using ::GetDriveTypeW;
using ::GetLastError;
using ::GetLogicalDriveStringsW;
using ::GetOverlappedResult;
using ::IsDebuggerPresent;
using ::OutputDebugStringA;
using ::ResetEvent;
using ::SetEvent;
using ::SetLastError;
using ::Sleep;
using ::WaitForMultipleObjects;
using ::WaitForSingleObject;
// advapi32
using ::DeregisterEventSource;
using ::RegisterEventSourceA;
using ::ReportEventA;
// ole32
using ::CLSIDFromString;
// hid.dll
using ::GUID_DEVINTERFACE_HID;
using ::HidD_GetAttributes;
using ::HidD_GetHidGuid;
using ::HidD_GetManufacturerString;
using ::HidD_GetProductString;
using ::HidD_GetSerialNumberString;
// SetupAPI
using ::SetupDiDestroyDeviceInfoList;
using ::SetupDiEnumDeviceInterfaces;
using ::SetupDiGetClassDevsW;
using ::SetupDiGetDeviceInterfaceDetailW;

namespace platformValue {
#define OVWIN32_READ_MACRO(type, name) inline constexpr type name##_ = name;
OVWIN32_CONSTANTS(OVWIN32_READ_MACRO)
#undef OVWIN32_READ_MACRO
inline const HANDLE INVALID_HANDLE_VALUE_ = INVALID_HANDLE_VALUE;
} // namespace platformValue

} // namespace ovwin32

// One line for each name of OVWIN32_CONSTANTS (a name left out stops the
// definitions below from compiling).
// clang-format off
#undef TRUE
#undef FALSE
#undef STATUS_PENDING
#undef ERROR_SUCCESS
#undef ERROR_INVALID_FUNCTION
#undef ERROR_FILE_NOT_FOUND
#undef ERROR_ACCESS_DENIED
#undef ERROR_INVALID_HANDLE
#undef ERROR_NOT_ENOUGH_MEMORY
#undef ERROR_OUTOFMEMORY
#undef ERROR_NOT_READY
#undef ERROR_GEN_FAILURE
#undef ERROR_NOT_SUPPORTED
#undef ERROR_INVALID_PARAMETER
#undef ERROR_INSUFFICIENT_BUFFER
#undef ERROR_NO_MORE_ITEMS
#undef ERROR_OPERATION_ABORTED
#undef ERROR_IO_INCOMPLETE
#undef ERROR_IO_PENDING
#undef ERROR_DEVICE_NOT_CONNECTED
#undef ERROR_CANCELLED
#undef ERROR_INVALID_USER_BUFFER
#undef INFINITE
#undef WAIT_OBJECT_0
#undef WAIT_TIMEOUT
#undef WAIT_FAILED
#undef MAXIMUM_WAIT_OBJECTS
#undef GENERIC_READ
#undef GENERIC_WRITE
#undef FILE_SHARE_READ
#undef FILE_SHARE_WRITE
#undef OPEN_EXISTING
#undef FILE_FLAG_OVERLAPPED
#undef DRIVE_UNKNOWN
#undef DRIVE_NO_ROOT_DIR
#undef DRIVE_REMOVABLE
#undef DRIVE_FIXED
#undef DRIVE_REMOTE
#undef DRIVE_CDROM
#undef DRIVE_RAMDISK
#undef IOCTL_STORAGE_CHECK_VERIFY
#undef EVENTLOG_ERROR_TYPE
#undef EVENTLOG_WARNING_TYPE
#undef EVENTLOG_INFORMATION_TYPE
#undef S_OK
#undef CO_E_CLASSSTRING
#undef E_INVALIDARG
#undef DIGCF_PRESENT
#undef DIGCF_DEVICEINTERFACE
#undef SPINT_ACTIVE
#undef DBT_DEVTYP_DEVICEINTERFACE
#undef INVALID_HANDLE_VALUE
// clang-format on

namespace ovwin32 {

#define OVWIN32_CONSTANT(type, name) inline constexpr type name = platformValue::name##_;
OVWIN32_CONSTANTS(OVWIN32_CONSTANT)
#undef OVWIN32_CONSTANT
inline const HANDLE INVALID_HANDLE_VALUE = platformValue::INVALID_HANDLE_VALUE_;

} // namespace ovwin32
