#pragma once

// Small documents with known pixels, offscreen drawables and a reference blend for the canvas
// tests. Texture bytes are reached directly, as device-side code reaches them.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include "engine/Document.h"
#include "engine/EngineTestContext.h"
#include "engine/Layer.h"
#include "engine/LayerFolder.h"
#include "engine/LayerMask.h"
#include "engine/MaskTexture.h"
#include "gpu/Half.h"
#include "gpu/KernelRecords.h"
#include "gpu/PixelRows.h"

namespace velvik::testing {

// A premultiplied RGBA pixel as kernels see it; grey formats use r as grey.
using Pixel = std::array<float, 4>;
inline constexpr Pixel kClear{0, 0, 0, 0};

inline Pixel readPixel(const gpu::Texture& texture, std::int64_t x, std::int64_t y) {
    Pixel pixel{};
    gpu::loadRowFloat4(texture.pixelFormat(),
                       texture.deviceRow(y) + static_cast<std::size_t>(x) * texture.bytesPerPixel(),
                       1, pixel.data());
    return pixel;
}

inline bool isGreyFormat(gpu::PixelFormat format) {
    return format == gpu::PixelFormat::RG8Unorm || format == gpu::PixelFormat::RG16Unorm;
}

inline void writePixel(gpu::Texture& texture, std::int64_t x, std::int64_t y, Pixel pixel) {
    const Pixel stored =
        isGreyFormat(texture.pixelFormat()) ? Pixel{pixel[0], pixel[3], 0, 1} : pixel;
    gpu::storeRowFloat4(
        texture.pixelFormat(), stored.data(), 1,
        texture.deviceRow(y) + static_cast<std::size_t>(x) * texture.bytesPerPixel());
}

// Every pixel of a texture, row by row.
inline std::vector<Pixel> pixelsOf(const gpu::Texture& texture) {
    std::vector<Pixel> all;
    for (std::int64_t y = 0; y < texture.height(); ++y)
        for (std::int64_t x = 0; x < texture.width(); ++x)
            all.push_back(readPixel(texture, x, y));
    return all;
}

// A texture's bytes, row by row, read as the device reads them (private ones too).
inline std::vector<std::byte> bytesOf(const gpu::Texture& texture) {
    const std::size_t rowBytes =
        static_cast<std::size_t>(texture.width()) * texture.bytesPerPixel();
    std::vector<std::byte> bytes;
    for (std::int64_t y = 0; y < texture.height(); ++y)
        bytes.insert(bytes.end(), texture.deviceRow(y), texture.deviceRow(y) + rowBytes);
    return bytes;
}

// Every pixel of a texture from fn(x, y).
inline void fillTexture(gpu::Texture& texture,
                        const std::function<Pixel(std::int64_t, std::int64_t)>& fn) {
    for (std::int64_t y = 0; y < texture.height(); ++y) {
        for (std::int64_t x = 0; x < texture.width(); ++x)
            writePixel(texture, x, y, fn(x, y));
    }
}

// The pixel as the texture stores it (rounded to its format), read back as floats.
inline Pixel storedAs(gpu::Device& device, gpu::PixelFormat format, Pixel pixel) {
    gpu::TexturePtr texture = device.makeTexture({format, 1, 1});
    writePixel(*texture, 0, 0, pixel);
    Pixel stored = readPixel(*texture, 0, 0);
    if (isGreyFormat(format))
        stored = {stored[0], stored[0], stored[0], stored[1]};
    return stored;
}

// A document of the given size with display textures and no layers, not yet composited.
inline std::shared_ptr<Document> makeDocument(const gpu::GpuContext& context, ColorMode mode,
                                              std::int64_t width = 4, std::int64_t height = 3) {
    auto document = Document::createEmpty(QStringLiteral("Test"), width, height, mode);
    if (!document->createDisplayTextures(context))
        return nullptr;
    return document;
}

inline gpu::TexturePtr makeLayerTexture(const gpu::GpuContext& context, const Document& document,
                                        Pixel color) {
    gpu::TexturePtr texture = context.device->makeTexture(
        {layerPixelFormat(document.colorMode()), document.canvasWidth(), document.canvasHeight()});
    fillTexture(*texture, [&](std::int64_t, std::int64_t) { return color; });
    return texture;
}

// A layer of one premultiplied colour.
inline std::shared_ptr<Layer> makeColorLayer(const gpu::GpuContext& context,
                                             const Document& document, Pixel color,
                                             BlendMode mode = BlendMode::normal,
                                             float opacity = 1.0f, bool visible = true) {
    return std::make_shared<Layer>(QUuid::createUuid(), QStringLiteral("Layer"),
                                   makeLayerTexture(context, document, color), opacity, mode,
                                   visible);
}

inline std::shared_ptr<LayerFolder> makeFolder(std::vector<LayerNode> children,
                                               float opacity = 1.0f,
                                               BlendMode mode = BlendMode::normal,
                                               bool visible = true) {
    return std::make_shared<LayerFolder>(QUuid::createUuid(), QStringLiteral("Folder"),
                                         std::move(children), opacity, mode, visible);
}

// A mask whose pixel (x, y) holds fn(x, y).
inline LayerMaskPtr makeMask(const gpu::GpuContext& context, const Document& document,
                             const std::function<float(std::int64_t, std::int64_t)>& fn) {
    MaskTexturePtr mask =
        MaskTexture::create(document.canvasWidth(), document.canvasHeight(), context);
    for (std::int64_t y = 0; y < mask->height(); ++y) {
        for (std::int64_t x = 0; x < mask->width(); ++x) {
            const std::uint16_t half = gpu::floatToHalf(fn(x, y));
            std::memcpy(mask->texture()->deviceRow(y) + 2 * x, &half, 2);
        }
    }
    return std::make_shared<LayerMask>(mask);
}

// What one compositeLayer pass gives for one pixel pair: source (stored in sourceFormat) blended
// over backdrop (stored in destinationFormat) by the kernel itself, as stored afterwards. The
// kernel is tested on its own; the tree tests chain it to say what a tree must give.
struct BlendStep {
    gpu::PixelFormat sourceFormat;
    Pixel source;
    BlendMode mode = BlendMode::normal;
    float opacity = 1.0f;
    std::optional<float> mask;
};

inline Pixel kernelBlend(const gpu::GpuContext& context, gpu::PixelFormat destinationFormat,
                         Pixel backdrop, const BlendStep& step) {
    gpu::Device& device = *context.device;
    gpu::TexturePtr source = device.makeTexture({step.sourceFormat, 1, 1});
    gpu::TexturePtr destination = device.makeTexture({destinationFormat, 1, 1});
    gpu::TexturePtr mask = device.makeTexture({gpu::PixelFormat::R16Float, 1, 1});
    writePixel(*source, 0, 0, step.source);
    writePixel(*destination, 0, 0, backdrop);
    const std::uint16_t half = gpu::floatToHalf(step.mask.value_or(1.0f));
    std::memcpy(mask->deviceData(), &half, 2);
    const bool grey = isGreyFormat(step.sourceFormat);
    const bool deep = step.sourceFormat == gpu::PixelFormat::RG16Unorm ||
                      step.sourceFormat == gpu::PixelFormat::RGBA16Float;
    const ColorMode mode = grey ? (deep ? ColorMode::grayscale16 : ColorMode::grayscale8)
                                : (deep ? ColorMode::rgb16 : ColorMode::rgb8);
    const gpu::CompositeRecord record{
        static_cast<std::uint32_t>(rawValue(step.mode)), step.opacity,        1,
        static_cast<std::uint32_t>(rawValue(mode)),      step.mask ? 1u : 0u, 0};
    const bool ran = context.dispatch(context.compositingPipeline, *destination,
                                      [&](gpu::ComputeCommandEncoder& encoder) {
                                          encoder.setTexture(source.get(), 0);
                                          encoder.setTexture(destination.get(), 1);
                                          encoder.setTexture(mask.get(), 2);
                                          encoder.setBytes(&record, sizeof record, 0);
                                      });
    EXPECT_TRUE(ran);
    return readPixel(*destination, 0, 0);
}

// A BGRA8 drawable of a view's size in device pixels.
inline gpu::TexturePtr makeDrawable(const gpu::GpuContext& context, std::int64_t width = 64,
                                    std::int64_t height = 48) {
    return context.device->makeTexture({gpu::PixelFormat::BGRA8Unorm, width, height,
                                        gpu::StorageMode::Private, gpu::TextureUsageRenderTarget});
}

// Blue, green, red, alpha bytes of a drawable pixel.
struct Bgra {
    std::uint8_t b = 0, g = 0, r = 0, a = 0;
    friend bool operator==(const Bgra&, const Bgra&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const Bgra& p) {
    return os << "(b " << int(p.b) << ", g " << int(p.g) << ", r " << int(p.r) << ", a " << int(p.a)
              << ")";
}

inline Bgra drawablePixel(const gpu::Texture& drawable, std::int64_t x, std::int64_t y) {
    const std::byte* p = drawable.deviceRow(y) + 4 * x;
    return {std::to_integer<std::uint8_t>(p[0]), std::to_integer<std::uint8_t>(p[1]),
            std::to_integer<std::uint8_t>(p[2]), std::to_integer<std::uint8_t>(p[3])};
}

// The grey around the canvas: 148, 148, 156 opaque.
inline constexpr Bgra kBackground{156, 148, 148, 255};

inline bool isDash(const Bgra& p) {
    return p == Bgra{0, 0, 0, 255} || p == Bgra{255, 255, 255, 255};
}

}  // namespace velvik::testing
