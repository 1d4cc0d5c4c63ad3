#pragma once

#include <vector>

#include "fileio/DocumentFormat.h"
#include "fileio/ZipArchiveReader.h"
#include "gpu/GpuContext.h"
#include "gpu/Texture.h"

namespace velvik::fileio {

// One pending fill of a layer or mask texture from a layer data entry whose header has been
// checked against the texture (same size and format, entry exactly 24 bytes plus the rows).
struct TextureLoadRequest {
    gpu::TexturePtr destination;
    LayerdataHeader header;
    ZipArchiveReader::Entry entry;
};

// Fills every request's texture with its entry's pixels: the entries are inflated in
// parallel (each on its own handle of the archive) straight into shared staging buffers,
// then one command buffer blit-copies them all into their textures and is waited for.
// Touches no model object; any thread. loadFailed (textures then hold unspecified pixels)
// when a staging buffer cannot be had, an entry cannot be read in full or fails its CRC, or
// the copy cannot run.
IOStatus uploadTextures(const std::vector<TextureLoadRequest>& requests,
                        const ZipArchiveReader& archive, const gpu::GpuContext& context);

}  // namespace velvik::fileio
