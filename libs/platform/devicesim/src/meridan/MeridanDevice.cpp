/*
 * Puts a MeridanCore on a virtual bus: it answers driver control codes, runs the core's deadlines
 * on a shared scheduler, records requests and can keep the state in a file. mutex_ guards the
 * state, and work for the bus or a requester is collected in Actions under the lock and done by
 * run() after its release. A change of the core is followed by afterChangeLocked(), which takes up
 * a restart, sets the timer and saves. generation_ rises when the device joins or leaves the bus,
 * so calls from an earlier stay are turned away.
 */
#include <ovsim/MeridanDevice.h>

#include "MessageText.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include <ovsim/Clock.h>
#include <ovsim/MeridanImage.h>
#include <ovsim/MeridanStateFile.h>
#include <ovwin32/ovusbdriver.h>

namespace ovsim {

using namespace ovwin32;

namespace {

// Driver version reply: u16 record size, major, minor, u32 build, 4 reserved bytes.
const Bytes kDriverVersion = {12, 0, 2, 4, 0xa3, 0x04, 0, 0, 0, 0, 0, 0};

// The least input that can be decoded: a descriptor request is read up to byte 7, a control
// transfer has 16 header bytes before its data, and a download record is 4 bytes of block number
// and length plus 8192 of data, 8196 in all.
constexpr std::size_t kDescriptorRequestSize = 8;
constexpr std::size_t kControlHeaderSize = 16;
constexpr std::size_t kDownloadRecordSize = 8196;
constexpr std::size_t kDownloadDataSize = 8192;

// Low byte first: the bytes 34 12 give 0x1234. The caller must have checked that at + 1 lies
// within b.
std::uint16_t u16At(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::wstring guidText(const GUID& g) {
    wchar_t buf[40];
    std::swprintf(buf, 40, L"{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                  g.Data4[7]);
    return buf;
}

std::wstring hex4(std::uint16_t v) {
    wchar_t buf[8];
    std::swprintf(buf, 8, L"%04X", v);
    return buf;
}

std::wstring widen(const std::string& s) {
    return {s.begin(), s.end()};
}

// The interface of one stay on the bus: requests of an older stay fail.
class MeridanInterfaceDriver : public DriverModel {
public:
    // Holds the device weakly, so an interface still referenced elsewhere does not keep it alive.
    // The generation is fixed here and compared with the device's own at each call.
    MeridanInterfaceDriver(std::weak_ptr<MeridanDevice> device, std::uint64_t generation,
                           MeridanDevice::InterfaceKind kind)
        : device_(std::move(device)), generation_(generation), kind_(kind) {}

    void submit(std::shared_ptr<IoRequest> request) override {
        if (auto d = device_.lock()) {
            d->submit(generation_, kind_, std::move(request));
        } else {
            request->complete(ERROR_DEVICE_NOT_CONNECTED);
        }
    }
    std::optional<HidAttributes> hidAttributes() override {
        auto d = device_.lock();
        return d && kind_ == MeridanDevice::InterfaceKind::Hid ? d->hidAttributes(generation_) : std::nullopt;
    }
    std::optional<std::u16string> hidString(int kind) override {
        auto d = device_.lock();
        return d && kind_ == MeridanDevice::InterfaceKind::Hid ? d->hidString(generation_, kind)
                                                               : std::nullopt;
    }
    bool canOpen() override {
        auto d = device_.lock();
        return d && d->canOpen(generation_, kind_);
    }

private:
    std::weak_ptr<MeridanDevice> device_;
    std::uint64_t generation_;
    MeridanDevice::InterfaceKind kind_;
};

// Odd string descriptors for the string faults.
std::optional<Bytes> applyStringFaults(MeridanFaultTable& faults, Phase phase, std::uint8_t index, Bytes d) {
    // The string faults are tried in a fixed order and each works on what the one before left, so
    // they can combine: replacement text can also get a surrogate and a false length.
    const auto fire = [&](FaultKind k) {
        return faults.fire(k, RequestKind::StringDescriptor, phase, static_cast<int>(index));
    };
    if (fire(FaultKind::StringMissing)) {
        return std::nullopt;
    }
    if (auto f = fire(FaultKind::StringText)) {
        d = {0, 3};
        for (const char c : f->text) {
            d.push_back(static_cast<std::uint8_t>(c));
            d.push_back(0);
        }
        // The cap is on the length byte, not on the text: 130 characters make 262 bytes with a
        // length byte of 255.
        d[0] = static_cast<std::uint8_t>(std::min<std::size_t>(d.size(), 255));
    }
    if (fire(FaultKind::StringEmpty)) {
        d = {2, 3};
    }
    if (fire(FaultKind::StringSurrogate)) {
        // A lone high surrogate, U+D800 with its low byte first, goes in after the header and at
        // most two characters, which makes ASCII text invalid UTF-16.
        const std::size_t at = std::min<std::size_t>(d.size(), 6);
        d.insert(d.begin() + static_cast<std::ptrdiff_t>(at), {0x00, 0xd8});
        d[0] = static_cast<std::uint8_t>(std::min<std::size_t>(d.size(), 255));
    }
    if (fire(FaultKind::StringOdd) && d.size() > 2) {
        d.pop_back();
        d[0] = static_cast<std::uint8_t>(d.size());
    }
    if (fire(FaultKind::StringOverlong)) {
        d[0] = 255;
    }
    return d;
}

} // namespace

// Work gathered under mutex_ and done by run() without it, because completing a request or calling
// the bus can lead back into this device. attachGeneration tells run() which stay an attach
// belongs to.
struct MeridanDevice::Actions {
    struct Completion {
        std::shared_ptr<IoRequest> request;
        std::uint32_t error = 0;
        Bytes reply;
    };
    std::vector<Completion> completions;
    std::optional<VirtualBus::DeviceId> detach;
    std::optional<std::vector<InterfaceInfo>> attach;
    std::uint64_t attachGeneration = 0;
};

// Builds the device in shared ownership, which weak_from_this() needs later for interfaces and
// tasks. No lock is taken, as nobody else has the device yet. Start faults are played by editing a
// snapshot and restoring it, so they are settled like a saved state; StartInError comes second and
// decides the state if both are given.
std::shared_ptr<MeridanDevice> MeridanDevice::create(MeridanSettings settings,
                                                     std::vector<MeridanFault> faults, VirtualBus& bus) {
    std::shared_ptr<MeridanDevice> device(new MeridanDevice(std::move(settings), bus));
    for (auto& f : faults) {
        device->core_.faults().add(std::move(f));
    }
    auto& core = device->core_;
    if (auto f = core.faults().find(FaultKind::StartInterrupted)) {
        MeridanSnapshot s = core.snapshot();
        s.mode = MeridanMode::Dfu;
        s.state = DfuState::dfuDNLOAD_IDLE;
        s.received.assign(std::min<std::size_t>(f->value, kMeridanImageSize), 0xa5);
        // At least 1, to keep the division defined. The next block is the number of transfers
        // rounded up: 5000 bytes at 2048 each give (5000 + 2047) / 2048 = 3, after blocks 0 to 2.
        const std::size_t size = std::max<std::uint16_t>(device->settings_.wTransferSize, 1);
        s.nextBlock = static_cast<std::uint16_t>((s.received.size() + size - 1) / size);
        core.restore(s);
    }
    if (auto f = core.faults().find(FaultKind::StartInError)) {
        MeridanSnapshot s = core.snapshot();
        s.mode = MeridanMode::Dfu;
        s.state = DfuState::dfuERROR;
        s.status = static_cast<DfuStatus>(f->value & 0xff);
        s.firmwareValid = s.status != DfuStatus::errFIRMWARE;
        core.restore(s);
    }
    return device;
}

// settings_ must copy the argument before core_ takes it by move. Members are set up in the order
// of their declaration, so settings_ has to be declared first.
MeridanDevice::MeridanDevice(MeridanSettings settings, VirtualBus& bus)
    : settings_(settings), bus_(bus), scheduler_(Scheduler::shared()), core_(std::move(settings)) {}

// Tasks are cancelled under the lock, but the bus is called after its release. A task that runs
// all the same finds its weak pointer expired and does nothing.
MeridanDevice::~MeridanDevice() {
    std::optional<VirtualBus::DeviceId> id;
    {
        std::lock_guard lock(mutex_);
        if (timerTask_) {
            scheduler_.cancel(*timerTask_);
        }
        if (returnTask_) {
            scheduler_.cancel(*returnTask_);
        }
        id = busId_;
        busId_.reset();
    }
    if (id) {
        bus_.detach(*id);
    }
}

void MeridanDevice::useStateFile(std::filesystem::path path) {
    std::string error;
    auto file = OwnedStateFile::open(path, settings_, error);
    if (!file) {
        throw std::invalid_argument("state file " + error);
    }
    useStateFile(std::move(*file));
}

// Takes over the file and any state it holds. Restoring can settle that state further, which is
// why the result is compared with the file again below.
void MeridanDevice::useStateFile(OwnedStateFile file) {
    std::lock_guard lock(mutex_);
    if (file.saved()) {
        core_.restore(*file.saved());
    }
    stateFile_ = std::move(file);
    saveFailing_ = false;
    // Written only when the device is not where its file left it (or has no
    // file yet): a start that changes nothing leaves the file alone, whoever
    // owns it.
    const MeridanSnapshot now = snapshotLocked();
    // Compares whole snapshots rather than keys. If they differ, savedKey_ is left without a match
    // and saveLocked() writes at once.
    savedKey_ = stateFile_->saved() == now ? keyOf(now) : std::string();
    saveLocked();
}

// Must be called with mutex_ released, since it locks it again. Requests are completed before the
// detach, so that the host has its answer by the time the device goes.
void MeridanDevice::run(Actions& a) {
    for (auto& c : a.completions) {
        c.request->complete(c.error, c.reply);
    }
    if (a.detach) {
        bus_.detach(*a.detach);
    }
    if (a.attach) {
        const auto id = bus_.attach(std::move(*a.attach));
        // If the device leaves while bus_.attach() runs, leaveBusLocked() has no id to detach and
        // just raises generation_, say from 5 to 6. An attach made for 5 is then stale, and the id
        // it received is detached here.
        bool stale = false;
        {
            std::lock_guard lock(mutex_);
            // The device may have left again while the bus published it.
            if (busId_ && *busId_ == 0 && generation_ == a.attachGeneration) {
                busId_ = id;
            } else {
                stale = true;
            }
            changed_.notify_all();
        }
        if (stale) {
            bus_.detach(id);
        }
    }
}

// Attaches the device as the core stands, without booting it. Nothing happens if it is on the bus
// already or its id is still reserved.
void MeridanDevice::plugIn() {
    Actions a;
    {
        std::lock_guard lock(mutex_);
        if (busId_) {
            return;
        }
        ++generation_;
        busId_ = 0; // reserved until the bus gives the id
        a.attach = interfacesLocked();
        a.attachGeneration = generation_;
        afterChangeLocked(a);
    }
    run(a);
}

// Ends the stay as a loss of power. powerLoss() must run before boot(), because it judges by the
// state at that moment; boot() falls back to DFU mode if the firmware is invalid.
void MeridanDevice::unplug() {
    Actions a;
    {
        std::lock_guard lock(mutex_);
        if (returnTask_) {
            scheduler_.cancel(*returnTask_);
            returnTask_.reset();
        }
        // A return task may already be waiting for mutex_ when it is cancelled; the new number
        // makes onReturn() drop it.
        ++returnGeneration_;
        returningIn_.reset();
        core_.powerLoss();
        leaveBusLocked(a);
        // Power comes back with the next plug-in: the firmware it holds runs.
        core_.boot(MeridanMode::RunTime);
        afterChangeLocked(a);
    }
    run(a);
}

// Also true while the id is 0, between the decision to attach and the bus's answer; waitForMode()
// holds out for a real id.
bool MeridanDevice::isAttached() const {
    std::lock_guard lock(mutex_);
    return busId_.has_value();
}

MeridanMode MeridanDevice::mode() const {
    std::lock_guard lock(mutex_);
    return core_.mode();
}
DfuState MeridanDevice::state() const {
    std::lock_guard lock(mutex_);
    return core_.state();
}
DfuStatus MeridanDevice::status() const {
    std::lock_guard lock(mutex_);
    return core_.status();
}
std::uint16_t MeridanDevice::installedVersion() const {
    std::lock_guard lock(mutex_);
    return core_.installedVersion();
}
bool MeridanDevice::firmwareValid() const {
    std::lock_guard lock(mutex_);
    return core_.firmwareValid();
}
std::uint16_t MeridanDevice::productId() const {
    std::lock_guard lock(mutex_);
    return core_.productId();
}
std::string MeridanDevice::serial() const {
    std::lock_guard lock(mutex_);
    return core_.serial();
}
Bytes MeridanDevice::installedImage() const {
    std::lock_guard lock(mutex_);
    return core_.installedImage();
}
Bytes MeridanDevice::receivedImage() const {
    std::lock_guard lock(mutex_);
    return core_.receivedImage();
}
MeridanSnapshot MeridanDevice::snapshot() const {
    std::lock_guard lock(mutex_);
    return snapshotLocked();
}

// Built from what the core reports now, so the path changes with the mode and with identity
// faults. Ids are four upper-case hex digits: product 0x1a gives PID_001A.
std::wstring MeridanDevice::pathLocked(InterfaceKind kind) const {
    const std::wstring ids = L"VID_" + hex4(ovusbdrv::kOrvelleVendorId) + L"&PID_" + hex4(core_.productId());
    const std::wstring serial = widen(core_.serial());
    switch (kind) {
    case InterfaceKind::Dfu:
        return L"\\\\?\\USB#" + ids + L"#" + serial + L"#" + guidText(ovusbdrv::kDfuInterfaceGuid);
    case InterfaceKind::UsbDevice:
        return L"\\\\?\\USB#" + ids + L"#" + serial + L"#" + guidText(ovusbdrv::kUsbDeviceInterfaceGuid);
    case InterfaceKind::Hid:
        return L"\\\\?\\HID#" + ids + L"&MI_01#7&" + serial + L"&0&0000#" + guidText(GUID_DEVINTERFACE_HID);
    }
    return {};
}

std::wstring MeridanDevice::dfuInterfacePath() const {
    std::lock_guard lock(mutex_);
    return busId_ ? pathLocked(InterfaceKind::Dfu) : std::wstring{};
}
std::wstring MeridanDevice::usbInterfacePath() const {
    std::lock_guard lock(mutex_);
    return busId_ ? pathLocked(InterfaceKind::UsbDevice) : std::wstring{};
}
std::wstring MeridanDevice::hidInterfacePath() const {
    std::lock_guard lock(mutex_);
    return busId_ && core_.mode() == MeridanMode::RunTime ? pathLocked(InterfaceKind::Hid) : std::wstring{};
}

// Call it once generation_, the mode and any identity override are final for the stay, because the
// drivers and paths copy them here.
std::vector<InterfaceInfo> MeridanDevice::interfacesLocked() {
    const std::weak_ptr<MeridanDevice> self = weak_from_this();
    std::vector<InterfaceInfo> list;
    const auto add = [&](const GUID& guid, InterfaceKind kind) {
        list.push_back(InterfaceInfo{guid, pathLocked(kind),
                                     std::make_shared<MeridanInterfaceDriver>(self, generation_, kind)});
    };
    add(ovusbdrv::kDfuInterfaceGuid, InterfaceKind::Dfu);
    add(ovusbdrv::kUsbDeviceInterfaceGuid, InterfaceKind::UsbDevice);
    if (core_.mode() == MeridanMode::RunTime) {
        add(GUID_DEVINTERFACE_HID, InterfaceKind::Hid);
    }
    return list;
}

std::vector<MeridanRecord> MeridanDevice::requests() const {
    std::lock_guard lock(mutex_);
    return records_;
}

std::vector<MeridanRecord> MeridanDevice::requestsOf(RequestKind kind) const {
    std::lock_guard lock(mutex_);
    std::vector<MeridanRecord> out;
    std::copy_if(records_.begin(), records_.end(), std::back_inserter(out),
                 [&](const MeridanRecord& r) { return r.kind == kind; });
    return out;
}

void MeridanDevice::clearRequests() {
    std::lock_guard lock(mutex_);
    records_.clear();
}

bool MeridanDevice::waitForMode(MeridanMode mode, double platformMs) const {
    std::unique_lock lock(mutex_);
    return Clock::waitFor(changed_, lock, platformMs,
                          [&] { return busId_.has_value() && *busId_ != 0 && core_.mode() == mode; });
}

bool MeridanDevice::waitForDetached(double platformMs) const {
    std::unique_lock lock(mutex_);
    return Clock::waitFor(changed_, lock, platformMs, [&] { return !busId_.has_value(); });
}

// Drivers made with the old generation_ are refused from here on. An id of 0 gives nothing to
// detach, as the bus has not answered yet; run() in the attaching thread notices the change and
// undoes its attach.
void MeridanDevice::leaveBusLocked(Actions& a) {
    if (busId_) {
        if (*busId_ != 0) {
            a.detach = *busId_;
        }
        busId_.reset();
        ++generation_;
        changed_.notify_all();
    }
}

void MeridanDevice::scheduleReturnLocked(MeridanMode mode, Actions& /*a*/) {
    // Kept even for a device that never comes back: the next start of the
    // program powers it up in this mode.
    returningIn_ = mode;
    // Works out the phase the device will boot into, not the one it is leaving: a run-time start
    // with invalid firmware ends in DFU mode with an error, so faults are matched against Error.
    const bool runTime = mode == MeridanMode::RunTime && core_.firmwareValid();
    const Phase phase = runTime ? Phase::RunTime : (core_.firmwareValid() ? Phase::Idle : Phase::Error);
    auto& faults = core_.faults();
    if (faults.fire(FaultKind::ComeBackNever, RequestKind::Attach, phase)) {
        return;
    }
    double delay = settings_.reenumerationMs;
    if (auto f = faults.fire(FaultKind::ComeBackLate, RequestKind::Attach, phase)) {
        delay = f->value;
    }
    std::optional<std::string> serial;
    if (auto f = faults.fire(FaultKind::OtherSerial, RequestKind::Attach, phase)) {
        serial = f->text;
    }
    std::optional<std::uint16_t> productId;
    if (auto f = faults.fire(FaultKind::OtherProductId, RequestKind::Attach, phase)) {
        productId = static_cast<std::uint16_t>(f->value);
    }
    const std::uint64_t gen = ++returnGeneration_;
    const std::weak_ptr<MeridanDevice> self = weak_from_this();
    // The identity is chosen now but travels with the task, because boot() in onReturn() clears
    // overrides. The weak pointer keeps a waiting task from holding the device alive.
    returnTask_ = scheduler_.after(delay, [self, gen, mode, serial, productId] {
        if (auto d = self.lock()) {
            d->onReturn(gen, mode, serial, productId);
        }
    });
}

// Runs on the scheduler when the absence is over. It does nothing if an unplug or a later return
// has replaced it, or if the device is already on the bus.
void MeridanDevice::onReturn(std::uint64_t returnGeneration, MeridanMode mode,
                             std::optional<std::string> serial, std::optional<std::uint16_t> productId) {
    Actions a;
    {
        std::lock_guard lock(mutex_);
        if (returnGeneration != returnGeneration_ || busId_) {
            return;
        }
        returnTask_.reset();
        returningIn_.reset();
        core_.boot(mode);
        // Has to follow boot(), which would clear it, and precede interfacesLocked(), which puts
        // product id and serial into the paths.
        core_.overrideIdentity(std::move(serial), productId);
        ++generation_;
        busId_ = 0;
        a.attach = interfacesLocked();
        a.attachGeneration = generation_;
        MeridanRecord rec;
        rec.kind = RequestKind::Attach;
        rec.mode = core_.mode();
        rec.stateBefore = core_.state();
        rec.atMs = Clock::nowMs();
        records_.push_back(std::move(rec));
        afterChangeLocked(a);
    }
    run(a);
}

// A timer that afterChangeLocked() has replaced may still arrive; its number no longer matches, so
// it is dropped and cannot disturb the newer one.
void MeridanDevice::onTimer(std::uint64_t timerGeneration) {
    Actions a;
    {
        std::lock_guard lock(mutex_);
        if (timerGeneration != timerGeneration_) {
            return;
        }
        timerTask_.reset();
        timerDeadline_.reset();
        core_.advance(Clock::nowMs());
        afterChangeLocked(a);
    }
    run(a);
}

// Call it under mutex_ after a change of the core. The restart comes first, as it makes
// nextDeadline() empty and so removes the timer of the state left behind; the save comes later, so
// that it includes returningIn_.
void MeridanDevice::afterChangeLocked(Actions& a) {
    if (auto mode = core_.takeRestart()) {
        leaveBusLocked(a);
        scheduleReturnLocked(*mode, a);
    }
    const auto deadline = core_.nextDeadline();
    if (deadline != timerDeadline_) {
        if (timerTask_) {
            scheduler_.cancel(*timerTask_);
            timerTask_.reset();
        }
        const std::uint64_t gen = ++timerGeneration_;
        timerDeadline_ = deadline;
        if (deadline) {
            const std::weak_ptr<MeridanDevice> self = weak_from_this();
            timerTask_ = scheduler_.after(*deadline - Clock::nowMs(), [self, gen] {
                if (auto d = self.lock()) {
                    d->onTimer(gen);
                }
            });
        }
    }
    saveLocked();
    changed_.notify_all();
}

MeridanSnapshot MeridanDevice::snapshotLocked() const {
    MeridanSnapshot s = core_.snapshot();
    s.restart = returningIn_;
    return s;
}

// What a save must follow: any change of these is saved.
std::string MeridanDevice::keyOf(const MeridanSnapshot& s) {
    // Sizes stand in for the image contents to keep the key short: each further block makes
    // received longer, which alone changes the key.
    return std::to_string(static_cast<int>(s.restart ? *s.restart : MeridanMode{})) + "/" +
           std::to_string(static_cast<int>(s.mode)) + "/" + std::to_string(static_cast<int>(s.state)) + "/" +
           std::to_string(static_cast<int>(s.status)) + "/" + std::to_string(s.installedVersion) + "/" +
           std::to_string(s.firmwareValid) + "/" + std::to_string(s.received.size()) + "/" +
           std::to_string(s.installedImage.size());
}

// Writes when the key differs from the last one saved. After a failure savedKey_ stays as it was,
// so a later change tries again, and failWrite() puts a download under way into errWRITE.
// saveFailing_ limits the messages to one on failing and one on recovery.
void MeridanDevice::saveLocked() {
    if (!stateFile_) {
        return;
    }
    const MeridanSnapshot s = snapshotLocked();
    const std::string key = keyOf(s);
    if (key == savedKey_) {
        return;
    }
    std::string error;
    // The device's own serial number, not one a re-enumeration fault shows.
    const std::string serial = detail::printable(settings_.serial);
    const std::string shown = detail::printable(stateFile_->path().string());
    if (stateFile_->save(settings_.serial, s, error)) {
        savedKey_ = key;
        if (saveFailing_) {
            saveFailing_ = false;
            std::fprintf(stderr, "ovsim: Meridan %s: its state is saved in %s again\n", serial.c_str(),
                         shown.c_str());
        }
        return;
    }
    // Every later change tries again; one line says so, not one per change.
    if (!saveFailing_) {
        saveFailing_ = true;
        std::fprintf(stderr,
                     "ovsim: Meridan %s: its state cannot be saved in %s (%s); tried again at each change\n",
                     serial.c_str(), shown.c_str(), error.c_str());
    }
    // Whatever it was given is not kept: the host must learn it now, not from
    // the next start.
    core_.failWrite();
}

// Not a plain query: an open in the current stay is recorded with its outcome and tried against
// OpenFails. One from an earlier stay is refused without a record.
bool MeridanDevice::canOpen(std::uint64_t generation, InterfaceKind /*kind*/) {
    std::lock_guard lock(mutex_);
    if (generation != generation_ || !busId_) {
        return false;
    }
    MeridanRecord rec;
    rec.kind = RequestKind::Open;
    rec.mode = core_.mode();
    rec.stateBefore = core_.state();
    rec.phase = core_.phaseOf(RequestKind::Open);
    rec.atMs = Clock::nowMs();
    const bool fails = core_.faults().fire(FaultKind::OpenFails, RequestKind::Open, rec.phase).has_value();
    rec.error = fails ? ERROR_GEN_FAILURE : 0;
    records_.push_back(std::move(rec));
    return !fails;
}

std::optional<DriverModel::HidAttributes> MeridanDevice::hidAttributes(std::uint64_t generation) {
    std::lock_guard lock(mutex_);
    if (generation != generation_ || core_.mode() != MeridanMode::RunTime) {
        return std::nullopt;
    }
    return DriverModel::HidAttributes{ovusbdrv::kOrvelleVendorId, core_.productId(), core_.bcdDevice()};
}

// kind is 0 for the manufacturer, 1 for the product and 2 for the serial number. Other kinds, DFU
// mode and an earlier stay give no string.
std::optional<std::u16string> MeridanDevice::hidString(std::uint64_t generation, int kind) {
    std::lock_guard lock(mutex_);
    if (generation != generation_ || core_.mode() != MeridanMode::RunTime || kind < 0 || kind > 2) {
        return std::nullopt;
    }
    const std::string text = kind == 0   ? settings_.manufacturer
                             : kind == 1 ? settings_.product
                                         : core_.serial();
    return std::u16string(text.begin(), text.end());
}

// A request from an earlier stay is refused and left out of the records. Answers without a delay
// are given by run(), after the lock is released.
void MeridanDevice::submit(std::uint64_t generation, InterfaceKind kind, std::shared_ptr<IoRequest> request) {
    Actions a;
    {
        std::lock_guard lock(mutex_);
        if (generation != generation_ || !busId_) {
            a.completions.push_back({std::move(request), ERROR_DEVICE_NOT_CONNECTED, {}});
        } else {
            handleLocked(kind, request, a);
        }
    }
    run(a);
}

// Takes a request through fixed stages: decode the control code, fill in the record, refuse what
// the driver would refuse, try the faults that keep the request from the device, let the core act,
// then try the faults that alter or withhold the answer. Each way out calls finishRecord() once.
void MeridanDevice::handleLocked(InterfaceKind iface, const std::shared_ptr<IoRequest>& request, Actions& a) {
    const double now = Clock::nowMs();
    core_.advance(now);

    MeridanRecord rec;
    rec.code = request->code();
    rec.mode = core_.mode();
    rec.stateBefore = core_.state();
    rec.atMs = now;
    // Stays in the record if complete() is not called, which is how NoAnswer and Silent show up.
    rec.error = MeridanRecord::kNotCompleted;

    const Bytes& in = request->input();
    // Notes the result in the record at once, even when the answer is delayed. The delayed task
    // holds the request and not the device, so it does not depend on the device still being on the
    // bus.
    const auto complete = [&](std::uint32_t error, Bytes reply, double delayMs) {
        rec.error = error;
        if (delayMs > 0) {
            scheduler_.after(delayMs,
                             [request, error, reply = std::move(reply)] { request->complete(error, reply); });
        } else {
            a.completions.push_back({request, error, std::move(reply)});
        }
    };
    // Must come last, as it moves rec away; afterChangeLocked() then takes up whatever the request
    // did to the core.
    const auto finishRecord = [&] {
        records_.push_back(std::move(rec));
        afterChangeLocked(a);
    };

    if (iface == InterfaceKind::Hid) {
        rec.kind = RequestKind::Other;
        complete(ERROR_INVALID_FUNCTION, {}, 0);
        return finishRecord();
    }

    // Decode the control code into one operation on the device.
    enum class Op { Descriptor, Dfu, DriverVersion, GetInfo, Reset, Stall, Unknown };
    // Unknown is refused with ERROR_INVALID_FUNCTION before faults are tried. Stall gets as far as
    // the faults and then fails as a device would, with ERROR_GEN_FAILURE.
    Op op = Op::Unknown;
    DfuRequest dfu = DfuRequest::GetStatus;
    std::uint16_t wValue = 0;
    std::uint16_t wLength = 0;
    std::uint8_t descType = 0;
    std::uint8_t descIndex = 0;
    std::uint16_t descLanguage = 0;
    std::span<const std::uint8_t> outData;
    std::uint32_t inputError = 0;
    std::uint32_t minOutput = 0;

    switch (request->code()) {
    case ovusbdrv::IOCTL_USB_GET_DESCRIPTOR:
        op = Op::Descriptor;
        if (in.size() < kDescriptorRequestSize) {
            inputError = ERROR_INVALID_PARAMETER;
            break;
        }
        descType = in[4];
        descIndex = in[5];
        descLanguage = u16At(in, 6);
        break;
    case ovusbdrv::IOCTL_USB_CONTROL_TRANSFER: {
        // Stays a stall unless the transfer matches one of the two forms below. The header holds
        // the direction in byte 0, the type in 1 to 4, the recipient in 5 to 8 and the request in
        // 9, followed by wValue, wIndex and wLength.
        op = Op::Stall;
        rec.kind = RequestKind::ControlTransfer;
        if (in.size() < kControlHeaderSize) {
            inputError = ERROR_INVALID_PARAMETER;
            break;
        }
        const bool deviceToHost = in[0] == 1;
        const std::uint32_t type =
            in[1] | (in[2] << 8) | (in[3] << 16) | (static_cast<std::uint32_t>(in[4]) << 24);
        const std::uint32_t recipient =
            in[5] | (in[6] << 8) | (in[7] << 16) | (static_cast<std::uint32_t>(in[8]) << 24);
        const std::uint8_t bRequest = in[9];
        wValue = u16At(in, 10);
        const std::uint16_t wIndex = u16At(in, 12);
        wLength = u16At(in, 14);
        if (!deviceToHost) {
            if (in.size() < kControlHeaderSize + wLength) {
                inputError = ERROR_INVALID_PARAMETER;
                break;
            }
            outData = std::span<const std::uint8_t>(in).subspan(kControlHeaderSize, wLength);
        }
        if (type == 0 && bRequest == 6 && deviceToHost) { // standard GET_DESCRIPTOR
            // wValue holds the type in its high byte and the index in its low one: 0x0302 asks for
            // string 2.
            op = Op::Descriptor;
            descType = static_cast<std::uint8_t>(wValue >> 8);
            descIndex = static_cast<std::uint8_t>(wValue & 0xff);
            descLanguage = wIndex;
        } else if (type == 1 && recipient == 1 && bRequest <= 6) { // DFU class request to the interface
            op = Op::Dfu;
            dfu = static_cast<DfuRequest>(bRequest);
        }
        break;
    }
    case ovusbdrv::IOCTL_USB_GET_DRIVER_VERSION:
        op = Op::DriverVersion;
        minOutput = 12;
        break;
    case ovusbdrv::IOCTL_DFU_GET_INFO:
        op = Op::GetInfo;
        break;
    case ovusbdrv::IOCTL_DFU_DETACH:
        op = Op::Dfu;
        dfu = DfuRequest::Detach;
        // The driver supplies the time-out from the functional descriptor.
        wValue = settings_.wDetachTimeOut;
        break;
    case ovusbdrv::IOCTL_DFU_DNLOAD:
        op = Op::Dfu;
        dfu = DfuRequest::Dnload;
        // The record has a fixed size whatever wLength says: a block of 2048 bytes lies at 4 to
        // 2051 of the 8196.
        if (in.size() < kDownloadRecordSize) {
            inputError = ERROR_INVALID_PARAMETER;
            break;
        }
        wValue = u16At(in, 0);
        wLength = u16At(in, 2);
        if (wLength > kDownloadDataSize) {
            inputError = ERROR_INVALID_PARAMETER;
            break;
        }
        outData = std::span<const std::uint8_t>(in).subspan(4, wLength);
        break;
    case ovusbdrv::IOCTL_DFU_GETSTATUS:
        op = Op::Dfu;
        dfu = DfuRequest::GetStatus;
        minOutput = 6;
        break;
    case ovusbdrv::IOCTL_DFU_GETSTATE:
        op = Op::Dfu;
        dfu = DfuRequest::GetState;
        minOutput = 1;
        break;
    case ovusbdrv::IOCTL_DFU_ABORT:
        op = Op::Dfu;
        // The driver has no CLRSTATUS of its own: its abort clears an error
        // state, the only way out of dfuERROR.
        dfu = core_.state() == DfuState::dfuERROR ? DfuRequest::ClrStatus : DfuRequest::Abort;
        break;
    case ovusbdrv::IOCTL_DFU_RESET:
        op = Op::Reset;
        break;
    case ovusbdrv::IOCTL_USB_FUNCTION_810:
        op = Op::Stall;
        break;
    default:
        op = Op::Unknown;
        break;
    }

    // A control transfer keeps its own kind whatever it carries, so the faults tried here match on
    // ControlTransfer, while MeridanCore::request() matches on the DFU request inside.
    if (rec.kind != RequestKind::ControlTransfer) {
        switch (op) {
        case Op::Descriptor:
            rec.kind = descType == 3 ? RequestKind::StringDescriptor : RequestKind::DeviceDescriptor;
            break;
        case Op::Dfu:
            rec.kind = request->code() == ovusbdrv::IOCTL_DFU_ABORT ? RequestKind::Abort
                       : dfu == DfuRequest::Detach                  ? RequestKind::Detach
                       : dfu == DfuRequest::Dnload                  ? RequestKind::Dnload
                       : dfu == DfuRequest::GetStatus               ? RequestKind::GetStatus
                       : dfu == DfuRequest::GetState                ? RequestKind::GetState
                       : dfu == DfuRequest::Upload                  ? RequestKind::Upload
                                                                    : RequestKind::ClrStatus;
            break;
        case Op::DriverVersion:
            rec.kind = RequestKind::DriverVersion;
            break;
        case Op::GetInfo:
            rec.kind = RequestKind::GetInfo;
            break;
        case Op::Reset:
            rec.kind = RequestKind::Reset;
            break;
        default:
            rec.kind = RequestKind::Other;
            break;
        }
    }
    if (op == Op::Dfu && dfu == DfuRequest::Dnload) {
        rec.block = wValue;
        rec.length = wLength;
        rec.data.assign(outData.begin(), outData.end());
    } else if (!outData.empty()) {
        rec.data.assign(outData.begin(), outData.end());
    }
    rec.phase = core_.phaseOf(rec.kind, op == Op::Dfu && dfu == DfuRequest::Dnload ? wLength : 1);

    // Malformed input is the driver's business: the device never sees it.
    if (inputError != 0) {
        complete(inputError, {}, 0);
        return finishRecord();
    }
    if (request->outputCapacity() < minOutput) {
        complete(ERROR_INSUFFICIENT_BUFFER, {}, 0);
        return finishRecord();
    }
    if (op == Op::Unknown) {
        complete(ERROR_INVALID_FUNCTION, {}, 0);
        return finishRecord();
    }

    auto& faults = core_.faults();
    const int block = rec.block;
    const auto fire = [&](FaultKind k) {
        return faults.fire(k, rec.kind, rec.phase, block);
    };
    // Stall and NoAnswer come before the core is asked, so the request has no effect on it.
    // FailsButActs and Silent come after, and leave the host unaware of what the device did.
    if (fire(FaultKind::Stall)) {
        complete(ERROR_GEN_FAILURE, {}, 0);
        return finishRecord();
    }
    if (fire(FaultKind::NoAnswer)) {
        return finishRecord();
    }
    if (fire(FaultKind::LeaveBus)) {
        // Cable pulled: the request dies with the device, which powers up
        // again in DFU mode (its boot loader) when it is back.
        complete(ERROR_DEVICE_NOT_CONNECTED, {}, 0);
        core_.powerLoss();
        leaveBusLocked(a);
        scheduleReturnLocked(MeridanMode::Dfu, a);
        return finishRecord();
    }

    // The device acts.
    std::uint32_t error = 0;
    Bytes reply;
    switch (op) {
    case Op::Descriptor: {
        if (descType == 1) {
            reply = core_.deviceDescriptor();
        } else if (descType == 3) {
            auto d = core_.stringDescriptor(descIndex, descLanguage);
            if (d && descIndex != 0) {
                d = applyStringFaults(faults, rec.phase, descIndex, std::move(*d));
            }
            if (d) {
                reply = std::move(*d);
            } else {
                error = ERROR_GEN_FAILURE;
            }
        } else {
            error = ERROR_GEN_FAILURE;
        }
        // A control transfer returns no more than was asked for: wLength 8 cuts the 18-byte device
        // descriptor to its first 8 bytes.
        if (rec.kind == RequestKind::ControlTransfer && reply.size() > wLength) {
            reply.resize(wLength);
        }
        break;
    }
    case Op::Dfu: {
        DfuReply r = core_.request(dfu, wValue, outData, wLength, now);
        if (r.stalled) {
            error = ERROR_GEN_FAILURE;
        } else {
            reply = std::move(r.data);
            if (dfu == DfuRequest::Detach && !settings_.willDetach) {
                // A device that does not detach itself needs the bus reset
                // that follows DETACH; the driver sends it.
                core_.busReset(now);
            }
        }
        break;
    }
    case Op::DriverVersion:
        reply = kDriverVersion;
        break;
    case Op::GetInfo:
        reply = core_.dfuInfo();
        break;
    case Op::Reset:
        core_.busReset(now);
        break;
    default: // Op::Stall
        error = ERROR_GEN_FAILURE;
        break;
    }

    if (fire(FaultKind::FailsButActs)) {
        error = ERROR_GEN_FAILURE;
        reply.clear();
    }
    if (auto f = fire(FaultKind::ShortReply)) {
        reply.resize(std::min<std::size_t>(reply.size(), f->value));
    }
    const bool silent = fire(FaultKind::Silent).has_value();
    double delay = settings_.latencyMs;
    if (auto f = fire(FaultKind::Slow)) {
        delay = f->value;
    }
    if (!silent) {
        // A request after which the device leaves the bus at once (a reset)
        // is answered before it goes.
        const bool leavesNow = core_.restartPending();
        complete(error, std::move(reply), leavesNow ? 0 : delay);
    }
    finishRecord();
}

} // namespace ovsim
