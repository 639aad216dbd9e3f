/*
 * Models the DFU side of a device without a thread, lock or clock of its own: the caller passes
 * the time in as nowMs and asks nextDeadline() when to call advance() again. request() first
 * settles what time has finished, then hands the request to the run-time or the DFU state machine
 * and lays injected faults over a reply that did not stall. A download gathers blocks in
 * received_, and manifestation checks them and makes them the installed image. A change of mode is
 * asked for through restart_, which the caller collects with takeRestart() and completes with
 * boot().
 */
#include <ovsim/MeridanCore.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include <ovsim/MeridanImage.h>
#include <ovwin32/ovusbdriver.h>

namespace ovsim {

namespace {

// Stands for a busy time that does not end: nowMs >= kForever is false for a finite time, so
// advance() stays put, nextDeadline() gives nothing and remainingMs() falls back to the configured
// poll time-out.
constexpr double kForever = std::numeric_limits<double>::infinity();

RequestKind kindOf(DfuRequest request) {
    switch (request) {
    case DfuRequest::Detach:
        return RequestKind::Detach;
    case DfuRequest::Dnload:
        return RequestKind::Dnload;
    case DfuRequest::Upload:
        return RequestKind::Upload;
    case DfuRequest::GetStatus:
        return RequestKind::GetStatus;
    case DfuRequest::ClrStatus:
        return RequestKind::ClrStatus;
    case DfuRequest::GetState:
        return RequestKind::GetState;
    case DfuRequest::Abort:
        return RequestKind::Abort;
    }
    return RequestKind::Other;
}

void putU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xff));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

} // namespace

// The other members read settings_, not the moved-from argument, so settings_ has to stay declared
// ahead of them. A run-time device starts in appIDLE, otherwise in dfuIDLE.
MeridanCore::MeridanCore(MeridanSettings settings)
    : settings_(std::move(settings)), mode_(settings_.mode),
      state_(settings_.mode == MeridanMode::RunTime ? DfuState::appIDLE : DfuState::dfuIDLE),
      installedVersion_(settings_.installedVersion) {}

std::uint16_t MeridanCore::productId() const {
    if (productIdOverride_) {
        return *productIdOverride_;
    }
    return mode_ == MeridanMode::RunTime ? settings_.runTimeProductId : settings_.dfuProductId;
}

std::uint16_t MeridanCore::bcdDevice() const {
    return firmwareValid_ ? installedVersion_ : 0;
}

std::string MeridanCore::serial() const {
    return serialOverride_ ? *serialOverride_ : settings_.serial;
}

void MeridanCore::overrideIdentity(std::optional<std::string> serial,
                                   std::optional<std::uint16_t> productId) {
    serialOverride_ = std::move(serial);
    productIdOverride_ = productId;
}

// Names the stage a request arrives in, for matching faults. In DFU mode a download goes by its
// length, not by state_: the first block, sent in dfuIDLE, already counts as Download and the
// closing empty one as ZeroLength.
Phase MeridanCore::phaseOf(RequestKind kind, std::size_t dnloadLength) const {
    if (mode_ == MeridanMode::RunTime) {
        return Phase::RunTime;
    }
    if (kind == RequestKind::Dnload) {
        return dnloadLength == 0 ? Phase::ZeroLength : Phase::Download;
    }
    switch (state_) {
    case DfuState::dfuDNLOAD_SYNC:
    case DfuState::dfuDNBUSY:
    case DfuState::dfuDNLOAD_IDLE:
        return Phase::Download;
    case DfuState::dfuMANIFEST_SYNC:
    case DfuState::dfuMANIFEST:
    case DfuState::dfuMANIFEST_WAIT_RESET:
        return Phase::Manifest;
    case DfuState::dfuERROR:
        return Phase::Error;
    default:
        return Phase::Idle;
    }
}

// Rounded up so that a host which waits as told does not come back early: 10.2 ms left is reported
// as 11. A deadline already passed gives 0, and an endless one cannot be converted to an integer.
std::uint32_t MeridanCore::remainingMs(double until, double nowMs) const {
    if (!std::isfinite(until)) {
        return settings_.bwPollTimeout;
    }
    return static_cast<std::uint32_t>(std::max(0.0, std::ceil(until - nowMs)));
}

