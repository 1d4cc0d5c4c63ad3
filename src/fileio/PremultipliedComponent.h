#pragma once

#include <cstdint>

namespace velvik::fileio {

// A component of 8 bits multiplied by an alpha of 8 bits, value x alpha / 255 rounded to the
// nearest, as the drawing's premultiplied pixels hold it. Exact for every pair, without a
// division: the decoders that premultiply as they convert all round the same way.
inline std::uint8_t premultipliedComponent(std::uint32_t value, std::uint32_t alpha) {
    const std::uint32_t t = value * alpha + 128;
    return static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
}

}  // namespace velvik::fileio
