// Simulated Meridan V3 LX4 devices for a run of the program, from the
// environment (read by configureFromEnvironment on the bus's first use).
//
// OV_SIM_DEVICES: one or more devices separated by ';', each a list of
// key=value pairs separated by ','. Every key is optional, and given once at
// most but fault, which may repeat:
//
//   serial=TEXT            serial number (default OV24A0001; 1 to 126 characters,
//                          no ',' ';' '#' '\\' spaces)
//   version=0.3.1|0x0031   installed firmware (bcdDevice), default 0.3.1
//   mode=runtime|dfu       mode at start, default runtime
//   transfer-size=N        wTransferSize, default 4096
//   detach-timeout=N       wDetachTimeOut, default 255
//   tolerant=0|1           manifestation tolerant, default 0
//   will-detach=0|1        re-enumerates by itself, default 1
//   can-upload=0|1         default 0
//   strict=0|1             stalls polls in dfuDNBUSY/dfuMANIFEST, default 0
//   single-bank=0|1        a download erases the installed firmware, default 0
//   info-extra=N           seventh byte of GET_INFO, default 0
//   product-id=N           run-time product ID, default 0x2400
//   dfu-product-id=N       DFU-mode product ID, default 0x2402
//   poll-timeout=MS        bwPollTimeout reported per block, default 10
//   busy=MS                time a block really takes, default 10
//   manifest-poll-timeout=MS  bwPollTimeout when manifestation starts, default 500
//   manifest=MS            time manifestation really takes, default 500
//   latency=MS             every driver request completes after it, default 1
//   detach-delay=MS        DETACH until it leaves the bus, default 100
//   reenumeration=MS       off the bus before it is back, default 1500
//   state=PATH             state file of this device
//   fault=NAME[:req=KIND][:phase=PHASE][:block=N][:skip=N][:count=N][:value=N][:text=T]
//                          may repeat; names in MeridanFaults.h (faultNames())
//
// Numbers are decimal or 0x-hexadecimal; times are platform milliseconds.
// OV_SIM_STATE_FILE=PATH gives devices without a state= their state file: PATH
// itself for a single device, PATH.SERIAL for each of several.
// Example:
//   OV_SIM_DEVICES='serial=OV24A0001,version=0.3.1,fault=come-back-late:value=8000'
//
// No value may hold a control character (C0, DEL or C1). A malformed value or
// a key given twice is refused as a whole (no device is attached) with a
// message naming the device, the key and the bad text.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <ovsim/MeridanDevice.h>
#include <ovsim/OwnedStateFile.h>

namespace ovsim {

struct MeridanConfig {
    MeridanSettings settings;
    std::vector<MeridanFault> faults;
    std::optional<std::filesystem::path> stateFile;
};

// Throws std::invalid_argument naming the bad part.
std::vector<MeridanConfig> parseMeridanDevices(std::string_view text);

// The state file a device of a list of `deviceCount` uses: its own state=, else
// the common one (PATH, or PATH.SERIAL when there are several devices), else none.
std::optional<std::filesystem::path>
meridanStateFileOf(const MeridanConfig& config, const std::optional<std::filesystem::path>& commonStateFile,
                   std::size_t deviceCount);

// Each state file the devices would use, locked and read once for its device
// (OwnedStateFile.h): one per config, std::nullopt for a device without a
// file. Checked: no file shared by two devices, none in use by another
// program, each in a folder that exists and can be written (behind a link: the
// target's), and each absent or one the device itself could have written.
// Throws std::invalid_argument naming the file (and line) otherwise.
std::vector<std::optional<OwnedStateFile>>
openMeridanStateFiles(const std::vector<MeridanConfig>& configs,
                      const std::optional<std::filesystem::path>& commonStateFile);

// The same checks for a program that only reads the files, writing nothing
// and keeping no lock: what each file holds, one per config (std::nullopt for
// a device without a file or whose file does not exist yet).
std::vector<std::optional<MeridanSnapshot>>
checkMeridanStateFiles(const std::vector<MeridanConfig>& configs,
                       const std::optional<std::filesystem::path>& commonStateFile);

// Builds the devices, loads their state files and plugs them in. The devices
// live as long as the caller keeps them, and with them their files' locks.
// Throws std::invalid_argument as openMeridanStateFiles does; nothing is
// attached then.
std::vector<std::shared_ptr<MeridanDevice>>
attachMeridanDevices(VirtualBus& bus, const std::vector<MeridanConfig>& configs,
                     const std::optional<std::filesystem::path>& commonStateFile = std::nullopt);
// The same with the files openMeridanStateFiles gave for these configs.
std::vector<std::shared_ptr<MeridanDevice>>
attachMeridanDevices(VirtualBus& bus, const std::vector<MeridanConfig>& configs,
                     std::vector<std::optional<OwnedStateFile>> files);

// The devices that attachMeridanDevices has built so far and that still live
// (those of the environment live until the process ends).
std::vector<std::shared_ptr<MeridanDevice>> environmentMeridans();

} // namespace ovsim
