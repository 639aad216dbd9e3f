// The simulated Meridan alone taking the generated image in 4096-byte blocks:
// the floor that the real download path through the stand-in is measured
// against. No bus, no threads, no waits: busy times are zero and time is fake.
#include <benchmark/benchmark.h>

#include <memory>

#include <ovfw/FirmwareImage.h>
#include <ovsim/MeridanCore.h>
#include <ovsim/MeridanDevice.h>
#include <ovwin32/ovusbdriver.h>

#include "../FixedMallocThresholds.h"

namespace {

using namespace ovsim;

std::vector<std::uint8_t> image() {
    const unsigned char* data = ovfw::firmwareImageData();
    return {data, data + ovfw::firmwareImageSize()};
}

MeridanSettings fastDfuDevice() {
    MeridanSettings s;
    s.mode = MeridanMode::Dfu;
    s.manifestationTolerant = true;
    s.blockBusyMs = 0;
    s.manifestMs = 0;
    s.latencyMs = 0;
    return s;
}

// DFU state machine and image check: DNLOAD + GETSTATUS per block, the
// zero-length block, manifestation with the CRC check.
void BM_MeridanCoreTakesImage(benchmark::State& state) {
    const auto bytes = image();
    const std::size_t block = 4096;
    for (auto _ : state) {
        MeridanCore core(fastDfuDevice());
        double now = 0;
        std::uint16_t number = 0;
        for (std::size_t offset = 0; offset < bytes.size(); offset += block, ++number) {
            const std::size_t n = std::min(block, bytes.size() - offset);
            core.request(DfuRequest::Dnload, number, std::span(bytes.data() + offset, n), 0, now);
            benchmark::DoNotOptimize(core.request(DfuRequest::GetStatus, 0, {}, 0, now));
        }
        core.request(DfuRequest::Dnload, static_cast<std::uint16_t>(number - 1), {}, 0, now);
        core.request(DfuRequest::GetStatus, 0, {}, 0, now);
        core.advance(now);
        benchmark::DoNotOptimize(core.request(DfuRequest::GetStatus, 0, {}, 0, now));
        if (core.installedVersion() != 0x0032) {
            state.SkipWithError("image not installed");
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_MeridanCoreTakesImage)->Unit(benchmark::kMillisecond);

// A request the driver completes at once, as the stand-in's would be.
class BenchRequest : public IoRequest {
public:
    using IoRequest::IoRequest;
    bool complete(std::uint32_t error, const Bytes& reply) override {
        error_ = error;
        replySize_ = reply.size();
        done_ = true;
        return true;
    }
    bool finished() const override { return done_; }
    std::uint32_t error_ = 0;
    std::size_t replySize_ = 0;
    bool done_ = false;
};

// The same through the driver model: 8196-byte DNLOAD records and 6-byte
// GETSTATUS replies decoded and recorded as the device receives them.
void BM_MeridanDriverTakesImage(benchmark::State& state) {
    const auto bytes = image();
    const std::size_t block = 4096;
    VirtualBus& bus = VirtualBus::instance();
    for (auto _ : state) {
        state.PauseTiming();
        auto device = MeridanDevice::create(fastDfuDevice(), {}, bus);
        device->plugIn();
        auto driver = bus.find(device->dfuInterfacePath());
        Bytes record(8196, 0);
        state.ResumeTiming();
        std::uint16_t number = 0;
        for (std::size_t offset = 0; offset < bytes.size(); offset += block, ++number) {
            const std::size_t n = std::min(block, bytes.size() - offset);
            record[0] = static_cast<std::uint8_t>(number & 0xff);
            record[1] = static_cast<std::uint8_t>(number >> 8);
            record[2] = static_cast<std::uint8_t>(n & 0xff);
            record[3] = static_cast<std::uint8_t>(n >> 8);
            std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                      bytes.begin() + static_cast<std::ptrdiff_t>(offset + n), record.begin() + 4);
            driver->submit(std::make_shared<BenchRequest>(ovwin32::ovusbdrv::IOCTL_DFU_DNLOAD, record, 0));
            auto status = std::make_shared<BenchRequest>(ovwin32::ovusbdrv::IOCTL_DFU_GETSTATUS, Bytes{}, 6);
            driver->submit(status);
            benchmark::DoNotOptimize(status->replySize_);
        }
        state.PauseTiming();
        if (device->receivedImage().size() != bytes.size()) {
            state.SkipWithError("image not received");
        }
        device.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_MeridanDriverTakesImage)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    ovbench::fixMallocThresholds();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
