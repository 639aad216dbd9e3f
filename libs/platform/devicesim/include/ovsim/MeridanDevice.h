// A simulated Meridan V3 LX4 on the virtual bus, answering the maker's driver
// control codes. Tests build one, attach it, drive it through the Win32
// stand-in and read back what it received and what it installed:
//
//   ovsim::MeridanSettings s;            // serial, version 0x0031, not tolerant...
//   s.manifestationTolerant = true;
//   auto dev = ovsim::MeridanDevice::create(s, {
//       ovsim::MeridanFault::of(ovsim::FaultKind::Stall).on(ovsim::RequestKind::GetStatus).times(1)});
//   dev->plugIn();                       // publishes its interfaces
//   ... SetupDi / CreateFileW / DeviceIoControl ...
//   dev->waitForMode(ovsim::MeridanMode::RunTime, 20000);
//   dev->installedVersion(); dev->installedImage(); dev->requests();
//
// Run-time mode: product ID 0x2400, bcdDevice = installed firmware, a DFU
// interface of the maker's driver, a USB device interface and a HID interface.
// DFU mode: product ID 0x2402, same serial number, new interface paths.
// Requests complete after the latency of its settings on the platform clock.
//
// What the maker's driver does with its control codes here:
// - GET_DESCRIPTOR: device (18 bytes) and string descriptors (language 0x0409;
//   index 0 is the language list). CONTROL_TRANSFER: standard GET_DESCRIPTOR
//   and the DFU class requests to the interface; anything else stalls.
// - DRIVER_VERSION: 12 bytes: u16 record size 12, major 2, minor 4, u32 build
//   1187, 4 reserved bytes. FUNCTION_810: ERROR_GEN_FAILURE.
// - GET_INFO: mode (1 run-time, 2 DFU), bmAttributes, wDetachTimeOut,
//   wTransferSize, extra byte.
// - DETACH carries wDetachTimeOut; a device without bitWillDetach also gets
//   the bus reset that must follow. ABORT sends CLRSTATUS when the device is in
//   dfuERROR (the driver has no code of its own for it), else ABORT. RESET is
//   a bus reset: a DFU-mode device restarts into its firmware.
// - A stalled request completes with ERROR_GEN_FAILURE (31). Input shorter than
//   its record (DNLOAD 8196, descriptor request 8, control header 16 plus OUT
//   data) or a DNLOAD length above 8192: ERROR_INVALID_PARAMETER (87), never
//   seen by the device. An output buffer too small for GETSTATUS (6),
//   GETSTATE (1) or the driver version (12): ERROR_INSUFFICIENT_BUFFER (122).
//   Unknown codes: ERROR_INVALID_FUNCTION (1). After the device has left the
//   bus: ERROR_DEVICE_NOT_CONNECTED (1167).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <ovsim/DriverModel.h>
#include <ovsim/MeridanCore.h>
#include <ovsim/OwnedStateFile.h>
#include <ovsim/Scheduler.h>
#include <ovsim/VirtualBus.h>

namespace ovsim {

// One request as the device received it.
struct MeridanRecord {
    RequestKind kind = RequestKind::Other;
    std::uint32_t code = 0; // control code (0 for Open and Attach)
    MeridanMode mode = MeridanMode::RunTime;
    DfuState stateBefore = DfuState::appIDLE;
    Phase phase = Phase::Any;
    int block = -1;           // DNLOAD block number
    std::uint16_t length = 0; // DNLOAD data length
    Bytes data;               // DNLOAD data (length bytes), control-transfer OUT data
    std::uint32_t error = 0;  // the Win32 error it was completed with; kNotCompleted for none
    double atMs = 0;          // platform time of arrival

    static constexpr std::uint32_t kNotCompleted = 0xffffffff;
};

class MeridanDevice : public std::enable_shared_from_this<MeridanDevice> {
public:
    // Built off the bus; plugIn() attaches it. Faults of kind StartInError or
    // StartInterrupted set the state it starts in.
    static std::shared_ptr<MeridanDevice> create(MeridanSettings settings,
                                                 std::vector<MeridanFault> faults = {},
                                                 VirtualBus& bus = VirtualBus::instance());
    ~MeridanDevice();
    MeridanDevice(const MeridanDevice&) = delete;
    MeridanDevice& operator=(const MeridanDevice&) = delete;

