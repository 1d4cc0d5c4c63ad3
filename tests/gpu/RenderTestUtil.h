#pragma once

// A small drawable and the render functions of the kernel library, for tests that draw one
// canvas layer or overlay and look at the pixels it leaves.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "TextureTestUtil.h"
#include "gpu/CanvasRecords.h"
#include "gpu/CommandQueue.h"
#include "gpu/Device.h"
#include "gpu/GpuContext.h"
#include "gpu/Library.h"

namespace velvik::gpu::testing {

// Blue, green, red, alpha bytes of a drawable pixel.
struct Bgra {
    std::uint8_t b = 0, g = 0, r = 0, a = 0;
    friend bool operator==(const Bgra&, const Bgra&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const Bgra& p) {
    return os << "(b " << int(p.b) << ", g " << int(p.g) << ", r " << int(p.r) << ", a " << int(p.a)
              << ")";
}

using PixelSet = std::set<std::pair<std::int64_t, std::int64_t>>;  // (x, y)

inline CanvasViewUniforms viewUniforms(double viewportWidth, double viewportHeight,
                                       double canvasWidth, double canvasHeight, double zoom,
                                       double scaleFactor = 1, double offsetX = 0,
                                       double offsetY = 0) {
    return {viewportWidth, viewportHeight, canvasWidth, canvasHeight,
            offsetX,       offsetY,        zoom,        scaleFactor};
}

// Draws the library's render functions into a BGRA8 target, as a canvas layer does.
class RenderHarness {
public:
    RenderHarness(std::int64_t width, std::int64_t height)
        : device_(std::make_shared<Device>(std::size_t{256} << 20)),
          queue_(device_->makeCommandQueue()),
          library_(std::span<const KernelEntry>{}, vertexFunctions(), fragmentFunctions()),
          target_(makeTexture(*device_, PixelFormat::BGRA8Unorm, width, height)) {}

    Device& device() { return *device_; }
    const Texture& target() const { return *target_; }
    std::int64_t width() const { return target_->width(); }
    std::int64_t height() const { return target_->height(); }

    // Fills the target with one premultiplied colour.
    void clear(Rgba color) {
        auto commandBuffer = queue_->makeCommandBuffer();
        commandBuffer->makeRenderCommandEncoder({target_.get(), LoadAction::Clear, color})
            ->endEncoding();
        commandBuffer->commit();
    }

    // One full-view draw of the named fragment function with `length` bytes of the block at
    // fragment buffer 0, texture 0 and the point buffer at fragment buffer 1 when given.
    void drawBytes(std::string_view fragment, const void* bytes, std::size_t length,
                   const Texture* texture = nullptr, Buffer* points = nullptr,
                   bool blending = true) {
        auto pipeline = GpuContext::makeRenderPipeline(*device_, library_, "layerVertexShader",
                                                       fragment, blending);
        auto commandBuffer = queue_->makeCommandBuffer();
        auto* encoder =
            commandBuffer->makeRenderCommandEncoder({target_.get(), LoadAction::Load, {}});
        encoder->setRenderPipelineState(pipeline);
        if (texture != nullptr) {
            encoder->setFragmentTexture(texture, 0);
            encoder->setFragmentSamplerState(SamplerState{}, 0);
        }
        encoder->setFragmentBytes(bytes, length, 0);
        if (points != nullptr)
            encoder->setFragmentBuffer(points, 0, 1);
        encoder->drawFullViewQuad();
        encoder->endEncoding();
        commandBuffer->commit();
        ASSERT_EQ(commandBuffer->status(), CommandBufferStatus::Completed) << fragment;
    }

    template <class Record>
    void draw(std::string_view fragment, const Record& record, const Texture* texture = nullptr,
              Buffer* points = nullptr, bool blending = true) {
        drawBytes(fragment, &record, sizeof record, texture, points, blending);
    }

    Bgra at(std::int64_t x, std::int64_t y) const {
        const std::byte* p = target_->deviceRow(y) + 4 * x;
        return {std::to_integer<std::uint8_t>(p[0]), std::to_integer<std::uint8_t>(p[1]),
                std::to_integer<std::uint8_t>(p[2]), std::to_integer<std::uint8_t>(p[3])};
    }

    // The pixels that no longer hold the given colour.
    PixelSet pixelsOtherThan(Bgra color) const {
        PixelSet set;
        for (std::int64_t y = 0; y < height(); ++y) {
            for (std::int64_t x = 0; x < width(); ++x) {
                if (!(at(x, y) == color))
                    set.insert({x, y});
            }
        }
        return set;
    }

private:
    std::shared_ptr<Device> device_;
    std::shared_ptr<CommandQueue> queue_;
    Library library_;
    TexturePtr target_;
};

// Prints the pixels in one set and not in the other, for readable failures.
inline std::string describeDifference(const PixelSet& actual, const PixelSet& expected) {
    std::string text;
    int shown = 0;
    for (const auto& p : actual) {
        if (!expected.count(p) && shown++ < 12)
            text += " extra(" + std::to_string(p.first) + "," + std::to_string(p.second) + ")";
    }
    for (const auto& p : expected) {
        if (!actual.count(p) && shown++ < 24)
            text += " missing(" + std::to_string(p.first) + "," + std::to_string(p.second) + ")";
    }
    return text;
}

// The one-pixel border of the drawable rectangle [left, right) x [top, bottom).
inline PixelSet rectangleBorder(std::int64_t left, std::int64_t top, std::int64_t right,
                                std::int64_t bottom) {
    PixelSet set;
    for (std::int64_t x = left; x < right; ++x) {
        set.insert({x, top});
        set.insert({x, bottom - 1});
    }
    for (std::int64_t y = top; y < bottom; ++y) {
        set.insert({left, y});
        set.insert({right - 1, y});
    }
    return set;
}

}  // namespace velvik::gpu::testing