DfuReply MeridanCore::stall(DfuStatus reason) {
    // An unexpected request in DFU mode: stall and enter dfuERROR, keeping the
    // first error's status.
    if (state_ != DfuState::dfuERROR) {
        status_ = reason;
    }
    state_ = DfuState::dfuERROR;
    return DfuReply{true, {}};
}

DfuReply MeridanCore::stallRunTime() {
    if (state_ == DfuState::appDETACH) {
        state_ = DfuState::appIDLE;
    }
    return DfuReply{true, {}};
}

// Builds the six GETSTATUS bytes: status, poll time-out with its lowest byte first, state, and a
// string index of 0. A time-out of 1000 (0x3E8) goes out as E8 03 00, and one above 0xffffff is
// capped. state_ is read here, so a transition the reply should show must be made before the call.
DfuReply MeridanCore::statusReply(std::uint32_t pollTimeout) {
    pollTimeout = std::min<std::uint32_t>(pollTimeout, 0xffffff);
    return DfuReply{false,
                    {static_cast<std::uint8_t>(status_), static_cast<std::uint8_t>(pollTimeout & 0xff),
                     static_cast<std::uint8_t>((pollTimeout >> 8) & 0xff),
                     static_cast<std::uint8_t>((pollTimeout >> 16) & 0xff), static_cast<std::uint8_t>(state_),
                     0}};
}

// The phase is taken after advance() but before the request takes effect, so faults match the
// stage the request arrived in even if it moves the device on. A stalled request returns before
// PollTimeout and Status are tried.
DfuReply MeridanCore::request(DfuRequest request, std::uint16_t wValue, std::span<const std::uint8_t> data,
                              std::uint16_t wLength, double nowMs) {
    advance(nowMs);
    const RequestKind kind = kindOf(request);
    const Phase phase = phaseOf(kind, data.size());
    const int block = request == DfuRequest::Dnload ? static_cast<int>(wValue) : lastBlock_;

    DfuReply reply = mode_ == MeridanMode::RunTime ? runTimeRequest(request, wValue, nowMs)
                                                   : dfuRequest(request, wValue, data, wLength, nowMs, phase);
    if (reply.stalled) {
        return reply;
    }
    if (request == DfuRequest::GetStatus) {
        if (auto f = faults_.fire(FaultKind::PollTimeout, kind, phase, block)) {
            const std::uint32_t v = std::min<std::uint32_t>(f->value, 0xffffff);
            reply.data[1] = static_cast<std::uint8_t>(v & 0xff);
            reply.data[2] = static_cast<std::uint8_t>((v >> 8) & 0xff);
            reply.data[3] = static_cast<std::uint8_t>((v >> 16) & 0xff);
        }
    }
    // Runs after the request has had its effect. A GETSTATUS reply was built before the fault, so
    // its status byte (0) and state byte (4) are rewritten to agree with the new state.
    if (auto f = faults_.fire(FaultKind::Status, kind, phase, block)) {
        status_ = static_cast<DfuStatus>(f->value & 0xff);
        if (mode_ == MeridanMode::Dfu) {
            state_ = DfuState::dfuERROR;
        }
        if (request == DfuRequest::GetStatus) {
            reply.data[0] = static_cast<std::uint8_t>(status_);
            reply.data[4] = static_cast<std::uint8_t>(state_);
        }
    }
    return reply;
}

DfuReply MeridanCore::runTimeRequest(DfuRequest request, std::uint16_t wValue, double nowMs) {
    switch (request) {
    case DfuRequest::GetStatus:
        return statusReply(0);
    case DfuRequest::GetState:
        return DfuReply{false, {static_cast<std::uint8_t>(state_)}};
    case DfuRequest::Detach:
        if (state_ != DfuState::appIDLE) {
            return stallRunTime();
        }
        state_ = DfuState::appDETACH;
        // A device that detaches by itself leaves after a short delay; the
        // other kind waits for a bus reset until wValue (ms) has passed.
        detachAt_ = nowMs + (settings_.willDetach ? settings_.detachDelayMs : static_cast<double>(wValue));
        return DfuReply{};
    default:
        return stallRunTime();
    }
}

