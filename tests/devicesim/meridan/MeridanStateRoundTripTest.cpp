// Every state file the simulated Meridan writes is one its next start reads: a
// device driven through seeded random DFU requests, bus resets, power cycles
// and time steps is saved after each step, as the device saves itself, and
// read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <ovsim/MeridanCore.h>
#include <ovsim/MeridanImage.h>
#include <ovsim/MeridanStateFile.h>

#include "MeridanTestImage.h"
#include "TempDir.h"

namespace ovsim {
namespace {

// The core as MeridanDevice keeps it: off the bus during a restart, which
// the snapshot it saves records, and back after its re-enumeration time.
class RandomlyDrivenMeridan {
public:
    RandomlyDrivenMeridan(const MeridanSettings& settings, unsigned seed)
        : settings_(settings), core_(settings), rng_(seed), image_(test::generatedImage()) {}

    // One request, bus event or time step; says which.
    std::string step() {
        if (returningIn_) {
            burstLeft_ = 0;
        }
        if (burstLeft_ > 0) {
            if (auto done = burstStep()) {
                return *done;
            }
        }
        const int pick = below(100);
        if (returningIn_) {
            return pick < 10 ? powerCycle() : timeStep();
        }
        // Most of what happens to it happens in DFU mode.
        if (core_.state() == DfuState::appIDLE && pick < 40) {
            return request(DfuRequest::Detach, 1000, 0, "DETACH 1000");
        }
        if (core_.state() == DfuState::appDETACH && pick < 40) {
            return timeStep();
        }
        if ((core_.state() == DfuState::dfuIDLE || core_.state() == DfuState::dfuDNLOAD_IDLE) && pick < 25) {
            burstLeft_ = 1 + below(120);
            manifesting_ = false;
            noisyBurst_ = below(5) == 0;
            return "a run of " + std::to_string(burstLeft_) + " blocks begins";
        }
        if (pick < 15) {
            return timeStep();
        }
        if (pick < 16) {
            return powerCycle();
        }
        if (pick < 17) {
            // Off the bus in the middle of a request, as the leave-bus fault
            // does: it powers up in DFU mode when it is back.
            core_.powerLoss();
            returningIn_ = MeridanMode::Dfu;
            returnAtMs_ = now_ + settings_.reenumerationMs;
            return "off the bus";
        }
        if (pick < 20) {
            core_.busReset(now_);
            return settled("bus reset");
        }
        if (pick < 38) {
            return dnload();
        }
        if (pick < 58) {
            return request(DfuRequest::GetStatus, 0, 0, "GETSTATUS");
        }
        if (pick < 62) {
            return request(DfuRequest::GetState, 0, 0, "GETSTATE");
        }
        if (pick < 70) {
            return request(DfuRequest::Abort, 0, 0, "ABORT");
        }
        if (pick < 78) {
            return request(DfuRequest::ClrStatus, 0, 0, "CLRSTATUS");
        }
        if (pick < 88) {
            const auto timeout = static_cast<std::uint16_t>(below(3000));
            return request(DfuRequest::Detach, timeout, 0, "DETACH " + std::to_string(timeout));
        }
        if (pick < 98) {
            const auto length = static_cast<std::uint16_t>(below(5000));
            return request(DfuRequest::Upload, 0, length, "UPLOAD " + std::to_string(length));
        }
        // A status fault reports any bStatus byte, and the device keeps it.
        const auto status = static_cast<std::uint32_t>(below(256));
        core_.faults().add(MeridanFault::of(FaultKind::Status).withValue(status).times(1));
        return request(DfuRequest::GetStatus, 0, 0,
                       "GETSTATUS answered with status " + std::to_string(status));
    }

    // What the device saves: the core's state and the restart under way.
    MeridanSnapshot snapshot() const {
        MeridanSnapshot s = core_.snapshot();
        s.restart = returningIn_;
        return s;
    }

private:
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

    std::string settled(std::string what) {
        if (auto mode = core_.takeRestart()) {
            returningIn_ = mode;
            returnAtMs_ = now_ + settings_.reenumerationMs;
        }
        return what;
    }

    std::string request(DfuRequest r, std::uint16_t wValue, std::uint16_t wLength, std::string what,
                        const std::vector<std::uint8_t>& data = {}) {
        const DfuReply reply = core_.request(r, wValue, data, wLength, now_);
        if (r == DfuRequest::Detach && !reply.stalled && !settings_.willDetach) {
            core_.busReset(now_); // the driver's reset after DETACH
        }
        return settled(what + (reply.stalled ? " (stalled)" : ""));
    }

    std::string timeStep() {
        static constexpr double kSteps[] = {0.5, 5, 20, 200, 1000, 5000};
        now_ += kSteps[below(6)];
        core_.advance(now_);
        if (returningIn_ && now_ >= returnAtMs_) {
            core_.boot(*returningIn_);
            returningIn_.reset();
        }
        return settled("time " + std::to_string(static_cast<long long>(now_)) + " ms");
    }

