/*
 * Turns a text describing simulated devices into configs, pairs the devices with their state files
 * and puts them on a virtual bus. Data runs from parseMeridanDevices() through
 * checkMeridanStateFiles() or openMeridanStateFiles() to attachMeridanDevices(), and results stay
 * matched to configs by index, so the config list must not be reordered between these steps. Bad
 * text and unusable state files are reported as std::invalid_argument. Attached devices are also
 * noted in a process-wide list of weak pointers, guarded by one mutex, from which
 * environmentMeridans() hands out those still alive.
 */
#include <ovsim/MeridanEnvironment.h>

#include "MessageText.h"
#include "SettingText.h"

#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

#include <ovsim/MeridanStateFile.h>
#include <ovsim/OwnedStateFile.h>

namespace ovsim {

namespace {

// Keeps empty parts, so there is at least one part: "" gives one empty part and "a;" gives "a" and
// "". The parts are views into `text`, whose characters must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const auto at = text.find(separator, start);
        parts.push_back(
            text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) {
            return parts;
        }
        start = at + 1;
    }
}

using detail::parseUnsigned;

// "0.3.2" as the updater shows a version: major byte, minor and patch nibbles.
bool parseVersion(std::string_view text, std::uint16_t& out) {
    // The hex form is the packed word itself, so "0x0031" means the same as "0.3.1". `out` is left
    // alone on failure.
    std::uint64_t v = 0;
    if (text.starts_with("0x") || text.starts_with("0X")) {
        if (!parseUnsigned(text, 0xffff, v)) {
            return false;
        }
        out = static_cast<std::uint16_t>(v);
        return true;
    }
    const auto parts = split(text, '.');
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    if (parts.size() != 3 || parts[0].starts_with("0x") || !parseUnsigned(parts[0], 255, major) ||
        !parseUnsigned(parts[1], 15, minor) || !parseUnsigned(parts[2], 15, patch)) {
        return false;
    }
    // The limits of 255, 15 and 15 checked above keep the fields from overlapping: "1.2.3" becomes
    // 0x0100 | 0x20 | 0x3 = 0x0123.
    out = static_cast<std::uint16_t>(major << 8 | minor << 4 | patch);
    return true;
}

// Guards registry(). As a function-local static it is built on first use, even if several threads
// arrive at once.
std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}

// The devices built so far that still live: their owners (the caller, or the
// environment for the whole run) decide how long, and with them their state
// files' locks.
std::vector<std::weak_ptr<MeridanDevice>>& registry() {
    // Never destroyed: it may be reached from other threads while the process
    // exits, like the bus itself.
    static auto* devices = new std::vector<std::weak_ptr<MeridanDevice>>();
    // The caller must hold registryMutex() for as long as it uses this reference, since attaching
    // devices erases from the vector and may reallocate it.
    return *devices;
}

} // namespace

