#pragma once

// Small documents with known pixels for the pixel and clipboard command tests, and readers
// that turn stored texels back into values. Builds on the fixtures all command tests share.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CommandTestSupport.h"
#include "engine/Document.h"
#include "engine/Layer.h"
#include "engine/LayerFolder.h"
#include "engine/LayerMask.h"
#include "engine/MaskTexture.h"
#include "engine/PixelCompression.h"
#include "engine/Selection.h"
#include "engine/TextureSnapshot.h"
#include "gpu/Half.h"

namespace velvik {

// Damages a snapshot's compressed data so that it no longer decodes, as a failing codec would.
struct TextureSnapshotTestAccess {
    static void corrupt(TextureSnapshot& snapshot) {
        snapshot.waitUntilCompressed();
        std::lock_guard guard(snapshot.lock_);
        auto damaged = std::make_shared<CompressedPixels>(*snapshot.compressed_);
        damaged->chunks[0].bytes.resize(damaged->chunks[0].bytes.size() / 2);
        snapshot.compressed_ = std::move(damaged);
    }
};

namespace testing {

using Bytes = std::vector<std::uint8_t>;

// A texture's bytes as stored (device-side view, whatever the storage mode).
inline Bytes bytesOf(const gpu::Texture& texture) {
    return storedBytes(texture);
}

// The pixel at (x, y) as unpremultiplied-agnostic stored values 0...1: red, green, blue,
// alpha; the grey formats repeat their grey in red, green and blue.
inline std::vector<float> pixelAt(const gpu::Texture& texture, std::int64_t x, std::int64_t y) {
    const std::byte* p =
        texture.deviceRow(y) + static_cast<std::size_t>(x) * texture.bytesPerPixel();
    const auto u8 = [&](int i) { return std::to_integer<int>(p[i]) / 255.0f; };
    const auto u16 = [&](int i) {
        std::uint16_t v;
        std::memcpy(&v, p + 2 * i, 2);
        return v / 65535.0f;
    };
    const auto f16 = [&](int i) {
        std::uint16_t v;
        std::memcpy(&v, p + 2 * i, 2);
        return gpu::halfToFloat(v);
    };
    switch (texture.pixelFormat()) {
        case gpu::PixelFormat::RG8Unorm:
            return {u8(0), u8(0), u8(0), u8(1)};
        case gpu::PixelFormat::RG16Unorm:
            return {u16(0), u16(0), u16(0), u16(1)};
        case gpu::PixelFormat::RGBA8Unorm:
            return {u8(0), u8(1), u8(2), u8(3)};
        case gpu::PixelFormat::RGBA16Float:
            return {f16(0), f16(1), f16(2), f16(3)};
        case gpu::PixelFormat::R16Float:
            return {f16(0)};
        default:
            return {};
    }
}

// Every mask value, row by row.
inline std::vector<float> maskValuesOf(const gpu::Texture& mask) {
    std::vector<float> values;
    for (std::int64_t y = 0; y < mask.height(); ++y) {
        for (std::int64_t x = 0; x < mask.width(); ++x)
            values.push_back(pixelAt(mask, x, y)[0]);
    }
    return values;
}

// Where two byte images first differ, for failure messages.
inline std::string firstDifference(const gpu::Texture& texture, const Bytes& actual,
                                   const Bytes& expected) {
    if (actual.size() != expected.size())
        return "sizes differ";
    for (std::size_t i = 0; i < actual.size(); ++i) {
        if (actual[i] != expected[i]) {
            const std::size_t pixel = i / texture.bytesPerPixel();
            std::ostringstream text;
            text << "pixel (" << pixel % static_cast<std::size_t>(texture.width()) << ", "
                 << pixel / static_cast<std::size_t>(texture.width()) << ") byte "
                 << i % texture.bytesPerPixel() << ": " << int(actual[i]) << " instead of "
                 << int(expected[i]);
            return text.str();
        }
    }
    return "equal";
}

#define EXPECT_TEXTURE_BYTES(texture, expected)                                            \
    do {                                                                                   \
        const ::velvik::testing::Bytes actualBytes_ = ::velvik::testing::bytesOf(texture); \
        EXPECT_TRUE(actualBytes_ == (expected))                                            \
            << ::velvik::testing::firstDifference(texture, actualBytes_, (expected));      \
    } while (false)

// Fills a layer texture with opaque pixels whose colours differ from pixel to pixel (and from
// channel to channel), seeded so that two textures can differ.
inline void fillOpaquePattern(gpu::Texture& texture, int seed = 7) {
    for (std::int64_t y = 0; y < texture.height(); ++y) {
        for (std::int64_t x = 0; x < texture.width(); ++x) {
            const int base = static_cast<int>(x * 37 + y * 101) + seed;
            const int level[3] = {base % 256, (base * 3 + 50) % 256, (base * 7 + 90) % 256};
            std::byte* p =
                texture.deviceRow(y) + static_cast<std::size_t>(x) * texture.bytesPerPixel();
            const auto put16 = [&](int i, std::uint16_t v) { std::memcpy(p + 2 * i, &v, 2); };
            switch (texture.pixelFormat()) {
                case gpu::PixelFormat::RG8Unorm:
                    p[0] = std::byte(level[0]);
                    p[1] = std::byte(255);
                    break;
                case gpu::PixelFormat::RG16Unorm:
                    put16(0, static_cast<std::uint16_t>(level[0] * 257));
                    put16(1, 65535);
                    break;
                case gpu::PixelFormat::RGBA8Unorm:
                    for (int c = 0; c < 3; ++c)
                        p[c] = std::byte(level[c]);
                    p[3] = std::byte(255);
                    break;
                case gpu::PixelFormat::RGBA16Float:
                    for (int c = 0; c < 3; ++c)
                        put16(c, gpu::floatToHalf(level[c] / 255.0f));
                    put16(3, gpu::floatToHalf(1.0f));
                    break;
                default:
                    break;
            }
        }
    }
}

// A document fixture: a W x H document of the given mode whose "Background" layer holds
// opaque patterned pixels, with helpers for masks, selections and folders.
class PixelDocumentTest : public ::testing::Test {
protected:
    std::shared_ptr<Document> makeDocument(std::int64_t width, std::int64_t height, ColorMode mode,
                                           int seed = 7) {
        auto document = Document::create("Doc", width, height, mode, *context);
        EXPECT_TRUE(document);
        fillOpaquePattern(*layerOf(*document)->texture(), seed);
        document->setIsDirty(false);
        document->setNeedsCompositing(false);
        return document;
    }

