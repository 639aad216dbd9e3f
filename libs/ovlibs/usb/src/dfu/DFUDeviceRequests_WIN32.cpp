// The DFU requests: each one driver control code through the device's
// overlapped I/O routine (its default 500 ms wait, no abort event).
#include <ovusb/DFUDevice.h>

#include <ovwin32/win32.h>

#include "DFUWait.h"
#include "DriverControlCodes.h"
#include "USBDeviceOSImpl.h"

namespace OV::RPX2 {

namespace {

bool request(USBDevice::OSImpl& impl, ovwin32::DWORD code, const void* input, ovwin32::DWORD inputSize,
             void* output, ovwin32::DWORD outputSize, ovwin32::DWORD* bytesReturned = nullptr) {
    return impl.deviceIoControl(code, input, inputSize, output, outputSize, bytesReturned) ==
           ovwin32::ERROR_SUCCESS;
}

} // namespace

void dfuSleepMs(std::uint32_t milliseconds) {
    ovwin32::Sleep(milliseconds);
}

void DFUDevice::onOpened() {
    USBDevice::onOpened();
    std::uint8_t reply[sizeof(DFU::Info)] = {};
    ovwin32::DWORD received = 0;
    if (!request(*impl, IOCTL_DFU_GET_INFO, nullptr, 0, reply, sizeof(reply), &received)) {
        return;
    }
    mode = reply[0];
    bmAttributes = reply[1];
    wDetachTimeOut = static_cast<std::uint16_t>(reply[2] | reply[3] << 8);
    wTransferSize = static_cast<std::uint16_t>(reply[4] | reply[5] << 8);
    // Short replies carry no seventh byte; the record then repeats the mode.
    dfuInfoExtra = received >= sizeof(DFU::Info) ? reply[6] : reply[0];
}

bool DFUDevice::detach() {
    return request(*impl, IOCTL_DFU_DETACH, nullptr, 0, nullptr, 0);
}

bool DFUDevice::getStatus(DFU::GetStatus& status) {
    return request(*impl, IOCTL_DFU_GETSTATUS, nullptr, 0, &status, sizeof(status));
}

bool DFUDevice::abort() {
    return request(*impl, IOCTL_DFU_ABORT, nullptr, 0, nullptr, 0);
}

bool DFUDevice::resetDevice() {
    // A device that already runs its application firmware needs no reset.
    if (isOpen && mode == DFU::runTimeMode) {
        return true;
    }
    return request(*impl, IOCTL_DFU_RESET, nullptr, 0, nullptr, 0);
}

bool DFUDevice::sendDownload(const DFU::DownloadBlock& block) {
    return request(*impl, IOCTL_DFU_DNLOAD, &block, sizeof(block), nullptr, 0);
}

bool DFUDevice::getState(std::uint8_t& state) {
    return request(*impl, IOCTL_DFU_GETSTATE, nullptr, 0, &state, sizeof(state));
}

} // namespace OV::RPX2
