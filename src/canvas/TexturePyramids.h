#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "gpu/Geometry.h"
#include "gpu/GpuContext.h"
#include "gpu/Texture.h"

namespace velvik {

class PyramidBuild;

// Reduced copies of layer and mask textures, for drawing a view at the resolution its zoom
// shows: level 0 is the texture itself, and each level halves the one before (see
// LevelReduction). A level is kept current from the rectangles its texture records as changed
// (gpu::Texture::changedSince), so an edit costs work in proportion to what it changed.
//
// A texture whose levels must be made whole (a new one, or one changed all over) is reduced
// on the background pool when it is large (PyramidBuild); until its levels land, level()
// answers with a stand-in sampled from the texture (sampleLevel), which costs a fraction of
// the reduction. Small textures are reduced at once, as that costs less than a frame.
//
// Owned by the canvas renderer; main thread only. Holds the textures weakly: a pyramid whose
// texture is gone is dropped at the next keepOnly().
class TexturePyramids {
public:
    // Textures of at least this many bytes are reduced whole in the background.
    static constexpr std::size_t kBackgroundBytes = std::size_t{64} << 20;

    explicit TexturePyramids(const gpu::GpuContext& context,
                             std::size_t backgroundBytes = kBackgroundBytes);
    ~TexturePyramids();
    TexturePyramids(const TexturePyramids&) = delete;
    TexturePyramids& operator=(const TexturePyramids&) = delete;

    // Level `level` of texture, brought up to date, or its stand-in while the texture's levels
    // are made in the background; level 0 is texture itself. Null when a level texture cannot
    // be made or the reduction cannot run.
    gpu::TexturePtr level(const gpu::TexturePtr& texture, int level);
    // Brings level `level` of texture up to date as level() does, or starts making it in the
    // background, without making a stand-in. False while it is made in the background; true
    // when it is current, or could not be made (level() then says so).
    bool prepare(const gpu::TexturePtr& texture, int level);

    // Called on a worker thread whenever levels made in the background are ready, or their
    // build failed, so that the view draws again (and level() installs them, or makes them at
    // once).
    void setLandedHandler(std::function<void()> handler);
    // Raised (on the worker) at each such landing: a composite made with a stand-in is out of
    // date once this changes.
    std::uint64_t landedCount() const { return landings_->count(); }

    // Textures of at least bytes are reduced whole in the background from now on.
    void setBackgroundBytes(std::size_t bytes) { backgroundBytes_ = bytes; }

    // Drops the pyramids of every texture not listed.
    void keepOnly(const std::vector<const gpu::Texture*>& textures);

private:
    struct Pyramid {
        std::weak_ptr<gpu::Texture> source;
        std::uint64_t revision = 0;
        std::vector<gpu::TexturePtr> levels;  // levels 1, 2, ... as of revision
        std::shared_ptr<PyramidBuild> build;  // the levels being made in the background
        bool buildFailed = false;
        gpu::TexturePtr standIn;  // sampled while build runs
        int standInLevel = 0;
        std::uint64_t standInRevision = 0;
    };

    enum class Outcome { current, building, failed };
    // Brings the pyramid of texture up to level `level`, or starts its build (see prepare).
    Outcome update(Pyramid& pyramid, const gpu::TexturePtr& texture, int level);
    // Installs the levels of a finished build; forgets a stopped one (and makes the levels of
    // a texture whose build failed at once from then on).
    void land(Pyramid& pyramid);
    // Keeps the stand-in of a pyramid that no longer needs it for the next one.
    void spare(Pyramid& pyramid);
    // Whether the change of texture asks for its levels to be made whole in the background.
    bool buildsInBackground(const gpu::Texture& texture, const Pyramid& pyramid,
                            const std::optional<gpu::Region>& changed) const;
    gpu::TexturePtr standIn(Pyramid& pyramid, const gpu::Texture& texture, int level);
    Pyramid& pyramidOf(const gpu::TexturePtr& texture);

    const gpu::GpuContext& context_;
    std::size_t backgroundBytes_;
    std::unordered_map<const gpu::Texture*, Pyramid> pyramids_;
    // A stand-in let go, for the next: one edit after another each wants one of a size, too
    // small for the device's pool to keep, whose fresh pages would cost a good part of it.
    gpu::TexturePtr spareStandIn_;
    // Counts the builds that landed and tells the handler; shared with the builds, which may
    // outlive this, and let go of the handler (waiting for a call under way) when this goes.
    class Landings {
    public:
        void setHandler(std::function<void()> handler);
        void landed();
        std::uint64_t count() const { return count_.load(std::memory_order_acquire); }

    private:
        std::atomic<std::uint64_t> count_{0};
        std::mutex mutex_;
        std::function<void()> handler_;  // under mutex_
    };
    std::shared_ptr<Landings> landings_ = std::make_shared<Landings>();
};

}  // namespace velvik
