#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "engine/Document.h"
#include "fileio/DocumentIOError.h"
#include "fileio/DocumentReader.h"
#include "fileio/LayerdataUpload.h"
#include "gpu/GpuContext.h"

namespace velvik::fileio {

// Loading a document file. All or nothing: either a complete document comes back (every
// layer and mask filled, the active node set, thumbnails made, not dirty, needing its
// initial zoom) or loadFailed and nothing of it survives. The file is never trusted (see
// extractZIP, readManifest, buildNodes): whatever its bytes, the load fails cleanly in
// memory bounded by the canvas it declares (itself bounded by the device's limits).
//
// Beyond the checks, a loaded document differs from its file only where the file is
// unusable: an unknown colour mode loads as rgb16, colours that are not six hexadecimal
// digits keep their defaults (black, white), and an active node id that is no UUID leaves
// nothing active (without the member, the bottom root node is active).

using LoadCompletion = std::function<void(IOResult<DocumentPtr>)>;

// The document made from an opened archive, before its pixels are uploaded.
struct BuiltDocument {
    DocumentPtr document;
    std::vector<TextureLoadRequest> requests;
    std::shared_ptr<ZipArchiveReader> archive;
};

// Main thread: the manifest checked, the document with its display textures, colours, tree
// and active node. Textures that requests fill hold unspecified pixels until uploadTextures
// succeeds (a document whose upload fails must be let go unseen); the others are zero-filled.
// sourcePath, when given, becomes the document's source file.
IOResult<BuiltDocument> buildDocument(const ExtractedZIPData& extracted,
                                      const std::optional<QString>& sourcePath,
                                      const gpu::GpuContext& context);

// Asynchronous load for the shell: the archive is opened and the pixels are inflated on
// background threads, the document is built on the main thread. completion is called on the
// main thread, unless receiver is destroyed first (then the load is abandoned, and a document
// it already made goes with the receiver, on the main thread). A failure carries its reason
// (see LoadFailureReason) for the "Failed to Open" alert. The context
// must outlive the load.
void loadDocument(const QString& path, const gpu::GpuContext& context, QObject* receiver,
                  LoadCompletion completion);

// The same load, all on the calling thread (the main thread: it makes model objects).
IOResult<DocumentPtr> loadDocumentSync(const QString& path, const gpu::GpuContext& context);
// A load from bytes in memory (no source file), for tests and fuzzing.
IOResult<DocumentPtr> loadDocumentSync(std::shared_ptr<const QByteArray> bytes,
                                       const gpu::GpuContext& context);

}  // namespace velvik::fileio
