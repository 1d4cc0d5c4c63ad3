#pragma once

// The baselines benchmarks compare against, measured in the same process so that the ratio
// (`vs_baseline`) says how an operation stands whatever the machine.

#include <benchmark/benchmark.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

namespace velvik::bench {

// Copies bytes from source to destination on every core, in the baseline's chunks.
inline void parallelCopy(const std::byte* source, std::byte* destination, std::size_t bytes) {
    constexpr std::size_t kChunk = 1 << 20;
    const std::size_t chunks = (bytes + kChunk - 1) / kChunk;
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, chunks), [&](const auto& range) {
        for (std::size_t c = range.begin(); c != range.end(); ++c) {
            const std::size_t offset = c * kChunk;
            std::memcpy(destination + offset, source + offset, std::min(kChunk, bytes - offset));
        }
    });
}

// Bytes per second of a parallel memcpy of `bytes` bytes (best of a few runs, after one warm-up
// that touches every page).
inline double parallelCopyBytesPerSecond(std::size_t bytes) {
    std::unique_ptr<std::byte[]> source(new std::byte[bytes]);
    std::unique_ptr<std::byte[]> destination(new std::byte[bytes]);
    std::memset(source.get(), 1, bytes);
    std::memset(destination.get(), 0, bytes);
    double best = 0;
    for (int run = 0; run < 4; ++run) {
        const auto start = std::chrono::steady_clock::now();
        parallelCopy(source.get(), destination.get(), bytes);
        benchmark::ClobberMemory();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (run > 0 && seconds > 0)
            best = std::max(best, static_cast<double>(bytes) / seconds);
    }
    return best;
}

// The parallel copy of a benchmark's bytes, timed between that benchmark's iterations rather
// than once before them, so that on a machine whose load changes while the benchmark runs the
// two see the same load and their ratio stays meaningful. Holds its two buffers (every page
// touched) for as long as it lives.
class InterleavedCopyBaseline {
public:
    explicit InterleavedCopyBaseline(std::size_t bytes)
        : bytes_(bytes), source_(new std::byte[bytes]), destination_(new std::byte[bytes]) {
        std::memset(source_.get(), 1, bytes);
        std::memset(destination_.get(), 0, bytes);
        parallelCopy(source_.get(), destination_.get(), bytes_);  // warm-up, not counted
    }

    // Copies once and adds the time to the total; meant for runTimed's prepare step, which runs
    // outside the benchmark's timing.
    void run() {
        const auto start = std::chrono::steady_clock::now();
        parallelCopy(source_.get(), destination_.get(), bytes_);
        benchmark::ClobberMemory();
        seconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++runs_;
    }

    // Bytes per second over every run so far; 0 before the first.
    double bytesPerSecond() const {
        return seconds_ > 0 ? static_cast<double>(bytes_) * static_cast<double>(runs_) / seconds_
                            : 0;
    }

private:
    std::size_t bytes_;
    std::unique_ptr<std::byte[]> source_;
    std::unique_ptr<std::byte[]> destination_;
    double seconds_ = 0;
    std::size_t runs_ = 0;
};

// What runTimed runs before each body when nothing needs preparing.
struct NoPreparation {
    void operator()() const {}
};

// A preparation that does nothing itself, for a benchmark whose steps need none but whose
// harness does something between steps when one is given.
struct NothingToPrepare {
    void operator()() const {}
};

// Runs body once per benchmark iteration and returns the seconds spent in it, so that the
// throughput can be compared with a baseline. A prepare step runs before each body outside the
// timing: for a body that changes what it works on, so that every iteration starts alike.
template <class Body, class Prepare = NoPreparation>
double runTimed(benchmark::State& state, const Body& body, const Prepare& prepare = {}) {
    double seconds = 0;
    for (auto _ : state) {
        if constexpr (!std::is_same_v<Prepare, NoPreparation>) {
            state.PauseTiming();
            prepare();
            state.ResumeTiming();
        }
        const auto start = std::chrono::steady_clock::now();
        body();
        benchmark::ClobberMemory();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    return seconds;
}

// Sets bytes processed and the `vs_baseline` counter: this benchmark's throughput over the
// baseline's, both in bytes per second (above 1: faster than the baseline).
inline void reportVsBaseline(benchmark::State& state, std::size_t bytesPerIteration, double seconds,
                             double baselineBytesPerSecond) {
    const double bytes =
        static_cast<double>(bytesPerIteration) * static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    if (seconds > 0 && baselineBytesPerSecond > 0) {
        state.counters["vs_baseline"] = bytes / seconds / baselineBytesPerSecond;
    }
}

}  // namespace velvik::bench
