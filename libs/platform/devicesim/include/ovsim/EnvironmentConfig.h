// How the process's simulated platform is set up from its environment.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <ovsim/MeridanEnvironment.h>

namespace ovsim {

class VirtualBus;

// Called once, by VirtualBus::instance() on its first use, with that bus (do not
// call instance() from here). Reads:
//   OV_SIM_TIME_SCALE  the platform clock's time scale (a number from
//                      Clock::kMinSettingScale to kMaxSettingScale; the clock
//                      itself applies it on its first use).
//   OV_SIM_DEVICES     simulated Meridan V3 LX4 devices to attach (set but empty:
//                      none), and
//   OV_SIM_STATE_FILE  their state file (format in MeridanEnvironment.h).
// Throws std::invalid_argument with a readable message for a malformed value or
// state file; nothing is attached then. instance() prints it on standard error.
void configureFromEnvironment(VirtualBus& bus);

// The same settings checked without touching the bus: the time scale, the
// device list and every state file the devices would load, each locked (made
// NAME.lock) and read once. The next configureFromEnvironment takes over these
// files and their locks while the settings are the same; they are held until
// then, or until the next call. std::nullopt when all are good, else one
// message naming the variable or file and the bad text. A program runs it at
// start-up (EnvironmentCheck.cpp).
std::optional<std::string> environmentError();

// The same settings and checks for a program that only describes the bus
// (ovsim-describe): each state file read once, nothing written and no lock
// kept. Throws std::invalid_argument with the message environmentError() would
// give.
struct EnvironmentReading {
    std::vector<MeridanConfig> devices;
    std::optional<std::filesystem::path> stateFile; // OV_SIM_STATE_FILE
    // What each device's file holds; std::nullopt without one, or without one yet.
    std::vector<std::optional<MeridanSnapshot>> saved;
};
EnvironmentReading readEnvironmentWithoutOwning();

} // namespace ovsim
