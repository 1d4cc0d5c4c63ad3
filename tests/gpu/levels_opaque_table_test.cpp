#include "gpu/kernels/LevelsOpaqueTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "FastLoopTestSupport.h"
#include "gpu/PixelRows.h"
#include "gpu/kernels/SimdRows.h"

namespace velvik::gpu::kernels {
namespace {

using testing::kLevels;
using testing::Row;

struct Layout {
    PixelFormat format;
    std::size_t channelBytes;
    std::size_t channels;
    unsigned opaque;
    std::vector<unsigned> otherAlphas;  // alphas below, above or beside opaque
};

const Layout kLayouts[] = {
    {PixelFormat::RGBA8Unorm, 1, 4, 0xff, {0, 1, 128, 254}},
    {PixelFormat::BGRA8Unorm, 1, 4, 0xff, {0, 77, 254}},
    {PixelFormat::RG8Unorm, 1, 2, 0xff, {0, 3, 200, 254}},
    {PixelFormat::RG16Unorm, 2, 2, 0xffff, {0, 0x8000, 0xfffe}},
    // Half alphas: 0, -0, 0.5, just below and above 1, 2, NaN, -1, infinity, a subnormal.
    {PixelFormat::RGBA16Float,
     2,
     4,
     0x3c00,
     {0x0000, 0x8000, 0x3800, 0x3bff, 0x3c01, 0x4000, 0x7e00, 0xbc00, 0x7c00, 0x0001}},
};

void put(std::byte* pixel, std::size_t channel, std::size_t channelBytes, unsigned value) {
    if (channelBytes == 1) {
        pixel[channel] = static_cast<std::byte>(value);
    } else {
        const auto v = static_cast<std::uint16_t>(value);
        std::memcpy(pixel + 2 * channel, &v, 2);
    }
}

// How a row's pixels are shared between opaque ones and ones of other alphas: three opaque
// pixels in four, the others never where the table samples its chunks; two in three, the
// others also where it samples; two in five (chunks that the vector pass leaves to the loop,
// not the portable one); one in eight (a translucent layer, whose chunks the loop takes whole).
enum class Share { mostlyOpaque, mixed, fewOpaque, mostlyTranslucent };

// Whether the n-th pixel (from 1) of a row is opaque.
bool opaqueAt(Share share, std::size_t n) {
    switch (share) {
        case Share::mostlyOpaque:
            return n % 4 != 0;
        case Share::mixed:
            return n % 3 != 0;
        case Share::fewOpaque:
            return n % 5 < 2;
        case Share::mostlyTranslucent:
            return n % 8 == 0;
    }
    return true;
}

// Every channel value (each 8-bit value, or each 16-bit pattern: the halves' NaNs,
// infinities, negatives and subnormals among them) in opaque pixels, and the pixels of other
// alphas with assorted values, as share says; then the same again, so that the values are met
// both for the first time and once the table holds them. Where most pixels are of other
// alphas, the first values only.
Row everyValueRow(const Layout& layout, Share share) {
    const std::size_t values = std::size_t{1} << (8 * layout.channelBytes);
    const bool fewValues = share == Share::fewOpaque || share == Share::mostlyTranslucent;
    const std::size_t valuesHeld = fewValues ? std::min<std::size_t>(values, 3000) : values;
    const std::size_t colours = layout.channels - 1;
    const std::size_t pixelBytes = layout.channelBytes * layout.channels;
    testing::Assorted random(7);
    Row row;
    std::byte pixel[16];
    std::size_t next = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t value = 0; value < valuesHeld;) {
            const bool other = !opaqueAt(share, ++next);
            for (std::size_t c = 0; c < colours; ++c) {
                const unsigned v =
                    other ? random.next() % values : static_cast<unsigned>((value++) % values);
                put(pixel, c, layout.channelBytes, v);
            }
            put(pixel, colours, layout.channelBytes,
                other ? layout.otherAlphas[random.next() % layout.otherAlphas.size()]
                      : layout.opaque);
            row.insert(row.end(), pixel, pixel + pixelBytes);
        }
    }
    return row;
}

// The row adjusted chunk by chunk, by adjust(chunk, count): whole chunks, or chunks of the
// lengths of kRowLengths in turn (tails shorter than a vector step among them).
template <class Adjust>
Row adjusted(Row row, std::size_t pixelBytes, const Adjust& adjust, bool assortedChunks = false) {
    const std::size_t pixels = row.size() / pixelBytes;
    std::size_t turn = 0;
    for (std::size_t first = 0; first < pixels;) {
        const std::size_t length =
            assortedChunks ? testing::kRowLengths[turn++ % std::size(testing::kRowLengths)]
                           : kRowChunkPixels;
        const std::size_t count = std::min(length, pixels - first);
        adjust(row.data() + first * pixelBytes, count);
        first += count;
    }
    return row;
}

// The loops the table may stand in front of: the portable one and, where the CPU runs them,
// the AVX2 and AVX-512 ones (null for the formats they do not cover).
std::vector<std::pair<const char*, LevelsRow>> loopsOf(PixelFormat format, bool withGamma) {
    std::vector<std::pair<const char*, LevelsRow>> loops = {
        {"portable", levelsRowPortable(format, withGamma)}};
    if (fastPixelLoopsSupported() && levelsRowAvx2(format, withGamma) != nullptr)
        loops.emplace_back("AVX2", levelsRowAvx2(format, withGamma));
    if (widePixelLoopsSupported() && levelsRowAvx512(format, withGamma) != nullptr)
        loops.emplace_back("AVX-512", levelsRowAvx512(format, withGamma));
    return loops;
}

