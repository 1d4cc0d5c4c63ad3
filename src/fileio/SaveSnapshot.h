#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/Document.h"
#include "engine/LayerNode.h"
#include "fileio/DocumentFormat.h"
#include "fileio/DocumentIOError.h"
#include "fileio/KeptPixels.h"
#include "gpu/GpuContext.h"
#include "gpu/Texture.h"

namespace velvik::fileio {

// Composites rows [top, top + band's height) of the document's flattened image into band (the
// canvas's width, the composite's format), as the full composite has them: a save makes its
// preview from bands of rows, never holding a composite of the whole canvas. False when it
// cannot. Without one, a save reads the document's composited texture as it stands; a document
// without a composited texture is saved without a preview.
using CompositeRows = std::function<bool(const Document&, gpu::Texture& band, std::int64_t top)>;

// Everything a document file holds, taken from the document on the main thread and written
// on any thread: it refers to no model object, only to textures and bytes it keeps alive.
struct SaveSnapshot {
    // One layer data entry, in entry order.
    struct LayerEntry {
        QString entryPath;  // "layers/<layer ID>.layerdata" or ".mask.layerdata"
        // The layer's or mask's texture (a shared reference to the model's texture), read as
        // the file is written; null when the pixels are kept.
        gpu::TexturePtr texture;
        // The pixels as they were when the snapshot was taken (PixelCopy::now).
        std::shared_ptr<KeptPixels> kept;
        LayerdataFormat layerdataFormat = LayerdataFormat::rgba16Float;
        gpu::PixelFormat pixelFormat = gpu::PixelFormat::Invalid;
        std::int64_t width = 0;   // pixels
        std::int64_t height = 0;  // pixels
        std::size_t bpp = 0;      // bytes per pixel
    };

    QByteArray manifestData;  // the whole "manifest.json"
    std::vector<LayerEntry> layerEntries;
    // The flattened image scaled to the preview's size when the snapshot was taken (the
    // composite's format), or null: the file has no preview.
    gpu::TexturePtr preview;
    ColorMode colorMode = ColorMode::rgb16;
};

// When the pixels leave the textures.
enum class PixelCopy {
    // Kept as they are when the snapshot is taken: the file shows the document exactly as it
    // was then, whatever is edited afterwards. A texture is copied only when an edit is about
    // to change it in place before the file has it, and the writer copies one at a time.
    now,
    // Read from the textures as the file is written, for a save during which the document
    // cannot change (the caller's thread is busy writing). Nothing is copied.
    whenWritten,
};

// The manifest of the document as it is now, with time as createdAt and modifiedAt.
Manifest makeManifest(const Document& document, const QDateTime& time);
// The record of one node (recursing into folders).
NodeManifest makeNodeManifest(const LayerNode& node);
// ISO 8601 in UTC, whole seconds: "2024-05-01T09:30:00Z".
QString manifestTimeText(const QDateTime& time);

// The layer data entries of nodes, depth first (a layer's pixels before its mask), pixels not
// yet read.
std::vector<SaveSnapshot::LayerEntry> collectLayerEntries(const std::vector<LayerNode>& nodes);

// Main thread. Makes the preview, encodes the manifest (one clock reading), collects the
// entries and, with PixelCopy::now, keeps every texture's pixels.
// saveFailed when the file would be one a load refuses (folders nested deeper than
// kMaxFolderDepth, a layer or mask texture not of the canvas size and its format) or the
// manifest cannot be encoded. Nothing is written to disk.
IOResult<SaveSnapshot> makeSaveSnapshot(Document& document, const gpu::GpuContext& context,
                                        PixelCopy pixelCopy,
                                        const CompositeRows& compositeRows = {});

}  // namespace velvik::fileio