// One step of the DFU state machine. It relies on request() having called advance(), since
// dfuDNBUSY and dfuMANIFEST end by time and not by a request. What a state does not accept goes to
// stall() and dfuERROR, except that dfuMANIFEST, dfuMANIFEST_WAIT_RESET and dfuERROR stall without
// changing state or status.
DfuReply MeridanCore::dfuRequest(DfuRequest request, std::uint16_t wValue, std::span<const std::uint8_t> data,
                                 std::uint16_t wLength, double nowMs, Phase phase) {
    const auto isPoll = request == DfuRequest::GetStatus || request == DfuRequest::GetState;
    const auto stateReply = [this] {
        return DfuReply{false, {static_cast<std::uint8_t>(state_)}};
    };

    switch (state_) {
    case DfuState::dfuIDLE:
        if (request == DfuRequest::Dnload && !data.empty()) {
            return acceptBlock(wValue, data, phase);
        }
        if (request == DfuRequest::Upload && settings_.canUpload) {
            state_ = DfuState::dfuUPLOAD_IDLE;
            uploadOffset_ = 0;
            return uploadChunk(wLength);
        }
        if (request == DfuRequest::Abort) {
            return DfuReply{};
        }
        if (request == DfuRequest::GetStatus) {
            return statusReply(0);
        }
        if (request == DfuRequest::GetState) {
            return stateReply();
        }
        return stall();

    case DfuState::dfuDNLOAD_SYNC:
        if (request == DfuRequest::GetStatus) {
            // True once advance() has ended the busy period and come back to this state. Without
            // the flag the same poll would start the busy time again and the download would not
            // move on.
            if (blockDone_) {
                state_ = DfuState::dfuDNLOAD_IDLE;
                return statusReply(0);
            }
            // The busy time runs from the first GETSTATUS after the block, not from the block's
            // arrival.
            double busy = settings_.blockBusyMs;
            if (auto f =
                    faults_.fire(FaultKind::BusyTime, RequestKind::Dnload, Phase::Download, lastBlock_)) {
                busy = f->value;
            }
            if (faults_.fire(FaultKind::BusyForever, RequestKind::Dnload, Phase::Download, lastBlock_)) {
                busy = kForever;
            }
            if (busy <= 0) {
                blockDone_ = true;
                state_ = DfuState::dfuDNLOAD_IDLE;
                return statusReply(0);
            }
            state_ = DfuState::dfuDNBUSY;
            busyUntil_ = nowMs + busy;
            return statusReply(settings_.bwPollTimeout);
        }
        if (request == DfuRequest::GetState) {
            return stateReply();
        }
        return stall();

    case DfuState::dfuDNBUSY:
        // A strict device takes even a poll during the busy time as an error and enters dfuERROR;
        // a lenient one answers with the time left.
        if (isPoll && !settings_.strictPolling) {
            return request == DfuRequest::GetStatus ? statusReply(remainingMs(busyUntil_, nowMs))
                                                    : stateReply();
        }
        return stall();

    case DfuState::dfuDNLOAD_IDLE:
        if (request == DfuRequest::Dnload) {
            if (!data.empty()) {
                return acceptBlock(wValue, data, phase);
            }
            // acceptBlock() refuses data past the image size, so a download that passes here is
            // complete to the byte.
            if (received_.size() < kMeridanImageSize) {
                return stall(DfuStatus::errNOTDONE);
            }
            state_ = DfuState::dfuMANIFEST_SYNC;
            manifestDone_ = false;
            return DfuReply{};
        }
        if (request == DfuRequest::Abort) {
            state_ = DfuState::dfuIDLE;
            return DfuReply{};
        }
        if (request == DfuRequest::GetStatus) {
            return statusReply(0);
        }
        if (request == DfuRequest::GetState) {
            return stateReply();
        }
        return stall();

    case DfuState::dfuMANIFEST_SYNC:
        if (request == DfuRequest::GetStatus) {
            // A manifestation-tolerant device passes this state twice. At first the flag is false
            // and GETSTATUS starts the work; finishManifestation() then returns here with it set,
            // and the next GETSTATUS leads to dfuIDLE.
            if (manifestDone_) {
                manifestDone_ = false;
                state_ = DfuState::dfuIDLE;
                return statusReply(0);
            }
            state_ = DfuState::dfuMANIFEST;
            double busy = settings_.manifestMs;
            if (auto f = faults_.fire(FaultKind::BusyTime, RequestKind::GetStatus, Phase::Manifest)) {
                busy = f->value;
            }
            if (faults_.fire(FaultKind::ManifestForever, RequestKind::GetStatus, Phase::Manifest)) {
                busy = kForever;
            }
            manifestUntil_ = nowMs + busy;
            return statusReply(settings_.manifestPollTimeout);
        }
        if (request == DfuRequest::GetState) {
            return stateReply();
        }
        return stall();

    case DfuState::dfuMANIFEST:
        // Busy programming: a strict device does not even stall into dfuERROR.
        if (isPoll && !settings_.strictPolling) {
            return request == DfuRequest::GetStatus ? statusReply(remainingMs(manifestUntil_, nowMs))
                                                    : stateReply();
        }
        return DfuReply{true, {}};

    case DfuState::dfuMANIFEST_WAIT_RESET:
        if (request == DfuRequest::GetStatus) {
            return statusReply(0);
        }
        if (request == DfuRequest::GetState) {
            return stateReply();
        }
        return DfuReply{true, {}};

    case DfuState::dfuUPLOAD_IDLE:
        if (request == DfuRequest::Upload) {
            return uploadChunk(wLength);
        }
        if (request == DfuRequest::Abort) {
            state_ = DfuState::dfuIDLE;
            return DfuReply{};
        }
        if (request == DfuRequest::GetStatus) {
            return statusReply(0);
        }
        if (request == DfuRequest::GetState) {
            return stateReply();
        }
        return stall();

    case DfuState::dfuERROR:
        if (request == DfuRequest::GetStatus) {
            return statusReply(0);
        }
        if (request == DfuRequest::GetState) {
            return stateReply();
        }
        if (request == DfuRequest::ClrStatus) {
            status_ = DfuStatus::OK;
            state_ = DfuState::dfuIDLE;
            return DfuReply{};
        }
        return DfuReply{true, {}};

    default:
        return stall();
    }
}

