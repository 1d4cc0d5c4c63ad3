#include "canvas/PyramidBuild.h"

#include <algorithm>
#include <new>
#include <span>
#include <thread>

#include "canvas/LevelReduction.h"
#include "engine/BackgroundCompressor.h"

namespace velvik {
namespace {

// Rows of the texture read per band: about this many bytes, so that a writer waits for little,
// in a multiple of four rows, so that the first two levels of a band are made from it alone.
constexpr std::size_t kBandBytes = std::size_t{8} << 20;

std::int64_t bandRows(const gpu::Texture& texture) {
    const auto rows =
        static_cast<std::int64_t>(kBandBytes / std::max<std::size_t>(1, texture.bytesPerRow()));
    return std::max<std::int64_t>(4, rows / 4 * 4);
}

}  // namespace

std::shared_ptr<PyramidBuild> PyramidBuild::start(const gpu::GpuContext& context,
                                                  const gpu::TexturePtr& texture, int levelCount,
                                                  std::function<void()> ended) {
    if (!texture || levelCount < 1)
        return nullptr;
    try {
        std::vector<gpu::TexturePtr> levels;
        for (int level = 1; level <= levelCount; ++level) {
            const gpu::Size size = reducedLevelSize(texture->width(), texture->height(), level);
            gpu::TexturePtr made = context.device->makeTextureForOverwrite(
                {texture->pixelFormat(), size.width, size.height, gpu::StorageMode::Private,
                 gpu::TextureUsageShaderRead | gpu::TextureUsageShaderWrite});
            if (!made)
                return nullptr;
            levels.push_back(std::move(made));
        }
        // The revision is read before the warning is asked for: a change from then on either
        // stops the build or is newer than its revision.
        auto build = std::make_shared<PyramidBuild>(context, texture, texture->revision(),
                                                    std::move(levels), std::move(ended));
        texture->tellBeforeChange(build);
        if (!build->queue())
            return nullptr;
        return build;
    } catch (const std::bad_alloc&) {
        return nullptr;  // the levels are made at once
    }
}

PyramidBuild::PyramidBuild(const gpu::GpuContext& context, const gpu::TexturePtr& texture,
                           std::uint64_t revision, std::vector<gpu::TexturePtr> levels,
                           std::function<void()> ended)
    : context_(context),
      source_(texture),
      revision_(revision),
      levels_(std::move(levels)),
      ended_(std::move(ended)) {}

std::vector<gpu::TexturePtr> PyramidBuild::takeLevels() {
    if (!finished())
        return {};
    return std::move(levels_);
}

void PyramidBuild::cancelAndWait() {
    cancel();
    const std::lock_guard guard(running_);
}

void PyramidBuild::abandon() {
    cancel();
    const std::lock_guard guard(running_);
    // No turn runs, and none will use the levels: the next sees the cancellation first.
    levels_.clear();
}

void PyramidBuild::pixelsWillChange(const gpu::Texture&) {
    // Waits for the band being read.
    writersWaiting_.fetch_add(1, std::memory_order_acq_rel);
    {
        const std::lock_guard guard(reading_);
        if (!sourceRead_)
            cancelled_.store(true, std::memory_order_relaxed);
    }
    writersWaiting_.fetch_sub(1, std::memory_order_acq_rel);
}

bool PyramidBuild::queue() {
    return BackgroundCompressor::shared().submit([self = shared_from_this()] { self->run(); });
}

void PyramidBuild::run() {
    const std::lock_guard guard(running_);
    if (state_.load(std::memory_order_acquire) != State::running)
        return;
    State ended = State::failed;
    try {
        ended = runBands();
    } catch (...) {
        // Memory for the work ran out: the levels are made another way.
    }
    if (ended == State::running)
        return;
    // A cancelled build's levels are nobody's: their memory goes back now, not when the queue
    // lets go of the build.
    if (ended == State::cancelled)
        levels_.clear();
    state_.store(ended, std::memory_order_release);
    if (ended != State::cancelled && ended_) {
        try {
            ended_();
        } catch (...) {
            // Only a repaint is lost: the levels are installed at the next frame all the same.
        }
    }
}

PyramidBuild::State PyramidBuild::runBands() {
    const BackgroundCompressor& pool = BackgroundCompressor::shared();
    std::vector<gpu::Texture*> levels;
    for (const gpu::TexturePtr& level : levels_)
        levels.push_back(level.get());
    // Levels 1 and 2 from the texture, a band at a time.
    const std::span<gpu::Texture* const> fromSource =
        std::span(levels).first(std::min<std::size_t>(2, levels.size()));
    for (;;) {
        while (writersWaiting_.load(std::memory_order_acquire) > 0)
            std::this_thread::yield();
        if (cancelled_.load(std::memory_order_relaxed))
            return State::cancelled;
        if (pool.heldBack())
            return queue() ? State::running : State::failed;
        const std::lock_guard guard(reading_);
        if (sourceRead_)
            break;
        const gpu::TexturePtr source = source_.lock();
        if (!source || cancelled_.load(std::memory_order_relaxed))
            return State::cancelled;
        const std::int64_t rows = bandRows(*source);
        const std::int64_t top = nextBand_ * rows;
        if (top >= source->height()) {
            sourceRead_ = true;
            break;
        }
        const gpu::Region band{{0, top}, {source->width(), std::min(rows, source->height() - top)}};
        if (!reduceLevels(context_, *source, fromSource, band))
            return State::failed;
        ++nextBand_;
    }
    // The deeper levels from level 2, which only this build holds.
    if (cancelled_.load(std::memory_order_relaxed))
        return State::cancelled;
    if (levels.size() > 2) {
        const gpu::Texture& top = *levels[1];
        if (!reduceLevels(context_, top, std::span(levels).subspan(2),
                          {{0, 0}, {top.width(), top.height()}})) {
            return State::failed;
        }
    }
    return State::finished;
}

}  // namespace velvik
