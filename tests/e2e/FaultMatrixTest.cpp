// Every fault of the device-side catalogue that the simulated Meridan can show
// somewhere on the road, one row each. Whatever the device does, the user must
// see the program end on a page within bounded time, success only when the
// device really runs 0.3.2 from the embedded image, no crash, and a new run
// must still bring the device to 0.3.2. Rows where the program's own design
// cannot keep the last promise say so in `updatableAfter`.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "E2EHarness.h"

#include <ovsim/Clock.h>
#include <ovsim/MeridanEnvironment.h>
#include <ovsim/MeridanStateFile.h>
#include <ovsim/VirtualBus.h>

namespace e2e {
namespace {

using namespace std::chrono_literals;

struct FaultCase {
    std::string name;     // the catalogue's item
    std::string settings; // OV_SIM_DEVICES settings of the device (kept for the new run)
    std::string faults;   // ",fault=..." for the first run only
    bool updatableAfter = true;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

const std::vector<FaultCase>& faultCases() {
    static const std::vector<FaultCase> cases = {
        // Polling and timing.
        {"PollTimeoutFarTooLarge", "", ",fault=poll-timeout:phase=download:value=5000:count=5"},
        {"PollTimeoutZeroWhileBusy", "busy=50", ",fault=poll-timeout:phase=download:value=0"},
        {"GetStatusStalledWhileBusy", "strict=1",
         ",fault=poll-timeout:phase=download:value=0,fault=busy-time:phase=download:value=50"},
        {"LongEraseReportedAsShort", "", ",fault=busy-time:block=0:value=3000"},
        {"TransferBlocksDuringErase", "", ",fault=slow:req=dnload:block=0:value=2000"},
        {"StuckInDnBusy", "", ",fault=busy-forever:block=5"},
        // Detach and re-enumeration.
        {"GetStatusStalledInRunTime", "", ",fault=stall:req=getstatus:phase=runtime"},
        {"RebootsOnDetachBeforeAnswering", "", ",fault=fails-but-acts:req=detach"},
        {"DetachStalled", "", ",fault=stall:req=detach:count=1"},
        {"DfuModeLate", "", ",fault=come-back-late:phase=idle:value=30000"},
        {"DfuModeNever", "", ",fault=come-back-never:phase=idle"},
        {"RunTimeModeLateAfterManifestation", "tolerant=1",
         ",fault=come-back-late:phase=runtime:value=60000"},
        {"RunTimeModeNeverAfterManifestation", "", ",fault=come-back-never:phase=runtime"},
        {"OtherSerialInDfuMode", "", ",fault=other-serial:phase=idle:text=OTHER0001"},
        {"OtherProductIdInDfuMode", "", ",fault=other-product-id:phase=idle:value=0x2404"},
        {"OpenFailsRightAfterReenumeration", "", ",fault=open-fails:phase=idle:count=2"},
        // Descriptors.
        {"DfuInformationShort", "", ",fault=get-info-short:phase=idle:value=4"},
        // A block size of 0 never counts as update mode; above 8191 the download refuses it.
        {"TransferSizeZero", "transfer-size=0", "", false},
        {"TransferSizeTooLargeForTheHost", "transfer-size=0xffff", "", false},
        {"SerialStringMissing", "", ",fault=string-missing:value=3"},
        {"SerialStringOddLength", "", ",fault=string-odd:value=3"},
        {"StringWithUnpairedSurrogate", "", ",fault=string-surrogate:value=2"},
        {"StringOverlong", "", ",fault=string-overlong:value=1"},
        // Download and manifestation.
        {"StartsInErrorWithInvalidFirmware", "mode=dfu", ",fault=start-error:value=10"},
        {"StartsInDownloadLeftByAnInterruptedSession", "mode=dfu", ",fault=start-interrupted:value=8192"},
        {"ErrorStatusOnTheLastBlock", "", ",fault=status:phase=download:block=87:value=7"},
        {"StallOnTheZeroLengthBlock", "", ",fault=stall:req=dnload:phase=zero-length"},
        {"SilenceAfterTheZeroLengthBlock", "", ",fault=silent:req=dnload:phase=zero-length"},
        {"ResetBeforeTheFinalStatusReply", "tolerant=1",
         ",fault=fails-but-acts:req=getstatus:phase=manifest"},
        {"ManifestationNeverEnds", "tolerant=1", ",fault=manifest-forever"},
        {"TolerantButDropsOffTheBus", "tolerant=1", ",fault=drop-after-manifest"},
        {"LeavesTheBusMidDownload", "", ",fault=leave-bus:block=20"},
        // Erased, it boots into dfuERROR (errFIRMWARE); the next run's ABORT clears that.
        {"SingleBankLeavesTheBusMidDownload", "single-bank=1", ",fault=leave-bus:block=20"},
    };
    return cases;
}

// The user: UPDATE when offered, No when asked to wait longer, then QUIT or
// FINISH once the program has come to rest on a page.
void walkTheRoad(SceneDriver& d) {
    d.waitForAnyPage({UpdateAvailable, NoUpdateAvailable, NoDevice}, 120s);
    d.add("UPDATE when offered", [] {
        if (SceneDriver::page() != UpdateAvailable) {
            return true;
        }
        if (QQuickItem* b = SceneDriver::findButton("UPDATE")) {
            SceneDriver::clickItem(b);
            return true;
        }
        return false;
    });
    d.add(
        "come to rest on a page",
        [] {
            if (QQuickItem* no = SceneDriver::findButton("No")) {
                SceneDriver::clickItem(no);
                return false;
            }
            const int p = SceneDriver::page();
            return p == NoUpdateMode || p == UpdateSuccessful || p == UpdateFailed ||
                   p == NoUpdateAvailable || p == NoDevice;
        },
        240s);
    d.clickFirstOf({"FINISH", "QUIT"});
}

class FaultMatrixTest : public ::testing::TestWithParam<FaultCase> {
protected:
    void SetUp() override { ovsim::VirtualBus::instance().clear(); }
    void TearDown() override { ovsim::VirtualBus::instance().clear(); }
    ovsim::ScopedTimeScale scale{timeScale()};
    TempDir dir;
};

TEST_P(FaultMatrixTest, KeepsTheUsersInvariants) {
    const FaultCase& c = GetParam();
    const std::string stateFile = dir.path("meridan.state");
    const std::string settings = "serial=OVFM00001" + (c.settings.empty() ? "" : "," + c.settings);

    {
        const auto configs = ovsim::parseMeridanDevices(settings + c.faults + ",state=" + stateFile);
        const auto devices = ovsim::attachMeridanDevices(ovsim::VirtualBus::instance(), configs);
        ASSERT_EQ(devices.size(), 1u);
        const auto& device = devices.front();

        const RunResult run = runProgram(walkTheRoad, /*fastTicks=*/true);
        EXPECT_EQ(run.failure, "") << "did not come to rest on a page";
        EXPECT_EQ(run.exitCode, 0);
        if (run.lastPage == UpdateSuccessful) {
            EXPECT_TRUE(holdsNewFirmware(*device)) << "success shown for a device without the new firmware";
        }
        std::cout << "[ page ] " << c.name << ": " << run.lastPage << " "
                  << run.lastInfoText.left(60).toStdString() << "\n";
        device->unplug(); // the user unplugs it (ends any restart under way) before a new run
    }
    ovsim::VirtualBus::instance().clear();

    const bool updated = updatesInNewProcess(settings + ",state=" + stateFile, timeScale());
    std::string error;
    const auto state =
        ovsim::readMeridanState(stateFile, ovsim::parseMeridanDevices(settings).front().settings, error);
    ASSERT_TRUE(state.has_value()) << error;
    const bool holdsNew =
        state->installedVersion == 0x0032 && state->firmwareValid && state->installedImage == embeddedImage();
    if (c.updatableAfter) {
        EXPECT_TRUE(updated);
        EXPECT_TRUE(holdsNew);
    } else {
        // The program cannot update this device, by its own rules: see the row.
        EXPECT_FALSE(updated && holdsNew);
    }
}

INSTANTIATE_TEST_SUITE_P(DeviceFaults, FaultMatrixTest, ::testing::ValuesIn(faultCases()),
                         [](const ::testing::TestParamInfo<FaultCase>& param) { return param.param.name; });

} // namespace
} // namespace e2e
