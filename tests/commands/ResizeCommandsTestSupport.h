#pragma once

// Small documents with known pixels for the tests of the commands that replace every layer
// texture (colour mode, crop and trim, canvas and image size), and snapshots of a document's
// whole pixel state to compare before and after.

#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include "commands/CanvasSizeCommands.h"
#include "commands/ColorModeConversion.h"
#include "commands/CropCommands.h"
#include "engine/Document.h"
#include "engine/Layer.h"
#include "engine/LayerFolder.h"
#include "engine/LayerMask.h"
#include "gpu/GpuContext.h"
#include "gpu/Half.h"

namespace velvik::testing::resize {

// A context on a device of its own, so that injected failures touch nothing else; keeping
// says which released textures and buffers it keeps for reuse.
inline std::unique_ptr<gpu::GpuContext> makeTestContext(gpu::MemoryKeeping keeping = {}) {
    auto device = std::make_shared<gpu::Device>(std::size_t{256} << 20, keeping);
    auto queue = device->makeCommandQueue();
    return gpu::GpuContext::create(device, queue, gpu::Library::makeDefault());
}

// The fixture of the resize tests: a context of its own for each test.
class ResizeCommandsTest : public ::testing::Test {
protected:
    std::unique_ptr<gpu::GpuContext> context_ = makeTestContext();
};

// One premultiplied grey pixel (grey <= alpha) derived from its position and a seed, so that
// every pixel of a small texture differs from its neighbours and conversions keep the grey.
inline float patternAlpha(std::int64_t x, std::int64_t y, int seed) {
    return static_cast<float>(((x * 7 + y * 13 + seed * 5) % 16) + 240) / 255.0f;
}
inline float patternGrey(std::int64_t x, std::int64_t y, int seed) {
    return std::min(static_cast<float>((x * 31 + y * 17 + seed * 11) % 200 + 20) / 255.0f,
                    patternAlpha(x, y, seed));
}

// Writes one pixel (premultiplied grey value and alpha, 0...1) in the texture's format.
inline void writeGreyPixel(gpu::Texture& texture, std::int64_t x, std::int64_t y, float grey,
                           float alpha) {
    std::byte* p = texture.deviceRow(y) + static_cast<std::size_t>(x) * texture.bytesPerPixel();
    const auto u8 = [](float v) { return static_cast<std::uint8_t>(v * 255.0f + 0.5f); };
    const auto u16 = [](float v) { return static_cast<std::uint16_t>(v * 65535.0f + 0.5f); };
    switch (texture.pixelFormat()) {
        case gpu::PixelFormat::RG8Unorm: {
            const std::uint8_t v[2] = {u8(grey), u8(alpha)};
            std::memcpy(p, v, sizeof v);
            break;
        }
        case gpu::PixelFormat::RG16Unorm: {
            const std::uint16_t v[2] = {u16(grey), u16(alpha)};
            std::memcpy(p, v, sizeof v);
            break;
        }
        case gpu::PixelFormat::RGBA8Unorm: {
            const std::uint8_t v[4] = {u8(grey), u8(grey), u8(grey), u8(alpha)};
            std::memcpy(p, v, sizeof v);
            break;
        }
        case gpu::PixelFormat::RGBA16Float: {
            const std::uint16_t g = gpu::floatToHalf(grey);
            const std::uint16_t v[4] = {g, g, g, gpu::floatToHalf(alpha)};
            std::memcpy(p, v, sizeof v);
            break;
        }
        default:
            break;
    }
}

// The grey (channel 0) of one pixel, 0...1, as written by writeGreyPixel.
inline float readGrey(const gpu::Texture& texture, std::int64_t x, std::int64_t y) {
    const std::byte* p =
        texture.deviceRow(y) + static_cast<std::size_t>(x) * texture.bytesPerPixel();
    switch (texture.pixelFormat()) {
        case gpu::PixelFormat::RG8Unorm:
        case gpu::PixelFormat::RGBA8Unorm:
            return static_cast<float>(std::to_integer<std::uint8_t>(p[0])) / 255.0f;
        case gpu::PixelFormat::RG16Unorm: {
            std::uint16_t v;
            std::memcpy(&v, p, 2);
            return static_cast<float>(v) / 65535.0f;
        }
        case gpu::PixelFormat::RGBA16Float:
        case gpu::PixelFormat::R16Float: {
            std::uint16_t v;
            std::memcpy(&v, p, 2);
            return gpu::halfToFloat(v);
        }
        default:
            return -1.0f;
    }
}

// A layer texture of the document's size and mode holding the grey pattern of seed.
inline gpu::TexturePtr patternLayerTexture(const Document& document, int seed,
                                           const gpu::GpuContext& context) {
    gpu::TexturePtr texture = context.device->makeTexture(
        {layerPixelFormat(document.colorMode()), document.canvasWidth(), document.canvasHeight()});
    for (std::int64_t y = 0; y < texture->height(); ++y) {
        for (std::int64_t x = 0; x < texture->width(); ++x)
            writeGreyPixel(*texture, x, y, patternGrey(x, y, seed), patternAlpha(x, y, seed));
    }
    return texture;
}

// A mask of the document's size whose values vary with position (k / 8 for small k).
inline LayerMaskPtr patternMask(const Document& document, bool enabled,
                                const gpu::GpuContext& context) {
    MaskTexturePtr texture =
        MaskTexture::create(document.canvasWidth(), document.canvasHeight(), context);
    for (std::int64_t y = 0; y < texture->height(); ++y) {
        for (std::int64_t x = 0; x < texture->width(); ++x) {
            const std::uint16_t v = gpu::floatToHalf(static_cast<float>((x + 3 * y) % 9) / 8.0f);
            std::memcpy(texture->texture()->deviceRow(y) + 2 * x, &v, 2);
        }
    }
    auto mask = std::make_shared<LayerMask>(std::move(texture));
    mask->setIsEnabled(enabled);
    return mask;
}

// A document of the size and mode with display textures and this tree (bottom first):
//   "Bottom" (pattern 1, enabled mask), folder "Group" { "Inner" (pattern 2, disabled mask),
//   "Empty" (no texture) }, "Top" (pattern 3, no mask).
// Not dirty; nothing recorded.
inline std::shared_ptr<Document> makePatternDocument(std::int64_t width, std::int64_t height,
                                                     ColorMode mode,
                                                     const gpu::GpuContext& context) {
    auto document = Document::createEmpty("Test", width, height, mode);
    const auto layer = [&](const QString& name, int seed) {
        auto made = std::make_shared<Layer>(QUuid::createUuid(), name,
                                            patternLayerTexture(*document, seed, context));
        return made;
    };
    auto bottom = layer("Bottom", 1);
    bottom->setMask(patternMask(*document, true, context));
    auto inner = layer("Inner", 2);
    inner->setMask(patternMask(*document, false, context));
    auto empty = std::make_shared<Layer>(QUuid::createUuid(), "Empty");
    auto group = std::make_shared<LayerFolder>(QUuid::createUuid(), "Group",
                                               std::vector<LayerNode>{inner, empty});
    document->setRootNodes({bottom, group, layer("Top", 3)});
    document->setSelectedNodeID(bottom->id());
    document->createDisplayTextures(context);
    document->setIsDirty(false);
    return document;
}

inline std::vector<std::uint8_t> bytesOf(const gpu::Texture& texture) {
    std::vector<std::uint8_t> bytes(texture.byteSize());
    std::memcpy(bytes.data(), texture.deviceData(), bytes.size());
    return bytes;
}

// One texture as the tests compare it: the object, its format, size and bytes.
struct TextureState {
    const gpu::Texture* object = nullptr;
    gpu::PixelFormat format = gpu::PixelFormat::Invalid;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::vector<std::uint8_t> bytes;

