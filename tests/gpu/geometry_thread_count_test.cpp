/*
 * Runs each geometry, selection and resampling operation twice on one context, first with TBB held
 * to a single thread and then without that limit, and requires identical bytes. An operation is a
 * function from a context to a byte vector. It builds its textures anew from fixed seeds or
 * shapes, so only the allowed thread count differs between the runs. Helper functions cover the
 * shared patterns of drawing a mask shape, transforming and resampling.
 */
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "GeometryTestContext.h"
#include "MaskTestUtil.h"

namespace velvik::gpu {
namespace {

using testing::makeTexture;
using testing::readBytes;

// Big enough for the device to split every dispatch into several bands.
constexpr int kW = 301, kH = 203;

// The standard fixes the output of mt19937, so one seed gives the same bytes in both runs. The
// mask leaves eight levels, 0 to 224 in steps of 32. It also keeps half-float inputs finite: a
// high byte of 0xE0 has exponent 24, and only 31 encodes infinity or NaN.
std::vector<std::uint8_t> noise(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(count);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(random() & 0xE0);  // few levels: wand regions
    return bytes;
}

// Everything an operation produced, as bytes.
using Operation = std::function<std::vector<std::uint8_t>(GpuContext&)>;

// No rectangle gives no bytes, so found and not found differ in length. Values are stored modulo
// 256, x = 260 becoming 4, so the result serves to compare runs and not to recover the rectangle.
std::vector<std::uint8_t> rectBytes(const std::optional<PixelRect>& r) {
    if (!r)
        return {};
    return {static_cast<std::uint8_t>(r->x), static_cast<std::uint8_t>(r->y),
            static_cast<std::uint8_t>(r->width), static_cast<std::uint8_t>(r->height)};
}

// The record reaches the kernel as raw bytes, so Record must be the very type that the given
// pipeline reads.
template <class Record>
std::vector<std::uint8_t> maskShape(GpuContext& c, const ComputePipelinePtr& pipeline,
                                    const Record& r) {
    auto mask = testing::makeMask(*c.device, kW, kH);
    c.dispatch(pipeline, *mask, [&](ComputeCommandEncoder& e) {
        e.setTexture(mask.get(), 0);
        e.setBytes(&r, sizeof r, 0);
    });
    return readBytes(*mask);
}

// The source is rebuilt from seed 3 and the destination is new on every call, so the second run
// sees nothing left by the first. The grid follows the destination.
template <class Record>
std::vector<std::uint8_t> transformed(GpuContext& c, const ComputePipelinePtr& pipeline,
                                      const Record& r) {
    auto source = makeTexture(*c.device, PixelFormat::RGBA16Float, kW, kH, noise(kW * kH * 8, 3));
    auto destination = makeTexture(*c.device, PixelFormat::RGBA16Float, kW, kH);
    c.dispatch(pipeline, *destination, [&](ComputeCommandEncoder& e) {
        e.setTexture(source.get(), 0);
        e.setTexture(destination.get(), 1);
        e.setBytes(&r, sizeof r, 0);
    });
    return readBytes(*destination);
}

std::vector<std::uint8_t> resampled(GpuContext& c, int w, int h, ResampleMethod method) {
    auto source = makeTexture(*c.device, PixelFormat::RGBA8Unorm, kW, kH, noise(kW * kH * 4, 4));
    auto destination = makeTexture(*c.device, PixelFormat::RGBA8Unorm, w, h);
    c.resampleTexture(*source, *destination, method);
    return readBytes(*destination);
}

TEST(GeometryThreadCountTest, OneThreadAndManyProduceTheSameBytes) {
    auto context = testing::makeGeometryTestContext();
    const std::vector<std::pair<const char*, Operation>> operations = {
        {"feathered rectangle",
         [](GpuContext& c) {
             return maskShape(c, c.fillRectMaskPipeline,
                              RectangleMaskRecord{20, 30, 200, 150, 7.5f, 0});
         }},
        {"feathered ellipse",
         [](GpuContext& c) {
             return maskShape(c, c.fillEllipseMaskPipeline,
                              EllipseMaskRecord{150, 100, 120, 70, 9, 0});
         }},
        {"polygon",
         [](GpuContext& c) {
             auto mask = testing::makeMask(*c.device, kW, kH);
             std::vector<PolygonPoint> star;
             for (int i = 0; i < 7; ++i) {
                 // Each step turns by 3/7 of a circle, so the seven points form a star whose edges
                 // cross, closing after three turns. With radii 140 and 95 around (150, 100) it
                 // stays inside the mask.
                 const double a = i * 6 * M_PI / 7;
                 star.push_back({static_cast<float>(150 + 140 * std::cos(a)),
                                 static_cast<float>(100 + 95 * std::sin(a))});
             }
             c.fillPolygonMask(*mask, star);
             return readBytes(*mask);
         }},
        {"wand, contiguous and not, antialiased",
         [](GpuContext& c) {
             auto sample =
                 makeTexture(*c.device, PixelFormat::RGBA8Unorm, kW, kH, noise(kW * kH * 4, 5));
             auto mask = testing::makeMask(*c.device, kW, kH);
             // The seed colour is read from the sample itself, so the start pixel (10, 10) matches
             // it exactly.
             const auto p = testing::readPixel(*sample, 10, 10);
             const Rgba seed{p[0], p[1], p[2], p[3]};
             c.magicWandContiguous(*sample, *mask, 10, 10, seed, 0.5f);
             c.magicWandAntialias(*mask);
             // Saved now because the non-contiguous wand below is bound to the same mask. Both
             // results end up in one vector, so a difference in either one shows.
             auto bytes = readBytes(*mask);
             const WandRecord record{seed, 0.3f, {}};
             c.dispatch(c.magicWandNonContiguousPipeline, *sample, [&](ComputeCommandEncoder& e) {
                 e.setTexture(sample.get(), 0);
                 e.setTexture(mask.get(), 1);
                 e.setBytes(&record, sizeof record, 0);
             });
             const auto more = readBytes(*mask);
             bytes.insert(bytes.end(), more.begin(), more.end());
             return bytes;
         }},
        {"extract masked pixels",
         [](GpuContext& c) {
             auto layer =
                 makeTexture(*c.device, PixelFormat::RG16Unorm, kW, kH, noise(kW * kH * 4, 6));
             // Read as half floats, this noise includes negative coverage and coverage above 1.
             // Its seed differs from the layer's, so the two patterns are not the same.
             auto mask =
                 makeTexture(*c.device, PixelFormat::R16Float, kW, kH, noise(kW * kH * 2, 7));
             auto output = makeTexture(*c.device, PixelFormat::RG16Unorm, 250, 180);
             const ExtractRecord r{-20, 40, 1, 0};
             // The grid is sized by the 250 by 180 output, not by the larger layer and mask.
             c.dispatch(c.extractMaskedPixelsPipeline, *output, [&](ComputeCommandEncoder& e) {
                 e.setTexture(layer.get(), 0);
                 e.setTexture(mask.get(), 1);
                 e.setTexture(output.get(), 2);
                 e.setBytes(&r, sizeof r, 0);
             });
             return readBytes(*output);
         }},
        {"scale",
         [](GpuContext& c) {
             return transformed(c, c.scaleLayerRegionPipeline,
                                ScaleRecord{10, 5, 200, 190, 3, 7, 290, 120, 3, {}});
         }},
        {"rotate",
         [](GpuContext& c) {
             return transformed(c, c.rotateLayerPixelsPipeline, RotateRecord{140, 90, 0.7f, 3, {}});
         }},
        {"affine",
         [](GpuContext& c) {
             return transformed(c, c.affineTransformLayerPixelsPipeline,
                                AffineRecord{0.8f, 0.3f, -0.2f, 1.1f, 12, -5, 3, 0});
         }},
        {"bicubic shrink",
         [](GpuContext& c) { return resampled(c, 97, 64, ResampleMethod::bicubic); }},
        {"bilinear enlarge",
         [](GpuContext& c) { return resampled(c, 640, 410, ResampleMethod::bilinear); }},
        {"nearest",
         [](GpuContext& c) { return resampled(c, 333, 111, ResampleMethod::nearestNeighbor); }},
        {"bounds",
         [](GpuContext& c) {
             auto mask = testing::makeMask(*c.device, kW, kH);
             std::vector<PolygonPoint> triangle = {{40, 180}, {280, 20}, {290, 190}};
             c.fillPolygonMask(*mask, triangle);
             auto bytes = rectBytes(c.selectionBoundingRect(*mask));
             const auto layer = rectBytes(c.layerContentBoundingRect(*mask, ColorMode::rgb8, true));
             bytes.insert(bytes.end(), layer.begin(), layer.end());
             auto image = makeTexture(*c.device, PixelFormat::RGBA8Unorm, kW, kH,
                                      std::vector<std::uint8_t>(kW * kH * 4, 255));
             // These two writes zero the red byte of pixels (33, 150) and (260, 20) in an
             // otherwise uniform image; the offset is 4 bytes times the column. Together the
             // pixels span columns 33 to 260 and rows 20 to 150.
             image->deviceRow(150)[4 * 33] = std::byte{0};
             image->deviceRow(20)[4 * 260] = std::byte{0};
             const auto trim = rectBytes(c.trimBoundingRect(*image));
             bytes.insert(bytes.end(), trim.begin(), trim.end());
             return bytes;
         }},
    };
    for (const auto& [name, operation] : operations) {
        SCOPED_TRACE(name);
        std::vector<std::uint8_t> single;
        {
            // The limit holds while this object lives. The inner braces end it before the second
            // run, which would otherwise use one thread as well and make the comparison pointless.
            tbb::global_control oneThread(tbb::global_control::max_allowed_parallelism, 1);
            single = operation(*context);
        }
        const std::vector<std::uint8_t> many = operation(*context);
        // Two empty results would compare equal, so emptiness is ruled out first.
        ASSERT_FALSE(single.empty());
        EXPECT_TRUE(single == many);
    }
}

}  // namespace
}  // namespace velvik::gpu
