// Save and restore of the simulated Meridan: a device taken over from a
// snapshot of any state is where the live device would be once the time
// that passed without its program has settled what time settles.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <ostream>
#include <string>

#include <ovsim/MeridanCore.h>

#include "MeridanTestImage.h"

namespace ovsim {
namespace {

using test::send;
using M = MeridanMode;
using S = DfuState;
using St = DfuStatus;

// How the live device is brought to the saved state, by the requests (and the
// bus resets) a host sends.
enum class Road {
    RunTime,                 // appIDLE
    Detach,                  // appDETACH (with the driver's bus reset when it does not detach itself)
    DfuMode,                 // dfuIDLE
    FirstBlock,              // DNLOAD of block 0: dfuDNLOAD-SYNC
    FirstBlockPolled,        // and GETSTATUS: dfuDNBUSY
    FirstBlockWritten,       // and the busy time over: dfuDNLOAD-SYNC, block done
    FirstBlockDone,          // and GETSTATUS: dfuDNLOAD-IDLE
    ZeroLengthBlock,         // the whole image and the zero-length block: dfuMANIFEST-SYNC
    ManifestationStarted,    // and GETSTATUS: dfuMANIFEST
    ManifestationOver,       // and its time over: WAIT-RESET, MANIFEST-SYNC (tolerant) or dfuERROR
    IdleAfterManifestation,  // tolerant, and GETSTATUS: dfuIDLE
    ResetAfterManifestation, // and the host's bus reset: restarting from dfuIDLE or WAIT-RESET
    ResetInDfuIdle,          // dfuIDLE and a bus reset: restarting
    UploadStarted,           // an installed image, UPLOAD of 64 bytes: dfuUPLOAD-IDLE
    StalledRequest,          // CLRSTATUS in dfuIDLE: dfuERROR
    RebootedAfterErasedBlock // single bank: block 0, bus reset, boot: dfuERROR (errFIRMWARE)
};

struct Device {
    bool willDetach = true;
    bool tolerant = false;
    bool singleBank = false;
    bool badImage = false;
};

struct Where {
    M mode;
    S state;
    St status;
    std::uint16_t version;
    bool valid = true;
};

struct RestoreCase {
    const char* name;
    Road road;
    Device device;
    S saved; // the state the snapshot holds
    Where after;
    // False where the restored device cannot be the live one: what it would need is not saved.
    bool asLive = true;
};

std::ostream& operator<<(std::ostream& os, const RestoreCase& c) {
    return os << c.name;
}

constexpr double kLater = 1e9; // long after anything the device does by itself

MeridanSettings settingsOf(const RestoreCase& c) {
    MeridanSettings s;
    s.mode = c.road == Road::RunTime || c.road == Road::Detach ? M::RunTime : M::Dfu;
    s.willDetach = c.device.willDetach;
    s.manifestationTolerant = c.device.tolerant;
    s.singleBank = c.device.singleBank;
    s.canUpload = c.road == Road::UploadStarted;
    return s;
}

std::vector<std::uint8_t> imageOf(const RestoreCase& c) {
    auto image = test::generatedImage();
    if (c.device.badImage) {
        image[123456] ^= 0x40;
    }
    return image;
}

void drive(MeridanCore& core, const RestoreCase& c) {
    const auto image = imageOf(c);
    const std::vector<std::uint8_t> firstBlock(image.begin(), image.begin() + 4096);
    double now = 0;
    switch (c.road) {
    case Road::RunTime:
    case Road::DfuMode:
        return;
    case Road::ResetInDfuIdle:
        core.busReset(now);
        return;
    case Road::Detach:
        send(core, DfuRequest::Detach, now, 1000);
        if (!c.device.willDetach) {
            core.busReset(now); // the driver's, right after DETACH
        }
        return;
    case Road::FirstBlock:
    case Road::FirstBlockPolled:
    case Road::FirstBlockWritten:
    case Road::FirstBlockDone:
        send(core, DfuRequest::Dnload, now, 0, firstBlock);
        if (c.road == Road::FirstBlock) {
            return;
        }
        send(core, DfuRequest::GetStatus, now);
        if (c.road == Road::FirstBlockPolled) {
            return;
        }
        now += core.settings().blockBusyMs;
        core.advance(now);
        if (c.road == Road::FirstBlockDone) {
            send(core, DfuRequest::GetStatus, now);
        }
        return;
    case Road::ZeroLengthBlock:
    case Road::ManifestationStarted:
    case Road::ManifestationOver:
    case Road::IdleAfterManifestation:
    case Road::ResetAfterManifestation:
    case Road::UploadStarted:
        ASSERT_TRUE(test::downloadBlocks(core, image, 4096, now));
        send(core, DfuRequest::Dnload, now, static_cast<std::uint16_t>(image.size() / 4096), {});
        if (c.road == Road::ZeroLengthBlock) {
            return;
        }
        send(core, DfuRequest::GetStatus, now);
        if (c.road == Road::ManifestationStarted) {
            return;
        }
        now += core.settings().manifestMs;
        core.advance(now);
        if (c.road == Road::ManifestationOver) {
            return;
        }
        if (c.road == Road::ResetAfterManifestation) {
            if (c.device.tolerant) {
                send(core, DfuRequest::GetStatus, now);
            }
            core.busReset(now);
            return;
        }
        send(core, DfuRequest::GetStatus, now);
        if (c.road == Road::UploadStarted) {
            send(core, DfuRequest::Upload, now, 0, {}, 64);
        }
        return;
    case Road::StalledRequest:
        send(core, DfuRequest::ClrStatus, now);
        return;
    case Road::RebootedAfterErasedBlock:
        send(core, DfuRequest::Dnload, now, 0, firstBlock);
        core.busReset(now);
        if (const auto mode = core.takeRestart()) {
            core.boot(*mode);
        }
        return;
    }
}

// What the live device does while nobody talks to it: it comes back from the
// restart it was making, its timers run out, and it restarts and comes back
// when it has decided to.
void letTimePass(MeridanCore& core, std::optional<MeridanMode> restarting) {
    if (restarting) {
        core.boot(*restarting);
    }
    for (int i = 0; i < 3; ++i) {
        core.advance(kLater);
        const auto mode = core.takeRestart();
        if (!mode) {
            return;
        }
        core.boot(*mode);
    }
}

Where whereIs(const MeridanCore& core) {
    return {core.mode(), core.state(), core.status(), core.installedVersion(), core.firmwareValid()};
}

std::string describe(const Where& w) {
    char version[8];
    std::snprintf(version, sizeof version, "0x%04x", w.version);
    return std::string(w.mode == M::RunTime ? "run-time" : "DFU") + " mode, " +
           std::string(toString(w.state)) + ", " + std::string(toString(w.status)) + ", version " + version +
           (w.valid ? "" : ", no valid firmware");
}

bool operator==(const Where& a, const Where& b) {
    return a.mode == b.mode && a.state == b.state && a.status == b.status && a.version == b.version &&
           a.valid == b.valid;
}

class MeridanRestore : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(MeridanRestore, SettlesWhatTimeSettlesAndKeepsTheRest) {
    const RestoreCase& c = GetParam();
    MeridanCore live(settingsOf(c));
    drive(live, c);
    if (testing::Test::HasFatalFailure()) {
        return;
    }
    // As the device on the bus saves it: a restart it has decided on, it has
    // already begun (it is off the bus).
    MeridanSnapshot saved = live.snapshot();
    saved.restart = live.takeRestart();
    ASSERT_EQ(saved.state, c.saved) << toString(saved.state);