    static std::optional<TextureState> of(const gpu::Texture* texture) {
        if (texture == nullptr)
            return std::nullopt;
        return TextureState{texture, texture->pixelFormat(), texture->width(), texture->height(),
                            bytesOf(*texture)};
    }
    bool samePixels(const TextureState& other) const {
        return format == other.format && width == other.width && height == other.height &&
               bytes == other.bytes;
    }
};

struct LayerState {
    QUuid id;
    std::optional<TextureState> texture;
    std::optional<TextureState> mask;
    const LayerMask* maskObject = nullptr;
    QUuid maskID;
    bool maskEnabled = false;
};

// Everything of a document that the commands change.
struct CanvasState {
    std::int64_t width = 0;
    std::int64_t height = 0;
    ColorMode mode = ColorMode::rgb8;
    std::vector<LayerState> layers;
    const gpu::Texture* composited = nullptr;
    gpu::PixelFormat displayFormat = gpu::PixelFormat::Invalid;
    std::int64_t displayWidth = 0;
    std::int64_t displayHeight = 0;
    const Selection* selection = nullptr;

    static CanvasState of(const Document& document) {
        CanvasState state{document.canvasWidth(), document.canvasHeight(), document.colorMode()};
        for (const LayerPtr& layer : Document::allLayers(document.rootNodes())) {
            LayerState entry{layer->id(), TextureState::of(layer->texture().get())};
            if (const LayerMaskPtr& mask = layer->mask()) {
                entry.mask = TextureState::of(mask->maskTexture()->texture().get());
                entry.maskObject = mask.get();
                entry.maskID = mask->id();
                entry.maskEnabled = mask->isEnabled();
            }
            state.layers.push_back(std::move(entry));
        }
        if (const gpu::TexturePtr& composited = document.compositedTexture()) {
            state.composited = composited.get();
            state.displayFormat = composited->pixelFormat();
            state.displayWidth = composited->width();
            state.displayHeight = composited->height();
        }
        state.selection = document.selection().get();
        return state;
    }
};

inline bool samePixels(const std::optional<TextureState>& a, const std::optional<TextureState>& b) {
    return a.has_value() == b.has_value() && (!a || a->samePixels(*b));
}

// Equal size, mode, display format and every layer's and mask's pixels and enabled flag
// (new objects allowed).
inline ::testing::AssertionResult samePixels(const CanvasState& a, const CanvasState& b) {
    if (a.width != b.width || a.height != b.height || a.mode != b.mode ||
        a.displayFormat != b.displayFormat || a.displayWidth != b.displayWidth ||
        a.displayHeight != b.displayHeight || a.layers.size() != b.layers.size()) {
        return ::testing::AssertionFailure()
               << "size, mode or layer count: " << a.width << "x" << a.height << " mode "
               << rawValue(a.mode) << " vs " << b.width << "x" << b.height << " mode "
               << rawValue(b.mode);
    }
    for (std::size_t i = 0; i < a.layers.size(); ++i) {
        const LayerState& x = a.layers[i];
        const LayerState& y = b.layers[i];
        if (x.id != y.id || !samePixels(x.texture, y.texture))
            return ::testing::AssertionFailure() << "layer " << i << " texture differs";
        if (!samePixels(x.mask, y.mask) || x.maskEnabled != y.maskEnabled)
            return ::testing::AssertionFailure() << "layer " << i << " mask differs";
    }
    return ::testing::AssertionSuccess();
}

// samePixels, and every texture, mask and the selection the very same objects: the document
// was not touched.
inline ::testing::AssertionResult untouched(const CanvasState& a, const CanvasState& b) {
    ::testing::AssertionResult pixels = samePixels(a, b);
    if (!pixels)
        return pixels;
    if (a.composited != b.composited || a.selection != b.selection)
        return ::testing::AssertionFailure() << "display textures or selection replaced";
    for (std::size_t i = 0; i < a.layers.size(); ++i) {
        const LayerState& x = a.layers[i];
        const LayerState& y = b.layers[i];
        if ((x.texture && x.texture->object != y.texture->object) || x.maskObject != y.maskObject ||
            x.maskID != y.maskID) {
            return ::testing::AssertionFailure() << "layer " << i << " texture or mask replaced";
        }
    }
    return ::testing::AssertionSuccess();
}

// Arms a failure of the k-th texture creation (k = 0, 1, ...) and calls attempt(k) until it
// reports that the action got through; attempt checks what each failure left. Returns that k
// (the number of failures tried), disarmed. Gives up after 64.
template <class Attempt>
std::int64_t failEachTextureCreation(gpu::Device& device, const Attempt& attempt) {
    std::int64_t k = 0;
    for (; k < 64; ++k) {
        device.failNextTextureCreation(k);
        if (attempt(k))
            break;
    }
    device.failNextTextureCreation(-1);
    return k;
}

// Every layer texture, mask and display texture has the canvas size, layer textures in the
// mode's format.
inline ::testing::AssertionResult consistent(const Document& document) {
    const std::int64_t w = document.canvasWidth();
    const std::int64_t h = document.canvasHeight();
    for (const LayerPtr& layer : Document::allLayers(document.rootNodes())) {
        if (const gpu::TexturePtr& texture = layer->texture()) {
            if (texture->width() != w || texture->height() != h ||
                texture->pixelFormat() != layerPixelFormat(document.colorMode())) {
                return ::testing::AssertionFailure() << layer->name().toStdString() << " texture";
            }
        }
        if (const LayerMaskPtr& mask = layer->mask()) {
            if (mask->maskTexture()->width() != w || mask->maskTexture()->height() != h)
                return ::testing::AssertionFailure() << layer->name().toStdString() << " mask";
        }
    }
    for (const gpu::TexturePtr& display :
         {document.compositedTexture(), document.checkerboardTexture()}) {
        if (!display || display->width() != w || display->height() != h)
            return ::testing::AssertionFailure() << "display texture";
    }
    return ::testing::AssertionSuccess();
}

// The bytes of the rectangle of a texture's recorded pixels, rows packed.
inline std::vector<std::uint8_t> regionBytes(const TextureState& texture, std::int64_t x,
                                             std::int64_t y, std::int64_t width,
                                             std::int64_t height) {
    const std::size_t pixel =
        texture.bytes.size() / static_cast<std::size_t>(texture.width * texture.height);
    std::vector<std::uint8_t> bytes;
    for (std::int64_t row = y; row < y + height; ++row) {
        const auto begin =
            texture.bytes.begin() + static_cast<std::ptrdiff_t>((row * texture.width + x) * pixel);
        bytes.insert(bytes.end(), begin, begin + static_cast<std::ptrdiff_t>(width * pixel));
    }
    return bytes;
}

// An empty selection (no flags) of the canvas size.
inline bool hasEmptySelection(const Document& document) {
    const SelectionPtr& selection = document.selection();
    return selection && !selection->hasSelection() && !selection->isFullSelection() &&
           selection->maskTexture()->width() == document.canvasWidth() &&
           selection->maskTexture()->height() == document.canvasHeight();
}

// One of the commands that replace every layer texture, run on a 6 x 5 pattern document.
struct WholeTextureCommand {
    const char* what;
    std::function<bool(Document&, const gpu::GpuContext&)> run;
};

inline const std::vector<WholeTextureCommand>& wholeTextureCommands() {
    static const std::vector<WholeTextureCommand> commands = {
        {"crop",
         [](Document& d, const gpu::GpuContext& c) {
             return cropCanvas(d, 1, 1, 3, 2, QStringLiteral("Crop"), c);
         }},
        {"canvas size",
         [](Document& d, const gpu::GpuContext& c) { return resizeCanvas(d, 9, 7, 1, 1, c); }},
        {"image size",
         [](Document& d, const gpu::GpuContext& c) {
             return resizeImage(d, 3, 2, gpu::ResampleMethod::bicubic, c);
         }},
        {"colour mode",
         [](Document& d, const gpu::GpuContext& c) {
             return changeColorMode(d, ColorMode::grayscale16, c);
         }},
    };
    return commands;
}

}  // namespace velvik::testing::resize
