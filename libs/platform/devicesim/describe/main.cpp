// Prints the simulated bus as the next program on it will find it: each
// device of OV_SIM_DEVICES, and for one with a state file, the mode and the
// firmware that the device taken from that file starts with. A bad setting or
// file stops this program at start-up, as it stops the updater, but its check
// only reads: it writes nothing and keeps no lock (no NAME.lock beside a file),
// and each file is described from the check's one reading of it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <ovsim/EnvironmentConfig.h>
#include <ovsim/MeridanCore.h>
#include <ovsim/MeridanEnvironment.h>
#include <ovsim/MeridanImage.h>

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
    ovsim::EnvironmentReading environment;
    try {
        environment = ovsim::readEnvironmentWithoutOwning();
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "ovsim: %s\n", e.what());
        return 2;
    }
    if (environment.devices.empty()) {
        std::printf("Simulated bus: empty (OV_SIM_DEVICES is %s): the window shows its no-device page.\n",
                    devices == nullptr ? "not set" : "set but empty");
        return 0;
    }
    const auto& configs = environment.devices;
    const auto texts = deviceTexts(devices);
    std::printf("Simulated bus (OV_SIM_DEVICES):\n");
    for (std::size_t i = 0; i < configs.size(); ++i) {
        const auto& config = configs[i];
        const std::string device(texts.at(i));
        const auto path = ovsim::meridanStateFileOf(config, environment.stateFile, configs.size());
        if (!path) {
            std::printf("  %s: no state file\n", device.c_str());
            continue;
        }
        const auto& saved = environment.saved.at(i);
        if (!saved) {
            std::printf("  %s: new state file %s\n", device.c_str(), path->c_str());
            continue;
        }
        ovsim::MeridanCore core(config.settings);
        core.restore(*saved);
        std::printf("  %s: %s, from its state file %s\n", device.c_str(), startOf(core).c_str(),
                    path->c_str());
    }
    return 0;
}
