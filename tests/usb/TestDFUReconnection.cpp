// Finding the device again in DFU mode after it left run-time mode.
#include <gtest/gtest.h>

#include <ovsim/Clock.h>
#include <ovsim/Scheduler.h>
#include <ovsim/VirtualBus.h>
#include <ovusb/DFUDevice.h>
#include <ovwin32/SimulatedSleeps.h>

#include "support/FakeDfuDriver.h"

namespace {

using namespace OV::RPX2;
using ovtest::AttachedDevice;
using ovtest::FakeDfuConfig;
using ovtest::FakeDfuDriver;
namespace drv = ovwin32::ovusbdrv;

FakeDfuConfig runTime(std::string serial = "MV3-000123") {
    FakeDfuConfig config;
    config.productId = 0x2400;
    config.mode = 1;
    config.serial = std::move(serial);
    return config;
}

FakeDfuConfig dfuMode(std::string serial = "MV3-000123") {
    FakeDfuConfig config;
    config.productId = 0x2402;
    config.mode = 2;
    config.serial = std::move(serial);
    return config;
}

class DFUReconnectionTest : public ::testing::Test {
protected:
    void SetUp() override { ovsim::VirtualBus::instance().clear(); }
    void TearDown() override {
        attached.clear();
        ovsim::VirtualBus::instance().clear();
    }

    std::shared_ptr<FakeDfuDriver> attach(const FakeDfuConfig& config) {
        auto driver = std::make_shared<FakeDfuDriver>(config);
        attached.push_back(std::make_unique<AttachedDevice>(
            driver, ovtest::dfuInterfacePath(config.productId, config.serial)));
        return driver;
    }
    std::wstring pathOf(const FakeDfuConfig& config) {
        return USBDeviceOSHandle(ovtest::dfuInterfacePath(config.productId, config.serial)).path;
    }

    // Opens device on a run-time unit, then takes that unit off the bus as DETACH would.
    void openInRunTimeMode(const FakeDfuConfig& config) {
        attach(config);
        ASSERT_TRUE(device.open(pathOf(config)));
        ASSERT_EQ(device.mode, 1);
        attached.back()->detach();
    }

    // Seconds of platform time that reconnectInDfuMode takes, and its result.
    std::pair<bool, double> reconnect() {
        const double start = ovsim::Clock::nowMs();
        const bool ok = device.reconnectInDfuMode();
        return {ok, (ovsim::Clock::nowMs() - start) / 1000.0};
    }

    DFUDevice device;
    std::vector<std::unique_ptr<AttachedDevice>> attached;
};

TEST_F(DFUReconnectionTest, DeviceOpenInDfuModeIsDoneAtOnce) {
    const auto config = dfuMode();
    auto driver = attach(config);
    ASSERT_TRUE(device.open(pathOf(config)));
    const auto descriptorReads = driver->count(drv::IOCTL_USB_GET_DESCRIPTOR);
    const auto [ok, seconds] = reconnect();
    EXPECT_TRUE(ok);
    EXPECT_LT(seconds, 0.5);
    EXPECT_TRUE(device.isOpen);
    EXPECT_EQ(driver->count(drv::IOCTL_USB_GET_DESCRIPTOR), descriptorReads); // no enumeration
}

TEST_F(DFUReconnectionTest, NeverOpenedDeviceFailsAtOnce) {
    attach(dfuMode());
    const auto [ok, seconds] = reconnect();
    EXPECT_FALSE(ok);
    EXPECT_LT(seconds, 0.5);
    EXPECT_FALSE(device.isOpen);
}

TEST_F(DFUReconnectionTest, RunTimeDeviceIsFoundOnThePassThatSeesIt) {
    const ovsim::ScopedTimeScale fast(20);
    openInRunTimeMode(runTime());
    const auto back = dfuMode();
    // The device comes back half-way through the wait after the pass at 7 s: 5 s
    // after the close and two passes of 1 s are behind. It arrives on the
    // simulation's thread, which the program's Sleep waits for, so a late thread
    // cannot move it into another pass.
    std::unique_ptr<AttachedDevice> returned;
    const ovwin32sim::ScopedSleepRecord sleeps([&](std::uint64_t sleptMs, ovwin32::DWORD) {
        if (sleptMs == 7000) {
            ovsim::Scheduler::shared().after(500, [&] {
                returned =
                    std::make_unique<AttachedDevice>(std::make_shared<FakeDfuDriver>(back),
                                                     ovtest::dfuInterfacePath(back.productId, back.serial));
            });
        }
    });
    const auto [ok, seconds] = reconnect();
    EXPECT_TRUE(ok);
    EXPECT_TRUE(device.isOpen);
    EXPECT_EQ(device.mode, 2);
    EXPECT_EQ(device.path, pathOf(back));
    EXPECT_EQ(device.wTransferSize, 4096);
    EXPECT_GE(seconds, 8.0);
    // 5 s after the close, then three passes of 1 s: the pass at 8 s found it.
    EXPECT_EQ(sleeps.sleeps(), (std::vector<ovwin32::DWORD>{5000, 1000, 1000, 1000}));
}

TEST_F(DFUReconnectionTest, DeviceBackWithAnotherSerialIsNeverOpened) {
    const ovsim::ScopedTimeScale fast(20);
    openInRunTimeMode(runTime("MV3-000123"));
    auto stranger = attach(dfuMode("MV3-000999"));
    const auto [ok, seconds] = reconnect();
    EXPECT_FALSE(ok);
    EXPECT_FALSE(device.isOpen);
    EXPECT_GE(seconds, 20.0);
    EXPECT_LT(seconds, 25.0);
    // Judged on each of the 15 passes: the factory's read and the serial check.
    EXPECT_EQ(stranger->count(drv::IOCTL_USB_GET_DESCRIPTOR), 15u * 5u);
    // The identity of the last open survives.
    EXPECT_EQ(device.info.serialNumber, "MV3-000123");
    EXPECT_EQ(device.mode, 1);
}

TEST_F(DFUReconnectionTest, EmptySerialNumberOpensTheFirstDeviceInDfuMode) {
    const ovsim::ScopedTimeScale fast(20);
    openInRunTimeMode(runTime(""));
    const auto first = dfuMode("MV3-000777");
    attach(first);
    attach(dfuMode("MV3-000888"));
    const auto [ok, seconds] = reconnect();
    EXPECT_TRUE(ok);
    EXPECT_EQ(device.path, pathOf(first));
    EXPECT_GE(seconds, 6.0);
    EXPECT_LT(seconds, 7.5);
}

TEST_F(DFUReconnectionTest, ClosedDeviceSkipsTheSettleWait) {
    const ovsim::ScopedTimeScale fast(20);
    openInRunTimeMode(runTime());
    device.close();
    attach(dfuMode());
    const auto [ok, seconds] = reconnect();
    EXPECT_TRUE(ok);
    EXPECT_GE(seconds, 1.0);
    EXPECT_LT(seconds, 2.0);
}

TEST_F(DFUReconnectionTest, DeviceWithDfuProductIdButWrongModeLooksUpTheRunTimeProduct) {
    const ovsim::ScopedTimeScale fast(20);
    auto odd = dfuMode();
    odd.mode = 1; // 0x2402 but reports run-time mode
    attach(odd);
    ASSERT_TRUE(device.open(pathOf(odd)));
    const auto [ok, seconds] = reconnect();
    EXPECT_TRUE(ok); // found again on the same 0x2402 path
    EXPECT_EQ(device.path, pathOf(odd));
    EXPECT_GE(seconds, 6.0);
}

} // namespace
