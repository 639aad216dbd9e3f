// A USB device that speaks USB DFU 1.1 through the maker's driver: its DFU
// information, the single DFU requests, the image download and the wait for
// the device to come back in DFU mode.
#pragma once

#include <cstdint>
#include <string>

#include <ovusb/DFUTypes.h>
#include <ovusb/USBDevice.h>
#include <ovusb/USBDeviceFilter.h>
#include <ovusb/USBDeviceOSHandle.h>

namespace OV::RPX2 {

class DFUDevice : public USBDevice {
public:
    DFUDevice() = default;
    ~DFUDevice() override = default;

    // True when the device opened and reports a non-zero mode. With mode 0 it
    // returns false but leaves the device open.
    bool open(const std::wstring& interfacePath);

    bool detach();
    bool getStatus(DFU::GetStatus& status);
    bool abort();
    // No request for a device open in run-time mode.
    bool resetDevice();
    // GETSTATE. True when the device answered; on failure the byte keeps its value.
    bool getState(std::uint8_t& state);

    // Brings a device left by an interrupted download or in an error state
    // back to dfuIDLE with ABORT. True when it reports dfuIDLE; a device that
    // does so at once gets nothing but the state read.
    bool returnToIdle();

    // Downloads the image in blocks of wTransferSize and follows manifestation.
    // status tells how it ended (the device's last reply or one of the codes
    // 1, 3, 14 of DFU::Status).
    bool writeImage(const std::uint8_t* image, std::uint32_t size, DFU::GetStatus& status);
    // Sends one block and polls until the device has taken it.
    bool downloadBlock(const DFU::DownloadBlock& block, DFU::GetStatus& status);

    // Closes the device if open, waits for it to come back in DFU mode with the
    // same serial number and opens this object on the new path.
    bool reconnectInDfuMode();

    std::uint8_t mode = DFU::noMode; // a DFU::Mode
    std::uint8_t bmAttributes = 0;
    std::uint16_t wDetachTimeOut = 0; // read as seconds by the manifestation wait
    std::uint16_t wTransferSize = 0;
    std::uint8_t dfuInfoExtra = 0;

protected:
    // Reads the DFU information after every successful open; a failed read
    // keeps the previous values and the open still counts.
    void onOpened() override;

private:
    bool sendDownload(const DFU::DownloadBlock& block);
};

// Arrival callback of the manifestation wait: reopens the download device on
// the path where it came back in run-time mode and sets the state to 8.
void onManifestArrival(const USBDeviceOSHandle& handle, const USBDeviceFilter& filter, DFUDevice& device,
                       std::uint8_t& manifestationState);

// Arrival callback of the reconnection: opens device on the first arrival with
// the serial number (any, when serial is empty).
void onReconnectArrival(const USBDeviceOSHandle& handle, const USBDeviceFilter& filter, DFUDevice& device,
                        const std::string& serial);

} // namespace OV::RPX2