    MeridanCore restored(settingsOf(c));
    restored.restore(saved);
    EXPECT_EQ(describe(whereIs(restored)), describe(c.after));
    EXPECT_FALSE(restored.restartPending());
    EXPECT_FALSE(restored.nextDeadline().has_value()) << "a time-driven state left after the restore";

    letTimePass(live, saved.restart);
    if (c.asLive) {
        EXPECT_EQ(describe(whereIs(restored)), describe(whereIs(live))) << "the live device after its time";
        EXPECT_EQ(restored.installedImage(), live.installedImage());
        EXPECT_EQ(restored.receivedImage(), live.receivedImage());
    } else {
        EXPECT_FALSE(whereIs(restored) == whereIs(live))
            << "restore now matches the live device: mark the row";
    }
}

// A file written before the device kept its restarts has no restart: a device
// that restarts itself after manifestation has done so all the same.
TEST(MeridanRestoreWithoutRestart, WaitResetOfADeviceThatRestartsItselfRunsTheNewFirmware) {
    MeridanSnapshot saved;
    saved.mode = M::Dfu;
    saved.state = S::dfuMANIFEST_WAIT_RESET;
    saved.installedVersion = 0x0032;
    MeridanCore restored{MeridanSettings{}};
    restored.restore(saved);
    EXPECT_EQ(restored.mode(), M::RunTime);
    EXPECT_EQ(restored.bcdDevice(), 0x0032);
}

const std::uint16_t kOld = 0x0031;
const std::uint16_t kNew = 0x0032;
const Device kDefault{};
const Device kNoDetach{.willDetach = false};
const Device kTolerant{.tolerant = true};
const Device kSingleBank{.singleBank = true};
const Device kBadImage{.badImage = true};
const Device kSingleBankBadImage{.singleBank = true, .badImage = true};
const Device kSingleBankNoDetach{.willDetach = false, .singleBank = true};

INSTANTIATE_TEST_SUITE_P(
    EveryState, MeridanRestore,
    ::testing::Values(
        // Run-time mode.
        RestoreCase{"AppIdle", Road::RunTime, kDefault, S::appIDLE, {M::RunTime, S::appIDLE, St::OK, kOld}},
        RestoreCase{"AppDetachLeavesForDfuMode",
                    Road::Detach,
                    kDefault,
                    S::appDETACH,
                    {M::Dfu, S::dfuIDLE, St::OK, kOld}},
        RestoreCase{"AppDetachWithTheDriversResetLeavesForDfuMode",
                    Road::Detach,
                    kNoDetach,
                    S::appDETACH,
                    {M::Dfu, S::dfuIDLE, St::OK, kOld}},
        // DFU mode, before and during the download.
        RestoreCase{"DfuIdle", Road::DfuMode, kDefault, S::dfuIDLE, {M::Dfu, S::dfuIDLE, St::OK, kOld}},
        RestoreCase{"DnloadSync",
                    Road::FirstBlock,
                    kDefault,
                    S::dfuDNLOAD_SYNC,
                    {M::Dfu, S::dfuDNLOAD_SYNC, St::OK, kOld}},
        RestoreCase{"DnBusyHasWrittenItsBlock",
                    Road::FirstBlockPolled,
                    kDefault,
                    S::dfuDNBUSY,
                    {M::Dfu, S::dfuDNLOAD_SYNC, St::OK, kOld}},
        RestoreCase{"DnBusySingleBankHasErasedTheFirmware",
                    Road::FirstBlockPolled,
                    kSingleBank,
                    S::dfuDNBUSY,
                    {M::Dfu, S::dfuDNLOAD_SYNC, St::OK, kOld, false}},
        RestoreCase{"DnloadSyncWithTheBlockWritten",
                    Road::FirstBlockWritten,
                    kDefault,
                    S::dfuDNLOAD_SYNC,
                    {M::Dfu, S::dfuDNLOAD_SYNC, St::OK, kOld}},
        RestoreCase{"DnloadIdleKeepsThePartialImage",
                    Road::FirstBlockDone,
                    kDefault,
                    S::dfuDNLOAD_IDLE,
                    {M::Dfu, S::dfuDNLOAD_IDLE, St::OK, kOld}},
        RestoreCase{"DnloadIdleSingleBank",
                    Road::FirstBlockDone,
                    kSingleBank,
                    S::dfuDNLOAD_IDLE,
                    {M::Dfu, S::dfuDNLOAD_IDLE, St::OK, kOld, false}},
        // Manifestation.
        RestoreCase{"ManifestSyncWaitsForGetStatus",
                    Road::ZeroLengthBlock,
                    kDefault,
                    S::dfuMANIFEST_SYNC,
                    {M::Dfu, S::dfuMANIFEST_SYNC, St::OK, kOld}},
        RestoreCase{"ManifestRestartsIntoTheNewFirmware",
                    Road::ManifestationStarted,
                    kDefault,
                    S::dfuMANIFEST,
                    {M::RunTime, S::appIDLE, St::OK, kNew}},
        RestoreCase{"ManifestWithoutOwnRestartWaitsForAReset",
                    Road::ManifestationStarted,
                    kNoDetach,
                    S::dfuMANIFEST,
                    {M::Dfu, S::dfuMANIFEST_WAIT_RESET, St::OK, kNew}},
        RestoreCase{"ManifestTolerantWaitsForGetStatus",
                    Road::ManifestationStarted,
                    kTolerant,
                    S::dfuMANIFEST,
                    {M::Dfu, S::dfuMANIFEST_SYNC, St::OK, kNew}},
        RestoreCase{"ManifestSingleBankRestartsIntoTheNewFirmware",
                    Road::ManifestationStarted,
                    kSingleBank,
                    S::dfuMANIFEST,
                    {M::RunTime, S::appIDLE, St::OK, kNew}},
        RestoreCase{"ManifestOfABadImageEndsInErrVerify",
                    Road::ManifestationStarted,
                    kBadImage,
                    S::dfuMANIFEST,
                    {M::Dfu, S::dfuERROR, St::errVERIFY, kOld}},
        RestoreCase{"ManifestOfABadImageSingleBank",
                    Road::ManifestationStarted,
                    kSingleBankBadImage,
                    S::dfuMANIFEST,
                    {M::Dfu, S::dfuERROR, St::errVERIFY, kOld, false}},
        RestoreCase{"WaitResetWithOwnRestartRunsTheNewFirmware",
                    Road::ManifestationOver,
                    kDefault,
                    S::dfuMANIFEST_WAIT_RESET,
                    {M::RunTime, S::appIDLE, St::OK, kNew}},
        RestoreCase{"WaitResetSingleBankWithOwnRestart",
                    Road::ManifestationOver,
                    kSingleBank,
                    S::dfuMANIFEST_WAIT_RESET,
                    {M::RunTime, S::appIDLE, St::OK, kNew}},
        RestoreCase{"WaitResetWithoutOwnRestartWaitsForAReset",
                    Road::ManifestationOver,
                    kNoDetach,
                    S::dfuMANIFEST_WAIT_RESET,
                    {M::Dfu, S::dfuMANIFEST_WAIT_RESET, St::OK, kNew}},
        RestoreCase{"WaitResetSingleBankWithoutOwnRestart",
                    Road::ManifestationOver,
                    kSingleBankNoDetach,
                    S::dfuMANIFEST_WAIT_RESET,
                    {M::Dfu, S::dfuMANIFEST_WAIT_RESET, St::OK, kNew}},
        RestoreCase{"ManifestSyncTolerantAfterManifestation",
                    Road::ManifestationOver,
                    kTolerant,
                    S::dfuMANIFEST_SYNC,
                    {M::Dfu, S::dfuMANIFEST_SYNC, St::OK, kNew}},
        RestoreCase{"DfuIdleTolerantAfterManifestation",
                    Road::IdleAfterManifestation,
                    kTolerant,
                    S::dfuIDLE,
                    {M::Dfu, S::dfuIDLE, St::OK, kNew}},
        // A bus reset: the device is restarting when it is saved.
        RestoreCase{"ResetOfATolerantDeviceRunsTheNewFirmware",
                    Road::ResetAfterManifestation,
                    kTolerant,
                    S::dfuIDLE,
                    {M::RunTime, S::appIDLE, St::OK, kNew}},
        RestoreCase{"ResetInWaitResetRunsTheNewFirmware",
                    Road::ResetAfterManifestation,
                    kNoDetach,
                    S::dfuMANIFEST_WAIT_RESET,
                    {M::RunTime, S::appIDLE, St::OK, kNew}},
        RestoreCase{"ResetInDfuIdleRunsTheFirmware",
                    Road::ResetInDfuIdle,
                    kDefault,
                    S::dfuIDLE,
                    {M::RunTime, S::appIDLE, St::OK, kOld}},
        // The upload position is not saved: the restored device starts a new upload.
        RestoreCase{"UploadIdleBecomesDfuIdle",
                    Road::UploadStarted,
                    kTolerant,
                    S::dfuUPLOAD_IDLE,
                    {M::Dfu, S::dfuIDLE, St::OK, kNew},
                    false},
        // Errors.
        RestoreCase{"ErrorAfterAStall",
                    Road::StalledRequest,
                    kDefault,
                    S::dfuERROR,
                    {M::Dfu, S::dfuERROR, St::errSTALLEDPKT, kOld}},
        RestoreCase{"ErrorAfterAFailedCheck",
                    Road::ManifestationOver,
                    kBadImage,
                    S::dfuERROR,
                    {M::Dfu, S::dfuERROR, St::errVERIFY, kOld}},
        RestoreCase{"ErrorWithErasedFirmware",
                    Road::RebootedAfterErasedBlock,
                    kSingleBank,
                    S::dfuERROR,
                    {M::Dfu, S::dfuERROR, St::errFIRMWARE, kOld, false}}),
    [](const ::testing::TestParamInfo<RestoreCase>& row) { return std::string(row.param.name); });

} // namespace
} // namespace ovsim
