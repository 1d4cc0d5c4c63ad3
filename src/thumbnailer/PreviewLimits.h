#pragma once

#include <cstdint>

namespace velvik::thumbnailer {

// pictlet runs on files nobody chose to open (a file manager thumbnails downloads as they
// arrive), so every size that comes from the file is bounded before memory is spent on it.
// Velvik writes previews whose longer side is at most 512 pixels, a PNG of about 1 MB at
// worst; these limits leave ample room for that and refuse anything far beyond it.

// The most bytes the "preview.png" entry may inflate to.
inline constexpr std::int64_t kMaxPreviewEntryBytes = 16 * 1024 * 1024;

// The longest side, in pixels, a preview may declare in its header.
inline constexpr int kMaxPreviewSide = 4096;

// The decoder's own allocation ceiling in megabytes: a 4096 x 4096 image at 16 bits per
// channel (RGBA64) still fits.
inline constexpr int kDecodeAllocationLimitMB = 160;

}  // namespace velvik::thumbnailer
