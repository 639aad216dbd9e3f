// The device layer's writeImage of the firmware image at 4096-byte blocks,
// against a bare client that sends the same requests in the same order through
// the same stand-in to the same simulated Meridan: their ratio is what the
// device layer itself costs. Then the device layer's own heap allocations per
// block, apart from those of the stand-in and the simulated device.
//
// The stand-in calls of the device layer are linked with --wrap (see
// CMakeLists.txt): each wrapper marks the thread as inside the platform, so an
// allocation is the device layer's exactly when the writing thread makes it
// outside them. A first writeImage records the calls, which the bare client
// then replays.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <ovfw/FirmwareImage.h>
#include <ovsim/Clock.h>
#include <ovsim/MeridanDevice.h>
#include <ovsim/VirtualBus.h>
#include <ovusb/DFUDevice.h>
#include <ovusb/USBDeviceOSHandle.h>
#include <ovwin32/ovusbdriver.h>
#include <ovwin32/win32.h>

#include "../FixedMallocThresholds.h"

namespace {

using namespace ovwin32;

// Allocations of the thread that writes, while it is not inside the stand-in.
thread_local bool writing = false;
thread_local int insidePlatform = 0;
std::atomic<std::size_t> deviceLayerAllocations{0};
std::atomic<std::size_t> otherAllocations{0};

struct InsidePlatform {
    InsidePlatform() { ++insidePlatform; }
    ~InsidePlatform() { --insidePlatform; }
    InsidePlatform(const InsidePlatform&) = delete;
    InsidePlatform& operator=(const InsidePlatform&) = delete;
};

// One call of the device layer into the stand-in that the bare client repeats.
struct Call {
    bool sleep = false;
    DWORD code = 0; // or the sleep's milliseconds
    DWORD inSize = 0;
    DWORD outSize = 0;
    std::uint16_t block = 0; // DNLOAD record: block number and data length
    std::uint16_t length = 0;
};

// While set, the calls are recorded (reserved beforehand, so no allocation).
std::vector<Call>* recordedCalls = nullptr;
// While set, the device layer's allocation count at each DNLOAD.
std::vector<std::size_t>* allocationsAtDownload = nullptr;

} // namespace

void* operator new(std::size_t size) {
    if (writing && insidePlatform == 0) {
        deviceLayerAllocations.fetch_add(1, std::memory_order_relaxed);
    } else {
        otherAllocations.fetch_add(1, std::memory_order_relaxed);
    }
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

// The wrapped stand-in functions (mangled names of ovwin32::...).
#define OV_WRAP(ret, name, params, args)                                                                     \
    extern "C" ret __real_##name params;                                                                     \
    extern "C" ret __wrap_##name params {                                                                    \
        const InsidePlatform inside;                                                                         \
        return __real_##name args;                                                                           \
    }

OV_WRAP(BOOL, _ZN7ovwin3210ResetEventEPv, (HANDLE h), (h))
OV_WRAP(HANDLE, _ZN7ovwin3212CreateEventWEP20_SECURITY_ATTRIBUTESiiPKw,
        (SECURITY_ATTRIBUTES * a, BOOL m, BOOL i, LPCWSTR n), (a, m, i, n))
OV_WRAP(DWORD, _ZN7ovwin3218GetCurrentThreadIdEv, (), ())
OV_WRAP(DWORD, _ZN7ovwin3212GetLastErrorEv, (), ())
OV_WRAP(BOOL, _ZN7ovwin3219GetOverlappedResultEPvP11_OVERLAPPEDPji,
        (HANDLE h, LPOVERLAPPED o, DWORD* n, BOOL w), (h, o, n, w))
OV_WRAP(DWORD, _ZN7ovwin3219WaitForSingleObjectEPvj, (HANDLE h, DWORD ms), (h, ms))
OV_WRAP(DWORD, _ZN7ovwin3222WaitForMultipleObjectsEjPKPvij, (DWORD c, const HANDLE* h, BOOL a, DWORD ms),
        (c, h, a, ms))
OV_WRAP(BOOL, _ZN7ovwin328CancelIoEPv, (HANDLE h), (h))

extern "C" void __real__ZN7ovwin325SleepEj(DWORD ms);
extern "C" void __wrap__ZN7ovwin325SleepEj(DWORD ms) {
    const InsidePlatform inside;
    if (recordedCalls != nullptr) {
        recordedCalls->push_back(Call{true, ms, 0, 0, 0, 0});
    }
    __real__ZN7ovwin325SleepEj(ms);
}