    static std::shared_ptr<Layer> layerOf(const Document& document) {
        return document.selectedLayer()->layer();
    }

    // Gives the layer a mask of the document's size holding value; selects it when asked.
    std::shared_ptr<LayerMask> addMask(Document& document, Layer& layer, float value, bool select) {
        auto maskTexture =
            MaskTexture::create(document.canvasWidth(), document.canvasHeight(), *context);
        context->fillMask(*maskTexture->texture(), value);
        auto mask = std::make_shared<LayerMask>(maskTexture);
        layer.setMask(mask);
        layer.setIsMaskSelected(select);
        return mask;
    }

    // A rectangular selection (no feather).
    void selectRect(Document& document, std::int64_t x, std::int64_t y, std::int64_t width,
                    std::int64_t height) {
        auto selection =
            Selection::create(document.canvasWidth(), document.canvasHeight(), *context);
        ASSERT_TRUE(selection->selectRect(x, y, width, height, 0, *context));
        document.setSelection(selection);
    }

    // Puts a folder on top of the tree and selects it.
    void selectNewFolder(Document& document) {
        auto folder = std::make_shared<LayerFolder>(QUuid::createUuid(), "Folder");
        std::vector<LayerNode> roots = document.rootNodes();
        roots.push_back(LayerNode(folder));
        document.setRootNodes(roots);
        document.setSelectedNodeID(folder->id());
    }

    std::unique_ptr<gpu::GpuContext> context = makeTestContext();
};

}  // namespace testing
}  // namespace velvik
