#include <ovsim/EnvironmentConfig.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <ovsim/Clock.h>
#include <ovsim/MeridanEnvironment.h>
#include <ovsim/OwnedStateFile.h>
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

// The settings as read, with each state file locked and read once: the
// start-up check prepares it, and the bus takes it over, so that a file changed
// in between cannot get past the check.
struct PreparedEnvironment {
    std::vector<std::optional<std::string>> texts;
    EnvironmentSettings settings;
    std::vector<std::optional<OwnedStateFile>> files;
};

std::vector<std::optional<std::string>> environmentTexts() {
    std::vector<std::optional<std::string>> texts;
    for (const char* name : {"OV_SIM_TIME_SCALE", "OV_SIM_DEVICES", "OV_SIM_STATE_FILE"}) {
        const char* value = std::getenv(name);
        texts.push_back(value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }
    return texts;
}

// Throws std::invalid_argument as readEnvironment and openMeridanStateFiles do.
PreparedEnvironment prepareEnvironment() {
    PreparedEnvironment prepared{environmentTexts(), readEnvironment(), {}};
    prepared.files = openMeridanStateFiles(prepared.settings.devices, prepared.settings.stateFile);
    return prepared;
}

std::mutex& preparedMutex() {
    static std::mutex m;
    return m;
}

// Never destroyed: it holds the state files' locks until the process ends.
std::optional<PreparedEnvironment>& prepared() {
    static auto* p = new std::optional<PreparedEnvironment>();
    return *p;
}

// The devices of the environment live until the process ends.
std::vector<std::shared_ptr<MeridanDevice>>& environmentDevices() {
    static auto* devices = new std::vector<std::shared_ptr<MeridanDevice>>();
    return *devices;
}

} // namespace

void configureFromEnvironment(VirtualBus& bus) {
    std::lock_guard lock(preparedMutex());
    // Prepared by the start-up check unless the settings have changed since.
    std::optional<PreparedEnvironment> settings;
    settings.swap(prepared());
    if (!settings || settings->texts != environmentTexts()) {
        settings.reset(); // its locks go before the files are opened again
        settings = prepareEnvironment();
    }
    if (!settings->settings.devices.empty()) {
        auto devices = attachMeridanDevices(bus, settings->settings.devices, std::move(settings->files));
        environmentDevices().insert(environmentDevices().end(), devices.begin(), devices.end());
    }
}

EnvironmentReading readEnvironmentWithoutOwning() {
    EnvironmentSettings settings = readEnvironment();
    auto saved = checkMeridanStateFiles(settings.devices, settings.stateFile);
    return EnvironmentReading{std::move(settings.devices), std::move(settings.stateFile), std::move(saved)};
}

std::optional<std::string> environmentError() {
    std::lock_guard lock(preparedMutex());
    prepared().reset();
    try {
        prepared() = prepareEnvironment();
    } catch (const std::invalid_argument& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

} // namespace ovsim
