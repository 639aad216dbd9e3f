// Prints the simulated bus as the next program on it will find it: each
// device of OV_SIM_DEVICES, and for one with a state file, the mode and the
// firmware that the device taken from that file starts with. A bad setting or
// file stops this program at start-up, as it stops the updater.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <ovsim/MeridanCore.h>
#include <ovsim/MeridanEnvironment.h>
#include <ovsim/MeridanImage.h>
#include <ovsim/MeridanStateFile.h>

namespace {

std::string versionText(std::uint16_t v) {
    return std::to_string(v >> 8) + "." + std::to_string((v >> 4) & 15) + "." + std::to_string(v & 15);
}

// Where the device taken from its state file starts.
std::string startOf(const ovsim::MeridanCore& core) {
    using ovsim::DfuState;
    using ovsim::DfuStatus;
    std::string text =
        core.firmwareValid() ? "firmware " + versionText(core.installedVersion()) : "no valid firmware";
    if (core.mode() == ovsim::MeridanMode::RunTime) {
        return text + " in runtime mode";
    }
    text += " in dfu mode (" + std::string(ovsim::toString(core.state()));
    if (core.status() != DfuStatus::OK) {
        text += ", " + std::string(ovsim::toString(core.status()));
    }
    const std::size_t received = core.receivedImage().size();
    if (received > 0 &&
        (core.state() == DfuState::dfuDNLOAD_SYNC || core.state() == DfuState::dfuDNLOAD_IDLE)) {
        text += ", " + std::to_string(received) + " of " + std::to_string(ovsim::kMeridanImageSize) +
                " bytes of an image received";
    }
    return text + ")";
}

// The device's own text of OV_SIM_DEVICES, in the order the devices are parsed.
std::vector<std::string_view> deviceTexts(std::string_view devices) {
    std::vector<std::string_view> texts;
    while (true) {
        const auto end = devices.find(';');
        texts.push_back(devices.substr(0, end));
        if (end == std::string_view::npos) {
            return texts;
        }
        devices.remove_prefix(end + 1);
    }
}

} // namespace

int main() {
    const char* devices = std::getenv("OV_SIM_DEVICES");
    if (devices == nullptr || *devices == '\0') {
        std::printf("Simulated bus: empty (OV_SIM_DEVICES is %s): the window shows its no-device page.\n",
                    devices == nullptr ? "not set" : "set but empty");
        return 0;
    }
    std::vector<ovsim::MeridanConfig> configs;
    try {
        configs = ovsim::parseMeridanDevices(devices);
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "ovsim: %s\n", e.what());
        return 2;
    }
    std::optional<std::filesystem::path> common;
    if (const char* path = std::getenv("OV_SIM_STATE_FILE"); path != nullptr && *path != '\0') {
        common = std::filesystem::path(path);
    }
    const auto texts = deviceTexts(devices);
    std::printf("Simulated bus (OV_SIM_DEVICES):\n");
    for (std::size_t i = 0; i < configs.size(); ++i) {
        const auto& config = configs[i];
        const std::string device(texts.at(i));
        const auto path = ovsim::meridanStateFileOf(config, common, configs.size());
        if (!path) {
            std::printf("  %s: no state file\n", device.c_str());
            continue;
        }
        std::string error;
        const auto snapshot = ovsim::readMeridanState(*path, config.settings, error);
        if (!error.empty()) {
            // Changed since the start-up check read it.
            std::fprintf(stderr, "ovsim: state file %s\n", error.c_str());
            return 2;
        }
        if (!snapshot) {
            std::printf("  %s: new state file %s\n", device.c_str(), path->c_str());
            continue;
        }
        ovsim::MeridanCore core(config.settings);
        core.restore(*snapshot);
        std::printf("  %s: %s, from its state file %s\n", device.c_str(), startOf(core).c_str(),
                    path->c_str());
    }
    return 0;
}
