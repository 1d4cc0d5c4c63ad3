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
// parallel (each on its own handle of the archive, which must be the very file the requests
// were read from) into a staging buffer per entry that is blit-copied into its texture and
// released before the next, so a load needs little memory beyond the document's own. An
// entry whose staging buffer cannot be had while others are held is retried alone at the
// end. Touches no model object; any thread. loadFailed (textures then hold unspecified
// pixels) with its reason when a staging buffer cannot be had even alone (tooLarge), an
// entry cannot be read in full, fails its CRC or is not the entry the requests name
// (damagedArchive), the file cannot be opened again (unreadableFile), or a copy cannot run.
IOStatus uploadTextures(const std::vector<TextureLoadRequest>& requests,
                        const ZipArchiveReader& archive, const gpu::GpuContext& context);

}  // namespace velvik::fileio