// Appends one block after checking its size, number and the total. The first block may carry any
// number, and later ones must count up from it by one. A refused block is not added and leaves the
// device in dfuERROR, so the host has to clear the error and begin the download again.
DfuReply MeridanCore::acceptBlock(std::uint16_t block, std::span<const std::uint8_t> data, Phase phase) {
    const bool first = state_ == DfuState::dfuIDLE;
    if (data.size() > settings_.wTransferSize) {
        return stall();
    }
    if (first) {
        received_.clear();
        nextBlock_ = block;
    }
    if (block != nextBlock_) {
        return stall(DfuStatus::errADDRESS);
    }
    // Block numbers have 16 bits, so 65535 is followed by 0 and a zero in mid-download is valid;
    // this fault plays a device that refuses the wrap.
    if (!first && block == 0 && faults_.fire(FaultKind::RejectWrap, RequestKind::Dnload, phase, block)) {
        return stall(DfuStatus::errADDRESS);
    }
    if (received_.size() + data.size() > kMeridanImageSize) {
        return stall(DfuStatus::errADDRESS);
    }
    // From here until finishManifestation() succeeds there is no application to return to: a boot
    // in between ends in DFU mode with errFIRMWARE.
    if (first && settings_.singleBank) {
        firmwareValid_ = false; // the application region is erased
    }
    received_.insert(received_.end(), data.begin(), data.end());
    nextBlock_ = static_cast<std::uint16_t>(block + 1);
    lastBlock_ = block;
    blockDone_ = false;
    state_ = DfuState::dfuDNLOAD_SYNC;
    return DfuReply{};
}

