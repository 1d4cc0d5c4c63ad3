#include "canvas/TexturePyramids.h"

#include <unordered_set>

#include "canvas/LevelReduction.h"
#include "canvas/PyramidBuild.h"

namespace velvik {

TexturePyramids::TexturePyramids(const gpu::GpuContext& context, std::size_t backgroundBytes)
    : context_(context), backgroundBytes_(backgroundBytes) {}

TexturePyramids::~TexturePyramids() {
    // The handler goes first, so that a build ending during the waits below no longer calls it.
    landings_->setHandler(nullptr);
    // The builds work with the device of whoever owns this.
    for (auto& [texture, pyramid] : pyramids_) {
        if (pyramid.build)
            pyramid.build->cancelAndWait();
    }
}

void TexturePyramids::Landings::setHandler(std::function<void()> handler) {
    std::lock_guard guard(mutex_);
    handler_ = std::move(handler);
}

void TexturePyramids::Landings::landed() {
    // The count rises before the handler runs, so a handler that reads landedCount() sees this
    // landing. The handler runs under the mutex and so must not set another handler itself.
    count_.fetch_add(1, std::memory_order_acq_rel);
    std::lock_guard guard(mutex_);
    if (handler_)
        handler_();
}

void TexturePyramids::setLandedHandler(std::function<void()> handler) {
    landings_->setHandler(std::move(handler));
}

TexturePyramids::Pyramid& TexturePyramids::pyramidOf(const gpu::TexturePtr& texture) {
    Pyramid& pyramid = pyramids_[texture.get()];
    // The map's key is a bare address, which a new texture can take over once the old one is
    // freed. The weak pointer tells the two apart, and on a mismatch the entry starts over. A
    // fresh entry takes the same path, since its empty pointer locks to null.
    if (pyramid.source.lock() != texture) {
        if (pyramid.build)
            pyramid.build->abandon();
        spare(pyramid);
        pyramid = Pyramid{};
        pyramid.source = texture;
    }
    return pyramid;
}

void TexturePyramids::land(Pyramid& pyramid) {
    if (!pyramid.build)
        return;
    if (pyramid.build->finished()) {
        pyramid.levels = pyramid.build->takeLevels();
        pyramid.revision = pyramid.build->revision();
    } else if (!pyramid.build->failed() && !pyramid.build->cancelled()) {
        // Still at work. One cancelled by a change is let go at once, not when its worker sees
        // it: that tells nobody, and the view would wait for a landing that never comes.
        return;
    } else {
        // A cancelled build leaves buildFailed false, so another may be started. A failed one
        // keeps this texture off the background path until its Pyramid is replaced.
        pyramid.buildFailed = pyramid.build->failed();
        pyramid.build->abandon();
    }
    pyramid.build.reset();
    spare(pyramid);
}

void TexturePyramids::spare(Pyramid& pyramid) {
    if (pyramid.standIn)
        spareStandIn_ = std::move(pyramid.standIn);
    pyramid.standIn.reset();
}

bool TexturePyramids::buildsInBackground(const gpu::Texture& texture, const Pyramid& pyramid,
                                         const std::optional<gpu::Region>& changed) const {
    if (texture.byteSize() < backgroundBytes_ || pyramid.buildFailed)
        return false;
    if (pyramid.levels.empty() || !changed)
        return true;
    // A change over most of the texture costs nearly what the whole reduction does.
    const std::int64_t area = changed->size.width * changed->size.height;
    // For a texture of 4000 x 3000, a change of 3000 x 2000 gives 12 million against 12 million
    // and is built whole; one of 2000 x 2000 gives 8 million and is patched.
    return 2 * area >= texture.width() * texture.height();
}

TexturePyramids::Outcome TexturePyramids::update(Pyramid& pyramid, const gpu::TexturePtr& texture,
                                                 int level) {
    land(pyramid);
    if (pyramid.build)
        return Outcome::building;
    // The revision is read before the changes, so a change made meanwhile is not lost.
    const std::uint64_t revision = texture->revision();
    // No value means there is no rectangle to patch from, and the whole texture is reduced.
    std::optional<gpu::Region> changed =
        pyramid.levels.empty() ? std::nullopt : texture->changedSince(pyramid.revision);
    const auto wanted = static_cast<std::size_t>(level);
    // An empty rectangle means nothing changed. If too few levels are held, the work goes on to
    // add the deeper ones.
    if (changed && pyramid.levels.size() >= wanted &&
        (changed->size.width <= 0 || changed->size.height <= 0)) {
        return Outcome::current;
    }
    if (buildsInBackground(*texture, pyramid, changed)) {
        // Counted before the levels are cleared, so a request for level 1 of a pyramid that holds
        // three rebuilds all three.
        const int levelCount = std::max(level, static_cast<int>(pyramid.levels.size()));
        // The levels kept are stale all over: their memory goes to the new ones.
        pyramid.levels.clear();
        pyramid.build = PyramidBuild::start(context_, texture, levelCount,
                                            [landings = landings_] { landings->landed(); });
        if (pyramid.build)
            return Outcome::building;
    }
    if (!changed)
        changed = gpu::Region{{0, 0}, {texture->width(), texture->height()}};

    // Every level kept is brought up to date, then any missing level is made whole.
    std::vector<gpu::Texture*> kept;
    for (const gpu::TexturePtr& keptLevel : pyramid.levels)
        kept.push_back(keptLevel.get());
    if (!reduceLevels(context_, *texture, kept, *changed)) {
        // A failed pass may leave some levels new and others old, so all are dropped and the next
        // call starts from none.
        pyramid.levels.clear();
        return Outcome::failed;
    }
    // The deepest level that already has pixels, fixed before the loop adds empty ones. With
    // levels 1 and 2 kept and level 4 wanted, top is level 2 and the loop adds 3 and 4.
    const gpu::Texture& top = pyramid.levels.empty() ? *texture : *pyramid.levels.back();
    std::vector<gpu::Texture*> missing;
    while (pyramid.levels.size() < wanted) {
        const gpu::Texture& source = pyramid.levels.empty() ? *texture : *pyramid.levels.back();
        const gpu::Size size = reducedLevelSize(source.width(), source.height(), 1);
        gpu::TexturePtr next = context_.device->makeTextureForOverwrite(
            {source.pixelFormat(), size.width, size.height, gpu::StorageMode::Private,
             gpu::TextureUsageShaderRead | gpu::TextureUsageShaderWrite});
        if (!next) {
            pyramid.levels.clear();
            return Outcome::failed;
        }
        missing.push_back(next.get());
        pyramid.levels.push_back(std::move(next));
    }
    if (!reduceLevels(context_, top, missing, {{0, 0}, {top.width(), top.height()}})) {
        pyramid.levels.clear();
        return Outcome::failed;
    }
    // Recorded only once both passes have succeeded, as the next changedSince() counts from it.
    pyramid.revision = revision;
    return Outcome::current;
}

gpu::TexturePtr TexturePyramids::standIn(Pyramid& pyramid, const gpu::Texture& texture, int level) {
    const std::uint64_t revision = texture.revision();
    if (pyramid.standIn && pyramid.standInLevel == level && pyramid.standInRevision == revision)
        return pyramid.standIn;
    const gpu::Size size = reducedLevelSize(texture.width(), texture.height(), level);
    const auto fits = [&](const gpu::TexturePtr& made) {
        return made && made->width() == size.width && made->height() == size.height &&
               made->pixelFormat() == texture.pixelFormat();
    };
    if (!fits(pyramid.standIn) && fits(spareStandIn_))
        pyramid.standIn = std::move(spareStandIn_);
    if (!fits(pyramid.standIn)) {
        pyramid.standIn = context_.device->makeTextureForOverwrite(
            {texture.pixelFormat(), size.width, size.height, gpu::StorageMode::Private,
             gpu::TextureUsageShaderRead | gpu::TextureUsageShaderWrite});
    }
    if (!pyramid.standIn || !sampleLevel(context_, texture, *pyramid.standIn, level)) {
        // Dropped so that pixels of a failed sampling are not handed out later.
        pyramid.standIn.reset();
        return nullptr;
    }
    pyramid.standInLevel = level;
    pyramid.standInRevision = revision;
    return pyramid.standIn;
}

gpu::TexturePtr TexturePyramids::level(const gpu::TexturePtr& texture, int level) {
    if (!texture || level <= 0)
        return texture;
    Pyramid& pyramid = pyramidOf(texture);
    switch (update(pyramid, texture, level)) {
        case Outcome::current:
            // Level 1 sits at index 0, and Outcome::current guarantees that at least level entries
            // are held.
            return pyramid.levels[static_cast<std::size_t>(level) - 1];
        case Outcome::building:
            return standIn(pyramid, *texture, level);
        case Outcome::failed:
            break;
    }
    return nullptr;
}

bool TexturePyramids::prepare(const gpu::TexturePtr& texture, int level) {
    if (!texture || level <= 0)
        return true;
    return update(pyramidOf(texture), texture, level) != Outcome::building;
}

void TexturePyramids::keepOnly(const std::vector<const gpu::Texture*>& textures) {
    const std::unordered_set<const gpu::Texture*> kept(textures.begin(), textures.end());
    for (auto entry = pyramids_.begin(); entry != pyramids_.end();) {
        Pyramid& pyramid = entry->second;
        // A listed address may belong to a newer texture, so an entry whose own texture is gone is
        // dropped even then.
        if (kept.contains(entry->first) && !pyramid.source.expired()) {
            ++entry;
            continue;
        }
        // Erasing the entry would not stop the build, as its queued work holds a reference of its
        // own.
        if (pyramid.build)
            pyramid.build->abandon();
        spare(pyramid);
        entry = pyramids_.erase(entry);
    }
}

}  // namespace velvik