extern "C" BOOL __real__ZN7ovwin3215DeviceIoControlEPvjS0_jS0_jPjP11_OVERLAPPED(HANDLE, DWORD, LPVOID, DWORD,
                                                                                LPVOID, DWORD, DWORD*,
                                                                                LPOVERLAPPED);
extern "C" BOOL __wrap__ZN7ovwin3215DeviceIoControlEPvjS0_jS0_jPjP11_OVERLAPPED(HANDLE h, DWORD code,
                                                                                LPVOID in, DWORD inSize,
                                                                                LPVOID out, DWORD outSize,
                                                                                DWORD* n, LPOVERLAPPED o) {
    const InsidePlatform inside;
    if (code == ovusbdrv::IOCTL_DFU_DNLOAD && allocationsAtDownload != nullptr) {
        allocationsAtDownload->push_back(deviceLayerAllocations.load());
    }
    if (recordedCalls != nullptr) {
        Call call{false, code, inSize, outSize, 0, 0};
        if (code == ovusbdrv::IOCTL_DFU_DNLOAD && in != nullptr && inSize >= 4) {
            const auto* bytes = static_cast<const std::uint8_t*>(in);
            call.block = static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
            call.length = static_cast<std::uint16_t>(bytes[2] | bytes[3] << 8);
        }
        recordedCalls->push_back(call);
    }
    return __real__ZN7ovwin3215DeviceIoControlEPvjS0_jS0_jPjP11_OVERLAPPED(h, code, in, inSize, out, outSize,
                                                                           n, o);
}

namespace {

using namespace OV::RPX2;

constexpr std::uint16_t kTransferSize = 4096;

// A device in DFU mode that answers at once and never asks for a wait, so that
// the figures are the work of the code, not the device's timings.
ovsim::MeridanSettings instantDevice(std::string serial) {
    ovsim::MeridanSettings settings;
    settings.serial = std::move(serial);
    settings.mode = ovsim::MeridanMode::Dfu;
    settings.manifestationTolerant = true;
    settings.wTransferSize = kTransferSize;
    settings.latencyMs = 0;
    settings.blockBusyMs = 0;
    settings.bwPollTimeout = 0;
    settings.manifestMs = 0;
    settings.manifestPollTimeout = 0;
    return settings;
}

struct Rig {
    explicit Rig(std::string serial = "OV24B0001")
        : meridan(ovsim::MeridanDevice::create(instantDevice(std::move(serial)))) {
        meridan->plugIn();
        if (!device.open(USBDeviceOSHandle(meridan->dfuInterfacePath()).path) || device.mode != 2) {
            std::abort();
        }
    }
    ~Rig() {
        device.close();
        meridan->unplug();
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    bool write() {
        return device.writeImage(ovfw::firmwareImageData(),
                                 static_cast<std::uint32_t>(ovfw::firmwareImageSize()), status);
    }
    std::shared_ptr<ovsim::MeridanDevice> meridan;
    DFUDevice device;
    DFU::GetStatus status;
};

// The same requests with nothing around them: one OVERLAPPED and event, the
// same record buffer, the same wait.
class BareClient {
public:
    explicit BareClient(const std::wstring& path)
        : file_(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr)),
          event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~BareClient() {
        CloseHandle(event_);
        CloseHandle(file_);
    }
    BareClient(const BareClient&) = delete;
    BareClient& operator=(const BareClient&) = delete;

    bool write(const std::vector<Call>& calls) {
        const unsigned char* image = ovfw::firmwareImageData();
        for (const Call& call : calls) {
            if (call.sleep) {
                Sleep(call.code);
                continue;
            }
            void* in = nullptr;
            if (call.code == ovusbdrv::IOCTL_DFU_DNLOAD) {
                record_.blockNumber = call.block;
                record_.dataLength = call.length;
                std::memcpy(record_.data, image + std::size_t{call.block} * kTransferSize, call.length);
                in = &record_;
            }
            void* out = call.outSize != 0 ? reply_ : nullptr;
            if (!send(call.code, in, call.inSize, out, std::min<DWORD>(call.outSize, sizeof reply_))) {
                return false;
            }
        }
        return true;
    }

private:
    bool send(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = event_;
        ResetEvent(event_);
        DWORD bytes = 0;
        if (DeviceIoControl(file_, code, in, inSize, out, outSize, &bytes, &overlapped)) {
            return true;
        }
        if (GetLastError() != ERROR_IO_PENDING || WaitForSingleObject(event_, 500) != WAIT_OBJECT_0) {
            return false;
        }
        return GetOverlappedResult(file_, &overlapped, &bytes, FALSE) != FALSE;
    }