// Sends the installed image piece by piece from uploadOffset_. With 5000 bytes and a wLength of
// 2048 the pieces are 2048, 2048 and 904, and the short one ends the upload. If the size is an
// exact multiple, one more request gets an empty reply that ends it.
DfuReply MeridanCore::uploadChunk(std::uint16_t wLength) {
    const std::size_t left = installedImage_.size() - std::min(uploadOffset_, installedImage_.size());
    const std::size_t n = std::min<std::size_t>(left, wLength);
    DfuReply reply;
    reply.data.assign(installedImage_.begin() + static_cast<std::ptrdiff_t>(uploadOffset_),
                      installedImage_.begin() + static_cast<std::ptrdiff_t>(uploadOffset_ + n));
    uploadOffset_ += n;
    if (n < wLength) {
        state_ = DfuState::dfuIDLE; // a short frame ends the upload
    }
    return reply;
}

// Reached by time in advance(), by busReset() and by restore(). The installed image and version
// are replaced after the check, so a bad download leaves them alone. Afterwards a tolerant device
// waits for a poll, while another waits for a reset or, with willDetach, asks for its own restart.
void MeridanCore::finishManifestation() {
    const ImageCheckResult result = checkMeridanImage(received_);
    if (result.check != ImageCheck::Ok) {
        // Never bricked: the device stays in DFU mode and takes a new download
        // after CLRSTATUS.
        status_ = DfuStatus::errVERIFY;
        state_ = DfuState::dfuERROR;
        return;
    }
    installedImage_ = received_;
    installedVersion_ = result.version;
    firmwareValid_ = true;
    status_ = DfuStatus::OK;
    if (settings_.manifestationTolerant) {
        state_ = DfuState::dfuMANIFEST_SYNC;
        manifestDone_ = true;
        if (faults_.fire(FaultKind::DropAfterManifest, RequestKind::Any, Phase::Manifest)) {
            restart_ = MeridanMode::RunTime;
        }
        return;
    }
    state_ = DfuState::dfuMANIFEST_WAIT_RESET;
    if (settings_.willDetach) {
        restart_ = MeridanMode::RunTime;
    }
}

// Changes nothing before a deadline is reached, so it can be called as often as wanted; request()
// and busReset() run it first to act on the present state.
void MeridanCore::advance(double nowMs) {
    if (leaving_) {
        return; // on its way off the bus: nothing runs until it boots again
    }
    if (state_ == DfuState::dfuDNBUSY && nowMs >= busyUntil_) {
        state_ = DfuState::dfuDNLOAD_SYNC;
        blockDone_ = true;
    }
    if (state_ == DfuState::dfuMANIFEST && nowMs >= manifestUntil_) {
        finishManifestation();
    }
    if (state_ == DfuState::appDETACH && nowMs >= detachAt_ && !restart_) {
        if (settings_.willDetach) {
            restart_ = MeridanMode::Dfu;
        } else {
            state_ = DfuState::appIDLE; // no bus reset came in time
        }
    }
}

// When advance() next has something to do. A device with a restart pending or on its way out waits
// for boot() and has no deadline.
std::optional<double> MeridanCore::nextDeadline() const {
    if (restart_ || leaving_) {
        return std::nullopt;
    }
    double t = kForever;
    if (state_ == DfuState::dfuDNBUSY) {
        t = busyUntil_;
    } else if (state_ == DfuState::dfuMANIFEST) {
        t = manifestUntil_;
    } else if (state_ == DfuState::appDETACH) {
        t = detachAt_;
    }
    if (!std::isfinite(t)) {
        return std::nullopt;
    }
    return t;
}

