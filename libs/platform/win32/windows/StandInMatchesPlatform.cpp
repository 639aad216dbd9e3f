// The stand-in must not drift from the platform it stands in for: its
// constants have the platform's values, its types the platform's sizes and
// signedness, its records the platform's layout. Compiled in the Windows build
// only, where both can be seen at once; there is nothing to link.

#include <cstddef>
#include <type_traits>

// The stand-in's tagged records, under other tags beside the platform's own.
#define _GUID StandIn_GUID
#define _OVERLAPPED StandIn_OVERLAPPED
#define _SECURITY_ATTRIBUTES StandIn_SECURITY_ATTRIBUTES
#define _HIDD_ATTRIBUTES StandIn_HIDD_ATTRIBUTES
#define _SP_DEVICE_INTERFACE_DATA StandIn_SP_DEVICE_INTERFACE_DATA
#define _SP_DEVICE_INTERFACE_DETAIL_DATA_W StandIn_SP_DEVICE_INTERFACE_DETAIL_DATA_W
#define _SP_DEVINFO_DATA StandIn_SP_DEVINFO_DATA
#define _DEV_BROADCAST_DEVICEINTERFACE_W StandIn_DEV_BROADCAST_DEVICEINTERFACE_W
#include <ovwin32/Win32StandIn.h>
#undef _GUID
#undef _OVERLAPPED
#undef _SECURITY_ATTRIBUTES
#undef _HIDD_ATTRIBUTES
#undef _SP_DEVICE_INTERFACE_DATA
#undef _SP_DEVICE_INTERFACE_DETAIL_DATA_W
#undef _SP_DEVINFO_DATA
#undef _DEV_BROADCAST_DEVICEINTERFACE_W

#include <ovwin32/Win32ConstantNames.h>

// The stand-in's constants, read before the platform's macros of the same
// names exist.
namespace standIn {
#define OV_READ_STAND_IN(type, name) inline constexpr auto name##_ = ovwin32::name;
OVWIN32_CONSTANTS(OV_READ_STAND_IN)
#undef OV_READ_STAND_IN
} // namespace standIn

#include <windows.h>

#include <dbt.h>
#include <hidsdi.h>
#include <objbase.h>
#include <setupapi.h>
#include <winioctl.h>

namespace {

#define OV_SAME_VALUE(type, name) static_assert(standIn::name##_ == (name), #name);
OVWIN32_CONSTANTS(OV_SAME_VALUE)
#undef OV_SAME_VALUE

template <class StandIn, class Platform>
constexpr bool sameArithmetic =
    sizeof(StandIn) == sizeof(Platform) && std::is_signed_v<StandIn> == std::is_signed_v<Platform>;

#define OV_SAME_TYPE(name) static_assert(sameArithmetic<ovwin32::name, ::name>, #name);
OV_SAME_TYPE(BYTE)
OV_SAME_TYPE(WORD)
OV_SAME_TYPE(DWORD)
OV_SAME_TYPE(ULONG)
OV_SAME_TYPE(LONG)
OV_SAME_TYPE(BOOL)
OV_SAME_TYPE(BOOLEAN)
OV_SAME_TYPE(UINT)
OV_SAME_TYPE(HRESULT)
OV_SAME_TYPE(ULONG_PTR)
OV_SAME_TYPE(WCHAR)
#undef OV_SAME_TYPE
static_assert(sizeof(ovwin32::HANDLE) == sizeof(::HANDLE));

#define OV_SAME_RECORD(record) static_assert(sizeof(ovwin32::record) == sizeof(::record), #record);
#define OV_SAME_FIELD(record, field)                                                                         \
    static_assert(offsetof(ovwin32::record, field) == offsetof(::record, field), #record "::" #field);       \
    static_assert(sizeof(ovwin32::record::field) == sizeof(::record::field), #record "::" #field);

OV_SAME_RECORD(GUID)
OV_SAME_FIELD(GUID, Data1)
OV_SAME_FIELD(GUID, Data2)
OV_SAME_FIELD(GUID, Data3)
OV_SAME_FIELD(GUID, Data4)

OV_SAME_RECORD(OVERLAPPED)
OV_SAME_FIELD(OVERLAPPED, Internal)
OV_SAME_FIELD(OVERLAPPED, InternalHigh)
OV_SAME_FIELD(OVERLAPPED, Offset)
OV_SAME_FIELD(OVERLAPPED, OffsetHigh)
OV_SAME_FIELD(OVERLAPPED, hEvent)

OV_SAME_RECORD(HIDD_ATTRIBUTES)
OV_SAME_FIELD(HIDD_ATTRIBUTES, Size)
OV_SAME_FIELD(HIDD_ATTRIBUTES, VendorID)
OV_SAME_FIELD(HIDD_ATTRIBUTES, ProductID)
OV_SAME_FIELD(HIDD_ATTRIBUTES, VersionNumber)

OV_SAME_RECORD(SP_DEVICE_INTERFACE_DATA)
OV_SAME_FIELD(SP_DEVICE_INTERFACE_DATA, cbSize)
OV_SAME_FIELD(SP_DEVICE_INTERFACE_DATA, InterfaceClassGuid)
OV_SAME_FIELD(SP_DEVICE_INTERFACE_DATA, Flags)
OV_SAME_FIELD(SP_DEVICE_INTERFACE_DATA, Reserved)

OV_SAME_RECORD(SP_DEVICE_INTERFACE_DETAIL_DATA_W)
OV_SAME_FIELD(SP_DEVICE_INTERFACE_DETAIL_DATA_W, cbSize)
OV_SAME_FIELD(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath)

OV_SAME_RECORD(DEV_BROADCAST_DEVICEINTERFACE_W)
OV_SAME_FIELD(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_size)
OV_SAME_FIELD(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_devicetype)
OV_SAME_FIELD(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_reserved)
OV_SAME_FIELD(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_classguid)
OV_SAME_FIELD(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name)

#undef OV_SAME_FIELD
#undef OV_SAME_RECORD

// INVALID_HANDLE_VALUE and GUID_DEVINTERFACE_HID are no constant expressions
// on the platform, so they are not compared here.

} // namespace
