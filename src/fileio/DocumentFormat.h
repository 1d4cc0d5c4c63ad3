#pragma once

#include <QString>
#include <QUuid>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "fileio/DocumentIOError.h"
#include "gpu/ColorModes.h"
#include "gpu/PixelFormat.h"

namespace velvik::fileio {

// The document file (".quelm"): a ZIP archive of
//   1. "manifest.json"  the Manifest below as JSON, deflated;
//   2. "preview.png"    the flattened image, longer side at most 512, stored (omitted when
//                       the document has no composite);
//   3. "layers/<ID>.layerdata"       a layer's pixels, deflated (when it has a texture);
//   4. "layers/<ID>.mask.layerdata"  its mask, deflated (when it has one; <ID> is the
//                                    layer's id, not the mask's),
// 3 and 4 repeating for every layer, depth first in node order. Every id is written as 36
// upper-case hexadecimal digits with hyphens and no braces.

inline constexpr std::int64_t kFormatVersion = 3;
inline constexpr char kGenerator[] = "Velvik 0.1";
inline constexpr char kManifestEntryName[] = "manifest.json";
inline constexpr char kPreviewEntryName[] = "preview.png";
inline constexpr std::int64_t kPreviewMaxSide = 512;

// ---- manifest records (plain values; fields in declaration order) ----

struct MetadataManifest {
    QString createdAt;   // ISO 8601 UTC, whole seconds ("2024-05-01T09:30:00Z")
    QString modifiedAt;  // the same text as createdAt
    friend bool operator==(const MetadataManifest&, const MetadataManifest&) = default;
};

struct DocumentManifest {
    QString name;
    std::int64_t canvasWidth = 0;   // pixels
    std::int64_t canvasHeight = 0;  // pixels
    std::int64_t colorMode = 0;     // ColorMode raw value as stored (may name no mode)
    std::optional<QString> selectedNodeID;
    std::optional<QString> foregroundColor;  // "RRGGBB"
    std::optional<QString> backgroundColor;
    friend bool operator==(const DocumentManifest&, const DocumentManifest&) = default;
};

struct MaskManifest {
    QString id;  // the mask's own id
    bool isEnabled = true;
    friend bool operator==(const MaskManifest&, const MaskManifest&) = default;
};

struct NodeManifest {
    QString type;  // "layer" or "folder"
    QString id;
    QString name;
    float opacity = 1.0f;
    std::int64_t blendMode = 0;  // BlendMode raw value as stored (may name no mode)
    bool isVisible = true;
    bool isLocked = false;
    std::optional<bool> hasPixelData;                   // always written
    std::optional<MaskManifest> mask;                   // layers with a mask only
    std::optional<bool> isExpanded;                     // folders only
    std::optional<std::vector<NodeManifest>> children;  // folders only
    friend bool operator==(const NodeManifest&, const NodeManifest&) = default;
};

struct Manifest {
    std::int64_t formatVersion = kFormatVersion;
    QString generator = kGenerator;
    MetadataManifest metadata;
    DocumentManifest document;
    std::vector<NodeManifest> nodes;  // root nodes, bottom first
    friend bool operator==(const Manifest&, const Manifest&) = default;
};

inline constexpr char kLayerType[] = "layer";
inline constexpr char kFolderType[] = "folder";

// ---- ids ----

// The id as written in the file: 36 upper-case hexadecimal digits in groups of 8-4-4-4-12.
QString idText(const QUuid& id);
// Exactly the 36-character form (either case); none for anything else (braces included).
std::optional<QUuid> parseIDText(const QString& text);

QString layerEntryName(const QString& layerIDText);  // "layers/<ID>.layerdata"
QString maskEntryName(const QString& layerIDText);   // "layers/<ID>.mask.layerdata"

// ---- layer data entries ----

// The format codes of layer data entries.
enum class LayerdataFormat : std::uint16_t {
    rg8Unorm = 0,
    rg16Unorm = 1,
    rgba8Unorm = 2,
    rgba16Float = 3,
    r16Float = 4,
};

// The code a layer texture of the format is stored under (RGBA16Float for any format the
// table does not list); masks are always r16Float.
LayerdataFormat layerdataFormatForLayer(gpu::PixelFormat format);
// The texture format of a code; RGBA16Float for any unknown code.
gpu::PixelFormat pixelFormatForLayerdata(std::uint16_t code);

// The 24-byte header that starts every layer data entry; every field little-endian.
struct LayerdataHeader {
    static constexpr std::uint32_t kMagic = 0x4D515058;  // "XPQM" read little-endian
    static constexpr std::uint16_t kVersion = 1;
    static constexpr std::size_t kSize = 24;

    std::uint32_t magic = kMagic;
    std::uint16_t headerVersion = kVersion;
    std::uint16_t pixelFormat = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t bytesPerRow = 0;
    std::uint32_t flags = 0;

    // The header of a width x height texture of format stored under code.
    static LayerdataHeader make(LayerdataFormat code, gpu::PixelFormat format, std::int64_t width,
                                std::int64_t height);
    std::array<std::byte, kSize> encode() const;

    friend bool operator==(const LayerdataHeader&, const LayerdataHeader&) = default;
};

// loadFailed when data is shorter than 24 bytes or does not start with "XPQM". Version,
// bytesPerRow and flags are returned as stored and checked by nobody.
IOResult<LayerdataHeader> parseLayerdataHeader(std::span<const std::byte> data);

}  // namespace velvik::fileio