// Outside appDETACH a run-time device ignores the reset. In DFU mode a run-time start is asked for
// even after a failed check, because boot() decides by firmwareValid_ whether that is possible.
void MeridanCore::busReset(double nowMs) {
    advance(nowMs);
    if (mode_ == MeridanMode::RunTime) {
        if (state_ == DfuState::appDETACH) {
            restart_ = MeridanMode::Dfu;
        }
        return;
    }
    // A reset before manifestation has run still finishes it: the device
    // checks and installs the image on its way out.
    if ((state_ == DfuState::dfuMANIFEST_SYNC && !manifestDone_) || state_ == DfuState::dfuMANIFEST) {
        finishManifestation();
    }
    restart_ = MeridanMode::RunTime;
}

// Hands a restart over once. leaving_ then stays set until boot(), which keeps advance(),
// nextDeadline() and failWrite() from acting on a device that has left.
std::optional<MeridanMode> MeridanCore::takeRestart() {
    auto r = restart_;
    restart_.reset();
    leaving_ = leaving_ || r.has_value();
    return r;
}

// The installed image, its version and its validity survive, as flash contents would; the
// download, upload position, status and identity overrides are cleared. An override must therefore
// be set after this call, not before.
void MeridanCore::boot(MeridanMode requested) {
    restart_.reset();
    leaving_ = false;
    serialOverride_.reset();
    productIdOverride_.reset();
    received_.clear();
    nextBlock_ = 0;
    lastBlock_ = -1;
    blockDone_ = false;
    manifestDone_ = false;
    uploadOffset_ = 0;
    status_ = DfuStatus::OK;
    if (requested == MeridanMode::RunTime && firmwareValid_) {
        mode_ = MeridanMode::RunTime;
        state_ = DfuState::appIDLE;
        return;
    }
    mode_ = MeridanMode::Dfu;
    if (!firmwareValid_) {
        state_ = DfuState::dfuERROR;
        status_ = DfuStatus::errFIRMWARE;
        return;
    }
    state_ = DfuState::dfuIDLE;
}

// Makes the host's next GETSTATUS show errWRITE for a download or manifestation under way; in
// other states it has no effect.
void MeridanCore::failWrite() {
    if (mode_ != MeridanMode::Dfu || leaving_ || restart_) {
        return;
    }
    switch (state_) {
    case DfuState::dfuDNLOAD_SYNC:
    case DfuState::dfuDNBUSY:
    case DfuState::dfuDNLOAD_IDLE:
    case DfuState::dfuMANIFEST_SYNC:
    case DfuState::dfuMANIFEST:
    case DfuState::dfuMANIFEST_WAIT_RESET:
        status_ = DfuStatus::errWRITE;
        state_ = DfuState::dfuERROR;
        break;
    default:
        break;
    }
}

// Must come before boot(), which replaces the state_ examined here. It does not start the device
// itself, so a boot() has to follow.
void MeridanCore::powerLoss() {
    // A write in progress is lost; a single-bank device that had started
    // erasing has no valid application any more.
    if (state_ == DfuState::dfuMANIFEST) {
        if (settings_.singleBank) {
            firmwareValid_ = false;
        }
    }
    restart_.reset();
}

std::vector<std::uint8_t> MeridanCore::deviceDescriptor() const {
    std::vector<std::uint8_t> d;
    d.reserve(18);
    d.push_back(18);   // bLength
    d.push_back(1);    // DEVICE
    putU16(d, 0x0200); // bcdUSB
    d.push_back(0);    // class per interface
    d.push_back(0);
    d.push_back(0);
    d.push_back(64); // bMaxPacketSize0
    putU16(d, ovwin32::ovusbdrv::kOrvelleVendorId);
    putU16(d, productId());
    putU16(d, bcdDevice());
    d.push_back(1); // iManufacturer
    d.push_back(2); // iProduct
    d.push_back(3); // iSerialNumber
    d.push_back(1); // bNumConfigurations
    return d;
}