    std::string powerCycle() {
        returningIn_.reset();
        core_.powerLoss();
        core_.boot(MeridanMode::RunTime);
        return settled("power cycle");
    }

    // Image bytes from where the download stands, or noise now and then (a
    // download whose check fails).
    std::vector<std::uint8_t> blockData(std::size_t offset, std::size_t length, bool noisy) {
        const std::size_t from = std::min(offset, image_.size());
        std::vector<std::uint8_t> data(
            image_.begin() + static_cast<std::ptrdiff_t>(from),
            image_.begin() + static_cast<std::ptrdiff_t>(std::min(image_.size(), from + length)));
        if (data.size() < length || (noisy && below(10) == 0)) {
            data.resize(length);
            std::generate(data.begin(), data.end(), [&] { return static_cast<std::uint8_t>(below(256)); });
        }
        return data;
    }

    // Where the next block's bytes go: after the received ones, or at the start.
    std::size_t downloadOffset() const {
        return core_.state() == DfuState::dfuDNLOAD_IDLE ? core_.receivedImage().size() : 0;
    }

    std::string dnload() {
        const std::uint16_t next = core_.snapshot().nextBlock;
        const int b = below(100);
        const auto block = static_cast<std::uint16_t>(b < 50   ? next
                                                      : b < 65 ? 65534 + below(4)
                                                      : b < 80 ? below(6)
                                                               : below(0x10000));
        const std::size_t size = settings_.wTransferSize;
        const int l = below(100);
        const std::size_t length = l < 10   ? 0
                                   : l < 20 ? 1
                                   : l < 30 ? size
                                   : l < 35 ? std::min<std::size_t>(size + 1, 0xffff)
                                            : 1 + static_cast<std::size_t>(below(static_cast<int>(size)));
        return request(DfuRequest::Dnload, block, 0,
                       "DNLOAD block " + std::to_string(block) + ", " + std::to_string(length) + " bytes",
                       blockData(downloadOffset(), length, true));
    }

    // A download as a host makes it, one request or poll per step, up to the
    // end of manifestation; nothing when the device is in no state to go on.
    std::optional<std::string> burstStep() {
        if (manifesting_) {
            switch (core_.state()) {
            case DfuState::dfuMANIFEST_SYNC:
                if (!polledManifestSync_) {
                    polledManifestSync_ = true;
                    return request(DfuRequest::GetStatus, 0, 0, "run: GETSTATUS");
                }
                break;
            case DfuState::dfuMANIFEST:
                return timeStep();
            default:
                break;
            }
            burstLeft_ = 0;
            return std::nullopt;
        }
        switch (core_.state()) {
        case DfuState::dfuIDLE:
        case DfuState::dfuDNLOAD_IDLE: {
            const std::size_t received = downloadOffset();
            if (received == image_.size()) {
                manifesting_ = true;
                polledManifestSync_ = false;
                return request(DfuRequest::Dnload, core_.snapshot().nextBlock, 0, "run: zero-length DNLOAD");
            }
            --burstLeft_;
            const std::size_t length =
                std::min<std::size_t>(settings_.wTransferSize, image_.size() - received);
            // The first block's number is the host's to choose; 16-bit numbers wrap.
            const std::uint16_t block = core_.state() == DfuState::dfuDNLOAD_IDLE ? core_.snapshot().nextBlock
                                        : below(3) == 0 ? static_cast<std::uint16_t>(65530 + below(6))
                                                        : 0;
            return request(DfuRequest::Dnload, block, 0, "run: DNLOAD block " + std::to_string(block),
                           blockData(received, length, noisyBurst_));
        }
        case DfuState::dfuDNLOAD_SYNC:
            return request(DfuRequest::GetStatus, 0, 0, "run: GETSTATUS");
        case DfuState::dfuDNBUSY:
            return timeStep();
        default:
            burstLeft_ = 0;
            return std::nullopt;
        }
    }

