// Waiting for a device to come back in DFU mode after DETACH.
#include <ovusb/DFUDevice.h>

#include <ovusb/IdentityReads.h>
#include <ovusb/ProductTable.h>
#include <ovusb/USBDeviceFactory.h>

#include "DFUWait.h"

namespace OV::RPX2 {

namespace {

constexpr std::uint32_t kSettleAfterCloseMs = 5000;
constexpr std::uint32_t kPassWaitMs = 1000;
constexpr int kPasses = 15;

} // namespace

bool DFUDevice::reconnectInDfuMode() {
    if (isOpen && mode == DFU::dfuMode) {
        return true;
    }
    // The identity of the last open survives a close.
    USBDeviceInfo identity = info;
    identity.productId = static_cast<std::uint16_t>(identity.productId & 0xFFF0);

    const USBDeviceFilter* tableFilter =
        findFilter(identity.vendorId, identity.productId, USBDeviceFilter::dfu);
    if (tableFilter == nullptr) {
        return false;
    }
    if (isOpen) {
        close();
        dfuSleepMs(kSettleAfterCloseMs);
    }

    USBDeviceFilter dfuModeFilter = *tableFilter;
    dfuModeFilter.productId = static_cast<std::uint16_t>(identity.productId | 2);

    USBDeviceFactory factory;
    factory.setCallbacks(
        [this, serial = identity.serialNumber](const USBDeviceOSHandle& handle,
                                               const USBDeviceFilter& filter) {
            onReconnectArrival(handle, filter, *this, serial);
        },
        USBDeviceFactory::Callback{});

    for (int pass = 0; pass < kPasses; ++pass) {
        dfuSleepMs(kPassWaitMs);
        factory.enumerate(dfuModeFilter, /*notify=*/false);
        // Forget what this pass saw, so the next pass reports every device again.
        factory.stop();
        if (isOpen) {
            return true;
        }
    }
    return false;
}

void onReconnectArrival(const USBDeviceOSHandle& handle, const USBDeviceFilter& filter, DFUDevice& device,
                        const std::string& serial) {
    if (device.isOpen) {
        return; // a second matching device in the same pass
    }
    if (serial.empty()) {
        (void)device.USBDevice::open(handle.path);
        return;
    }
    USBDeviceInfo arrived;
    if (readInfoForFilter(handle.path, filter, arrived, /*withStrings=*/true) &&
        arrived.serialNumber == serial) {
        (void)device.USBDevice::open(handle.path);
    }
}

} // namespace OV::RPX2
