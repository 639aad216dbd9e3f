// Closing the window while the download runs: the event loop ends, but the
// program goes on only once the worker thread has ended (it finishes the
// download, then stops at its pause without storing a result).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>

#include "E2EHarness.h"
#include "UpgradeResult.h"

#include <ovsim/Clock.h>
#include <ovsim/VirtualBus.h>

namespace e2e {
namespace {

using namespace std::chrono_literals;
using ovsim::RequestKind;

double lastRequestAt(const ovsim::MeridanDevice& device) {
    double at = 0;
    for (const auto& r : device.requests()) {
        if (r.kind != RequestKind::Attach) {
            at = r.atMs;
        }
    }
    return at;
}

TEST(ShutdownDuringDownload, ProgramEndsOnlyAfterTheWorker) {
    ovsim::VirtualBus::instance().clear();
    ovsim::ScopedTimeScale scale{timeScale()};
    ovsim::MeridanSettings s;
    s.serial = "OVSD00001";
    s.blockBusyMs = 150; // about 13 s of download
    s.bwPollTimeout = 150;
    auto device = ovsim::MeridanDevice::create(s);
    device->plugIn();

    const RunResult run = runProgram([&](SceneDriver& d) {
        d.waitForPage(UpdateAvailable);
        d.click("UPDATE");
        d.waitForPage(Updating, 60s);
        d.add(
            "download under way", [&] { return device->requestsOf(RequestKind::Dnload).size() >= 5; }, 60s);
        d.closeWindow();
    });
    const double returnedAt = ovsim::Clock::nowMs();
    ASSERT_EQ(run.failure, "");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.lastPage, Updating);

    // The worker finished the download before the program went on...
    const auto blocks = device->requestsOf(RequestKind::Dnload);
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(blocks.back().length, 0);
    EXPECT_GE(returnedAt, lastRequestAt(*device));
    // ...and was stopped at its pause instead of sleeping it out: a worker that
    // ends its pause stores a result, one stopped there stores none. (The time
    // until the program returned also holds the tear-down, however slow a loaded
    // machine runs it.)
    EXPECT_EQ(run.upgradeResult, std::optional<std::int32_t>{OV::UpgradeResult_running});
    const auto requests = device->requests().size();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(device->requests().size(), requests);
    ovsim::VirtualBus::instance().clear();
}

} // namespace
} // namespace e2e
