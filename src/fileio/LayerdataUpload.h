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

// Fills every request's texture with its entry's pixels, inflated straight into the texture:
// large entries one after another, each cut into pieces inflated on every core (see
// ZipArchiveReader::readInto), through one buffer for their compressed bytes; small ones side
// by side, each on its own handle of the archive (which must be the very file the requests
// were read from). So a load needs little memory beyond the document's own: the largest
// entry's compressed bytes and a few MiB per core. Touches no model object; any thread.
// loadFailed (textures then hold unspecified pixels) with its reason when the buffer for the
// compressed bytes cannot be had (tooLarge), an entry cannot be read in full, fails its CRC or
// is not the entry the requests name (damagedArchive), or the file cannot be opened again
// (unreadableFile).
IOStatus uploadTextures(const std::vector<TextureLoadRequest>& requests,
                        const ZipArchiveReader& archive, const gpu::GpuContext& context);

}  // namespace velvik::fileio
