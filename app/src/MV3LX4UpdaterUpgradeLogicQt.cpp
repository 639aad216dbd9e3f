#include "MV3LX4UpdaterUpgradeLogicQt.h"

#include <chrono>
#include <functional>

#include <boost/chrono/duration.hpp>
#include <boost/chrono/system_clocks.hpp>
#include <boost/thread/exceptions.hpp>

#include "FirmwareImage.h"
#include <ovusb/DeviceFilters.h>
#include <ovusb/PlatformTime.h>
#include <ovusb/USBDeviceFilter.h>

namespace OV {

namespace {

constexpr std::uint16_t embeddedFirmwareVersion = 0x0032;
constexpr std::uint16_t dfuProductIdOffset = 2;
constexpr const char* devicePicture = "MV3LX4/pictures/device.png";
constexpr std::chrono::milliseconds pauseAfterDownload{5000};
constexpr std::chrono::milliseconds threadWait{500};

// Fixed waits run on the platform clock, which a simulation may speed up.
boost::chrono::nanoseconds onSteadyClock(std::chrono::milliseconds platformDuration) {
    return boost::chrono::nanoseconds(RPX2::realDuration(platformDuration).count());
}

} // namespace

MV3LX4UpdaterUpgradeLogicQt::~MV3LX4UpdaterUpgradeLogicQt() {
    // The worker uses the device and the controller's result until its last action.
    if (upgradeThread.joinable()) {
        upgradeThread.join();
    }
}

bool MV3LX4UpdaterUpgradeLogicQt::findDevice() {
    RPX2::USBDeviceFactory factory;
    factory.setCallbacks([this](const RPX2::USBDeviceOSHandle& handle,
                                const RPX2::USBDeviceFilter& filter) { onDeviceArrived(handle, filter); },
                         RPX2::USBDeviceFactory::Callback{});
    RPX2::USBDeviceFilter filter = RPX2::updaterDfuFilter;
    factory.enumerate(filter, /*notify=*/false);
    if (!device.isOpen) {
        // The device may already sit in DFU mode, under its DFU product ID.
        filter.productId = static_cast<std::uint16_t>(filter.productId + dfuProductIdOffset);
        factory.enumerate(filter, /*notify=*/false);
    }
    factory.stop();
    return device.isOpen;
}

void MV3LX4UpdaterUpgradeLogicQt::onDeviceArrived(const RPX2::USBDeviceOSHandle& handle,
                                                  const RPX2::USBDeviceFilter& /*filter*/) {
    // Probe on a fresh object first, so `device` is only opened where a DFU mode was read.
    RPX2::DFUDevice probe;
    if (probe.open(handle.path)) {
        device.open(handle.path);
    }
}

bool MV3LX4UpdaterUpgradeLogicQt::enterUpdateMode() {
    if (!device.isOpen) {
        return false;
    }
    if (device.mode == RPX2::DFU::dfuMode) {
        return true;
    }
    if (!device.detach()) {
        return false;
    }
    if (!device.reconnectInDfuMode()) {
        return false;
    }
    return device.wTransferSize != 0;
}

bool MV3LX4UpdaterUpgradeLogicQt::isInUpdateMode() {
    if (device.isOpen && device.mode == RPX2::DFU::dfuMode) {
        return true;
    }
    return device.reconnectInDfuMode() && device.wTransferSize != 0;
}

bool MV3LX4UpdaterUpgradeLogicQt::startUpgrade(UpgradeResultCode& result) {
    if (!device.isOpen || device.mode != RPX2::DFU::dfuMode) {
        result.store(UpgradeResult_not_in_update_mode, std::memory_order_release);
        return false;
    }
    result.store(UpgradeResult_running, std::memory_order_release);
    boost::thread worker;
    try {
        worker = boost::thread([this, &result] { runUpgrade(result); });
    } catch (const boost::thread_resource_error&) {
        result.store(UpgradeResult_not_in_update_mode, std::memory_order_release);
        return false;
    }
    if (upgradeThread.joinable()) {
        // An earlier worker has already stored its result, its last action.
        upgradeThread.detach();
    }
    upgradeThread = std::move(worker);
    return true;
}

void MV3LX4UpdaterUpgradeLogicQt::runUpgrade(UpgradeResultCode& result) {
    if (!device.isOpen || device.mode != RPX2::DFU::dfuMode) {
        result.store(UpgradeResult_not_in_update_mode, std::memory_order_release);
        return;
    }
    RPX2::DFU::GetStatus status{};
    std::int32_t code = UpgradeResult_success;
    // A device left by an interrupted download, or in an error state, refuses
    // block 0 until it is back in dfuIDLE.
    if (!device.returnToIdle() ||
        !device.writeImage(firmwareImageData(), static_cast<std::uint32_t>(firmwareImageLength()), status)) {
        device.abort();
        code = UpgradeResult_download_failed;
    }
    device.resetDevice();
    device.close();

    // Give the device time to restart. A stop request ends the thread here, without a result.
    const auto wakeUp = boost::chrono::steady_clock::now() + onSteadyClock(pauseAfterDownload);
    try {
        boost::this_thread::sleep_until(wakeUp);
    } catch (const boost::thread_interrupted&) {
        return;
    }
    result.store(code, std::memory_order_release);
}

DeviceUpdateInfo MV3LX4UpdaterUpgradeLogicQt::deviceInfo() {
    DeviceUpdateInfo info;
    info.newestVersion = formatFirmwareVersion(embeddedFirmwareVersion);
    if (device.isOpen) {
        info.vendorId = device.info.vendorId;
        info.productId = device.info.productId;
        info.bcdDevice = device.info.bcdDevice;
        info.manufacturer = device.info.manufacturer;
        info.product = device.info.product;
        info.serialNumber = device.info.serialNumber;
        info.installedVersion = formatFirmwareVersion(device.info.bcdDevice);
        info.updateAvailable = device.info.bcdDevice < embeddedFirmwareVersion;
    }
    info.picture = devicePicture;
    info.troubleshootingUrl.clear();
    return info;
}

bool MV3LX4UpdaterUpgradeLogicQt::isUpgradeRunning() {
    if (!upgradeThread.joinable()) {
        return false;
    }
    return !upgradeThread.try_join_for(onSteadyClock(threadWait));
}

void MV3LX4UpdaterUpgradeLogicQt::stopUpgrade() {
    if (!upgradeThread.joinable()) {
        return;
    }
    if (!upgradeThread.try_join_for(onSteadyClock(threadWait))) {
        // Takes effect at the worker's final sleep; the download itself is not interrupted.
        upgradeThread.interrupt();
    }
}

} // namespace OV
