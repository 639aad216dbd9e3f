// A state file owned by one program: locked while it is in use, saved by
// replacing it whole, and leaving nothing beside it but its lock file.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ovsim/Clock.h>
#include <ovsim/EnvironmentConfig.h>
#include <ovsim/MeridanDevice.h>
#include <ovsim/MeridanEnvironment.h>
#include <ovsim/MeridanImage.h>
#include <ovsim/MeridanStateFile.h>
#include <ovsim/OwnedStateFile.h>
#include <ovsim/VirtualBus.h>

#include "MeridanHost.h"
#include "MeridanTestImage.h"
#include "TempDir.h"

namespace ovsim {
namespace {

namespace fs = std::filesystem;

using test::contentsOf;

std::string ownName() {
    std::ifstream in("/proc/self/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

std::string errorOpening(const fs::path& path, const MeridanSettings& device) {
    std::string error;
    const auto file = OwnedStateFile::open(path, device, error);
    EXPECT_EQ(file.has_value(), error.empty()) << error;
    return error;
}

// What the process writes on standard error meanwhile.
class StandardErrorCapture {
public:
    explicit StandardErrorCapture(const fs::path& file) : file_(file) {
        std::fflush(stderr);
        saved_ = ::dup(2);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~StandardErrorCapture() { restore(); }
    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

    std::string text() {
        std::fflush(stderr);
        return contentsOf(file_);
    }
    void restore() {
        if (saved_ >= 0) {
            std::fflush(stderr);
            ::dup2(saved_, 2);
            ::close(saved_);
            saved_ = -1;
        }
    }

private:
    fs::path file_;
    int saved_ = -1;
};

class OwnedStateFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        device.serial = "OVOWN0001";
        kept.mode = MeridanMode::Dfu;
        kept.state = DfuState::dfuDNLOAD_IDLE;
        kept.received.assign(2 * 4096, 0x5a);
        kept.nextBlock = 2;
    }

    void TearDown() override { VirtualBus::instance().clear(); }

    test::TempDir dir;
    fs::path file = dir.path() / "meridan.state";
    MeridanSettings device;
    MeridanSnapshot kept;
};

TEST_F(OwnedStateFileTest, OneOwnerAtATimeNamedToTheNext) {
    std::string error;
    ASSERT_TRUE(writeMeridanState(file, device.serial, kept, error)) << error;
    const std::string before = contentsOf(file);
    const fs::path link = dir.path() / "link.state";
    fs::create_symlink(file, link);
    {
        auto owner = OwnedStateFile::open(file, device, error);
        ASSERT_TRUE(owner) << error;
        ASSERT_TRUE(owner->saved());
        EXPECT_EQ(owner->saved()->received, kept.received);
        const std::string inUse = "in use by process " + std::to_string(::getpid()) + " (" + ownName() + ")";
        // The same file by another name is the same file.
        for (const fs::path& path : {file, link}) {
            const std::string second = errorOpening(path, device);
            EXPECT_EQ(second.rfind(path.string(), 0), 0u) << second;
            EXPECT_NE(second.find(inUse), std::string::npos) << second;
            EXPECT_EQ(second.find("delete it"), std::string::npos) << second;
            EXPECT_FALSE(OwnedStateFile::check(path, device, error));
            EXPECT_NE(error.find(inUse), std::string::npos) << error;
        }
        auto device2 = MeridanDevice::create(device);
        EXPECT_THROW(device2->useStateFile(file), std::invalid_argument);
    }
    EXPECT_EQ(contentsOf(file), before) << "a start refused for a file in use changes nothing";

    // Gone with its owner: one device after another on one file.
    for (int run = 0; run < 2; ++run) {
        auto meridan = MeridanDevice::create(device);
        EXPECT_NO_THROW(meridan->useStateFile(file)) << "run " << run;
        EXPECT_EQ(meridan->receivedImage(), kept.received);
    }
    EXPECT_TRUE(OwnedStateFile::check(file, device, error)) << error;
}

TEST_F(OwnedStateFileTest, SavesLeaveNothingButTheLockFileBeside) {
    // A save killed in the middle left its temporary file.
    std::ofstream(meridanStateTempPath(file)) << "ov-meridan-state 2\nserial OVOWN";
    {
        std::string error;
        EXPECT_TRUE(OwnedStateFile::check(file, device, error)) << "a new device has no file yet: " << error;
        EXPECT_EQ(dir.names(), (std::set<std::string>{"meridan.state.tmp"})) << "the check writes nothing";

        auto owner = OwnedStateFile::open(file, device, error);
        ASSERT_TRUE(owner) << error;
        EXPECT_EQ(dir.names(), (std::set<std::string>{"meridan.state.lock"}));
        for (int i = 0; i < 3; ++i) {
            kept.nextBlock = static_cast<std::uint16_t>(i);
            kept.received.assign(i * 4096, 0x11);
            ASSERT_TRUE(owner->save(device.serial, kept, error)) << error;
            EXPECT_EQ(dir.names(), (std::set<std::string>{"meridan.state", "meridan.state.lock"}));
        }
    }
    // Something that is not a leftover save is not removed.
    fs::remove(file);
    fs::create_directory(meridanStateTempPath(file));
    const std::string error = errorOpening(file, device);
    EXPECT_NE(error.find("meridan.state.tmp is in the way of its saves"), std::string::npos) << error;
}

// A reader that races the saves sees the old file or the new one, never a part.
TEST_F(OwnedStateFileTest, ReaderRacingSavesNeverSeesAPartialFile) {
    std::string error;
    auto owner = OwnedStateFile::open(file, device, error);
    ASSERT_TRUE(owner) << error;
    MeridanSnapshot small = kept;
    MeridanSnapshot large = kept;
    large.received.assign(kMeridanImageSize, 0x77);
    large.nextBlock = static_cast<std::uint16_t>(kMeridanImageSize / 4096 + 1);
    ASSERT_TRUE(owner->save(device.serial, large, error)) << error;

    std::atomic<bool> done{false};
    int reads = 0;
    std::string partial;
    std::thread reader([&] {
        while (!done) {
            std::string readError;
            const auto s = readMeridanState(file, device, readError);
            ++reads;
            if (!s || (s->received != small.received && s->received != large.received)) {
                partial = readError.empty() ? "another image" : readError;
                return;
            }
        }
    });
    for (int i = 0; i < 40 && partial.empty(); ++i) {
        EXPECT_TRUE(owner->save(device.serial, i % 2 == 0 ? small : large, error)) << error;
    }
    done = true;
    reader.join();
    EXPECT_EQ(partial, "") << "after " << reads << " reads";
    EXPECT_EQ(dir.names(), (std::set<std::string>{"meridan.state", "meridan.state.lock"}));
}

TEST_F(OwnedStateFileTest, LinkIsFollowedAndPermissionBitsAreKept) {
    const fs::path target = dir.path() / "disk" / "meridan.state";
    fs::create_directory(target.parent_path());
    std::string error;
    ASSERT_TRUE(writeMeridanState(target, device.serial, kept, error)) << error;
    ::chmod(target.c_str(), 0600);
    const fs::path link = dir.path() / "link.state";
    fs::create_symlink(target, link);
    {
        auto owner = OwnedStateFile::open(link, device, error);
        ASSERT_TRUE(owner) << error;
        EXPECT_EQ(owner->target(), fs::canonical(target));
        kept.received.clear();
        kept.nextBlock = 0;
        kept.state = DfuState::dfuIDLE;
        ASSERT_TRUE(owner->save(device.serial, kept, error)) << error;
    }
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), target);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    const auto back = readMeridanState(target, device, error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->state, DfuState::dfuIDLE);
    EXPECT_EQ(dir.names(), (std::set<std::string>{"disk", "link.state"}));
    EXPECT_EQ(test::TempDir::namesOf(target.parent_path()),
              (std::set<std::string>{"meridan.state", "meridan.state.lock"}));

