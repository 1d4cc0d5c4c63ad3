#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "common/Baseline.h"
#include "gpu/CommandQueue.h"
#include "gpu/Device.h"

namespace velvik::bench {
namespace {

// One whole-texture blit copy, committed.
void blitCopy(gpu::CommandQueue& queue, gpu::Texture& source, gpu::Texture& destination) {
    auto commandBuffer = queue.makeCommandBuffer();
    auto* blit = commandBuffer->makeBlitCommandEncoder();
    blit->copyTexture(&source, &destination);
    blit->endEncoding();
    commandBuffer->commit();
}

// The device's own blit copy of an 8192x8192 texture, beside a plain parallel memcpy of the
// same bytes: the yardstick of every memory-bound kernel.
void BM_BlitCopy(benchmark::State& state, gpu::PixelFormat format) {
    auto device = gpu::Device::createSystemDefault();
    auto queue = device->makeCommandQueue();
    auto source = device->makeTexture({format, 8192, 8192});
    auto destination = device->makeTexture({format, 8192, 8192});
    const std::size_t bytes = source->byteSize();
    // Real pages on both sides, as the baseline has.
    std::memset(source->deviceData(), 1, bytes);
    std::memset(destination->deviceData(), 0, bytes);
    const double baseline = parallelCopyBytesPerSecond(bytes);
    const double seconds = runTimed(state, [&] { blitCopy(*queue, *source, *destination); });
    reportVsBaseline(state, bytes, seconds, baseline);
}
BENCHMARK_CAPTURE(BM_BlitCopy, rgba16f, gpu::PixelFormat::RGBA16Float)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_BlitCopy, rgba8, gpu::PixelFormat::RGBA8Unorm)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A blit into a texture made for overwriting with no kept memory to take: a layer's worth of
// fresh pages, as the first edit of a large layer after opening faults them in. The copy's
// time against the same copy into mapped pages (BM_BlitCopy) is what the fresh pages cost.
void BM_BlitCopyIntoFreshTexture(benchmark::State& state) {
    auto device = gpu::Device::createSystemDefault();
    auto queue = device->makeCommandQueue();
    const std::int64_t side = state.range(0);
    auto source = device->makeTexture({gpu::PixelFormat::RGBA16Float, side, side});
    const std::size_t bytes = source->byteSize();
    std::memset(source->deviceData(), 1, bytes);
    const double baseline = parallelCopyBytesPerSecond(bytes);
    const double seconds = runTimed(state, [&] {
        device->memoryPool().releaseAll();
        auto destination = device->makeTextureForOverwrite(
            {gpu::PixelFormat::RGBA16Float, side, side, gpu::StorageMode::Private});
        blitCopy(*queue, *source, *destination);
    });
    reportVsBaseline(state, bytes, seconds, baseline);
}
BENCHMARK(BM_BlitCopyIntoFreshTexture)
    ->ArgName("side")
    ->Arg(8192)
    ->Arg(16384)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace velvik::bench