    const MeridanSettings settings_;
    MeridanCore core_;
    std::mt19937 rng_;
    const std::vector<std::uint8_t> image_;
    double now_ = 0;
    std::optional<MeridanMode> returningIn_;
    double returnAtMs_ = 0;
    int burstLeft_ = 0;
    bool noisyBurst_ = false;
    bool manifesting_ = false;
    bool polledManifestSync_ = false;
};

MeridanSettings settingsOf(unsigned seed) {
    std::mt19937 rng(seed ^ 0x5eed);
    const auto coin = [&] {
        return std::uniform_int_distribution<int>(0, 1)(rng) == 1;
    };
    static constexpr std::uint16_t kSizes[] = {1, 3, 4096, 8192};
    MeridanSettings s;
    s.serial = "OVRT" + std::to_string(seed);
    s.wTransferSize = kSizes[std::uniform_int_distribution<int>(0, 3)(rng)];
    s.manifestationTolerant = coin();
    s.willDetach = coin();
    s.canUpload = coin();
    s.strictPolling = coin();
    s.singleBank = coin();
    s.blockBusyMs = coin() ? 10 : 0;
    return s;
}

bool sameSnapshot(const MeridanSnapshot& a, const MeridanSnapshot& b) {
    return a.mode == b.mode && a.state == b.state && a.status == b.status &&
           a.installedVersion == b.installedVersion && a.firmwareValid == b.firmwareValid &&
           a.nextBlock == b.nextBlock && a.restart == b.restart && a.received == b.received &&
           a.installedImage == b.installedImage;
}

bool isDownloadState(DfuState s) {
    return s == DfuState::dfuDNLOAD_SYNC || s == DfuState::dfuDNBUSY || s == DfuState::dfuDNLOAD_IDLE;
}

// What the device saved, read back: every value as written, and a core
// restored from it holds what restore keeps and takes the next block.
void expectReadBackAsSaved(const MeridanSettings& settings, const MeridanSnapshot& saved,
                           const MeridanSnapshot& read) {
    EXPECT_EQ(read.mode, saved.mode);
    EXPECT_EQ(read.state, saved.state);
    EXPECT_EQ(read.status, saved.status);
    EXPECT_EQ(read.installedVersion, saved.installedVersion);
    EXPECT_EQ(read.firmwareValid, saved.firmwareValid);
    EXPECT_EQ(read.installedImage, saved.installedImage);
    EXPECT_EQ(read.received, saved.received);
    EXPECT_EQ(read.nextBlock, saved.nextBlock);
    EXPECT_EQ(read.restart, saved.restart);

    MeridanCore restored(settings);
    restored.restore(read);
    const bool manifesting = !saved.restart && saved.state == DfuState::dfuMANIFEST;
    if (manifesting && restored.installedImage() == saved.received) {
        // Manifestation has ended while nobody looked: the image is installed.
        EXPECT_TRUE(restored.firmwareValid());
    } else {
        EXPECT_EQ(restored.installedVersion(), saved.installedVersion);
        EXPECT_EQ(restored.firmwareValid(), saved.firmwareValid);
        EXPECT_EQ(restored.installedImage(), saved.installedImage);
    }
    const bool keepsDownload = !saved.restart && saved.mode == MeridanMode::Dfu &&
                               (isDownloadState(saved.state) || saved.state == DfuState::dfuIDLE ||
                                saved.state == DfuState::dfuERROR);
    if (!keepsDownload) {
        return;
    }
    EXPECT_EQ(restored.mode(), MeridanMode::Dfu);
    EXPECT_EQ(restored.status(), saved.status);
    EXPECT_EQ(restored.receivedImage(), saved.received);
    EXPECT_EQ(restored.snapshot().nextBlock, saved.nextBlock);
    if (isDownloadState(saved.state) && saved.received.size() < kMeridanImageSize) {
        double now = 0;
        if (restored.state() == DfuState::dfuDNLOAD_SYNC) {
            test::send(restored, DfuRequest::GetStatus, now);
        }
        EXPECT_FALSE(test::send(restored, DfuRequest::Dnload, now, saved.nextBlock, {0x5a}).stalled)
            << "the restored device refuses block " << saved.nextBlock;
    }
}

class MeridanStateRoundTrip : public ::testing::TestWithParam<unsigned> {};

TEST_P(MeridanStateRoundTrip, EveryFileTheDeviceWritesIsReadBack) {
    const unsigned seed = GetParam();
    const MeridanSettings settings = settingsOf(seed);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", blocks of up to " +
                 std::to_string(settings.wTransferSize) + " bytes");
    test::TempDir dir;
    const auto file = dir.path() / "meridan.state";
    RandomlyDrivenMeridan device(settings, seed);
    std::deque<std::string> lastSteps;
    std::optional<MeridanSnapshot> lastSaved;
    // One writer for every save, as the device has.
    MeridanStateWriter writer;
    for (int i = 0; i < 300; ++i) {
        lastSteps.push_back(device.step());
        if (lastSteps.size() > 8) {
            lastSteps.pop_front();
        }
        std::string steps;
        for (const auto& s : lastSteps) {
            steps += "\n  " + s;
        }
        SCOPED_TRACE("step " + std::to_string(i) + ", the last ones:" + steps);
        const MeridanSnapshot saved = device.snapshot();
        // The device writes only what has changed.
        if (lastSaved && sameSnapshot(*lastSaved, saved)) {
            continue;
        }
        lastSaved = saved;
        std::string error;
        ASSERT_TRUE(writer.write(file, settings.serial, saved, error)) << error;
        const auto read = readMeridanState(file, settings, error);
        ASSERT_TRUE(read) << error;
        expectReadBackAsSaved(settings, saved, *read);
        if (HasFailure()) {
            return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, MeridanStateRoundTrip, ::testing::Values(1u, 2u, 3u, 7u, 42u, 65534u));

} // namespace
} // namespace ovsim