    // Keeps the device's state in this file: loaded now when it exists,
    // written (temp file + rename) whenever the state changes, and now only
    // when the file is missing or the device loaded is not where the file left
    // it (a restart under way has ended, ...). The device owns
    // the file until it is destroyed: no other program can use it meanwhile.
    // Throws std::invalid_argument naming the file when it cannot be owned
    // (OwnedStateFile::open); the file is left as it is then.
    void useStateFile(std::filesystem::path path);
    // The same with a file already opened (and read) for this device.
    // A save that fails is reported once on standard error, and again once it
    // works; during a download or manifestation it also puts the device in
    // dfuERROR with errWRITE, as a failed write of its memory would.
    void useStateFile(OwnedStateFile file);

    // Plugs the cable in / pulls it out. unplug() loses what the device was
    // doing (a power loss); a pending re-enumeration is cancelled.
    void plugIn();
    void unplug();
    bool isAttached() const;

    // State.
    MeridanMode mode() const;
    DfuState state() const;
    DfuStatus status() const;
    std::uint16_t installedVersion() const;
    bool firmwareValid() const;
    std::uint16_t productId() const;
    std::string serial() const;
    const MeridanSettings& settings() const { return settings_; }
    Bytes installedImage() const;
    Bytes receivedImage() const;
    MeridanSnapshot snapshot() const;

    // Interface paths while attached (mixed case, as the system reports them);
    // empty when off the bus or when the mode has no such interface.
    std::wstring dfuInterfacePath() const;
    std::wstring usbInterfacePath() const;
    std::wstring hidInterfacePath() const;

    // Every request received, in order; DNLOAD blocks among them.
    std::vector<MeridanRecord> requests() const;
    std::vector<MeridanRecord> requestsOf(RequestKind kind) const;
    void clearRequests();

    MeridanFaultTable& faults() { return core_.faults(); }

    // Waits on the platform clock until the device is on the bus in that
    // mode / off the bus; false after platformMs.
    bool waitForMode(MeridanMode mode, double platformMs) const;
    bool waitForDetached(double platformMs) const;

    // The driver's side, called by the interface driver models.
    enum class InterfaceKind { Dfu, UsbDevice, Hid };
    void submit(std::uint64_t generation, InterfaceKind kind, std::shared_ptr<IoRequest> request);
    bool canOpen(std::uint64_t generation, InterfaceKind kind);
    std::optional<DriverModel::HidAttributes> hidAttributes(std::uint64_t generation);
    std::optional<std::u16string> hidString(std::uint64_t generation, int kind);

private:
    MeridanDevice(MeridanSettings settings, VirtualBus& bus);

    // What to do once the lock is released: bus changes and completions run
    // outside it, so that the bus's listeners may call back into the device.
    struct Actions;
    void run(Actions& actions);
    void handleLocked(InterfaceKind kind, const std::shared_ptr<IoRequest>& request, Actions& actions);
    void afterChangeLocked(Actions& actions);
    void leaveBusLocked(Actions& actions);
    void scheduleReturnLocked(MeridanMode mode, Actions& actions);
    void onTimer(std::uint64_t timerGeneration);
    void onReturn(std::uint64_t returnGeneration, MeridanMode mode, std::optional<std::string> serial,
                  std::optional<std::uint16_t> productId);
    std::vector<InterfaceInfo> interfacesLocked();
    std::wstring pathLocked(InterfaceKind kind) const;
    MeridanSnapshot snapshotLocked() const;
    static std::string keyOf(const MeridanSnapshot& snapshot);
    void saveLocked();

    const MeridanSettings settings_;
    VirtualBus& bus_;
    Scheduler& scheduler_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    MeridanCore core_;
    std::optional<VirtualBus::DeviceId> busId_;
    std::uint64_t generation_ = 0; // one per stay on the bus
    std::vector<MeridanRecord> records_;
    std::optional<Scheduler::TaskId> timerTask_;
    std::optional<double> timerDeadline_;
    std::uint64_t timerGeneration_ = 0;
    std::optional<Scheduler::TaskId> returnTask_;
    std::uint64_t returnGeneration_ = 0;
    std::optional<MeridanMode> returningIn_; // off the bus for a restart into this mode
    unsigned openFailures_ = 0;
    std::optional<OwnedStateFile> stateFile_;
    std::string savedKey_;
    bool saveFailing_ = false;
};

} // namespace ovsim