// Devices are separated by ';' and their settings by ',', so neither character can appear in a
// value. "serial=A,busy=5;serial=B" gives two configs in that order, and settings not named keep
// the defaults of MeridanSettings. The first problem throws, so a caller never gets a partial
// list.
std::vector<MeridanConfig> parseMeridanDevices(std::string_view text) {
    std::vector<MeridanConfig> configs;
    const auto devices = split(text, ';');
    for (std::size_t d = 0; d < devices.size(); ++d) {
        const std::string where = "OV_SIM_DEVICES: device " + std::to_string(d + 1);
        if (devices[d].empty()) {
            // A single empty part means the whole text was empty. With more parts, the gap may be
            // between two separators or after a trailing ';', as in "serial=A;".
            if (devices.size() == 1) {
                throw std::invalid_argument(where + ": empty; an empty OV_SIM_DEVICES is an empty bus");
            }
            throw std::invalid_argument(where + ": empty (two ';' in a row?)");
        }
        MeridanConfig config;
        MeridanSettings& s = config.settings;
        // The value each key was first given; only fault rules add up.
        std::map<std::string_view, std::string_view> given;
        for (const std::string_view pair : split(devices[d], ',')) {
            // The split is at the first '=', so a value may contain more of them: "state=a=b" sets
            // the path "a=b".
            const auto eq = pair.find('=');
            if (eq == std::string_view::npos) {
                throw std::invalid_argument(where + ": " + detail::quoted(pair) + " is not key=value");
            }
            const std::string_view key = pair.substr(0, eq);
            const std::string_view value = pair.substr(eq + 1);
            // Returns the exception rather than throwing it, so that each call site shows its own
            // `throw`.
            const auto bad = [&](std::string_view what) {
                return std::invalid_argument(where + ": " + detail::printable(key) + "=" +
                                             detail::quoted(value) + ": " + std::string(what));
            };
            // Every value ends up in a message, a path or a state file line.
            if (detail::hasControlCharacter(value)) {
                throw bad("control characters are not allowed");
            }
            std::uint64_t n = 0;
            // Throws on bad input, so callers use the result unchecked. They pass the largest
            // value their field can hold, which makes the narrowing casts below lossless.
            const auto number = [&](std::uint64_t max) {
                if (!parseUnsigned(value, max, n)) {
                    throw bad("not a number from 0 to " + std::to_string(max));
                }
                return n;
            };
            const auto flag = [&] {
                if (value != "0" && value != "1") {
                    throw bad("must be 0 or 1");
                }
                return value == "1";
            };
            const auto u16 = [&] {
                return static_cast<std::uint16_t>(number(0xffff));
            };
            const auto ms = [&] {
                // The upper limit is 24 hours in milliseconds.
                return static_cast<double>(number(86'400'000));
            };
            if (key == "serial") {
                if (value.empty() || value.find_first_of("#\\ ") != std::string_view::npos ||
                    value.size() > kMaxMeridanSerialLength) {
                    throw bad("a serial number is 1 to " + std::to_string(kMaxMeridanSerialLength) +
                              " characters without '#', '\\' or spaces");
                }
                s.serial = std::string(value);
            } else if (key == "version") {
                if (!parseVersion(value, s.installedVersion)) {
                    throw bad("a version is 0.3.1 (major.minor.patch, minor and patch 0-15) or 0x0031");
                }
            } else if (key == "mode") {
                if (value != "runtime" && value != "dfu") {
                    throw bad("must be runtime or dfu");
                }
                s.mode = value == "dfu" ? MeridanMode::Dfu : MeridanMode::RunTime;
            } else if (key == "transfer-size") {
                s.wTransferSize = u16();
            } else if (key == "detach-timeout") {
                s.wDetachTimeOut = u16();
            } else if (key == "tolerant") {
                s.manifestationTolerant = flag();
            } else if (key == "will-detach") {
                s.willDetach = flag();
            } else if (key == "can-upload") {
                s.canUpload = flag();
            } else if (key == "strict") {
                s.strictPolling = flag();
            } else if (key == "single-bank") {
                s.singleBank = flag();
            } else if (key == "info-extra") {
                s.dfuInfoExtra = static_cast<std::uint8_t>(number(0xff));
            } else if (key == "product-id") {
                s.runTimeProductId = u16();
            } else if (key == "dfu-product-id") {
                s.dfuProductId = u16();
            } else if (key == "poll-timeout") {
                // The limit is 24 bits because DFU sends this timeout to the host as a three-byte
                // field.
                s.bwPollTimeout = static_cast<std::uint32_t>(number(0xffffff));
            } else if (key == "busy") {
                s.blockBusyMs = ms();
            } else if (key == "manifest-poll-timeout") {
                s.manifestPollTimeout = static_cast<std::uint32_t>(number(0xffffff));
            } else if (key == "manifest") {
                s.manifestMs = ms();
            } else if (key == "latency") {
                s.latencyMs = ms();
            } else if (key == "detach-delay") {
                s.detachDelayMs = ms();
            } else if (key == "reenumeration") {
                s.reenumerationMs = ms();
            } else if (key == "state") {
                if (value.empty()) {
                    throw bad("a state file path is needed");
                }
                config.stateFile = std::filesystem::path(std::string(value));
            } else if (key == "fault") {
                std::string error;
                // parseFault() explains a rejected rule through `error`. Accepted rules are kept
                // in the order given.
                auto fault = parseFault(value, error);
                if (!fault) {
                    throw std::invalid_argument(where + ": fault=" + detail::quoted(value) + ": " + error);
                }
                config.faults.push_back(std::move(*fault));
            } else {
                throw std::invalid_argument(
                    where + ": unknown key " + detail::quoted(key) +
                    " (keys: serial, version, mode, transfer-size, detach-timeout, "
                    "tolerant, will-detach, can-upload, strict, single-bank, info-extra, "
                    "product-id, dfu-product-id, poll-timeout, busy, "
                    "manifest-poll-timeout, manifest, latency, detach-delay, "
                    "reenumeration, state, fault)");
            }
            // emplace() leaves an existing entry untouched, so on a repeat `first` still holds the
            // earlier value for the message. The check comes after the value was parsed:
            // "busy=5,busy=x" is reported as a bad number, not as a repeat. The overwritten
            // setting does no harm, as the throw discards the config.
            if (const auto [first, added] = given.emplace(key, value); !added && key != "fault") {
                throw std::invalid_argument(
                    where + ": " + std::string(key) + " given twice (" + detail::quoted(first->second) +
                    ", then " + detail::quoted(value) + "); only fault may be given more than once");
            }
        }
        configs.push_back(std::move(config));
    }
    return configs;
}

