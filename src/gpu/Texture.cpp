/*
 * Copies pixel rectangles in and out of a texture's memory, fills that memory on first use when
 * asked to, and keeps track of changes. A write runs in a fixed order: willChange lets waiting
 * readers act on the old pixels, the bytes are copied, then markChanged records the rectangle
 * under a new revision. changedSince later joins the recorded rectangles for a reader that
 * remembers the revision it last saw. The change record and the list of waiting readers each have
 * their own mutex, and neither guards the pixels.
 */
#include "gpu/Texture.h"

#include <algorithm>
#include <cstring>

#include "gpu/DeviceMemoryPool.h"

namespace velvik::gpu {
namespace {

// Subtracting the size instead of adding it to the origin keeps huge values from overflowing. In a
// texture 100 wide, a region 30 wide may start at 70 at most; one 101 wide gives a limit of -1,
// which no origin passes.
bool regionInside(const Texture& texture, Region region) {
    return region.origin.x >= 0 && region.origin.y >= 0 && region.size.width >= 0 &&
           region.size.height >= 0 && region.origin.x <= texture.width() - region.size.width &&
           region.origin.y <= texture.height() - region.size.height;
}

}  // namespace

// Members initialise in declaration order: bytesPerRow_ needs bytesPerPixel_ first, and
// contentsWritten_ tests the member firstContents_, since the parameter has been moved from by
// then.
Texture::Texture(const TextureDescriptor& descriptor, std::byte* data,
                 std::shared_ptr<DeviceMemoryPool> memory, FirstContents firstContents)
    : width_(descriptor.width),
      height_(descriptor.height),
      format_(descriptor.format),
      storage_(descriptor.storageMode),
      usage_(descriptor.usage),
      bytesPerPixel_(gpu::bytesPerPixel(descriptor.format)),
      bytesPerRow_(static_cast<std::size_t>(descriptor.width) * bytesPerPixel_),
      data_(data),
      memory_(std::move(memory)),
      firstContents_(std::move(firstContents)),
      contentsWritten_(!firstContents_) {}

Texture::~Texture() {
    // Bytes never written go back as they are: whoever takes them from the pool overwrites
    // them whole.
    memory_->giveBack(data_, byteSize());
}

void Texture::writeFirstContents() const {
    std::call_once(firstContentsOnce_, [this] {
        firstContents_(*this, data_);
        firstContents_ = nullptr;
        // The release makes the bytes written above visible to a thread whose acquire load in
        // bytes() sees true; such a thread skips call_once altogether.
        contentsWritten_.store(true, std::memory_order_release);
    });
}

bool Texture::getBytes(void* dst, std::size_t dstBytesPerRow, Region region) const {
    if (storage_ == StorageMode::Private || !regionInside(*this, region))
        return false;
    const std::size_t rowBytes = static_cast<std::size_t>(region.size.width) * bytesPerPixel_;
    if (dstBytesPerRow < rowBytes)
        return false;
    auto* out = static_cast<std::byte*>(dst);
    for (std::int64_t y = 0; y < region.size.height; ++y) {
        std::memcpy(out + static_cast<std::size_t>(y) * dstBytesPerRow,
                    deviceRow(region.origin.y + y) +
                        static_cast<std::size_t>(region.origin.x) * bytesPerPixel_,
                    rowBytes);
    }
    return true;
}

bool Texture::replaceRegion(Region region, const void* src, std::size_t srcBytesPerRow) {
    if (storage_ == StorageMode::Private || !regionInside(*this, region))
        return false;
    const std::size_t rowBytes = static_cast<std::size_t>(region.size.width) * bytesPerPixel_;
    if (srcBytesPerRow < rowBytes)
        return false;
    const auto* in = static_cast<const std::byte*>(src);
    // Comes after the checks, so a refused write neither uses up the waiting readers nor raises
    // the revision.
    willChange();
    for (std::int64_t y = 0; y < region.size.height; ++y) {
        std::memcpy(deviceRow(region.origin.y + y) +
                        static_cast<std::size_t>(region.origin.x) * bytesPerPixel_,
                    in + static_cast<std::size_t>(y) * srcBytesPerRow, rowBytes);
    }
    markChanged(region);
    return true;
}

void Texture::tellBeforeChange(std::weak_ptr<ChangeReader> reader) const {
    std::lock_guard guard(changeReadersLock_);
    // Readers that went before any change (a save written while the texture stayed as it was)
    // are forgotten here, so that a texture saved many times holds only the living ones.
    std::erase_if(changeReaders_, [](const auto& waiting) { return waiting.expired(); });
    changeReaders_.push_back(std::move(reader));
    // Set under the lock, as willChange clears it, so the flag cannot end up false while the list
    // holds a reader.
    hasChangeReaders_.store(true, std::memory_order_release);
}

void Texture::willChange() const {
    if (!hasChangeReaders_.load(std::memory_order_acquire))
        return;
    std::vector<std::weak_ptr<ChangeReader>> readers;
    {
        std::lock_guard guard(changeReadersLock_);
        readers.swap(changeReaders_);
        hasChangeReaders_.store(false, std::memory_order_release);
    }
    // The readers are called with the lock released, so one may call tellBeforeChange again from
    // inside its callback; it then lands in the emptied list and waits for the following change.
    for (const std::weak_ptr<ChangeReader>& weak : readers) {
        if (const std::shared_ptr<ChangeReader> reader = weak.lock())
            reader->pixelsWillChange(*this);
    }
}

std::uint64_t Texture::revision() const {
    std::lock_guard guard(changeLock_);
    return revision_;
}

void Texture::markChanged(std::optional<Region> region) const {
    Region changed = region.value_or(Region{{0, 0}, {width_, height_}});
    // Kept inside the texture, so that readers never go beyond it.
    const std::int64_t x0 = std::clamp<std::int64_t>(changed.origin.x, 0, width_);
    const std::int64_t y0 = std::clamp<std::int64_t>(changed.origin.y, 0, height_);
    // Using x0 as the lower bound keeps the width from going negative. With width 100, origin -10
    // and size 30 give 0 to 20, while origin 120 gives 100 to 100, which is empty.
    const std::int64_t x1 = std::clamp<std::int64_t>(
        changed.origin.x + std::max<std::int64_t>(changed.size.width, 0), x0, width_);
    const std::int64_t y1 = std::clamp<std::int64_t>(
        changed.origin.y + std::max<std::int64_t>(changed.size.height, 0), y0, height_);
    changed = {{x0, y0}, {x1 - x0, y1 - y0}};
    std::lock_guard guard(changeLock_);
    // Raised before the store, so the slot belongs to the new revision: revision 17 goes into slot
    // 1, over revision 1.
    ++revision_;
    changes_[revision_ % kChangeHistory] = changed;
}

std::optional<Region> Texture::changedSince(std::uint64_t since) const {
    std::lock_guard guard(changeLock_);
    // At revision 20, since 4 still works because revisions 5 to 20 fill the 16 slots; since 3
    // would need revision 4, whose slot 20 has taken.
    if (since > revision_ || revision_ - since > kChangeHistory)
        return std::nullopt;
    // Starts inside out, so that the first rectangle sets all four sides and, if none counts, the
    // test below finds it empty.
    std::int64_t x0 = width_, y0 = height_, x1 = 0, y1 = 0;
    for (std::uint64_t r = since + 1; r <= revision_; ++r) {
        const Region& c = changes_[r % kChangeHistory];
        if (c.size.width <= 0 || c.size.height <= 0)
            continue;
        x0 = std::min(x0, c.origin.x);
        y0 = std::min(y0, c.origin.y);
        x1 = std::max(x1, c.origin.x + c.size.width);
        y1 = std::max(y1, c.origin.y + c.size.height);
    }
    if (x0 >= x1 || y0 >= y1)
        return Region{};
    return Region{{x0, y0}, {x1 - x0, y1 - y0}};
}

}  // namespace velvik::gpu
