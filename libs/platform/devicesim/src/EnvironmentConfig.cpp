#include <ovsim/EnvironmentConfig.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <ovsim/Clock.h>
#include <ovsim/MeridanEnvironment.h>
#include <ovsim/VirtualBus.h>

#include "meridan/MessageText.h"

namespace ovsim {

namespace {

struct EnvironmentSettings {
    std::vector<MeridanConfig> devices;
    std::optional<std::filesystem::path> stateFile;
};

// Throws std::invalid_argument naming the variable and the bad text.
EnvironmentSettings readEnvironment() {
    if (const char* scale = std::getenv("OV_SIM_TIME_SCALE")) {
        if (!Clock::parseTimeScale(scale)) {
            throw std::invalid_argument("OV_SIM_TIME_SCALE=" + detail::quoted(scale) +
                                        ": the platform clock's speed is a plain number from 0.01 "
                                        "to 10000 (1 = real time, 10 = ten times faster)");
        }
    }
    EnvironmentSettings settings;
    // Set but empty is an empty bus, as unset is.
    if (const char* devices = std::getenv("OV_SIM_DEVICES"); devices != nullptr && *devices != '\0') {
        settings.devices = parseMeridanDevices(devices);
    }
    if (const char* path = std::getenv("OV_SIM_STATE_FILE"); path != nullptr && *path != '\0') {
        if (detail::hasControlCharacter(path)) {
            throw std::invalid_argument("OV_SIM_STATE_FILE=" + detail::quoted(path) +
                                        ": control characters are not allowed in a state file's path");
        }
        settings.stateFile = std::filesystem::path(path);
    }
    return settings;
}

} // namespace

void configureFromEnvironment(VirtualBus& bus) {
    // Everything is checked before any device is attached.
    const EnvironmentSettings settings = readEnvironment();
    if (!settings.devices.empty()) {
        attachMeridanDevices(bus, settings.devices, settings.stateFile);
    }
}

std::optional<std::string> environmentError() {
    try {
        const EnvironmentSettings settings = readEnvironment();
        checkMeridanStateFiles(settings.devices, settings.stateFile);
    } catch (const std::invalid_argument& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

} // namespace ovsim
