// USB DFU 1.1 state numbers, the status codes the host writes itself, the
// device's mode as the driver reports it and the DFU attribute bits.
// The records themselves (DFU::GetStatus, DFU::DownloadBlock) are the driver's.
#pragma once

#include <cstdint>

#include <ovusb/DriverInterface.h>

namespace OV::RPX2::DFU {

enum State : std::uint8_t {
    appIDLE = 0,
    appDETACH = 1,
    dfuIDLE = 2,
    dfuDNLOAD_SYNC = 3,
    dfuDNBUSY = 4,
    dfuDNLOAD_IDLE = 5,
    dfuMANIFEST_SYNC = 6,
    dfuMANIFEST = 7,
    dfuMANIFEST_WAIT_RESET = 8,
    dfuUPLOAD_IDLE = 9,
    dfuERROR = 10,
};

// Written into GetStatus::bStatus in place of a device reply.
enum Status : std::uint8_t {
    OK = 0,
    errTARGET = 1,  // no image
    errWRITE = 3,   // device not in DFU mode
    errUNKNOWN = 14 // any other failure the host detects
};

// DFUDevice::mode: what the driver's DFU information says the device runs.
enum Mode : std::uint8_t {
    noMode = 0, // nothing read yet
    runTimeMode = 1,
    dfuMode = 2,
};

// bmAttributes of the DFU functional descriptor.
enum Attribute : std::uint8_t {
    bitCanDnload = 0x01,
    bitCanUpload = 0x02,
    bitManifestationTolerant = 0x04, // still talks USB after manifestation
    bitWillDetach = 0x08,
};

} // namespace OV::RPX2::DFU