    HANDLE file_;
    HANDLE event_;
    DFU::DownloadBlock record_{};
    std::uint8_t reply_[64] = {};
};

// What a device received, request by request.
std::vector<std::string> receivedBy(const ovsim::MeridanDevice& device) {
    std::vector<std::string> list;
    for (const auto& r : device.requests()) {
        list.push_back(std::to_string(static_cast<int>(r.kind)) + "/" + std::to_string(r.block) + "/" +
                       std::to_string(r.length));
    }
    return list;
}

// The device layer's calls of one writeImage on a fresh device; the bare
// client, replaying them on another fresh device, must send the same requests.
const std::vector<Call>& deviceLayerCalls() {
    static const std::vector<Call> calls = [] {
        const ovsim::ScopedTimeScale fast(1e6);
        std::vector<Call> list;
        list.reserve(4096);
        Rig rig;
        rig.meridan->clearRequests();
        recordedCalls = &list;
        const bool ok = rig.write();
        recordedCalls = nullptr;
        Rig other("OV24B0002");
        BareClient client(other.meridan->dfuInterfacePath());
        other.meridan->clearRequests();
        if (!ok || !client.write(list) || receivedBy(*rig.meridan) != receivedBy(*other.meridan)) {
            std::fprintf(stderr, "the bare client does not send what writeImage sends\n");
            std::abort();
        }
        return list;
    }();
    return calls;
}

// Passes of one download. The device's request log is cleared between them,
// so that its growth is charged to neither side.
template <class Download>
void timeDownloads(benchmark::State& state, ovsim::MeridanDevice& device, Download download) {
    for (auto _ : state) {
        if (!download()) {
            state.SkipWithError("the download failed");
            break;
        }
        state.PauseTiming();
        device.clearRequests();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(ovfw::firmwareImageSize()));
}

void writeImageDeviceLayer(benchmark::State& state) {
    // The tolerant device's manifestation pass sleeps one platform second.
    const ovsim::ScopedTimeScale fast(1e6);
    Rig rig;
    timeDownloads(state, *rig.meridan, [&] { return rig.write(); });
}

void writeImageBareClient(benchmark::State& state) {
    const ovsim::ScopedTimeScale fast(1e6);
    const auto& calls = deviceLayerCalls();
    Rig rig;
    BareClient client(rig.meridan->dfuInterfacePath());
    timeDownloads(state, *rig.meridan, [&] { return client.write(calls); });
}

constexpr int kPairs = 15;

struct Side {
    const char* name;
    void (*function)(benchmark::State&);
};
constexpr Side kDeviceLayer{"BM_WriteImage_DeviceLayer", writeImageDeviceLayer};
constexpr Side kBareClient{"BM_WriteImage_BareClient", writeImageBareClient};

std::string runName(const Side& side, int pair) {
    return std::string(side.name) + "/pair:" + std::to_string(pair);
}

void registerRun(const Side& side, int pair) {
    benchmark::RegisterBenchmark(runName(side, pair).c_str(), side.function)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.2)
        ->Repetitions(1);
}

// Each repetition is a benchmark of its own, run in the order registered. By
// default the two sides alternate in pairs, A B, B A, A B, ..., so that both
// halves of a pair see the same load and neither always goes first; the
// sequential order runs all of one side before the other.
void registerRuns(bool sequential) {
    for (int pair = 0; pair < kPairs; ++pair) {
        if (sequential) {
            registerRun(kDeviceLayer, pair);
        } else if (pair % 2 == 0) {
            registerRun(kDeviceLayer, pair);
            registerRun(kBareClient, pair);
        } else {
            registerRun(kBareClient, pair);
            registerRun(kDeviceLayer, pair);
        }
    }
    for (int pair = 0; sequential && pair < kPairs; ++pair) {
        registerRun(kBareClient, pair);
    }
}

struct Times {
    double real;
    double cpu;
};

