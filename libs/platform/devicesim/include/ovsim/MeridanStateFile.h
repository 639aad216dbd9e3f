// The state file of a simulated Meridan: what the device keeps while the
// program that drives it is not running (installed firmware, mode, DFU state,
// a partly written image). A small text file, replaced atomically:
//
//   ov-meridan-state 2
//   serial OV24A0001
//   mode runtime|dfu
//   state N          (DFU state)
//   status N         (DFU status)
//   version N        (bcdDevice of the installed firmware)
//   valid 0|1
//   next-block N
//   installed HEX|-  (the installed image; - for the factory firmware)
//   received HEX|-   (a partly written image)
//   restart runtime|dfu|-  (a restart under way: off the bus, coming back in
//                    this mode; a file headed "ov-meridan-state 1" has no
//                    such line)
//
// It is read strictly: only a regular file with one name (no other hard
// link), each of these lines exactly once, plain decimal numbers, no control
// characters, and only what the device itself could have written.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <ovsim/MeridanCore.h>
#include <ovsim/MeridanSettings.h>

namespace ovsim {

// The longest serial number a simulated Meridan takes.
inline constexpr std::size_t kMaxMeridanSerialLength = 126;

// Writes to the temporary file beside `path`, flushes it to the disk and
// renames it over `path`, which keeps its owner, group and permission bits,
// then flushes the folder. False with a message when the program may not give
// the new file that owner and group (another user's file saved by a user other
// than root) or a write fails, and `path` is left as it was; false too when the
// folder cannot be flushed after the rename, which a crash may then undo.
// `path` is the file itself, not a link to it (OwnedStateFile.h follows links
// and owns the file). `serial` is the device's own (not one a fault shows).
bool writeMeridanState(const std::filesystem::path& path, const std::string& serial,
                       const MeridanSnapshot& snapshot, std::string& error);

// writeMeridanState for the saves of one device, which keeps the hex text of
// the images between them. The device saves at every change of its state, a
// few times per block of a download: encoding the whole image again each
// time made a download's saves cost time quadratic in the image (tens of
// seconds under a sanitizer). Only the bytes an image gained at its end since
// the last save are encoded.
class MeridanStateWriter {
public:
    bool write(const std::filesystem::path& path, const std::string& serial, const MeridanSnapshot& snapshot,
               std::string& error);

private:
    // The hex text of one image, "-" when it is empty.
    class HexText {
    public:
        std::string_view of(const std::vector<std::uint8_t>& bytes);

    private:
        std::vector<std::uint8_t> bytes_; // what text_ encodes
        std::string text_;
    };

    HexText installed_;
    HexText received_;
};

// The names beside a state file: the temporary file of a save, and the lock
// file of the program that owns it. Each is the file's name and a suffix of at
// most kMeridanStateSuffixLength bytes.
std::filesystem::path meridanStateTempPath(const std::filesystem::path& file);
std::filesystem::path meridanStateLockPath(const std::filesystem::path& file);
inline constexpr std::size_t kMeridanStateSuffixLength = 5;

// The state of the device `device` describes. std::nullopt with an empty error
// when the file does not exist; with a message naming the file (and line) when
// it exists but cannot be used: then it must not be written either.
std::optional<MeridanSnapshot> readMeridanState(const std::filesystem::path& path,
                                                const MeridanSettings& device, std::string& error);

// A message naming the folder when a state file at `path` could not be
// written there (missing, not a folder, not writable, or not readable: a save
// flushes it).
std::optional<std::string> meridanStateFolderError(const std::filesystem::path& path);

} // namespace ovsim
