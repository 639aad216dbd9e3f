// The download and manifestation phases of USB DFU 1.1.
#include <ovusb/DFUDevice.h>

#include <algorithm>
#include <cstring>

#include <ovusb/IdentityReads.h>
#include <ovusb/Logging.h>
#include <ovusb/ProductTable.h>
#include <ovusb/USBDeviceFactory.h>

#include "DFUWait.h"

namespace OV::RPX2 {

namespace {

// bwPollTimeout is honoured only up to this.
constexpr std::uint32_t kMaxPollWaitMs = 1000;

// A device can stay in dfuDNBUSY for good. One block may take this many busy
// answers and this much requested waiting; at either limit the block fails,
// like any other failed block. 60 s is far beyond the slowest erase of a
// block seen, and 10,000 polls keep a device that asks for no wait (0 ms)
// from spinning for ever.
constexpr std::uint32_t kMaxBusyPolls = 10'000;
constexpr std::uint32_t kMaxBusyWaitMs = 60'000;

// A manifestation-tolerant device that keeps reporting dfuMANIFEST (or keeps
// going between dfuMANIFEST-SYNC and dfuMANIFEST) fails the manifestation
// with errUNKNOWN once this many seconds have been waited.
constexpr std::uint32_t kMaxTolerantManifestSeconds = 120;

constexpr std::uint16_t kMaxTransferSize = 8191;

bool isAcceptedAfterBlock(std::uint8_t state) {
    switch (state) {
    case DFU::dfuIDLE:
    case DFU::dfuDNLOAD_IDLE:
    case DFU::dfuMANIFEST_SYNC:
    case DFU::dfuMANIFEST:
    case DFU::dfuMANIFEST_WAIT_RESET:
        return true;
    default:
        return false;
    }
}

constexpr std::uint16_t runTimeProductId(std::uint16_t productId) {
    return static_cast<std::uint16_t>(productId & 0xFFF0);
}

} // namespace

bool DFUDevice::downloadBlock(const DFU::DownloadBlock& block, DFU::GetStatus& status) {
    if (!sendDownload(block)) {
        return false;
    }
    std::uint32_t busyPolls = 0;
    std::uint32_t busyWaitedMs = 0;
    for (;;) {
        if (!getStatus(status) || status.bStatus != DFU::OK) {
            return false;
        }
        if (status.bState != DFU::dfuDNBUSY) {
            return isAcceptedAfterBlock(status.bState);
        }
        if (++busyPolls > kMaxBusyPolls || busyWaitedMs >= kMaxBusyWaitMs) {
            return false;
        }
        const std::uint32_t waitMs = std::min(status.pollTimeoutMs(), kMaxPollWaitMs);
        if (waitMs != 0) {
            dfuSleepMs(waitMs);
        }
        busyWaitedMs += waitMs;
    }
}

bool DFUDevice::writeImage(const std::uint8_t* image, std::uint32_t size, DFU::GetStatus& status) {
    status = DFU::GetStatus{};
    if (image == nullptr || size == 0) {
        status.bStatus = DFU::errTARGET;
        return false;
    }
    if (mode != DFU::dfuMode) {
        status.bStatus = DFU::errWRITE;
        return false;
    }
    if (wTransferSize == 0 || wTransferSize > kMaxTransferSize) {
        status.bStatus = DFU::errUNKNOWN;
        if (logLevel <= logError) {
            logMessage(logError, "%s: Unsupported wTransferSize (%d)\n", "DFUDevice", int{wTransferSize});
        }
        return false;
    }

    // One record, filled again for every block.
    DFU::DownloadBlock block{};
    const std::uint32_t full = size / wTransferSize;
    const std::uint32_t rest = size % wTransferSize;
    const std::uint8_t* next = image;
    for (std::uint32_t i = 0; i < full; ++i) {
        block.blockNumber = static_cast<std::uint16_t>(i);
        block.dataLength = wTransferSize;
        std::memcpy(block.data, next, wTransferSize);
        next += wTransferSize;
        if (!downloadBlock(block, status)) {
            return false;
        }
    }
    if (rest != 0) {
        block.blockNumber = static_cast<std::uint16_t>(full);
        block.dataLength = static_cast<std::uint16_t>(rest);
        std::memcpy(block.data, next, rest);
        if (!downloadBlock(block, status)) {
            return false;
        }
    }

    // The zero-length block ends the download. It carries the number of the
    // partial block again when there was one.
    const bool tolerant = (bmAttributes & DFU::bitManifestationTolerant) != 0;
    block.blockNumber = static_cast<std::uint16_t>(full);
    block.dataLength = 0;
    if (tolerant) {
        if (!downloadBlock(block, status)) {
            return false;
        }
    } else if (!sendDownload(block)) {
        // A device that is not tolerant may drop off the bus here, so no GETSTATUS.
        status.bStatus = DFU::errUNKNOWN;
        return false;
    }

    std::uint8_t state = DFU::dfuERROR; // stays so when GETSTATE fails
    getState(state);

    USBDeviceFactory factory;
    factory.setCallbacks(
        [this, &state](const USBDeviceOSHandle& handle, const USBDeviceFilter& filter) {
            onManifestArrival(handle, filter, *this, state);
        },
        USBDeviceFactory::Callback{});

    const std::uint32_t unitSeconds = tolerant ? 1 : 10;
    std::uint32_t secondsWaited = 0;
    while (status.bStatus == DFU::OK) {
        switch (state) {
        case DFU::appIDLE:
        case DFU::dfuMANIFEST_WAIT_RESET:
            status.bState = state;
            status.bStatus = DFU::OK;
            return true;
        case DFU::dfuIDLE:
            return getStatus(status) && status.bStatus == DFU::OK;
        case DFU::dfuMANIFEST_SYNC:
            if (getStatus(status) && status.bStatus != DFU::OK) {
                return false;
            }
            state = DFU::dfuMANIFEST;
            break;
        case DFU::dfuMANIFEST:
            if (tolerant && secondsWaited >= kMaxTolerantManifestSeconds) {
                status.bStatus = DFU::errUNKNOWN;
                break;
            }
            dfuSleepMs(unitSeconds * 1000);
            if (tolerant) {
                if (!getStatus(status)) {
                    status.bStatus = DFU::errUNKNOWN;
                } else if (status.bStatus == DFU::OK) {
                    state = status.bState;
                }
            } else if (secondsWaited > wDetachTimeOut) {
                status.bStatus = DFU::errUNKNOWN;
            } else if (const USBDeviceFilter* filter =
                           findFilterByProductId(runTimeProductId(info.productId), USBDeviceFilter::dfu)) {
                factory.enumerate(*filter, /*notify=*/false);
                factory.stop();
            }
            secondsWaited += unitSeconds;
            break;
        default:
            status.bStatus = DFU::errUNKNOWN;
            break;
        }
    }
    return false;
}

void onManifestArrival(const USBDeviceOSHandle& handle, const USBDeviceFilter& /*filter*/, DFUDevice& device,
                       std::uint8_t& manifestationState) {
    USBDeviceInfo arrived;
    if (!readInfoByPath(handle.path, arrived, /*withStrings=*/true)) {
        return;
    }
    if (arrived.productId != runTimeProductId(device.info.productId) ||
        arrived.serialNumber != device.info.serialNumber) {
        return;
    }
    device.close();
    // Whether or not the device opens again, it has restarted: manifestation is over.
    (void)device.USBDevice::open(handle.path);
    manifestationState = DFU::dfuMANIFEST_WAIT_RESET;
}

} // namespace OV::RPX2