// A device's own state file wins over the common one. With neither, the result is empty and the
// device runs without a state file.
std::optional<std::filesystem::path>
meridanStateFileOf(const MeridanConfig& config, const std::optional<std::filesystem::path>& commonStateFile,
                   std::size_t deviceCount) {
    if (config.stateFile || !commonStateFile) {
        return config.stateFile;
    }
    std::filesystem::path path = *commonStateFile;
    // `deviceCount` is the number of all devices, including those with a file of their own. With
    // the common path "sim.state", a lone device uses exactly that, while serial A1 among several
    // uses "sim.state.A1". Going from one device to two therefore changes the path of the first.
    // The += extends the file name, where /= would add a directory level. Equal serials give equal
    // paths, which forEachStateFile() rejects.
    if (deviceCount > 1) {
        path += "." + config.settings.serial;
    }
    return path;
}

namespace {

// Calls `use(index, path, error)` for each state file the devices use that no
// device before it uses; `use` checks it, and on false the check ends with
// its message.
template <typename Use>
void forEachStateFile(const std::vector<MeridanConfig>& configs,
                      const std::optional<std::filesystem::path>& common, Use use) {
    // Two devices on one file would overwrite each other's state.
    std::map<std::filesystem::path, std::string> users;
    for (std::size_t i = 0; i < configs.size(); ++i) {
        const auto& config = configs[i];
        const auto path = meridanStateFileOf(config, common, configs.size());
        if (!path) {
            continue;
        }
        const std::string device = "Meridan " + detail::quoted(config.settings.serial);
        // `same` serves just for comparison, while `use` gets the path as configured. Resolving
        // links and dots makes "./s" and "s" count as one file, and weakly_canonical() also
        // accepts a file that does not exist yet. If resolving fails, the path is compared by its
        // normalized spelling instead of throwing a filesystem error.
        std::error_code ec;
        auto same = std::filesystem::weakly_canonical(std::filesystem::absolute(*path, ec), ec);
        if (ec) {
            same = path->lexically_normal();
        }
        // Tested before `use` runs, so a shared file is reported as shared and not as a failed
        // second open.
        if (const auto [it, added] = users.emplace(same, device); !added) {
            throw std::invalid_argument("state file " + detail::printable(path->string()) +
                                        ": used by both " + it->second + " and " + device +
                                        "; each device needs a file of its own");
        }
        std::string error;
        if (!use(i, *path, error)) {
            throw std::invalid_argument("state file " + error);
        }
    }
}

} // namespace