// Index 0 lists the languages, here just 0x0409 (US English), and is answered whatever language is
// asked for. Indexes 1 to 3 are those named in deviceDescriptor().
std::optional<std::vector<std::uint8_t>> MeridanCore::stringDescriptor(std::uint8_t index,
                                                                       std::uint16_t language) const {
    if (index == 0) {
        return std::vector<std::uint8_t>{4, 3, 0x09, 0x04};
    }
    if (language != 0x0409 || index > 3) {
        return std::nullopt;
    }
    const std::string text = index == 1 ? settings_.manufacturer : index == 2 ? settings_.product : serial();
    std::vector<std::uint8_t> d{0, 3};
    // Identity texts are ASCII; anything else is sent as one unit per byte.
    for (const char c : text) {
        // The length has to fit in the single byte d[0]. Two header bytes and 126 characters make
        // 254; one more would make 256, so longer text is cut.
        if (d.size() + 2 > 255) {
            break;
        }
        d.push_back(static_cast<std::uint8_t>(c));
        d.push_back(0);
    }
    d[0] = static_cast<std::uint8_t>(d.size());
    return d;
}

std::vector<std::uint8_t> MeridanCore::dfuInfo() const {
    std::vector<std::uint8_t> d;
    d.push_back(static_cast<std::uint8_t>(mode_));
    d.push_back(settings_.bmAttributes());
    putU16(d, settings_.wDetachTimeOut);
    putU16(d, settings_.wTransferSize);
    d.push_back(settings_.dfuInfoExtra);
    return d;
}

// Deadlines and the upload position are not part of a snapshot, so restore() has to settle the
// states that depend on them.
MeridanSnapshot MeridanCore::snapshot() const {
    MeridanSnapshot s;
    s.mode = mode_;
    s.state = state_;
    s.status = status_;
    s.installedVersion = installedVersion_;
    s.firmwareValid = firmwareValid_;
    s.installedImage = installedImage_;
    s.received = received_;
    s.nextBlock = nextBlock_;
    return s;
}

// The firmware fields are set first because boot() chooses the mode by firmwareValid_. boot() also
// clears the download, so the saved download fields can be filled in only after it.
void MeridanCore::restore(const MeridanSnapshot& s) {
    installedVersion_ = s.installedVersion;
    firmwareValid_ = s.firmwareValid;
    installedImage_ = s.installedImage;
    if (s.restart) {
        // The restart has ended: whatever the device was doing is gone.
        boot(*s.restart);
        return;
    }
    boot(s.mode);
    if (mode_ != s.mode) {
        return; // invalid firmware forced DFU mode
    }
    if (mode_ == MeridanMode::RunTime) {
        // A detach that was under way has long finished: a device that detaches
        // itself has left, the other kind got the driver's bus reset with DETACH.
        if (s.state == DfuState::appDETACH) {
            boot(MeridanMode::Dfu);
        }
        return;
    }
    // Replaces the state boot() chose, even with invalid firmware: a single-bank device
    // interrupted in a download goes on with it instead of showing errFIRMWARE.
    state_ = s.state;
    status_ = s.status;
    received_ = s.received;
    nextBlock_ = s.nextBlock;
    // One below the next block, in 16 bits: next 3 gives 2, and next 0 after a wrap gives 65535.
    lastBlock_ = received_.empty() ? -1 : static_cast<int>(static_cast<std::uint16_t>(s.nextBlock - 1));
    // Time has passed while nobody looked: settle what time drives.
    if (state_ == DfuState::dfuDNBUSY || state_ == DfuState::dfuDNLOAD_SYNC) {
        state_ = DfuState::dfuDNLOAD_SYNC;
        blockDone_ = true;
    } else if (state_ == DfuState::dfuMANIFEST) {
        finishManifestation();
        if (auto r = takeRestart()) {
            boot(*r);
        }
    } else if (state_ == DfuState::dfuMANIFEST_WAIT_RESET && settings_.willDetach) {
        // Manifestation has ended in the device's own restart (finishManifestation).
        boot(MeridanMode::RunTime);
    } else if (state_ == DfuState::dfuUPLOAD_IDLE || state_ == DfuState::appIDLE ||
               state_ == DfuState::appDETACH) {
        // The upload position was not saved, so an upload cannot go on, and the application states
        // do not belong to DFU mode.
        state_ = DfuState::dfuIDLE;
    }
}

} // namespace ovsim
