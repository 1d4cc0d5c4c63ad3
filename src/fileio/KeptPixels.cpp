/*
 * Serves saved pixels from the original texture until the first change notice, and from a private
 * copy after it. One mutex orders reads, that switch and the end, so a reader sees either source
 * whole. Once finished_ is set, by read or finish, it stays set and later reads fail.
 */
#include "fileio/KeptPixels.h"

#include <cstring>
#include <utility>

#include "gpu/Device.h"

namespace velvik::fileio {

std::shared_ptr<KeptPixels> KeptPixels::keep(gpu::TexturePtr texture,
                                             const gpu::GpuContext& context) {
    auto kept = std::make_shared<KeptPixels>(texture, context);
    texture->tellBeforeChange(kept);
    return kept;
}

KeptPixels::KeptPixels(gpu::TexturePtr texture, const gpu::GpuContext& context)
    : context_(context), texture_(std::move(texture)) {}

bool KeptPixels::copyBytes(std::size_t offset, std::span<std::byte> out) {
    std::lock_guard guard(mutex_);
    const gpu::Texture* pixels = copy_ ? copy_.get() : texture_.get();
    // Offset is tested first so the subtraction cannot wrap: with 100 bytes, offset 90 and 20
    // wanted, 20 > 10 fails.
    if (finished_ || pixels == nullptr || offset > pixels->byteSize() ||
        out.size() > pixels->byteSize() - offset) {
        return false;
    }
    std::memcpy(out.data(), pixels->deviceData() + offset, out.size());
    return true;
}

bool KeptPixels::read(const std::function<bool(gpu::Texture&)>& read) {
    std::lock_guard guard(mutex_);
    gpu::TexturePtr pixels = copy_ ? std::move(copy_) : std::move(texture_);
    if (finished_ || !pixels)
        return false;
    finished_ = true;
    // The reader's own device work may name the texture as its grid, which changes nothing.
    reader_.store(std::this_thread::get_id());
    const bool ran = read(*pixels);
    reader_.store(std::thread::id());
    return ran;
}

void KeptPixels::finish() {
    std::lock_guard guard(mutex_);
    finished_ = true;
    texture_.reset();
    copy_.reset();
}

void KeptPixels::pixelsWillChange(const gpu::Texture&) {
    // Tested before locking: read holds mutex_ while its callback runs, so locking again on that
    // thread would deadlock.
    if (reader_.load() == std::this_thread::get_id())
        return;
    std::lock_guard guard(mutex_);
    if (finished_ || copy_ || !texture_)
        return;
    gpu::Texture& source = *texture_;
    gpu::TexturePtr copy = context_.device->makeTextureForOverwrite(
        {source.pixelFormat(), source.width(), source.height(), gpu::StorageMode::Private,
         gpu::TextureUsageShaderRead | gpu::TextureUsageShaderWrite});
    if (copy && context_.copyTexture(source, *copy))
        copy_ = std::move(copy);
    // Let go even when the copy failed, so later reads return false instead of giving changed
    // pixels.
    texture_.reset();
}

}  // namespace velvik::fileio
