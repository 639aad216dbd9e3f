/*
 * Runs the updater once inside the test process and gathers what the user saw and what the worker
 * reported. A forwarding wrapper around the upgrade logic notes the address of the result code as
 * the controller passes it in, and the run reads that address after the event loop has returned,
 * while the application object still exists. The other helpers compare the simulated device with
 * the embedded image, supply a scratch folder and clock speed, and start the same test binary
 * again for a second run.
 */
#include "E2EHarness.h"

#include <QTimer>

#include "FirmwareImage.h"
#include "MV3LX4UpdaterUpgradeLogicQt.h"
#include "UpdaterApplication.h"

namespace e2e {

namespace {

// The program's upgrade logic, which also keeps where the controller takes the
// worker's result.
class ObservedLogic final : public OV::UpdaterUpgradeLogic {
public:
    bool findDevice() override { return logic.findDevice(); }
    bool enterUpdateMode() override { return logic.enterUpdateMode(); }
    bool isInUpdateMode() override { return logic.isInUpdateMode(); }
    bool startUpgrade(OV::UpgradeResultCode& code) override {
        // A later upgrade in the same run replaces the address, so the last one started is the one
        // reported.
        result = &code;
        return logic.startUpgrade(code);
    }
    OV::DeviceUpdateInfo deviceInfo() override { return logic.deviceInfo(); }
    bool isUpgradeRunning() override { return logic.isUpgradeRunning(); }
    void stopUpgrade() override { logic.stopUpgrade(); }

    OV::MV3LX4UpdaterUpgradeLogicQt logic;
    // Set on the GUI thread, read there once the program has ended.
    const OV::UpgradeResultCode* result = nullptr;
};

} // namespace

RunResult runProgram(const std::function<void(SceneDriver&)>& script, bool fastTicks) {
    static char programName[] = "mv3lx4-updater-e2e";
    static char* argv[] = {programName, nullptr};
    int argc = 1;

    RunResult result;
    auto logic = std::make_unique<ObservedLogic>();
    // Taken before the move: moving the unique_ptr hands over ownership but leaves the object at
    // the same address.
    const ObservedLogic& observed = *logic;
    OV::UpdaterApplication<ObservedLogic> application(argc, argv, std::move(logic),
                                                      OV::ApplicationInfo{"Meridan V3 LX4", "MV3LX4 Updater",
                                                                          "MERIDAN V3 LX4 UPDATER",
                                                                          "\xC2\xA9 2025", "4.0.0"});
    SceneDriver driver;
    driver.fastTicks(fastTicks);
    script(driver);
    // A zero-delay timer fires only once the event loop turns, so the script's steps begin inside
    // run().
    QTimer::singleShot(0, &driver, [&driver] { driver.start(); });
    result.exitCode = application.run();
    result.failure = driver.failure();
    result.pages = driver.pagesSeen();
    // Pages 0, 2, 3, 5 give 5; with no page seen it stays -1.
    result.lastPage = result.pages.empty() ? -1 : result.pages.back();
    result.lastInfoText = driver.lastInfoText();
    // run() returns once the worker has ended; the controller still lives.
    if (observed.result != nullptr) {
        result.upgradeResult = observed.result->load(std::memory_order_acquire);
    }
    return result;
}

const std::vector<std::uint8_t>& embeddedImage() {
    static const std::vector<std::uint8_t> image(OV::firmwareImageData(),
                                                 OV::firmwareImageData() + OV::firmwareImageLength());
    return image;
}

bool holdsNewFirmware(const ovsim::MeridanDevice& device) {
    return device.mode() == ovsim::MeridanMode::RunTime && device.installedVersion() == 0x0032 &&
           device.firmwareValid() && device.installedImage() == embeddedImage();
}

} // namespace e2e

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace e2e {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ov-e2e-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) {
        dir_ = pattern;
    }
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

double timeScale() {
    if (const char* text = std::getenv("OV_E2E_TIME_SCALE")) {
        // atof yields 0 for text that is not a number, so such text, like zero or a negative
        // value, falls through to 20.
        const double scale = std::atof(text);
        if (scale > 0) {
            return scale;
        }
    }
    return 20;
}

bool updatesInNewProcess(const std::string& simDevices, double timeScale) {
    // Resolved here because within the shell started below, /proc/self/exe would name the shell.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // The variables are set for the child alone; a scale of 20 is written as 20.000000.
    const std::string command = "OV_E2E_SECOND_RUN=1 OV_SIM_TIME_SCALE=" + std::to_string(timeScale) +
                                " OV_SIM_DEVICES='" + simDevices + "' '" + self +
                                "' --gtest_also_run_disabled_tests --gtest_filter='*DISABLED_SecondRun*'";
    return std::system(command.c_str()) == 0;
}

} // namespace e2e
