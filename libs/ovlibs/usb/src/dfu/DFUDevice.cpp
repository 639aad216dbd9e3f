#include <ovusb/DFUDevice.h>

namespace OV::RPX2 {

namespace {

// ABORT is not a legal request in every state (dfuDNLOAD-SYNC, dfuDNBUSY,
// dfuMANIFEST-SYNC): there the device stalls it and enters dfuERROR, which
// the next ABORT clears.
constexpr int kMaxAborts = 2;

} // namespace

bool DFUDevice::open(const std::wstring& interfacePath) {
    return USBDevice::open(interfacePath) && mode != DFU::noMode;
}

bool DFUDevice::returnToIdle() {
    std::uint8_t state = DFU::dfuERROR;
    if (getState(state) && state == DFU::dfuIDLE) {
        return true;
    }
    for (int i = 0; i < kMaxAborts; ++i) {
        // The result does not matter: the state read after it decides.
        (void)abort();
        state = DFU::dfuERROR;
        if (getState(state) && state == DFU::dfuIDLE) {
            return true;
        }
    }
    return false;
}

} // namespace OV::RPX2
