#pragma once

#include <QByteArray>

#include <cstdint>

#include "engine/LayerFolder.h"
#include "fileio/DocumentFormat.h"
#include "fileio/DocumentIOError.h"

namespace velvik::fileio {

// Folders nested deeper than kMaxFolderDepth (engine/LayerFolder.h, the limit the editing
// commands keep) are refused on load and on save, and the manifest's JSON nesting is bounded
// accordingly before it is parsed.
// The largest manifest a load reads, in bytes.
inline constexpr std::int64_t kMaxManifestBytes = std::int64_t{8} << 20;

// The manifest as UTF-8 JSON: pretty-printed, the members of every object in ascending key
// order, optional fields left out when they hold no value. Opacities are written in the
// shortest text that reads back as the same 32-bit float ("0.3"); a non-finite opacity is
// written as 1, the value a load gives it. saveFailed only when the encoder refuses.
IOResult<QByteArray> encodeManifest(const Manifest& manifest);

// The "formatVersion" member alone, looked at before anything else of the manifest.
// loadFailed for text that is not a JSON object, nests deeper than the folder limit allows,
// or lacks an integer formatVersion.
IOResult<std::int64_t> decodeFormatVersion(const QByteArray& json);

// The whole manifest, decoded strictly: every required member present with its JSON type
// (integers must be integers, not 3.0), optional members absent or null, unknown members
// ignored. loadFailed for anything else, including folders nested deeper than
// kMaxFolderDepth. Values are returned as stored; the load checks and clamps them.
IOResult<Manifest> decodeManifest(const QByteArray& json);

}  // namespace velvik::fileio