// Runs the same walk and clash test as openMeridanStateFiles(), but keeps no file open for the
// caller. Entry i belongs to configs[i] and stays empty for a device without a state file.
std::vector<std::optional<MeridanSnapshot>>
checkMeridanStateFiles(const std::vector<MeridanConfig>& configs,
                       const std::optional<std::filesystem::path>& commonStateFile) {
    std::vector<std::optional<MeridanSnapshot>> saved(configs.size());
    forEachStateFile(configs, commonStateFile, [&](std::size_t i, const auto& path, std::string& error) {
        return OwnedStateFile::check(path, configs[i].settings, saved[i], error);
    });
    return saved;
}

// Entry i belongs to configs[i] and is empty for a device without a state file. If one file fails,
// the exception destroys those opened before it, so the caller gets all of them or none.
std::vector<std::optional<OwnedStateFile>>
openMeridanStateFiles(const std::vector<MeridanConfig>& configs,
                      const std::optional<std::filesystem::path>& commonStateFile) {
    std::vector<std::optional<OwnedStateFile>> files(configs.size());
    forEachStateFile(configs, commonStateFile, [&](std::size_t i, const auto& path, std::string& error) {
        files[i] = OwnedStateFile::open(path, configs[i].settings, error);
        return files[i].has_value();
    });
    return files;
}

std::vector<std::shared_ptr<MeridanDevice>>
attachMeridanDevices(VirtualBus& bus, const std::vector<MeridanConfig>& configs,
                     const std::optional<std::filesystem::path>& commonStateFile) {
    // All files are opened before the first device is created, so a state file error leaves the
    // bus as it was.
    return attachMeridanDevices(bus, configs, openMeridanStateFiles(configs, commonStateFile));
}

// Takes over `files`, moving each one into the device with the same index. The list may be shorter
// than `configs`; devices past its end get no state file.
std::vector<std::shared_ptr<MeridanDevice>>
attachMeridanDevices(VirtualBus& bus, const std::vector<MeridanConfig>& configs,
                     std::vector<std::optional<OwnedStateFile>> files) {
    std::vector<std::shared_ptr<MeridanDevice>> devices;
    for (std::size_t i = 0; i < configs.size(); ++i) {
        auto device = MeridanDevice::create(configs[i].settings, configs[i].faults, bus);
        if (i < files.size() && files[i]) {
            // Handed over before plugIn() below, so the device already has its state file when it
            // appears on the bus.
            device->useStateFile(std::move(*files[i]));
        }
        devices.push_back(std::move(device));
    }
    {
        // The lock ends with this block, before plugIn() is called. The mutex is not recursive, so
        // holding it longer would deadlock if plugging in led back to environmentMeridans() on
        // this thread.
        std::lock_guard lock(registryMutex());
        auto& known = registry();
        // Dropping dead entries here keeps the list from growing when devices are attached and
        // released repeatedly.
        std::erase_if(known, [](const auto& d) { return d.expired(); });
        known.insert(known.end(), devices.begin(), devices.end());
    }
    // A separate loop, so that plugging in starts once all devices exist and are registered. If
    // creating one throws, none of this batch has been plugged in.
    for (auto& d : devices) {
        d->plugIn();
    }
    return devices;
}

// Returns the living devices in the order they were registered, which may include some whose
// plugIn() has not run yet. The returned pointers share ownership, so holding them keeps the
// devices alive.
std::vector<std::shared_ptr<MeridanDevice>> environmentMeridans() {
    std::lock_guard lock(registryMutex());
    std::vector<std::shared_ptr<MeridanDevice>> devices;
    for (const auto& d : registry()) {
        // lock() tests and takes ownership in one step, so a device released meanwhile by another
        // thread is either kept alive or skipped.
        if (auto device = d.lock()) {
            devices.push_back(std::move(device));
        }
    }
    return devices;
}

} // namespace ovsim