// Each layout with each share of opaque pixels.
std::vector<std::pair<Layout, Share>> layoutsAndShares() {
    std::vector<std::pair<Layout, Share>> cases;
    for (const Layout& layout : kLayouts) {
        for (const Share share :
             {Share::mostlyOpaque, Share::mixed, Share::fewOpaque, Share::mostlyTranslucent})
            cases.emplace_back(layout, share);
    }
    return cases;
}

// The table's passes (the fastest is the AVX-512 one for half floats where the CPU runs it),
// over whole chunks and over chunks of assorted lengths.
struct LookupCase {
    const char* name;
    LevelsOpaqueTable::Lookup lookup;
    bool assortedChunks;
};

const LookupCase kLookups[] = {
    {"portable lookup", LevelsOpaqueTable::Lookup::portable, false},
    {"fastest lookup", LevelsOpaqueTable::Lookup::fastest, false},
    {"fastest lookup, assorted chunks", LevelsOpaqueTable::Lookup::fastest, true},
};

TEST(LevelsOpaqueTableTest, StoresTheLoopsBytesForEveryValueAndAlpha) {
    for (const auto& [layout, share] : layoutsAndShares()) {
        const Row original = everyValueRow(layout, share);
        const std::size_t pixelBytes = layout.channelBytes * layout.channels;
        for (const LevelsParameters& p : kLevels) {
            const bool withGamma = p.exponent != 1.0f;
            for (const auto& [name, loop] : loopsOf(layout.format, withGamma)) {
                SCOPED_TRACE(::testing::Message()
                             << "format " << static_cast<int>(layout.format) << ", share "
                             << static_cast<int>(share) << ", black " << p.black << ", scale "
                             << p.scale << ", exponent " << p.exponent << ", " << name);
                auto scratch = std::make_unique<LevelsScratch>();
                const Row expected =
                    adjusted(original, pixelBytes, [&](std::byte* chunk, std::size_t count) {
                        loop(chunk, nullptr, count, p, *scratch);
                    });
                for (const auto& [lookupName, lookup, assortedChunks] : kLookups) {
                    SCOPED_TRACE(::testing::Message() << lookupName);
                    auto table = std::make_unique<LevelsOpaqueTable>();
                    auto tableScratch = std::make_unique<LevelsScratch>();
                    ASSERT_TRUE(table->prepare(layout.format, loop, lookup));
                    const Row actual = adjusted(
                        original, pixelBytes,
                        [&](std::byte* chunk, std::size_t count) {
                            table->adjust(chunk, count, p, *tableScratch);
                        },
                        assortedChunks);
                    const auto [e, a] =
                        std::mismatch(expected.begin(), expected.end(), actual.begin());
                    ASSERT_TRUE(e == expected.end())
                        << "pixel " << (e - expected.begin()) / pixelBytes << " differs: expected "
                        << std::to_integer<int>(*e) << ", got " << std::to_integer<int>(*a);
                }
            }
        }
    }
}

// A loop that, unlike any real one, leaves opaque half-float pixels translucent: no table can
// stand in for it, so each pass must notice and store the loop's own bytes.
void makeOpaqueTranslucent(std::byte* row, const float*, std::size_t count, const LevelsParameters&,
                           LevelsScratch&) {
    auto* pixels = reinterpret_cast<std::uint16_t*>(row);
    for (std::size_t i = 0; i < count; ++i) {
        std::uint16_t* pixel = pixels + 4 * i;
        pixel[0] = static_cast<std::uint16_t>(pixel[0] ^ 1);
        if (pixel[3] == 0x3c00)
            pixel[3] = 0x3800;
    }
}

TEST(LevelsOpaqueTableTest, StoresTheLoopsBytesWhereTheLoopChangesOpaqueAlphas) {
    const Layout& halves = kLayouts[std::size(kLayouts) - 1];
    ASSERT_EQ(halves.format, PixelFormat::RGBA16Float);
    const Row original = everyValueRow(halves, Share::mostlyOpaque);
    const LevelsParameters p = kLevels[1];
    auto scratch = std::make_unique<LevelsScratch>();
    const Row expected = adjusted(original, 8, [&](std::byte* chunk, std::size_t count) {
        makeOpaqueTranslucent(chunk, nullptr, count, p, *scratch);
    });
    for (const auto& [lookupName, lookup, assortedChunks] : kLookups) {
        SCOPED_TRACE(lookupName);
        auto table = std::make_unique<LevelsOpaqueTable>();
        ASSERT_TRUE(table->prepare(halves.format, makeOpaqueTranslucent, lookup));
        const Row actual = adjusted(
            original, 8,
            [&](std::byte* chunk, std::size_t count) { table->adjust(chunk, count, p, *scratch); },
            assortedChunks);
        EXPECT_TRUE(actual == expected);
    }
}

TEST(LevelsOpaqueTableTest, RefusesFormatsWithoutATable) {
    auto table = std::make_unique<LevelsOpaqueTable>();
    EXPECT_FALSE(table->prepare(PixelFormat::RGBA32Float,
                                levelsRowPortable(PixelFormat::RGBA32Float, true)));
    EXPECT_FALSE(table->prepare(PixelFormat::RGBA16Float, nullptr));
}

}  // namespace
}  // namespace velvik::gpu::kernels
