#include "engine/Lz4BlockCheck.h"

#include <cstdint>

namespace velvik {
namespace {

// The format's end rules: the last match starts at least kMatchStartMargin bytes before the
// end of the output, and the last kLastLiterals bytes are always literals.
constexpr std::size_t kMatchStartMargin = 12;
constexpr std::size_t kLastLiterals = 5;
constexpr std::size_t kMinMatch = 4;

class BlockReader {
public:
    explicit BlockReader(std::span<const char> block) : block_(block) {}

    bool atEnd() const { return position_ == block_.size(); }
    std::size_t remaining() const { return block_.size() - position_; }
    std::uint8_t byte() { return static_cast<std::uint8_t>(block_[position_++]); }
    void skip(std::size_t count) { position_ += count; }

    // Adds the extension bytes that follow a length nibble of 15 (each 255 means another
    // byte follows). False when the input ends first or the length passes limit.
    bool extendLength(std::size_t& length, std::size_t limit) {
        std::uint8_t next = 0;
        do {
            if (atEnd())
                return false;
            next = byte();
            length += next;
            if (length > limit)
                return false;
        } while (next == 255);
        return true;
    }

private:
    std::span<const char> block_;
    std::size_t position_ = 0;
};

}  // namespace

bool isCompleteLz4Block(std::span<const char> block, std::size_t decodedLength) {
    BlockReader in(block);
    std::size_t decoded = 0;
    for (;;) {
        if (in.atEnd())
            return false;
        const std::uint8_t token = in.byte();

        std::size_t literals = token >> 4;
        if (literals == 15 && !in.extendLength(literals, decodedLength))
            return false;
        if (literals > in.remaining() || literals > decodedLength - decoded)
            return false;
        in.skip(literals);
        decoded += literals;
        if (in.atEnd())  // the last sequence holds only literals
            return decoded == decodedLength;

        if (in.remaining() < 2)
            return false;
        const std::size_t offsetLow = in.byte();
        const std::size_t offset = offsetLow | (std::size_t{in.byte()} << 8);
        if (offset == 0 || offset > decoded)
            return false;
        std::size_t match = token & 15;
        if (match == 15 && !in.extendLength(match, decodedLength))
            return false;
        match += kMinMatch;
        if (decodedLength < kMatchStartMargin || decoded > decodedLength - kMatchStartMargin)
            return false;
        if (match > decodedLength - kLastLiterals - decoded)
            return false;
        decoded += match;
    }
}

}  // namespace velvik
