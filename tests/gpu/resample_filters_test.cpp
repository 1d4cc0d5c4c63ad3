// The resample kernel's shortcut for shrinks by a whole multiple: the taps it copies from one
// index must be exactly those the filter computes for each index.

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>

#include "gpu/kernels/ResampleFilters.h"

namespace velvik::gpu::kernels {
namespace {

struct Sizes {
    std::int64_t source;
    std::int64_t destination;
};

// Whole multiples (halving, thirds, sizes too small for any index to be clear of the ends) and
// sizes that are not, which must take no shortcut.
constexpr Sizes kSizes[] = {{64, 32}, {65, 32}, {2, 1}, {4, 2},  {9, 3},
                            {30, 5},  {1, 1},   {7, 7}, {5, 10}, {1000, 500}};

template <class Filter>
void expectRepeatsMatchComputedTaps(const char* filterName) {
    for (const Sizes sizes : kSizes) {
        SCOPED_TRACE(::testing::Message()
                     << filterName << ' ' << sizes.source << " -> " << sizes.destination);
        const AxisFilter<Filter> axis(sizes.source, sizes.destination);
        const RepeatingTaps<Filter> repeating(axis, kMaxRepeatingTaps);
        std::int64_t repeated = 0;
        for (std::int64_t d = 0; d < sizes.destination; ++d) {
            std::array<float, kMaxRepeatingTaps> copied{};
            std::array<float, kMaxRepeatingTaps> computed{};
            AxisTaps fromRepeat;
            if (!repeating.at(d, fromRepeat, copied.data()))
                continue;
            ++repeated;
            const AxisTaps t = axis.taps(d, computed.data(), kMaxRepeatingTaps, nullptr, nullptr);
            ASSERT_EQ(fromRepeat.first, t.first) << "index " << d;
            ASSERT_EQ(fromRepeat.count, t.count) << "index " << d;
            EXPECT_EQ(fromRepeat.centre, t.centre) << "index " << d;
            EXPECT_EQ(fromRepeat.unit, t.unit) << "index " << d;
            EXPECT_EQ(std::bit_cast<std::uint32_t>(fromRepeat.normalisation),
                      std::bit_cast<std::uint32_t>(t.normalisation))
                << "index " << d;
            for (std::int64_t i = 0; i < t.count; ++i) {
                EXPECT_EQ(std::bit_cast<std::uint32_t>(copied[static_cast<std::size_t>(i)]),
                          std::bit_cast<std::uint32_t>(computed[static_cast<std::size_t>(i)]))
                    << "index " << d << ", tap " << i;
            }
        }
        const bool whole =
            sizes.source >= 2 * sizes.destination && sizes.source % sizes.destination == 0;
        if (!whole) {
            EXPECT_EQ(repeated, 0);
        } else if (sizes.destination >= 32) {
            EXPECT_GT(repeated, 0) << "the interior of a long axis repeats";
        }
    }
}

TEST(RepeatingTapsTest, RepeatedTapsAreThoseTheFilterComputes) {
    expectRepeatsMatchComputedTaps<CatmullRomFilter>("cubic");
    expectRepeatsMatchComputedTaps<TriangleFilter>("triangle");
}

}  // namespace
}  // namespace velvik::gpu::kernels
