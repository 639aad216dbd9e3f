// The HID class GUID is fetched once per process, whichever threads ask. The
// test binary is linked with --wrap for HidD_GetHidGuid so it can count calls.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <ovusb/DeviceFilters.h>
#include <ovwin32/win32.h>

namespace {
std::atomic<int> hidGuidCalls{0};
}

extern "C" void __real__ZN7ovwin3215HidD_GetHidGuidEP5_GUID(ovwin32::GUID* guid);
extern "C" void __wrap__ZN7ovwin3215HidD_GetHidGuidEP5_GUID(ovwin32::GUID* guid) {
    ++hidGuidCalls;
    __real__ZN7ovwin3215HidD_GetHidGuidEP5_GUID(guid);
}

TEST(HidGuid, FetchedOnceAcrossThreads) {
    using OV::RPX2::updaterHidFilter;
    std::atomic<bool> go{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            while (!go)
                std::this_thread::yield();
            for (int i = 0; i < 100; ++i) {
                ovwin32::GUID out{};
                if (!updaterHidFilter.getInterfaceGuid(out) || !(out == ovwin32::GUID_DEVINTERFACE_HID))
                    ++wrong;
            }
        });
    }
    go = true;
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(hidGuidCalls, 1);
}
