// The integral constants that both faces of ovwin32 give, with their types, as
// one list: OVWIN32_CONSTANTS(X) calls X(type, name) for each. The Windows face
// builds its constants from the platform's macros with it, and the Windows
// build checks the stand-in's values against the platform's with it.
#pragma once

// clang-format off
#define OVWIN32_CONSTANTS(X)                                                                                  \
    X(BOOL, TRUE)                                                                                             \
    X(BOOL, FALSE)                                                                                            \
    X(ULONG_PTR, STATUS_PENDING)                                                                              \
    X(DWORD, ERROR_SUCCESS)                                                                                   \
    X(DWORD, ERROR_INVALID_FUNCTION)                                                                          \
    X(DWORD, ERROR_FILE_NOT_FOUND)                                                                            \
    X(DWORD, ERROR_ACCESS_DENIED)                                                                             \
    X(DWORD, ERROR_INVALID_HANDLE)                                                                            \
    X(DWORD, ERROR_NOT_ENOUGH_MEMORY)                                                                         \
    X(DWORD, ERROR_OUTOFMEMORY)                                                                               \
    X(DWORD, ERROR_NOT_READY)                                                                                 \
    X(DWORD, ERROR_GEN_FAILURE)                                                                               \
    X(DWORD, ERROR_NOT_SUPPORTED)                                                                             \
    X(DWORD, ERROR_INVALID_PARAMETER)                                                                         \
    X(DWORD, ERROR_INSUFFICIENT_BUFFER)                                                                       \
    X(DWORD, ERROR_NO_MORE_ITEMS)                                                                             \
    X(DWORD, ERROR_OPERATION_ABORTED)                                                                         \
    X(DWORD, ERROR_IO_INCOMPLETE)                                                                             \
    X(DWORD, ERROR_IO_PENDING)                                                                                \
    X(DWORD, ERROR_DEVICE_NOT_CONNECTED)                                                                      \
    X(DWORD, ERROR_CANCELLED)                                                                                 \
    X(DWORD, ERROR_INVALID_USER_BUFFER)                                                                       \
    X(DWORD, INFINITE)                                                                                        \
    X(DWORD, WAIT_OBJECT_0)                                                                                   \
    X(DWORD, WAIT_TIMEOUT)                                                                                    \
    X(DWORD, WAIT_FAILED)                                                                                     \
    X(DWORD, MAXIMUM_WAIT_OBJECTS)                                                                            \
    X(DWORD, GENERIC_READ)                                                                                    \
    X(DWORD, GENERIC_WRITE)                                                                                   \
    X(DWORD, FILE_SHARE_READ)                                                                                 \
    X(DWORD, FILE_SHARE_WRITE)                                                                                \
    X(DWORD, OPEN_EXISTING)                                                                                   \
    X(DWORD, FILE_FLAG_OVERLAPPED)                                                                            \
    X(UINT, DRIVE_UNKNOWN)                                                                                    \
    X(UINT, DRIVE_NO_ROOT_DIR)                                                                                \
    X(UINT, DRIVE_REMOVABLE)                                                                                  \
    X(UINT, DRIVE_FIXED)                                                                                      \
    X(UINT, DRIVE_REMOTE)                                                                                     \
    X(UINT, DRIVE_CDROM)                                                                                      \
    X(UINT, DRIVE_RAMDISK)                                                                                    \
    X(DWORD, IOCTL_STORAGE_CHECK_VERIFY)                                                                      \
    X(WORD, EVENTLOG_ERROR_TYPE)                                                                              \
    X(WORD, EVENTLOG_WARNING_TYPE)                                                                            \
    X(WORD, EVENTLOG_INFORMATION_TYPE)                                                                        \
    X(HRESULT, S_OK)                                                                                          \
    X(HRESULT, CO_E_CLASSSTRING)                                                                              \
    X(HRESULT, E_INVALIDARG)                                                                                  \
    X(DWORD, DIGCF_PRESENT)                                                                                   \
    X(DWORD, DIGCF_DEVICEINTERFACE)                                                                           \
    X(DWORD, SPINT_ACTIVE)                                                                                    \
    X(DWORD, DBT_DEVTYP_DEVICEINTERFACE)
// clang-format on
