#pragma once

#include <QString>

#include <memory>

#include "engine/Document.h"
#include "fileio/DocumentIOError.h"
#include "gpu/GpuContext.h"

namespace velvik::fileio {

// Opens an ordinary image file (PNG, JPEG, TIFF, GIF, BMP, WebP, HEIC/HEIF and whatever else
// decodeImageFile reads) as a new document holding one layer with the image's pixels.
//
// The document is named after the file without its last extension ("photo.final.png" gives
// "photo.final"); its canvas is the image's size and its colour mode the one the image's
// samples call for (see detectColorMode). It remembers the file's URL and, when the
// extension names one of the writable formats, that format (none otherwise, e.g. for HEIC
// or WebP). Its one layer, named like the document, is selected (posting
// "activeLayerChanged" once); display textures and layer thumbnails are made; it is not dirty.
//
// Synchronous, main thread: decodes on the caller's thread and waits for the device. Every
// failure gives loadFailed and no document, with nothing posted: an unreadable or oversized
// file (with the decoder's reason), or a display texture or the layer texture that cannot be
// made (tooLarge), or the upload that cannot run. The
// returned document is the caller's alone.
IOResult<std::shared_ptr<Document>> importImage(const QString& path,
                                                const gpu::GpuContext& context);

}  // namespace velvik::fileio
