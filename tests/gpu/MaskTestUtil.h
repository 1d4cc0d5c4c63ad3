#pragma once

// Expectations on R16Float masks that report where a mask differs and by how much.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "TextureTestUtil.h"

namespace velvik::gpu::testing {

// The mask's values beside expected(x, y); fails at the first pixel more than tolerance
// away, naming it.
inline ::testing::AssertionResult maskMatches(
    const Texture& mask, const std::function<float(std::int64_t, std::int64_t)>& expected,
    float tolerance = 0.0f) {
    const std::vector<float> values = maskValues(mask);
    for (std::int64_t y = 0; y < mask.height(); ++y) {
        for (std::int64_t x = 0; x < mask.width(); ++x) {
            const float actual = values[static_cast<std::size_t>(y * mask.width() + x)];
            const float wanted = expected(x, y);
            if (!(std::fabs(actual - wanted) <= tolerance)) {
                return ::testing::AssertionFailure() << "mask (" << x << ", " << y << ") is "
                                                     << actual << ", expected " << wanted;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// A mask of the given size with every value set to value.
inline TexturePtr makeMask(Device& device, std::int64_t width, std::int64_t height,
                           float value = 0.0f) {
    return makeTexture(
        device, PixelFormat::R16Float, width, height,
        halfBytes(std::vector<float>(static_cast<std::size_t>(width * height), value)));
}

}  // namespace velvik::gpu::testing
