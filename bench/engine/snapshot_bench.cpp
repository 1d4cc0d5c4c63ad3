/*
 * Measures how fast a texture snapshot is taken and compressed, and how fast it is restored, each
 * set against plain LZ4 on one thread. A shared fixture, built on first use, holds a synthetic
 * 8192 x 8192 picture, a raw copy of its bytes and the LZ4 speeds measured on that copy. The
 * snapshot benchmarks work on the texture and report against those speeds, while the last one runs
 * LZ4 on the raw copy directly. All rates count uncompressed bytes.
 */
#include <benchmark/benchmark.h>
#include <lz4.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "common/Baseline.h"
#include "engine/TextureSnapshot.h"
#include "gpu/GpuContext.h"

namespace velvik::bench {
namespace {

// At 4 bytes a pixel this makes 268,435,456 bytes, which fits the int sizes that LZ4 takes. A side
// of 32768 would need 4 GiB and overflow those casts.
constexpr std::int64_t kSide = 8192;

// An 8192x8192 RGBA8 texture of photograph-like content: smooth gradients with a little
// noise, so that LZ4 finds neither all zeros nor pure noise.
gpu::TexturePtr makePhotoTexture(const gpu::GpuContext& context) {
    gpu::TexturePtr texture = context.device->makeTexture(
        {gpu::PixelFormat::RGBA8Unorm, kSide, kSide, gpu::StorageMode::Private,
         gpu::TextureUsageShaderRead | gpu::TextureUsageShaderWrite});
    tbb::parallel_for(std::int64_t{0}, kSide, [&](std::int64_t y) {
        std::uint8_t* row = reinterpret_cast<std::uint8_t*>(texture->deviceRow(y));
        // Each row seeds its own xorshift generator from y, so rows can be filled in parallel and
        // the picture is the same on every run. The + 1 keeps row 0 from starting at zero, a state
        // xorshift never leaves.
        std::uint32_t state = static_cast<std::uint32_t>(y) * 2654435761u + 1;
        for (std::int64_t x = 0; x < kSide; ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            // The low three bits give 0 to 7, so the noise runs from -3 to 4, and all three colour
            // channels of a pixel share it.
            const int noise = static_cast<int>(state & 7) - 3;
            // Clamping stops wrap-around at the ends: green at x = y = 0 with noise -3 becomes 0,
            // not 253.
            const auto channel = [&](double value) {
                return static_cast<std::uint8_t>(
                    std::clamp(static_cast<int>(value) + noise, 0, 255));
            };
            row[4 * x + 0] = channel(128 + 100 * std::sin(x / 900.0) * std::cos(y / 1300.0));
            row[4 * x + 1] = channel(static_cast<double>(x + y) / (2.0 * kSide) * 255.0);
            row[4 * x + 2] = channel(200 - static_cast<double>(y) / kSide * 150.0);
            row[4 * x + 3] = 255;
        }
    });
    return texture;
}

struct Fixture {
    // Must stay declared before texture, whose initialiser uses it, because members are
    // initialised in declaration order.
    const gpu::GpuContext& context = gpu::GpuContext::shared();
    gpu::TexturePtr texture = makePhotoTexture(context);
    std::vector<char> raw;         // the texture's bytes
    std::vector<char> compressed;  // one single-threaded LZ4 block of them
    double lz4CompressBytesPerSecond = 0;
    double lz4DecompressBytesPerSecond = 0;

    Fixture() {
        raw.resize(texture->byteSize());
        std::memcpy(raw.data(), texture->deviceData(), raw.size());
        // The worst-case bound leaves room for even incompressible input. The buffer keeps this
        // size through all three runs and is cut to the real length only afterwards.
        compressed.resize(
            static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(raw.size()))));
        std::vector<char> decoded(raw.size());
        int length = 0;
        // The baselines: one single-threaded LZ4 call over the same bytes, best of three.
        for (int run = 0; run < 3; ++run) {
            auto start = std::chrono::steady_clock::now();
            length =
                LZ4_compress_default(raw.data(), compressed.data(), static_cast<int>(raw.size()),
                                     static_cast<int>(compressed.size()));
            double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // The highest rate is the fastest run, which drops runs slowed by first-touch page
            // faults or other load.
            lz4CompressBytesPerSecond = std::max(lz4CompressBytesPerSecond, raw.size() / seconds);
            start = std::chrono::steady_clock::now();
            LZ4_decompress_safe(compressed.data(), decoded.data(), length,
                                static_cast<int>(decoded.size()));
            seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            lz4DecompressBytesPerSecond =
                std::max(lz4DecompressBytesPerSecond, raw.size() / seconds);
        }
        compressed.resize(static_cast<std::size_t>(length));
    }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

// Taking a snapshot: the read-back and the chunked background compression, until the
// compressed data is swapped in. Baseline: single-threaded LZ4 over the same bytes.
void BM_SnapshotCreateAndCompress(benchmark::State& state) {
    Fixture& f = fixture();
    std::int64_t compressedBytes = 0;
    const double seconds = runTimed(state, [&] {
        const auto snapshot = TextureSnapshot::create(*f.texture, std::nullopt, f.context);
        // Compression runs in the background, so without this wait the timing would miss it and
        // the size read next might not be the compressed one.
        snapshot->waitUntilCompressed();
        compressedBytes = snapshot->memorySize();
    });
    reportVsBaseline(state, f.texture->byteSize(), seconds, f.lz4CompressBytesPerSecond);
    state.counters["ratio"] = static_cast<double>(f.texture->byteSize()) / compressedBytes;
}
// Wall-clock time is needed because much of the work happens on other threads, which the calling
// thread's CPU time would leave out.
BENCHMARK(BM_SnapshotCreateAndCompress)->Unit(benchmark::kMillisecond)->UseRealTime();

// Restoring a compressed snapshot: parallel decompression and the upload blit. Baseline:
// single-threaded LZ4 decompression of the same bytes.
void BM_SnapshotRestore(benchmark::State& state) {
    Fixture& f = fixture();
    const auto snapshot = TextureSnapshot::create(*f.texture, std::nullopt, f.context);
    snapshot->waitUntilCompressed();
    const double seconds = runTimed(state, [&] {
        // This writes the texture's own pixels back into the shared fixture, so its content still
        // matches the raw copy.
        if (!snapshot->restore(*f.texture, f.context))
            state.SkipWithError("restore failed");
    });
    reportVsBaseline(state, f.texture->byteSize(), seconds, f.lz4DecompressBytesPerSecond);
}
BENCHMARK(BM_SnapshotRestore)->Unit(benchmark::kMillisecond)->UseRealTime();

// The baseline itself, so that its MB/s is printed beside ours.
void BM_SingleThreadedLZ4Compress(benchmark::State& state) {
    Fixture& f = fixture();
    // Allocated once, outside the loop, so that only compression is timed.
    std::vector<char> out(
        static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(f.raw.size()))));
    for (auto _ : state) {
        benchmark::DoNotOptimize(LZ4_compress_default(f.raw.data(), out.data(),
                                                      static_cast<int>(f.raw.size()),
                                                      static_cast<int>(out.size())));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(f.raw.size()) * state.iterations());
}
BENCHMARK(BM_SingleThreadedLZ4Compress)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace velvik::bench
