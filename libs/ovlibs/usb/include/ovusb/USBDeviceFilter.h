// A device filter: which device interfaces an enumeration looks for and how
// the identity of a found interface is read.
#pragma once

#include <cstdint>

#include <ovusb/FixedString.h>

// The platform's GUID record (ovwin32::GUID), declared by its tag as the
// platform declares it.
struct _GUID;

namespace OV::RPX2 {

using InterfaceClassKey = FixedString<38>; // a key word or a GUID text with braces
using MacClassName = FixedString<52>;      // carried with the filter, read by nothing on Windows

struct USBDeviceFilter {
    enum Kind : std::uint32_t {
        usb = 0,     // any USB device interface
        driver = 1,  // an interface of the maker's audio driver
        hid = 2,     // a HID interface
        dfu = 3,     // an interface of the maker's own USB driver
        usbById = 4, // like usb, for a class that several products share
    };

    constexpr USBDeviceFilter(Kind kind_, std::uint16_t vendorId_, std::uint16_t productId_,
                              const char* interfaceClass_, const char* macClassName_)
        : kind(kind_), vendorId(vendorId_), productId(productId_), interfaceClass(interfaceClass_),
          macClassName(macClassName_) {}

    // Resolves interfaceClass to the device-interface class GUID. False when the
    // key is neither a key word nor a GUID text; out then holds what the parser left.
    bool getInterfaceGuid(_GUID& out) const;

    Kind kind;
    std::uint16_t vendorId;  // 0 matches any vendor
    std::uint16_t productId; // 0 matches any product
    InterfaceClassKey interfaceClass;
    MacClassName macClassName;
};

} // namespace OV::RPX2
