// writeImage of the full firmware image at 4096-byte blocks through the whole
// stack: DFUDevice, its OS half, the Win32 stand-in and the simulated Meridan.
// Compare with the device-model-only benchmark of bench/devicesim.
//
// Also counts what one more block costs after the first: heap allocations
// (all of them, and those left after the platform's own per-request share)
// and events created by the device layer.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include <ovfw/FirmwareImage.h>
#include <ovsim/Clock.h>
#include <ovsim/MeridanDevice.h>
#include <ovsim/VirtualBus.h>
#include <ovusb/DFUDevice.h>
#include <ovusb/USBDeviceOSHandle.h>
#include <ovwin32/ovusbdriver.h>
#include <ovwin32/win32.h>

namespace {
std::atomic<std::size_t> allocations{0};
std::atomic<std::size_t> eventsCreated{0};
} // namespace

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

// Linked with --wrap for the device layer's CreateEventW calls.
extern "C" ovwin32::HANDLE
__real__ZN7ovwin3212CreateEventWEP20_SECURITY_ATTRIBUTESiiPKw(ovwin32::SECURITY_ATTRIBUTES*, ovwin32::BOOL,
                                                              ovwin32::BOOL, ovwin32::LPCWSTR);
extern "C" ovwin32::HANDLE __wrap__ZN7ovwin3212CreateEventWEP20_SECURITY_ATTRIBUTESiiPKw(
    ovwin32::SECURITY_ATTRIBUTES* attributes, ovwin32::BOOL manualReset, ovwin32::BOOL initialState,
    ovwin32::LPCWSTR name) {
    eventsCreated.fetch_add(1, std::memory_order_relaxed);
    return __real__ZN7ovwin3212CreateEventWEP20_SECURITY_ATTRIBUTESiiPKw(attributes, manualReset,
                                                                         initialState, name);
}

namespace {

using namespace OV::RPX2;

// A device in DFU mode that answers at once and never asks for a wait, so the
// benchmark measures the work of the stack, not the device's timings.
ovsim::MeridanSettings instantDevice(std::uint16_t transferSize) {
    ovsim::MeridanSettings settings;
    settings.mode = ovsim::MeridanMode::Dfu;
    settings.manifestationTolerant = true;
    settings.wTransferSize = transferSize;
    settings.latencyMs = 0;
    settings.blockBusyMs = 0;
    settings.bwPollTimeout = 0;
    settings.manifestMs = 0;
    settings.manifestPollTimeout = 0;
    return settings;
}

struct Rig {
    explicit Rig(std::uint16_t transferSize)
        : meridan(ovsim::MeridanDevice::create(instantDevice(transferSize))) {
        meridan->plugIn();
        if (!device.open(USBDeviceOSHandle(meridan->dfuInterfacePath()).path) || device.mode != 2) {
            std::abort();
        }
    }
    ~Rig() {
        device.close();
        meridan->unplug();
    }
    bool write() {
        return device.writeImage(ovfw::firmwareImageData(),
                                 static_cast<std::uint32_t>(ovfw::firmwareImageSize()), status);
    }
    std::shared_ptr<ovsim::MeridanDevice> meridan;
    DFUDevice device;
    DFU::GetStatus status;
};

std::uint32_t blocksAt(std::uint16_t transferSize) {
    const auto size = static_cast<std::uint32_t>(ovfw::firmwareImageSize());
    return size / transferSize + (size % transferSize != 0 ? 1 : 0) + 1;
}

struct Counts {
    double allocations;
    double events;
};

// Counts of one writeImage after a first one has warmed the thread's I/O record.
Counts countWrite(std::uint16_t transferSize) {
    Rig rig(transferSize);
    if (!rig.write()) {
        std::abort();
    }
    const std::size_t a0 = allocations.load();
    const std::size_t e0 = eventsCreated.load();
    if (!rig.write()) {
        std::abort();
    }
    return {static_cast<double>(allocations.load() - a0), static_cast<double>(eventsCreated.load() - e0)};
}

// Allocations of one DNLOAD and one GETSTATUS sent straight through the
// stand-in, with a reused OVERLAPPED and event: the platform's own share.
double platformAllocationsPerBlock() {
    using namespace ovwin32;
    Rig rig(4096);
    HANDLE file = CreateFileW(rig.meridan->dfuInterfacePath().c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    static DFU::DownloadBlock block{};
    DFU::GetStatus status;
    auto send = [&](DWORD code, void* in, DWORD inSize, void* out, DWORD outSize) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = event;
        ResetEvent(event);
        DWORD bytes = 0;
        if (!DeviceIoControl(file, code, in, inSize, out, outSize, &bytes, &overlapped) &&
            GetLastError() == ERROR_IO_PENDING) {
            GetOverlappedResult(file, &overlapped, &bytes, TRUE);
        }
    };
    auto blocks = [&](int count) {
        const std::size_t a0 = allocations.load();
        for (int i = 0; i < count; ++i) {
            block.blockNumber = static_cast<std::uint16_t>(i);
            block.dataLength = 4096;
            send(ovusbdrv::IOCTL_DFU_DNLOAD, &block, sizeof(block), nullptr, 0);
            send(ovusbdrv::IOCTL_DFU_GETSTATUS, nullptr, 0, &status, sizeof(status));
        }
        return static_cast<double>(allocations.load() - a0);
    };
    // The difference of two runs leaves out what happens once per run.
    const double perBlock = (blocks(80) - blocks(40)) / 40;
    CloseHandle(event);
    CloseHandle(file);
    return perBlock;
}

void BM_WriteImageWholeStack(benchmark::State& state) {
    // The tolerant device's manifestation pass sleeps one platform second.
    const ovsim::ScopedTimeScale fast(1e6);
    Rig rig(4096);
    for (auto _ : state) {
        if (!rig.write()) {
            state.SkipWithError("writeImage failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(ovfw::firmwareImageSize()));
    state.counters["blocks"] = blocksAt(4096);
}
BENCHMARK(BM_WriteImageWholeStack)->Unit(benchmark::kMillisecond);

void BM_CostOfOneMoreBlock(benchmark::State& state) {
    const ovsim::ScopedTimeScale fast(1e6);
    Counts at4096{};
    Counts at2048{};
    double platform = 0;
    for (auto _ : state) {
        at4096 = countWrite(4096);
        at2048 = countWrite(2048);
        platform = platformAllocationsPerBlock();
    }
    const double extraBlocks = blocksAt(2048) - blocksAt(4096);
    const double stack = (at2048.allocations - at4096.allocations) / extraBlocks;
    state.counters["allocs_per_block_stack"] = stack;
    state.counters["allocs_per_block_platform"] = platform;
    state.counters["allocs_per_block_device_layer"] = stack - platform;
    state.counters["events_per_block"] = (at2048.events - at4096.events) / extraBlocks;
    state.counters["events_per_write"] = at4096.events;
}
BENCHMARK(BM_CostOfOneMoreBlock)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
