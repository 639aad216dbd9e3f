// One run of the real program in this process: the application object over the
// Meridan V3 LX4 upgrade logic, the real scene (offscreen), the simulated device
// on the virtual bus and the platform clock sped up; a SceneDriver plays the user.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "SceneDriver.h"

#include <QPointF>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <ovsim/MeridanDevice.h>

namespace e2e {

// Page values of UpdaterController::Page.
enum Page : int {
    NoDevice = 0,
    NoUpdateAvailable = 1,
    UpdateAvailable = 2,
    Updating = 3,
    NoUpdateMode = 4,
    UpdateSuccessful = 5,
    UpdateFailed = 6,
};

struct RunResult {
    int exitCode = 0;
    std::string failure; // the driver's, empty when every step passed
    std::vector<int> pages;
    int lastPage = -1;
    QString lastInfoText;
    // The code the download's worker left for the controller once the program
    // had ended (UpgradeResult values; 0: none stored); empty when none started.
    std::optional<std::int32_t> upgradeResult;
};

// Runs the program once; `script` adds the user's steps to the driver.
RunResult runProgram(const std::function<void(SceneDriver&)>& script, bool fastTicks = false);

// The embedded firmware image, as the device should hold it after an update.
const std::vector<std::uint8_t>& embeddedImage();

// The device runs 0.3.2 from exactly the embedded image.
bool holdsNewFirmware(const ovsim::MeridanDevice& device);

} // namespace e2e

namespace e2e {

// A fresh temporary directory for this test (removed by the destructor).
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

// The platform clock's speed for a road: 20, or OV_E2E_TIME_SCALE. Sanitizer runs
// lower it, so a 500 ms request wait stays far above their scheduling delays.
double timeScale();

// A new run of the program in a new process (Qt's application object cannot be
// built twice in one process): this test binary's DISABLED_SecondRun test, with
// the devices of `simDevices` (OV_SIM_DEVICES format, their state files included)
// on the bus; it walks the road to the success page. True when it passed.
bool updatesInNewProcess(const std::string& simDevices, double timeScale);

} // namespace e2e
