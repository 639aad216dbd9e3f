#include <ovsim/OwnedStateFile.h>

#include "FileDescriptor.h"
#include "FolderOf.h"
#include "MessageText.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ovsim/MeridanStateFile.h>

namespace ovsim {

namespace fs = std::filesystem;

struct OwnedStateFile::Lock {
    detail::FileDescriptor fd;
};

namespace {

std::string shown(const fs::path& path) {
    return detail::printable(path.string());
}

// The file `path` names: itself, or the final target of its links.
bool resolve(const fs::path& path, fs::path& target, std::string& error) {
    target = path;
    struct stat st {};
    // Anything else that stops the look-up is met again, and named, by the checks that follow.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
        return true;
    }
    std::error_code ec;
    target = fs::canonical(path, ec);
    if (ec == std::errc::no_such_file_or_directory) {
        std::error_code linkEc;
        const fs::path to = fs::read_symlink(path, linkEc);
        // A new device behind a link to a disk that is not mounted would hide the real one.
        error = shown(path) + ": a link to " + (linkEc ? std::string("a path") : shown(to)) +
                ", which does not exist; a state file behind a link is never made anew (make its "
                "target reachable, or remove the link)";
        return false;
    }
    if (ec) {
        error = shown(path) + ": a link that cannot be followed: " + ec.message();
        return false;
    }
    return true;
}

std::string ownName() {
    std::ifstream in("/proc/self/comm");
    std::string name;
    std::getline(in, name);
    return name.empty() ? "?" : name;
}

// "process 1234 (name)" from a lock file, where the process still runs.
std::string holderOf(int fd) {
    char text[96] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    const std::string_view s(text, n > 0 ? static_cast<std::size_t>(n) : 0);
    const auto space = s.find(' ');
    const auto end = s.find('\n');
    long pid = 0;
    if (space != std::string_view::npos && space > 0 && space <= 9 && end != std::string_view::npos &&
        end > space && s.substr(0, space).find_first_not_of("0123456789") == std::string_view::npos) {
        pid = std::stol(std::string(s.substr(0, space)));
    }
    if (pid <= 0 || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)) {
        return "another program";
    }
    return "process " + std::to_string(pid) + " (" + detail::printable(s.substr(space + 1, end - space - 1)) +
           ")";
}

struct Opened {
    fs::path target;
    detail::FileDescriptor lock;
    std::optional<MeridanSnapshot> saved;
};

