/*
 * Checks the byte layout of the canvas records and the half-to-float bit conversion. Records are
 * filled through their members or their maker function and read back as raw memory, so a moved or
 * resized field fails here even where the C++ code still compiles. The packed view takes the first
 * 32 bytes, and a record's own fields follow from byte 32.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gpu/CanvasRecords.h"
#include "gpu/Half.h"
#include "gpu/kernels/HalfBits.h"

namespace velvik::gpu {
namespace {

// Copying the bytes out allows a read at an offset that does not suit the type, such as 64 bits at
// byte 36 below. Nothing checks the range: offset plus the size of T has to stay inside the block.
template <class T>
T readAt(const void* block, std::size_t offset) {
    T value;
    std::memcpy(&value, static_cast<const std::byte*>(block) + offset, sizeof value);
    return value;
}

// The eight values differ, so swapped fields cannot pass, and each is exact as a float, so
// equality needs no tolerance.
const CanvasViewUniforms kView = {1920, 1080, 800, 600, -12.5, 40.25, 0.5, 2};

TEST(CanvasRecordsTest, UniformsPackIntoTheFirst32BytesInOrder) {
    const DocumentFragmentRecord record{packViewUniforms(kView)};
    const float expected[8] = {1920, 1080, 800, 600, -12.5f, 40.25f, 0.5f, 2};
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(readAt<float>(&record, 4 * i), expected[i]) << "uniform " << i;
    // 64-bit values are rounded to the nearest float.
    const auto packed = packViewUniforms({0.1, 0, 0, 0, 0, 0, 0, 0});
    // The float nearest to 0.1 lies just above it, so cutting off the extra bits instead of
    // rounding would fail.
    EXPECT_EQ(packed.viewportWidth, 0.1f);
}

TEST(CanvasRecordsTest, BlocksPutTheirFieldsAtTheirOffsets) {
    BackgroundFragmentRecord background;
    EXPECT_EQ(readAt<float>(&background, 32), 148.0f / 255.0f);
    EXPECT_EQ(readAt<float>(&background, 40), 156.0f / 255.0f);
    EXPECT_EQ(readAt<float>(&background, 44), 0.0f);

    DocumentFragmentRecord document;
    document.channelVisibility = {1, 0, 1};
    EXPECT_EQ(readAt<std::int32_t>(&document, 32), 1);
    EXPECT_EQ(readAt<std::int32_t>(&document, 36), 0);
    EXPECT_EQ(readAt<std::int32_t>(&document, 40), 1);
    EXPECT_EQ(readAt<std::int32_t>(&document, 44), 0);

    SelectionOverlayFragmentRecord selection;
    selection.animationOffset = 3.5f;
    EXPECT_EQ(readAt<float>(&selection, 32), 3.5f);
    EXPECT_EQ(readAt<std::uint64_t>(&selection, 36), 0u);

    MoveToolFragmentRecord move;
    move.rotation = 0.25f;
    move.rect = {1, 2, 3, 4};
    EXPECT_EQ(readAt<float>(&move, 32), 0.25f);
    EXPECT_EQ(readAt<std::uint64_t>(&move, 36), 0u);
    EXPECT_EQ(readAt<float>(&move, 48), 1.0f);
    EXPECT_EQ(readAt<float>(&move, 60), 4.0f);

    FreeTransformFragmentRecord transform;
    transform.corners[7] = 7.5f;   // bottom-left y
    transform.handles[0] = -1.0f;  // top-left x
    transform.handles[15] = 9.0f;  // bottom-right y
    // The last corner is at 32 + 4 * 7 = 60 and the handles start right after it, which puts
    // handles[15] at 64 + 4 * 15 = 124.
    EXPECT_EQ(readAt<float>(&transform, 60), 7.5f);
    EXPECT_EQ(readAt<float>(&transform, 64), -1.0f);
    EXPECT_EQ(readAt<float>(&transform, 124), 9.0f);
}

TEST(CanvasRecordsTest, DragPathKindAndShapeFollowMarqueeAndPolyline) {
    const std::array<float, 4> shape = {1.5f, 2, 30, 40};
    struct Case {
        const char* what;
        DragPathKind marquee;
        std::size_t points;
        DragPathKind kind;
        std::uint32_t count;
        bool keepsShape;
    };
    // Two points or more make a polyline, even beside a marquee; with fewer, the count is 0 and a
    // rect or ellipse decides the kind. The shape follows the marquee alone, so a rect beside two
    // points keeps it.
    const Case cases[] = {
        {"nothing", DragPathKind::none, 0, DragPathKind::none, 0, false},
        {"one lasso point", DragPathKind::none, 1, DragPathKind::none, 0, false},
        {"polygon marquee", DragPathKind::none, 0, DragPathKind::none, 0, false},
        {"rect", DragPathKind::rect, 0, DragPathKind::rect, 0, true},
        {"ellipse, one point", DragPathKind::ellipse, 1, DragPathKind::ellipse, 0, true},
        {"rect and two points", DragPathKind::rect, 2, DragPathKind::polyline, 2, true},
        {"lasso only", DragPathKind::none, 57, DragPathKind::polyline, 57, false},
        {"polyline passed as marquee", DragPathKind::polyline, 0, DragPathKind::none, 0, false},
    };
    for (const Case& c : cases) {
        const DragPathFragmentRecord record = makeDragPathRecord(kView, c.marquee, shape, c.points);
        EXPECT_EQ(readAt<std::uint32_t>(&record, 32), static_cast<std::uint32_t>(c.kind)) << c.what;
        EXPECT_EQ(readAt<std::uint32_t>(&record, 36), c.count) << c.what;
        EXPECT_EQ(readAt<std::uint64_t>(&record, 40), 0u) << c.what;
        const std::array<float, 4> expected = c.keepsShape ? shape : std::array<float, 4>{};
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ(readAt<float>(&record, 48 + 4 * i), expected[i]) << c.what << " shape " << i;
        EXPECT_EQ(readAt<float>(&record, 24), 0.5f) << c.what;  // the uniforms come first
    }
    // The count stays a 32-bit value below 2^31.
    EXPECT_EQ(makeDragPathRecord(kView, DragPathKind::none, shape, std::size_t{1} << 33).pointCount,
              kMaxDragPathPoints);
}

TEST(HalfBitsTest, MatchesTheCompilersConversionForEveryPattern) {
    // The counter is wider than the pattern because a 16-bit one would wrap from 0xFFFF to 0 and
    // never end the loop.
    for (std::uint32_t bits = 0; bits <= 0xFFFF; ++bits) {
        const float expected = halfToFloat(static_cast<std::uint16_t>(bits));
        const float actual = render::halfBitsToFloat(static_cast<std::uint16_t>(bits));
        if (std::isnan(expected)) {
            ASSERT_TRUE(std::isnan(actual)) << std::hex << bits;
        } else {
            // Comparing bits tells -0 from +0, which a float comparison takes as equal.
            ASSERT_EQ(std::bit_cast<std::uint32_t>(actual), std::bit_cast<std::uint32_t>(expected))
                << std::hex << bits;
        }
    }
}

}  // namespace
}  // namespace velvik::gpu
