#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "gpu/GpuContext.h"
#include "gpu/Texture.h"

namespace velvik {

// The reduced levels of a large texture made whole on the background pool, into textures of
// their own, so that the frame after an edit that replaced or rewrote a layer does not wait
// for a pass over every pixel of it. The pool is held back while the user waits on an edit
// and until the frame that shows it is drawn, so the build runs once the canvas is idle.
//
// The build reads the texture in bands of rows and tells the texture to warn it before the
// pixels change: a writer then waits for the band being read, and the build stops for good
// (its levels would mix two states). Once the texture's rows are all read, changes no longer
// concern it: they are newer than its revision, and whoever installs the levels brings them up
// to date from the texture's record of changes.
class PyramidBuild final : public gpu::Texture::ChangeReader,
                           public std::enable_shared_from_this<PyramidBuild> {
public:
    // Starts making levels 1 to levelCount of texture as it is now (the levels are made here,
    // empty, on the calling thread); ended is called on the worker once they are ready or the
    // build has failed, not when it is cancelled. Null when the levels cannot be made or the
    // work cannot be queued.
    static std::shared_ptr<PyramidBuild> start(const gpu::GpuContext& context,
                                               const gpu::TexturePtr& texture, int levelCount,
                                               std::function<void()> ended);

    PyramidBuild(const gpu::GpuContext& context, const gpu::TexturePtr& texture,
                 std::uint64_t revision, std::vector<gpu::TexturePtr> levels,
                 std::function<void()> ended);

    // The levels hold the texture's reduction as of revision().
    bool finished() const { return state_.load(std::memory_order_acquire) == State::finished; }
    // The device work failed, or memory for it ran out: the levels are best made at once.
    bool failed() const { return state_.load(std::memory_order_acquire) == State::failed; }
    std::uint64_t revision() const { return revision_; }
    // The finished levels (1, 2, ...); empty unless finished().
    std::vector<gpu::TexturePtr> takeLevels();

    // Stops the build at its next step (the levels are no longer wanted). Any thread.
    void cancel() { cancelled_.store(true, std::memory_order_relaxed); }
    // Cancelled, by its owner or by a change of the texture, and so never to finish, though
    // its worker may not have seen it yet.
    bool cancelled() const {
        const State state = state_.load(std::memory_order_acquire);
        return state == State::cancelled ||
               (state == State::running && cancelled_.load(std::memory_order_relaxed));
    }
    // Cancels, and waits for a step under way to end: from then on the build reaches neither
    // the device nor the texture. For whoever owns what the build works with.
    void cancelAndWait();
    // Cancels, waits as cancelAndWait does, and lets the levels go now rather than when the
    // worker next looks at the build: a build started in its place (the texture was replaced or
    // changed all over) then makes its levels in their memory instead of in fresh pages.
    void abandon();

    void pixelsWillChange(const gpu::Texture& texture) override;

private:
    enum class State { running, finished, cancelled, failed };

    // One turn on the pool: bands until done, stopped, or the pool is held back (the rest is
    // queued again).
    void run();
    // What run ends in; running while the rest is queued again.
    State runBands();
    bool queue();

    const gpu::GpuContext& context_;
    std::weak_ptr<gpu::Texture> source_;
    const std::uint64_t revision_;
    std::vector<gpu::TexturePtr> levels_;
    const std::function<void()> ended_;

    std::atomic<State> state_{State::running};
    std::atomic<bool> cancelled_{false};
    // Held for the whole of a turn.
    std::mutex running_;
    // Held while a band of the texture is read; sourceRead_ and nextBand_ under it. A writer
    // waiting for it counts itself in writersWaiting_, so that the build lets it in before its
    // next band (the mutex alone is not fair).
    std::mutex reading_;
    std::atomic<int> writersWaiting_{0};
    bool sourceRead_ = false;
    std::int64_t nextBand_ = 0;
};

}  // namespace velvik