    // A new file gets the usual mode.
    const fs::path fresh = dir.path() / "fresh.state";
    ASSERT_TRUE(writeMeridanState(fresh, device.serial, kept, error)) << error;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
}

TEST_F(OwnedStateFileTest, FileThatCannotBeOwnedIsRefusedNamingIt) {
    const long nameMax = ::pathconf(dir.path().c_str(), _PC_NAME_MAX);
    ASSERT_GT(nameMax, 10);
    const std::size_t longest = static_cast<std::size_t>(nameMax) - kMeridanStateSuffixLength;
    const fs::path dangling = dir.path() / "dangling.state";
    const fs::path unmounted = dir.path() / "unmounted" / "meridan.state";
    fs::create_symlink(unmounted, dangling);
    struct Case {
        const char* name;
        fs::path path;
        std::string message; // empty: accepted and saved
    };
    const std::vector<Case> cases = {
        {"the longest name", dir.path() / std::string(longest, 'n'), ""},
        {"a byte longer", dir.path() / std::string(longest + 1, 'n'),
         ": a name of " + std::to_string(longest + 1) + " bytes is too long for the files beside it"},
        {"a link to nothing", dangling,
         ": a link to " + unmounted.string() +
             ", which does not exist; a state file behind a link is never made"},
    };
    for (const auto& c : cases) {
        std::string error;
        {
            auto owner = OwnedStateFile::open(c.path, device, error);
            if (c.message.empty()) {
                ASSERT_TRUE(owner) << c.name << ": " << error;
                EXPECT_TRUE(owner->save(device.serial, kept, error)) << c.name << ": " << error;
                continue;
            }
            EXPECT_FALSE(owner) << c.name;
        }
        // A long name is shown cut short.
        EXPECT_EQ(error.rfind(c.path.string().substr(0, 100), 0), 0u) << c.name << ": " << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(error.find("delete it"), std::string::npos) << c.name << ": " << error;
    }
    EXPECT_FALSE(fs::exists(unmounted.parent_path())) << "nothing is made behind a dangling link";

    // Nothing is made beside what is no state file.
    const fs::path fifo = dir.path() / "fifo.state";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path folder = dir.path() / "folder.state";
    fs::create_directory(folder);
    for (const fs::path& path : {fifo, folder}) {
        const std::string error = errorOpening(path, device);
        EXPECT_NE(error.find("a state file is a regular file"), std::string::npos) << error;
        EXPECT_FALSE(fs::exists(meridanStateLockPath(path))) << error;
    }
    fs::remove(fifo);
    fs::remove(folder);
    EXPECT_EQ(dir.names(), (std::set<std::string>{"dangling.state", std::string(longest, 'n'),
                                                  std::string(longest, 'n') + ".lock"}));
}

// A save that fails: said once, and during a download the host learns it at its
// next GETSTATUS.
TEST_F(OwnedStateFileTest, FailedSaveIsReportedOnceAndFailsTheDownload) {
    ScopedTimeScale scale{10};
    device.mode = MeridanMode::Dfu;
    auto meridan = MeridanDevice::create(device);
    meridan->useStateFile(file);
    meridan->plugIn();
    const auto path = test::waitForDfuInterface(0x2402, device.serial, 0);
    ASSERT_TRUE(path);
    test::HostHandle h(*path);
    const auto image = test::generatedImage();
    ASSERT_EQ(h.downloadBlock(0, image.data(), 4096).reply[0], 0) << "the first block is saved";
    const std::string saved = contentsOf(file);

    // Nothing can take the temporary file's name: every save fails from now on.
    fs::create_directory(meridanStateTempPath(file));
    StandardErrorCapture err(dir.path() / "stderr");
    const auto afterBlock = h.downloadBlock(1, image.data() + 4096, 4096);
    ASSERT_EQ(afterBlock.reply.size(), 6u);
    EXPECT_EQ(afterBlock.reply[0], static_cast<int>(DfuStatus::errWRITE));
    EXPECT_EQ(afterBlock.reply[4], static_cast<int>(DfuState::dfuERROR));
    // More changes, outside a download: no error of their own, and no more lines.
    EXPECT_EQ(h.abort().error, 0u); // CLRSTATUS in dfuERROR
    EXPECT_EQ(h.getStatus().reply, (test::HostBytes{0, 0, 0, 0, static_cast<int>(DfuState::dfuIDLE), 0}));
    EXPECT_EQ(h.dnload(0, image.data(), 4096).error, 0u);
    EXPECT_EQ(h.getStatus().reply[0], static_cast<int>(DfuStatus::errWRITE));
    EXPECT_EQ(h.abort().error, 0u);
    const std::string failing = err.text();
    EXPECT_EQ(std::count(failing.begin(), failing.end(), '\n'), 1) << failing;
    EXPECT_NE(failing.find("ovsim: Meridan OVOWN0001: its state cannot be saved in " + file.string() +
                           " (cannot write " + meridanStateTempPath(file).string() + ": "),
              std::string::npos)
        << failing;
    EXPECT_EQ(contentsOf(file), saved);

    fs::remove(meridanStateTempPath(file));
    EXPECT_EQ(h.downloadBlock(0, image.data(), 4096).reply[0], 0);
    const std::string again = err.text().substr(failing.size());
    err.restore();
    EXPECT_EQ(again, "ovsim: Meridan OVOWN0001: its state is saved in " + file.string() + " again\n");
    std::string error;
    const auto back = readMeridanState(file, device, error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->received.size(), 4096u);
    EXPECT_EQ(back->state, DfuState::dfuDNLOAD_IDLE);
}

// The start-up check and the bus use one reading of each file, under one lock.
class OwnedStateFilesOfTheEnvironment : public OwnedStateFileTest {
protected:
    void TearDown() override {
        ::unsetenv("OV_SIM_DEVICES");
        ::unsetenv("OV_SIM_STATE_FILE");
        OwnedStateFileTest::TearDown();
    }
};

TEST_F(OwnedStateFilesOfTheEnvironment, FileChangedAfterTheCheckCannotGetPast) {
    std::string error;
    kept.installedVersion = 0x0032;
    ASSERT_TRUE(writeMeridanState(file, device.serial, kept, error)) << error;
    VirtualBus::instance(); // its first use, before the settings
    ::setenv("OV_SIM_DEVICES", "serial=OVOWN0001", 1);
    ::setenv("OV_SIM_STATE_FILE", file.c_str(), 1);
    ASSERT_EQ(environmentError(), std::nullopt);

    const std::string inUse = "in use by process " + std::to_string(::getpid());
    EXPECT_NE(errorOpening(file, device).find(inUse), std::string::npos) << "locked from the check on";
    // Replaced behind the lock's back.
    std::ofstream(file, std::ios::trunc) << "ov-meridan-state 2\nserial OVOTHER\n";
    const std::size_t before = environmentMeridans().size();
    ASSERT_NO_THROW(configureFromEnvironment(VirtualBus::instance()));
    const auto devices = environmentMeridans();
    ASSERT_EQ(devices.size(), before + 1);
    EXPECT_EQ(devices.back()->installedVersion(), 0x0032) << "the device has what the check read";
    EXPECT_EQ(devices.back()->receivedImage(), kept.received);
    EXPECT_NE(errorOpening(file, device).find(inUse), std::string::npos) << "locked while the device lives";
}

} // namespace
} // namespace ovsim
