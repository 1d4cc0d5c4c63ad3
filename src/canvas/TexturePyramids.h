#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "gpu/Geometry.h"
#include "gpu/GpuContext.h"
#include "gpu/Texture.h"

namespace velvik {

// Reduced copies of layer and mask textures, for drawing a view at the resolution its zoom
// shows: level 0 is the texture itself, and each level halves the one before (a 2 x 2 box
// average; an odd last column or row is averaged with itself, so a level is ceil(half) of the
// one before). A level is kept current from the rectangles its texture records as changed
// (gpu::Texture::changedSince), so an edit costs work in proportion to what it changed; a
// texture whose changes are no longer known is reduced again whole.
//
// Owned by the canvas renderer; main thread only. Holds the textures weakly: a pyramid whose
// texture is gone is dropped at the next keepOnly().
class TexturePyramids {
public:
    explicit TexturePyramids(const gpu::GpuContext& context);

    // Level `level` of texture, brought up to date; level 0 is texture itself. Null when a
    // level texture cannot be made or the reduction cannot run.
    gpu::TexturePtr level(const gpu::TexturePtr& texture, int level);

    // Drops the pyramids of every texture not listed.
    void keepOnly(const std::vector<const gpu::Texture*>& textures);

    // The size of level `level` of a width x height texture.
    static gpu::Size levelSize(std::int64_t width, std::int64_t height, int level);

    // Halves region of source (rounded out to whole pairs) into destination, whose size is
    // levelSize(source, 1); both of one format. For tests and the pyramids. False when the
    // device work could not run.
    static bool halveRegion(const gpu::GpuContext& context, const gpu::Texture& source,
                            gpu::Texture& destination, gpu::Region region);

private:
    // Brings levels (each the halving of the one before it, the first that of source) up to
    // date over region of source. Two levels are made in one pass, so that the rows of the
    // first are halved again while still in the cache rather than read back from memory.
    static bool reduceRegion(const gpu::GpuContext& context, const gpu::Texture& source,
                             std::span<gpu::Texture* const> levels, gpu::Region region);

    struct Pyramid {
        std::weak_ptr<gpu::Texture> source;
        std::uint64_t revision = 0;
        std::vector<gpu::TexturePtr> levels;  // levels 1, 2, ...
    };

    const gpu::GpuContext& context_;
    std::unordered_map<const gpu::Texture*, Pyramid> pyramids_;
};

}  // namespace velvik
