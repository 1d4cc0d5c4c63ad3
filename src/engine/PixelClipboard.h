#pragma once

#include <cstdint>
#include <memory>

#include "engine/TextureSnapshot.h"
#include "gpu/PixelFormat.h"

namespace velvik {

// Copied pixels, kept in memory only. Built by the copy command, read by paste.
struct PixelClipboard {
    // The pixels: a whole-texture snapshot of a texture of exactly the copied rectangle.
    std::shared_ptr<TextureSnapshot> snapshot;
    // The copied rectangle in canvas pixels of the source document (origin top-left).
    std::int64_t originX = 0;
    std::int64_t originY = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    // The layer pixel format of the source document's colour mode.
    gpu::PixelFormat pixelFormat = gpu::PixelFormat::Invalid;

    friend bool operator==(const PixelClipboard&, const PixelClipboard&) = default;
};

}  // namespace velvik
