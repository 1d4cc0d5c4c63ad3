#pragma once

#include <cstddef>
#include <cstdint>

namespace velvik::gpu {

// One row of a 2 x 2 box reduction of RGBA16Float pixels, the step a reduced-resolution level
// of a layer is made by: pixel i of out (count of them) is the mean of pixels 2i and 2i + 1 of
// rows a and b, each holding 2 x count pixels. Computed in float as ((a0 + a1) + (b0 + b1)) / 4
// and rounded to the nearest half, the same bits as the same sums over rows loaded and stored
// through loadRowFloat4 / storeRowFloat4. Takes the F16C path where fastHalfRowsActive().
void halveRgba16FloatRow(const std::uint16_t* a, const std::uint16_t* b, std::size_t count,
                         std::uint16_t* out);

// The paths, callable directly so that tests can compare them; the F16C one only where
// f16cSupported().
void halveRgba16FloatRowScalar(const std::uint16_t* a, const std::uint16_t* b, std::size_t count,
                               std::uint16_t* out);
void halveRgba16FloatRowF16C(const std::uint16_t* a, const std::uint16_t* b, std::size_t count,
                             std::uint16_t* out);

}  // namespace velvik::gpu
