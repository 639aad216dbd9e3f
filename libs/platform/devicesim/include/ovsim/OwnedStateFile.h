// A simulated Meridan's state file owned by one program: locked against every
// other program from open() until it is destroyed, read once, and saved.
//
// The lock is a flock on NAME.lock beside the file (the file itself is
// replaced at each save, so it cannot carry one); the system drops it on any
// exit, kill -9 included. NAME.lock is kept for good and holds the owner's
// process id and name. NAME.tmp exists while a save is under way; one that a
// killed program left is removed by the next owner. Behind a symlink the
// link's target is read, locked and replaced, and the link stays; a link whose
// target does not exist is refused (it may point at a disk not mounted now).
// Only the target's folder is written in, and so only it must be writable (and
// readable: each save flushes it). A
// file with more than one name (hard links) is refused: each name would get a
// lock of its own, and a save would split them.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <ovsim/MeridanCore.h>
#include <ovsim/MeridanSettings.h>
#include <ovsim/MeridanStateFile.h>

namespace ovsim {

class OwnedStateFile {
public:
    // The file of `device` at `path`, locked and read. std::nullopt with a
    // message that starts with the path when it cannot be owned: in use by
    // another program (named where known), a dangling link, a name too long
    // for the names beside it, a folder it cannot be written in, or a file the
    // device could not have written or one with more than one name
    // (readMeridanState). Nothing is changed then
    // but an absent NAME.lock made.
    static std::optional<OwnedStateFile> open(const std::filesystem::path& path,
                                              const MeridanSettings& device, std::string& error);
    // The same checks, writing nothing and keeping no lock, for a program that
    // only reads the file: true when open() would succeed now, with what the
    // file holds in `saved` (std::nullopt for a device without one yet).
    static bool check(const std::filesystem::path& path, const MeridanSettings& device,
                      std::optional<MeridanSnapshot>& saved, std::string& error);

    OwnedStateFile(OwnedStateFile&&) noexcept;
    OwnedStateFile& operator=(OwnedStateFile&&) noexcept;
    ~OwnedStateFile();

    // As given, and the file it names (behind links).
    const std::filesystem::path& path() const { return path_; }
    const std::filesystem::path& target() const { return target_; }
    // What the file held at open(); std::nullopt for a device without one yet.
    const std::optional<MeridanSnapshot>& saved() const { return saved_; }

    // writeMeridanState on the target, by one MeridanStateWriter for every save.
    bool save(const std::string& serial, const MeridanSnapshot& snapshot, std::string& error);

private:
    struct Lock;
    OwnedStateFile(std::filesystem::path path, std::filesystem::path target, std::unique_ptr<Lock> lock,
                   std::optional<MeridanSnapshot> saved);

    std::filesystem::path path_;
    std::filesystem::path target_;
    std::unique_ptr<Lock> lock_;
    std::optional<MeridanSnapshot> saved_;
    MeridanStateWriter writer_;
};

} // namespace ovsim
