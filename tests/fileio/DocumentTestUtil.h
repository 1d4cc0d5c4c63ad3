#pragma once

// Helpers of the document file tests: small documents with every kind of node, pixel access
// to textures, archives built entry by entry, and a look at what an archive holds.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/Document.h"
#include "fileio/DocumentIOError.h"
#include "gpu/GpuContext.h"
#include "gpu/Texture.h"

namespace velvik::fileio::testing {

// The bytes of a texture of any storage (read through the device, as a blit would).
std::vector<std::uint8_t> textureBytes(const gpu::Texture& texture);
// Fills a texture with a pattern that differs per seed and per byte (any bit pattern: half
// floats may be NaN, which the file must keep as they are).
void fillPattern(gpu::Texture& texture, std::uint32_t seed);

// A 17 x 5 document of the colour mode holding, bottom first:
//   "Paint"   layer, opacity 0.3, multiply, hidden, pixels
//   "Group"   folder, opacity 0.55, screen, locked, collapsed, holding
//       "Masked"   layer, enabled mask, pixels (the active node)
//       "Empty"    folder, no children
//       "Veiled"   layer, locked, disabled mask, difference, pixels
//   "Bare"    layer without texture but with a mask
// foreground FF8000, background 336699, a composite filled with a pattern. Thumbnails made.
DocumentPtr makeSampleDocument(ColorMode mode, const gpu::GpuContext& context);

// Every node of the tree, depth first (a folder before its children).
std::vector<LayerNode> flattenNodes(const std::vector<LayerNode>& nodes);

// The entries of an archive in directory order: name, compression method (0 stored,
// 8 deflated) and data. Empty when libzip cannot open it.
struct ArchiveEntry {
    QString name;
    int method = 0;
    QByteArray data;
};
std::vector<ArchiveEntry> readArchive(const QByteArray& archive);
QByteArray readFile(const QString& path);

// An archive written with our writer: each (name, data) deflated (or stored).
QByteArray makeArchive(const std::vector<std::pair<QString, QByteArray>>& entries,
                       bool deflate = true);

// A layer data entry: the header (magic "XPQM" unless another is given) and bytes.
QByteArray layerdataEntry(std::uint16_t code, std::uint32_t width, std::uint32_t height,
                          std::size_t bytesPerPixel, std::optional<QByteArray> pixels = {},
                          const char* magic = "XPQM");

// Runs the event loop until done is true (true) or a generous time has passed (false).
bool processEventsUntil(const std::function<bool()>& done);

}  // namespace velvik::fileio::testing
