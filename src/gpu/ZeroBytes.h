#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace velvik::gpu {

// Whether all count bytes are 0: whole words or-ed a chunk at a time, so that the loop
// vectorises and a row with something in it is left at its first chunk that shows it. Mask
// rows are tested with it before they are written or copied, as most of a mask is often empty.
inline bool allBytesZero(const std::byte* bytes, std::size_t count) {
    constexpr std::size_t kChunk = 256;
    std::size_t i = 0;
    for (; i + kChunk <= count; i += kChunk) {
        std::uint64_t any = 0;
        for (std::size_t k = 0; k < kChunk; k += 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes + i + k, 8);
            any |= word;
        }
        if (any != 0)
            return false;
    }
    for (; i < count; ++i) {
        if (bytes[i] != std::byte{0})
            return false;
    }
    return true;
}

}  // namespace velvik::gpu
