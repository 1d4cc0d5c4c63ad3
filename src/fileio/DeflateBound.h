#pragma once

#include <cstdint>
#include <limits>

namespace velvik::fileio {

// The most bytes compressedBytes of deflate data (raw, zlib or in a ZIP entry) can inflate to.
// Deflate's largest expansion is a length of 258 bytes coded in two bits, about 1032:1; the
// slack covers a stream's own header and check value and tiny payloads. A file whose header
// claims more than its compressed bytes can hold is damage, refused before anything is
// allocated for the claim.
constexpr std::uint64_t mostInflatedBytes(std::uint64_t compressedBytes) {
    constexpr std::uint64_t kMostInflatedPerByte = 1032;
    constexpr std::uint64_t kSlack = 65536;
    constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
    if (compressedBytes > (kMost - kSlack) / kMostInflatedPerByte)
        return kMost;
    return compressedBytes * kMostInflatedPerByte + kSlack;
}

}  // namespace velvik::fileio
