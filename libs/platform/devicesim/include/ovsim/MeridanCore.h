// The simulated Meridan V3 LX4 itself, without bus or threads: run-time and DFU
// mode, the USB DFU 1.1 state machine, the image check and installation, and
// the descriptors it reports. Time comes in as platform milliseconds, so tests
// drive it step by step. Not thread-safe: MeridanDevice wraps it with a lock.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <ovsim/MeridanFaults.h>
#include <ovsim/MeridanSettings.h>
#include <ovsim/MeridanTypes.h>

namespace ovsim {

struct DfuReply {
    bool stalled = false;
    std::vector<std::uint8_t> data; // IN data (GETSTATUS 6 bytes, GETSTATE 1 byte, UPLOAD)
};

// What survives a restart of the program that drives the device (state file).
struct MeridanSnapshot {
    MeridanMode mode = MeridanMode::RunTime;
    DfuState state = DfuState::appIDLE;
    DfuStatus status = DfuStatus::OK;
    std::uint16_t installedVersion = 0;
    bool firmwareValid = true;
    std::vector<std::uint8_t> installedImage;
    std::vector<std::uint8_t> received; // a partly written image
    std::uint16_t nextBlock = 0;
    // A restart under way: the device is off the bus and comes back in this mode.
    std::optional<MeridanMode> restart;

    bool operator==(const MeridanSnapshot&) const = default;
};

class MeridanCore {
public:
    explicit MeridanCore(MeridanSettings settings);

    const MeridanSettings& settings() const { return settings_; }
    MeridanFaultTable& faults() { return faults_; }

    MeridanMode mode() const { return mode_; }
    DfuState state() const { return state_; }
    DfuStatus status() const { return status_; }
    std::uint16_t installedVersion() const { return installedVersion_; }
    bool firmwareValid() const { return firmwareValid_; }
    // Empty until a download has installed an image.
    const std::vector<std::uint8_t>& installedImage() const { return installedImage_; }
    // The bytes of the download in progress (or of the last one).
    const std::vector<std::uint8_t>& receivedImage() const { return received_; }

    // Identity in the current mode; a re-enumeration fault may override it.
    std::uint16_t productId() const;
    std::uint16_t bcdDevice() const;
    std::string serial() const;
    void overrideIdentity(std::optional<std::string> serial, std::optional<std::uint16_t> productId);

    // Where a request of this kind would meet the device now.
    Phase phaseOf(RequestKind kind, std::size_t dnloadLength = 1) const;

    // One USB DFU 1.1 class request. `data` is the OUT data of DNLOAD; wLength
    // the IN length of UPLOAD.
    DfuReply request(DfuRequest request, std::uint16_t wValue, std::span<const std::uint8_t> data,
                     std::uint16_t wLength, double nowMs);
    // A USB bus reset (the driver's RESET).
    void busReset(double nowMs);
    // Runs the transitions that time drives (dfuDNBUSY, dfuMANIFEST, appDETACH).
    void advance(double nowMs);
    // When advance() next has something to do.
    std::optional<double> nextDeadline() const;

    // The device has decided to leave the bus and come back in this mode
    // (DETACH, manifestation of a device that re-enumerates, bus reset).
    std::optional<MeridanMode> takeRestart();
    bool restartPending() const { return restart_.has_value(); }
    // The device starts (again) and runs the firmware of this mode: run-time
    // mode only with valid firmware, else DFU mode in dfuERROR (errFIRMWARE).
    void boot(MeridanMode requested);
    // The device has lost power in the middle of whatever it did (cable pulled).
    void powerLoss();
    // Its memory could not keep what a download or manifestation wrote: from
    // there it goes to dfuERROR with errWRITE; elsewhere nothing changes.
    void failWrite();

    std::vector<std::uint8_t> deviceDescriptor() const;
    // Plain string descriptors: 0 the language list, 1 manufacturer, 2 product,
    // 3 serial number. Nothing for an unknown index or language (a stall).
    std::optional<std::vector<std::uint8_t>> stringDescriptor(std::uint8_t index,
                                                              std::uint16_t language) const;
    // The driver's DFU information record, 7 bytes.
    std::vector<std::uint8_t> dfuInfo() const;

    MeridanSnapshot snapshot() const;
    // Takes over a snapshot; time-driven states are settled as if their time had
    // passed, and a restart the device was making has ended.
    void restore(const MeridanSnapshot& snapshot);

private:
    DfuReply stall(DfuStatus reason = DfuStatus::errSTALLEDPKT);
    DfuReply stallRunTime();
    DfuReply statusReply(std::uint32_t pollTimeout);
    DfuReply runTimeRequest(DfuRequest request, std::uint16_t wValue, double nowMs);
    DfuReply dfuRequest(DfuRequest request, std::uint16_t wValue, std::span<const std::uint8_t> data,
                        std::uint16_t wLength, double nowMs, Phase phase);
    DfuReply acceptBlock(std::uint16_t block, std::span<const std::uint8_t> data, Phase phase);
    DfuReply uploadChunk(std::uint16_t wLength);
    void finishManifestation();
    std::uint32_t remainingMs(double until, double nowMs) const;

    MeridanSettings settings_;
    MeridanFaultTable faults_;

    MeridanMode mode_;
    DfuState state_;
    DfuStatus status_ = DfuStatus::OK;
    std::uint16_t installedVersion_;
    bool firmwareValid_ = true;
    std::vector<std::uint8_t> installedImage_;
    std::vector<std::uint8_t> received_;
    std::uint16_t nextBlock_ = 0;
    int lastBlock_ = -1;
    bool blockDone_ = false;
    bool manifestDone_ = false;
    double busyUntil_ = 0;
    double manifestUntil_ = 0;
    double detachAt_ = 0;
    std::size_t uploadOffset_ = 0;
    std::optional<MeridanMode> restart_;
    bool leaving_ = false; // restart taken, not booted yet
    std::optional<std::string> serialOverride_;
    std::optional<std::uint16_t> productIdOverride_;
};

} // namespace ovsim
