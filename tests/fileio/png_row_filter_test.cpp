#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "fileio/PngRowFilter.h"
#include "fileio/PngRowFilterScalar.h"
#include "gpu/kernels/SimdRows.h"

namespace velvik::fileio {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A small deterministic generator, so that failures repeat.
class Noise {
public:
    explicit Noise(std::uint32_t seed) : state_(seed * 2654435761u + 1) {}
    std::uint8_t next() {
        state_ = state_ * 1664525u + 1013904223u;
        return static_cast<std::uint8_t>(state_ >> 24);
    }

private:
    std::uint32_t state_;
};

// Rows of several kinds, so that every filter wins somewhere: noise, a ramp (sub), nearly
// the row above (up), a smooth gradient, a flat row (all filters tie), the extreme byte
// values, and rows that average and Paeth predict exactly from noise above.
struct RowPair {
    Bytes previous;
    Bytes row;
};

RowPair rowPair(int kind, std::size_t length, std::uint32_t seed) {
    Noise noise(seed);
    RowPair pair{Bytes(length), Bytes(length)};
    for (std::size_t i = 0; i < length; ++i) {
        const auto x = static_cast<std::uint8_t>(i / 4);
        switch (kind) {
            case 0:
                pair.previous[i] = noise.next();
                pair.row[i] = noise.next();
                break;
            case 1:
                pair.previous[i] = noise.next();
                pair.row[i] = static_cast<std::uint8_t>(x * 3 + i % 4);
                break;
            case 2:
                pair.previous[i] = noise.next();
                pair.row[i] = static_cast<std::uint8_t>(pair.previous[i] + (noise.next() & 1));
                break;
            case 3:
                pair.previous[i] = static_cast<std::uint8_t>(x * 2 + 7);
                pair.row[i] = static_cast<std::uint8_t>(x * 2 + 9 + (noise.next() & 3));
                break;
            case 4:
                pair.previous[i] = 0;
                pair.row[i] = 0;
                break;
            case 5:
                pair.previous[i] = (noise.next() & 1) ? 255 : 0;
                pair.row[i] = (noise.next() & 1) ? 255 : 128;
                break;
            default: {
                pair.previous[i] = noise.next();
                const int a = i >= 4 ? pair.row[i - 4] : 0;
                const int b = pair.previous[i];
                const int c = i >= 4 ? pair.previous[i - 4] : 0;
                pair.row[i] = static_cast<std::uint8_t>(kind == 6 ? (a + b) >> 1
                                                                  : png::paethPredictor(a, b, c));
                break;
            }
        }
    }
    return pair;
}

class PngRowFilterTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!gpu::fastPixelLoopsSupported())
            GTEST_SKIP() << "this CPU has no AVX2";
    }
};

// Lengths of whole pixels: shorter than one step, a step and a pixel, and tails of every
// size a step leaves.
TEST_F(PngRowFilterTest, Avx2PathMatchesThePortableOne) {
    std::vector<int> chosen(5, 0);
    for (const std::size_t pixels : {1u, 2u, 8u, 9u, 10u, 11u, 12u, 17u, 37u, 64u, 1000u}) {
        for (int kind = 0; kind < 8; ++kind) {
            const std::size_t length = pixels * 4;
            const RowPair pair = rowPair(kind, length, static_cast<std::uint32_t>(pixels + kind));
            Bytes portable(length + 1), fast(length + 1);
            filterPngRowScalar(pair.row.data(), pair.previous.data(), length, portable.data());
            filterPngRowAvx2(pair.row.data(), pair.previous.data(), length, fast.data());
            ASSERT_EQ(fast, portable) << "kind " << kind << ", " << pixels << " pixels";
            ++chosen.at(portable[0]);
        }
    }
    for (int filter = 0; filter < 5; ++filter)
        EXPECT_GT(chosen[filter], 0) << "no row took filter " << filter;
}

}  // namespace
}  // namespace velvik::fileio
