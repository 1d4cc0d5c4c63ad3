#pragma once

#include <cstddef>
#include <span>

namespace velvik {

// True when block is a well-formed LZ4 block that decodes to exactly decodedLength bytes:
// every length stays inside the input and the output, every match offset points into the
// bytes already decoded, and the block keeps the format's end rules (a match starts at least
// 12 bytes before the end and leaves the last 5 bytes to literals). Every block the LZ4
// encoder writes passes, and every block that passes decodes with LZ4_decompress_safe.
//
// It reads the block without decoding it, so a restore can refuse damaged data before it
// writes a single pixel into its target.
bool isCompleteLz4Block(std::span<const char> block, std::size_t decodedLength);

}  // namespace velvik