// Keeps each run's times by name.
class TimesReporter : public benchmark::ConsoleReporter {
public:
    TimesReporter() : ConsoleReporter(isatty(fileno(stdout)) != 0 ? OO_ColorTabular : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (!run.error_occurred) {
                times[run.run_name.function_name] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, Times> times;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void reportMedians(const std::map<std::string, Times>& times, const Side& side) {
    std::vector<double> real;
    std::vector<double> cpu;
    for (int pair = 0; pair < kPairs; ++pair) {
        if (const auto t = times.find(runName(side, pair)); t != times.end()) {
            real.push_back(t->second.real);
            cpu.push_back(t->second.cpu);
        }
    }
    if (!real.empty()) {
        std::printf("%s, median of %zu: %.3f ms real, %.3f ms CPU\n", side.name, real.size(), median(real),
                    median(cpu));
    }
}

// The ratio is the median of the pairs' own ratios: a load burst that hits
// one pair moves that pair's ratio only, and the median sets it aside, where
// the ratio of the two sides' medians would follow a burst that happened to
// fall on more runs of one side.
void reportRatio(const std::map<std::string, Times>& times) {
    std::vector<double> real;
    std::vector<double> cpu;
    for (int pair = 0; pair < kPairs; ++pair) {
        const auto layer = times.find(runName(kDeviceLayer, pair));
        const auto bare = times.find(runName(kBareClient, pair));
        if (layer != times.end() && bare != times.end() && bare->second.real > 0 && bare->second.cpu > 0) {
            real.push_back(layer->second.real / bare->second.real);
            cpu.push_back(layer->second.cpu / bare->second.cpu);
        }
    }
    if (!real.empty()) {
        std::printf("writeImage, device layer / bare client, median of %zu pairs' ratios: %.3f in real "
                    "time, %.3f in CPU time\n",
                    real.size(), median(real), median(cpu));
    }
}

// The device layer's heap allocations in each block of one writeImage on a
// fresh device from a fresh thread (the first block also makes the thread's
// I/O record).
void reportAllocationsPerBlock() {
    const ovsim::ScopedTimeScale fast(1e6);
    Rig rig;
    std::vector<std::size_t> marks;
    marks.reserve(4096);
    bool ok = false;
    std::size_t atEnd = 0;
    const std::size_t othersBefore = otherAllocations.load();
    std::thread writer([&] {
        writing = true;
        deviceLayerAllocations = 0;
        allocationsAtDownload = &marks;
        ok = rig.write();
        allocationsAtDownload = nullptr;
        atEnd = deviceLayerAllocations.load();
        writing = false;
    });
    writer.join();
    const std::size_t others = otherAllocations.load() - othersBefore;
    // The last mark is the zero-length block that ends the download.
    if (!ok || marks.size() < 3) {
        std::printf("allocation count failed\n");
        return;
    }
    const std::size_t blocks = marks.size() - 1;
    std::size_t later = 0;
    std::size_t worst = 0;
    for (std::size_t i = 1; i < blocks; ++i) {
        const std::size_t n = marks[i + 1] - marks[i];
        later += n;
        worst = std::max(worst, n);
    }
    std::printf("\nDevice layer heap allocations, one writeImage of %zu blocks of %u bytes:\n", blocks,
                unsigned{kTransferSize});
    std::printf("  first block:               %zu\n", marks[1] - marks[0]);
    std::printf("  blocks 2..%zu:              %zu in all, at most %zu in one block\n", blocks, later, worst);
    std::printf("  before the first block:    %zu\n", marks[0]);
    std::printf("  after the last block:      %zu (the end of the download and manifestation)\n",
                atEnd - marks[blocks]);
    std::printf("Stand-in and simulated device, same writeImage: %zu allocations (%.1f per block)\n", others,
                static_cast<double>(others) / static_cast<double>(blocks));
}

} // namespace

int main(int argc, char** argv) {
    ovbench::fixMallocThresholds();

    benchmark::Initialize(&argc, argv);
    // --sequential: all of the device layer, then all of the bare client.
    bool sequential = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--sequential") != 0) {
            std::fprintf(stderr, "unrecognized argument: %s\n", argv[i]);
            return 1;
        }
        sequential = true;
    }
    registerRuns(sequential);
    deviceLayerCalls();
    TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    reportMedians(reporter.times, kDeviceLayer);
    reportMedians(reporter.times, kBareClient);
    reportRatio(reporter.times);
    reportAllocationsPerBlock();
    benchmark::Shutdown();
    return 0;
}
