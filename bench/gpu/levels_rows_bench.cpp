// The levels row loops alone: one thread, rows that stay in cache, each loop the kernel can
// take (portable, AVX2, AVX-512) called chunk by chunk as the kernel calls it, but without the
// table of opaque pixels' values (LevelsOpaqueTable) the kernel puts in front of some of them.
// What a loop costs per pixel apart from memory and threads, which BM_LevelsAdjust measures
// with them.
//
// `vs_baseline` compares the loop with a memcpy of the same rows, in cache on the same thread,
// both counted as the bytes they read and write; items are pixels.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "common/VariedPixels.h"
#include "gpu/PixelFormat.h"
#include "gpu/PixelRows.h"
#include "gpu/kernels/ColorAdjustRows.h"
#include "gpu/kernels/SimdRows.h"

namespace velvik::bench {
namespace {

using gpu::PixelFormat;
using namespace gpu::kernels;

// Four rows of a wide layer: 128 KiB of RGBA8, 256 KiB of half floats, within a core's cache.
constexpr std::int64_t kWidth = 8192;
constexpr std::int64_t kRows = 4;

enum class Path { portable, avx2, avx512 };

LevelsRow rowOf(Path path, PixelFormat format, bool withGamma) {
    switch (path) {
        case Path::portable:
            return levelsRowPortable(format, withGamma);
        case Path::avx2:
            return gpu::fastPixelLoopsSupported() ? levelsRowAvx2(format, withGamma) : nullptr;
        case Path::avx512:
            return gpu::widePixelLoopsSupported() ? levelsRowAvx512(format, withGamma) : nullptr;
    }
    return nullptr;
}

// Seconds for one pass of body over rows, restored from original before each pass.
template <class Body>
double timedPass(std::vector<std::byte>& rows, const std::vector<std::byte>& original,
                 const Body& body) {
    std::memcpy(rows.data(), original.data(), rows.size());
    const auto start = std::chrono::steady_clock::now();
    body();
    benchmark::ClobberMemory();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The pixels of BM_LevelsAdjust's layers: varied colours and alphas, varied colours on opaque
// pixels (a photo), and one value in every byte (the plain layer: one alpha).
enum class Pixels { varied, photo, plain };

void BM_LevelsRow(benchmark::State& state, Path path, PixelFormat format, Pixels pixels) {
    constexpr bool kWithGamma = true;
    const LevelsRow levels = rowOf(path, format, kWithGamma);
    if (levels == nullptr) {
        state.SkipWithError("this CPU has no such loop");
        return;
    }
    const std::size_t pixelBytes = gpu::bytesPerPixel(format);
    std::vector<std::byte> original(static_cast<std::size_t>(kWidth * kRows) * pixelBytes);
    if (pixels == Pixels::plain) {
        std::memset(original.data(), 0x3a, original.size());
    } else {
        VariedPixels(pixels == Pixels::photo).write(format, original.data(), kWidth * kRows);
    }
    std::vector<std::byte> rows(original.size());

    LevelsParameters parameters;
    parameters.black = 0.05f;
    parameters.scale = 1.0f / (0.95f - 0.05f);
    parameters.exponent = 1.0f / 1.3f;
    // The kernel hands its loops every table row built once, where they look their results up.
    const auto scratch = std::make_unique<LevelsScratch>();
    const auto table = std::make_unique<LevelsTable>();
    if (const LevelsTableRows fill = levelsTableRows(format, kWithGamma); fill != nullptr) {
        fill(*table, 0, 256, parameters);
        scratch->share(*table);
    }

    const auto adjustAll = [&] {
        const std::size_t pixels = rows.size() / pixelBytes;
        for (std::size_t i = 0; i < pixels; i += gpu::kRowChunkPixels) {
            const std::size_t count = std::min(gpu::kRowChunkPixels, pixels - i);
            levels(rows.data() + i * pixelBytes, nullptr, count, parameters, *scratch);
        }
    };
    double seconds = 0;
    double copySeconds = 0;
    std::vector<std::byte> copy(rows.size());
    for (auto _ : state) {
        const double pass = timedPass(rows, original, adjustAll);
        state.SetIterationTime(pass);
        seconds += pass;
        copySeconds +=
            timedPass(rows, original, [&] { std::memcpy(copy.data(), rows.data(), rows.size()); });
    }
    const auto passes = static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<std::int64_t>(passes) * kWidth * kRows);
    state.SetBytesProcessed(static_cast<std::int64_t>(2 * passes) *
                            static_cast<std::int64_t>(rows.size()));
    if (seconds > 0)
        state.counters["vs_baseline"] = copySeconds / seconds;
}

#define VELVIK_LEVELS_ROW_BENCH(name, path, format, pixels)                                \
    BENCHMARK_CAPTURE(BM_LevelsRow, name, Path::path, PixelFormat::format, Pixels::pixels) \
        ->UseManualTime()                                                                  \
        ->Unit(benchmark::kMicrosecond)

VELVIK_LEVELS_ROW_BENCH(varied_gamma_rgba8_portable, portable, RGBA8Unorm, varied);
VELVIK_LEVELS_ROW_BENCH(varied_gamma_rgba8_avx2, avx2, RGBA8Unorm, varied);
VELVIK_LEVELS_ROW_BENCH(varied_gamma_rgba8_avx512, avx512, RGBA8Unorm, varied);
VELVIK_LEVELS_ROW_BENCH(photo_gamma_rgba8_avx2, avx2, RGBA8Unorm, photo);
VELVIK_LEVELS_ROW_BENCH(photo_gamma_rgba8_avx512, avx512, RGBA8Unorm, photo);
VELVIK_LEVELS_ROW_BENCH(plain_gamma_rgba8_avx2, avx2, RGBA8Unorm, plain);
VELVIK_LEVELS_ROW_BENCH(plain_gamma_rgba8_avx512, avx512, RGBA8Unorm, plain);
VELVIK_LEVELS_ROW_BENCH(varied_gamma_rgba16f_portable, portable, RGBA16Float, varied);
VELVIK_LEVELS_ROW_BENCH(varied_gamma_rgba16f_avx2, avx2, RGBA16Float, varied);
VELVIK_LEVELS_ROW_BENCH(varied_gamma_rgba16f_avx512, avx512, RGBA16Float, varied);

}  // namespace
}  // namespace velvik::bench
