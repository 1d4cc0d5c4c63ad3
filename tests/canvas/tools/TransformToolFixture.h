#pragma once

// The move and free transform handlers on a headless view at zoom 1. The document holds one
// layer whose only content is an opaque square of distinct pixels.

#include <memory>
#include <vector>

#include "canvas/tools/FreeTransformToolHandler.h"
#include "canvas/tools/HeadlessToolTest.h"
#include "canvas/tools/MoveToolHandler.h"

namespace velvik::testing {

class TransformToolTest : public HeadlessToolTest {
protected:
    // The content square.
    static constexpr std::int64_t kX = 30, kY = 30, kW = 40, kH = 40;

    void SetUp() override {
        showNewDocument(ColorMode::rgb16);
        layer = makeColorLayer(*context, *document, {0, 0, 0, 0});
        fillTexture(*layer->texture(),
                    [](std::int64_t x, std::int64_t y) { return content(x, y); });
        original = pixels(*layer->texture());
        document->setRootNodes({LayerNode(layer)});
        document->setSelectedNodeID(layer->id());
    }

    // A square of pixels that differ from each other, so that any shift shows.
    static Pixel content(std::int64_t x, std::int64_t y) {
        if (x < kX || x >= kX + kW || y < kY || y >= kY + kH)
            return {0, 0, 0, 0};
        return {static_cast<float>(x - kX) / kW, static_cast<float>(y - kY) / kH, 0.5f, 1};
    }

    // Every pixel of the texture, for exact comparisons.
    static std::vector<Pixel> pixels(const gpu::Texture& texture) { return pixelsOf(texture); }
    // The layer's first pixels as they would be after a shift by (dx, dy).
    std::vector<Pixel> shiftedContent(std::int64_t dx, std::int64_t dy) const {
        std::vector<Pixel> all;
        for (std::int64_t y = 0; y < kSide; ++y) {
            for (std::int64_t x = 0; x < kSide; ++x) {
                const std::int64_t sx = x - dx, sy = y - dy;
                const bool in = sx >= 0 && sx < kSide && sy >= 0 && sy < kSide;
                all.push_back(in ? original[static_cast<std::size_t>(sy * kSide + sx)]
                                 : Pixel{0, 0, 0, 0});
            }
        }
        return all;
    }
    std::shared_ptr<Layer> addMaskedLayerSelectingMask() {
        auto other = makeColorLayer(*context, *document, {0, 0, 0, 0});
        auto maskTexture = MaskTexture::create(kSide, kSide, *context);
        fillTexture(*maskTexture->texture(), [](std::int64_t x, std::int64_t y) {
            return content(x, y)[3] > 0 ? Pixel{1, 0, 0, 0} : Pixel{0, 0, 0, 0};
        });
        other->setMask(std::make_shared<LayerMask>(maskTexture));
        other->setIsMaskSelected(true);
        document->setRootNodes({LayerNode(layer), LayerNode(other)});
        document->setSelectedNodeID(other->id());
        return other;
    }

    std::shared_ptr<Layer> layer;
    std::vector<Pixel> original;  // the layer's pixels at the start
};

}  // namespace velvik::testing