// open() with `keep`, check() without: then nothing is made or removed, and
// the lock is only tested.
bool openState(const fs::path& path, const MeridanSettings& device, bool keep, Opened& out,
               std::string& error) {
    error.clear();
    if (!resolve(path, out.target, error)) {
        return false;
    }
    const fs::path& target = out.target;
    const std::string where = shown(path) + (target != path ? " (a link to " + shown(target) + ")" : "");
    // What is no state file, or one file under several names, is named so
    // first, wherever it lies, and nothing is made beside it (no
    // /dev/zero.lock, no lock file per name).
    if (struct stat st{}; ::stat(target.c_str(), &st) == 0 && (!S_ISREG(st.st_mode) || st.st_nlink > 1)) {
        readMeridanState(target, device, error);
        return false;
    }
    // Only the target's folder: everything the owner writes goes beside it.
    if (const auto folder = meridanStateFolderError(target)) {
        error = where + ": " + *folder;
        return false;
    }
    const long nameMax = ::pathconf(detail::folderOf(target).c_str(), _PC_NAME_MAX);
    const std::size_t nameSize = target.filename().string().size();
    if (nameMax > 0 && nameSize + kMeridanStateSuffixLength > static_cast<std::size_t>(nameMax)) {
        error = where + ": a name of " + std::to_string(nameSize) + " bytes is too long for the files " +
                "beside it (NAME.lock, NAME.tmp), which its folder allows up to " + std::to_string(nameMax) +
                " bytes; use a shorter name";
        return false;
    }

    const fs::path lockPath = meridanStateLockPath(target);
    constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    detail::FileDescriptor lock(keep ? ::open(lockPath.c_str(), O_RDWR | O_CREAT | kFlags, 0666) : -1);
    // Why it could not be made or written: the read-only try below only says
    // that it does not exist.
    int openError = keep && lock.get() < 0 ? errno : 0;
    if (lock.get() < 0) {
        // Another user's lock file can still be locked when it can be read.
        lock = detail::FileDescriptor(::open(lockPath.c_str(), O_RDONLY | kFlags));
        if (lock.get() < 0 && openError == 0) {
            openError = errno;
        }
    }
    if (lock.get() < 0 && (keep || openError != ENOENT)) {
        error = where + ": its lock file " + shown(lockPath) +
                " cannot be opened: " + std::strerror(openError) +
                (openError == EACCES ? "; give the program access to it (its access rights)" : "");
        return false;
    }
    if (lock.get() >= 0) {
        struct stat st {};
        if (::fstat(lock.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
            error = where + ": its lock file " + shown(lockPath) + " is not a regular file; remove it";
            return false;
        }
        if (::flock(lock.get(), (keep ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
            const int err = errno;
            error = where + (err == EWOULDBLOCK ? ": in use by " + holderOf(lock.get()) +
                                                      "; a state file serves one program at a time"
                                                : ": cannot be locked: " + std::string(std::strerror(err)));
            return false;
        }
    }
    if (keep) {
        // Who holds it, for the message of a second start; a read-only lock file stays as it is.
        const std::string holder = std::to_string(::getpid()) + " " + ownName() + "\n";
        if (::ftruncate(lock.get(), 0) == 0) {
            [[maybe_unused]] const ssize_t n = ::pwrite(lock.get(), holder.data(), holder.size(), 0);
        }
        // What a save killed in the middle left behind.
        const fs::path temp = meridanStateTempPath(target);
        struct stat st {};
        if (::lstat(temp.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || ::unlink(temp.c_str()) != 0)) {
            error = where + ": " + shown(temp) + " is in the way of its saves and cannot be removed" +
                    (S_ISDIR(st.st_mode) ? " (a folder)" : ": " + std::string(std::strerror(errno)));
            return false;
        }
    }
    out.saved = readMeridanState(target, device, error);
    if (!error.empty()) {
        return false;
    }
    out.lock = std::move(lock);
    return true;
}

} // namespace

std::optional<OwnedStateFile> OwnedStateFile::open(const fs::path& path, const MeridanSettings& device,
                                                   std::string& error) {
    Opened opened;
    if (!openState(path, device, true, opened, error)) {
        return std::nullopt;
    }
    auto lock = std::make_unique<Lock>();
    lock->fd = std::move(opened.lock);
    return OwnedStateFile(path, std::move(opened.target), std::move(lock), std::move(opened.saved));
}

bool OwnedStateFile::check(const fs::path& path, const MeridanSettings& device,
                           std::optional<MeridanSnapshot>& saved, std::string& error) {
    Opened opened;
    if (!openState(path, device, false, opened, error)) {
        return false;
    }
    saved = std::move(opened.saved);
    return true;
}

OwnedStateFile::OwnedStateFile(fs::path path, fs::path target, std::unique_ptr<Lock> lock,
                               std::optional<MeridanSnapshot> saved)
    : path_(std::move(path)), target_(std::move(target)), lock_(std::move(lock)), saved_(std::move(saved)) {}

OwnedStateFile::OwnedStateFile(OwnedStateFile&&) noexcept = default;
OwnedStateFile& OwnedStateFile::operator=(OwnedStateFile&&) noexcept = default;
OwnedStateFile::~OwnedStateFile() = default;

bool OwnedStateFile::save(const std::string& serial, const MeridanSnapshot& snapshot, std::string& error) {
    return writer_.write(target_, serial, snapshot, error);
}

} // namespace ovsim
