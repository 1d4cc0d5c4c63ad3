#include "fileio/ChunkInflater.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace velvik::fileio {
namespace {

constexpr unsigned kMaxCodeLength = 15;
constexpr std::size_t kMaxMatch = 258;
// Copies move 8 symbols at a time and may run this far past their end.
constexpr std::size_t kOvershoot = 16;

// A decode table entry, 32 bits:
//   bits 0-4   bits the entry consumes (the code's length, or the primary bits for a link)
//   bits 5-8   extra bits that follow the code
//   bits 9-11  kind
//   bits 12-15 a link's subtable bits
//   bits 16-31 value: the literal, the base length or distance, or the subtable's start
enum Kind : std::uint32_t { kLiteral = 0, kBase = 1, kEndOfBlock = 2, kLink = 3, kInvalid = 4 };

constexpr std::uint32_t entry(Kind kind, std::uint32_t value, std::uint32_t extra = 0) {
    return value << 16 | static_cast<std::uint32_t>(kind) << 9 | extra << 5;
}
constexpr std::uint32_t entryBits(std::uint32_t e) {
    return e & 31;
}
constexpr std::uint32_t entryExtra(std::uint32_t e) {
    return (e >> 5) & 15;
}
constexpr Kind entryKind(std::uint32_t e) {
    return static_cast<Kind>((e >> 9) & 7);
}
constexpr std::uint32_t entryValue(std::uint32_t e) {
    return e >> 16;
}

constexpr std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                       15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                       67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint16_t, 30> kDistanceBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<std::uint8_t, 30> kDistanceExtra = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                         4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                         9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block lists the code length code's lengths.
constexpr std::array<std::uint8_t, 19> kCodeLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                           11, 4,  12, 3, 13, 2, 14, 1, 15};

// What each symbol of an alphabet decodes to.
std::uint32_t literalLengthPayload(unsigned symbol) {
    if (symbol < 256)
        return entry(kLiteral, symbol);
    if (symbol == 256)
        return entry(kEndOfBlock, 0);
    if (symbol - 257 < kLengthBase.size())
        return entry(kBase, kLengthBase[symbol - 257], kLengthExtra[symbol - 257]);
    return entry(kInvalid, 0);
}
std::uint32_t distancePayload(unsigned symbol) {
    if (symbol < kDistanceBase.size())
        return entry(kBase, kDistanceBase[symbol], kDistanceExtra[symbol]);
    return entry(kInvalid, 0);
}
std::uint32_t codeLengthPayload(unsigned symbol) {
    return entry(kLiteral, symbol);
}

// A canonical Huffman code as a table indexed by the next primaryBits of input, with
// subtables for longer codes.
class DecodeTable {
public:
    enum class Completeness { required, singleCodeAllowed };

    // False when the lengths do not form a code zlib would accept: over-subscribed, or
    // incomplete beyond what completeness allows (no code at all, or a single code of one
    // bit, as a distance code may be).
    bool build(std::span<const std::uint8_t> lengths, unsigned primaryBits,
               std::uint32_t (*payload)(unsigned), Completeness completeness) {
        std::array<unsigned, kMaxCodeLength + 1> counts{};
        for (const std::uint8_t length : lengths)
            ++counts[length];
        counts[0] = 0;
        int left = 1;
        unsigned maxLength = 0;
        for (unsigned length = 1; length <= kMaxCodeLength; ++length) {
            left = left * 2 - static_cast<int>(counts[length]);
            if (left < 0)
                return false;
            if (counts[length] != 0)
                maxLength = length;
        }
        primaryBits_ = primaryBits;
        entries_.assign(std::size_t{1} << primaryBits, entry(kInvalid, 0) | primaryBits);
        if (maxLength == 0)
            return true;  // no code: any use of it is an error
        if (left > 0 && !(completeness == Completeness::singleCodeAllowed && maxLength == 1))
            return false;
        std::array<unsigned, kMaxCodeLength + 2> next{};
        for (unsigned length = 1, code = 0; length <= kMaxCodeLength; ++length) {
            code = (code + counts[length - 1]) << 1;
            next[length] = code;
        }
        const unsigned subBits = maxLength > primaryBits ? maxLength - primaryBits : 0;
        for (unsigned symbol = 0; symbol < lengths.size(); ++symbol) {
            const unsigned length = lengths[symbol];
            if (length == 0)
                continue;
            const unsigned reversed = reverse(next[length]++, length);
            const std::uint32_t value = payload(symbol);
            if (length <= primaryBits) {
                for (std::size_t i = reversed; i < (std::size_t{1} << primaryBits);
                     i += std::size_t{1} << length)
                    entries_[i] = value | length;
                continue;
            }
            const unsigned low = reversed & ((1u << primaryBits) - 1);
            std::uint32_t& link = entries_[low];
            if (entryKind(link) != kLink) {
                const auto start = static_cast<std::uint32_t>(entries_.size());
                link = entry(kLink, start) | subBits << 12 | primaryBits;
                entries_.resize(entries_.size() + (std::size_t{1} << subBits),
                                entry(kInvalid, 0) | subBits);
            }
            const std::size_t start = entryValue(entries_[low]);
            for (std::size_t i = reversed >> primaryBits; i < (std::size_t{1} << subBits);
                 i += std::size_t{1} << (length - primaryBits)) {
                entries_[start + i] = value | (length - primaryBits);
            }
        }
        return true;
    }

    // The entry for the next code in bits, after following a link; its bits are consumed from
    // bits and count, except for the link's primary bits, which are consumed here.
    std::uint32_t lookup(std::uint64_t& bits, unsigned& count) const {
        std::uint32_t e = entries_[bits & ((std::uint64_t{1} << primaryBits_) - 1)];
        if (entryKind(e) == kLink) {
            bits >>= primaryBits_;
            count -= primaryBits_;
            const unsigned subBits = (e >> 12) & 15;
            e = entries_[entryValue(e) + (bits & ((std::uint64_t{1} << subBits) - 1))];
        }
        bits >>= entryBits(e);
        count -= entryBits(e);
        return e;
    }

private:
    static unsigned reverse(unsigned code, unsigned length) {
        unsigned result = 0;
        for (unsigned i = 0; i < length; ++i, code >>= 1)
            result = result << 1 | (code & 1);
        return result;
    }

    std::vector<std::uint32_t> entries_;
    unsigned primaryBits_ = 1;
};

struct FixedTables {
    DecodeTable literalLength;
    DecodeTable distance;
    FixedTables() {
        std::array<std::uint8_t, 288> lengths{};
        std::fill_n(lengths.begin(), 144, std::uint8_t{8});
        std::fill_n(lengths.begin() + 144, 112, std::uint8_t{9});
        std::fill_n(lengths.begin() + 256, 24, std::uint8_t{7});
        std::fill_n(lengths.begin() + 280, 8, std::uint8_t{8});
        literalLength.build(lengths, 9, literalLengthPayload, DecodeTable::Completeness::required);
        std::array<std::uint8_t, 32> distances{};
        distances.fill(5);
        distance.build(distances, 5, distancePayload, DecodeTable::Completeness::required);
    }
};

const FixedTables& fixedTables() {
    static const FixedTables tables;
    return tables;
}

// LSB-first bit input over bytes. Past the end it supplies zeros and counts them, so that
// reading there is noticed (consumedPastEnd) without a bounds check per code.
class BitReader {
public:
    BitReader(std::span<const std::byte> input, std::size_t start)
        : begin_(reinterpret_cast<const std::uint8_t*>(input.data())),
          next_(begin_ + start),
          end_(begin_ + input.size()) {}

    // At least 56 bits in the buffer.
    void refill() {
        if (end_ - next_ >= 8) {
            std::uint64_t word;
            std::memcpy(&word, next_, 8);
            bits_ |= word << count_;
            next_ += (63 - count_) >> 3;
            count_ |= 56;
            return;
        }
        while (count_ < 56) {
            std::uint64_t byte = 0;
            if (next_ < end_)
                byte = *next_++;
            else
                ++padding_;
            bits_ |= byte << count_;
            count_ += 8;
        }
    }
    std::uint32_t take(unsigned n) {
        const auto value = static_cast<std::uint32_t>(bits_ & ((std::uint64_t{1} << n) - 1));
        bits_ >>= n;
        count_ -= n;
        return value;
    }
    std::uint64_t& bits() { return bits_; }
    unsigned& count() { return count_; }

    // Bits consumed so far, counted from the input's start.
    std::size_t bitPosition() const {
        return (static_cast<std::size_t>(next_ - begin_) + padding_) * 8 - count_;
    }
    // Cheap enough for every turn: only reading near the end pads.
    bool overran() const { return padding_ > 0 && consumedPastEnd(); }
    bool consumedPastEnd() const {
        return bitPosition() > static_cast<std::size_t>(end_ - begin_) * 8;
    }

    // Drops the bits up to the next byte boundary and restarts reading there, with an empty
    // buffer; false when that is past the end.
    bool alignToByte() {
        const std::size_t position = (bitPosition() + 7) / 8;
        if (position > static_cast<std::size_t>(end_ - begin_))
            return false;
        next_ = begin_ + position;
        padding_ = 0;
        bits_ = 0;
        count_ = 0;
        return true;
    }
    std::size_t bytePosition() const { return static_cast<std::size_t>(next_ - begin_); }
    std::size_t bytesLeft() const { return static_cast<std::size_t>(end_ - next_); }
    const std::uint8_t* bytes() const { return next_; }
    void skipBytes(std::size_t n) { next_ += n; }

private:
    const std::uint8_t* begin_;
    const std::uint8_t* next_;
    const std::uint8_t* end_;
    std::size_t padding_ = 0;
    std::uint64_t bits_ = 0;
    unsigned count_ = 0;
};

// One run's decoding state.
class RunDecoder {
public:
    RunDecoder(std::vector<std::uint16_t>& buffer, std::size_t maxOutput, BitReader& reader)
        : buffer_(buffer), maxOutput_(maxOutput), reader_(reader) {}

    ChunkInflater::Status huffmanBlock(const DecodeTable& literalLength,
                                       const DecodeTable& distance) {
        // The reader's state in locals (registers) for the loop, handed back on the way out.
        BitReader reader = reader_;
        struct HandBack {
            BitReader& from;
            BitReader& to;
            ~HandBack() { to = from; }
        } handBack{reader, reader_};
        std::uint64_t& bits = reader.bits();
        unsigned& count = reader.count();
        std::uint16_t* out = buffer_.data();
        std::size_t at = used_;
        const std::size_t limit = ChunkInflater::kWindowSize + maxOutput_;
        // One turn writes at most two literals and a match.
        constexpr std::size_t kTurn = kMaxMatch + 2;
        std::size_t room = buffer_.size() - kOvershoot;
        for (;;) {
            if (at + kTurn > room) {
                if (at > limit || !makeRoom(at, kTurn))
                    break;
                out = buffer_.data();
                room = buffer_.size() - kOvershoot;
            }
            reader.refill();
            if (reader.overran())
                return fail(at);
            std::uint32_t e = literalLength.lookup(bits, count);
            if (entryKind(e) == kLiteral) {
                // Up to three literals fit in the bits of one refill (at least 56).
                out[at++] = static_cast<std::uint16_t>(entryValue(e));
                e = literalLength.lookup(bits, count);
                if (entryKind(e) == kLiteral) {
                    out[at++] = static_cast<std::uint16_t>(entryValue(e));
                    e = literalLength.lookup(bits, count);
                    if (entryKind(e) == kLiteral) {
                        out[at++] = static_cast<std::uint16_t>(entryValue(e));
                        continue;
                    }
                }
                // A match needs up to 33 more bits.
                if (count < 33)
                    reader.refill();
            }
            if (entryKind(e) == kBase) {
                const std::size_t length = entryValue(e) + reader.take(entryExtra(e));
                const std::uint32_t d = distance.lookup(bits, count);
                if (entryKind(d) != kBase)
                    return fail(at);
                const std::size_t dist = entryValue(d) + reader.take(entryExtra(d));
                // The buffer starts with the whole window, so dist (at most 32768) never
                // reaches before it.
                copyMatch(out + at, dist, length);
                at += length;
                continue;
            }
            if (entryKind(e) == kEndOfBlock) {
                used_ = at;
                if (reader.consumedPastEnd())
                    return ChunkInflater::Status::damaged;
                return at > limit ? ChunkInflater::Status::tooLarge : ChunkInflater::Status::ended;
            }
            return fail(at);
        }
        used_ = at;
        return ChunkInflater::Status::tooLarge;
    }

    // A stored block, after its header bits; empty tells whether it held no bytes (a flush).
    ChunkInflater::Status storedBlock(bool& empty) {
        if (!reader_.alignToByte() || reader_.bytesLeft() < 4)
            return ChunkInflater::Status::damaged;
        const std::uint8_t* header = reader_.bytes();
        const unsigned length = header[0] | header[1] << 8;
        const unsigned complement = header[2] | header[3] << 8;
        reader_.skipBytes(4);
        if ((length ^ 0xFFFFu) != complement || length > reader_.bytesLeft())
            return ChunkInflater::Status::damaged;
        if (used_ + length > ChunkInflater::kWindowSize + maxOutput_ || !makeRoom(used_, length))
            return ChunkInflater::Status::tooLarge;
        std::copy_n(reader_.bytes(), length, buffer_.data() + used_);
        reader_.skipBytes(length);
        used_ += length;
        empty = length == 0;
        return ChunkInflater::Status::ended;
    }

    ChunkInflater::Status dynamicBlock() {
        reader_.refill();
        const unsigned literalCount = reader_.take(5) + 257;
        const unsigned distanceCount = reader_.take(5) + 1;
        const unsigned codeLengthCount = reader_.take(4) + 4;
        if (literalCount > 286 || distanceCount > 30)
            return ChunkInflater::Status::damaged;
        std::array<std::uint8_t, 19> codeLengthLengths{};
        for (unsigned i = 0; i < codeLengthCount; ++i) {
            reader_.refill();
            codeLengthLengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(reader_.take(3));
        }
        DecodeTable codeLengths;
        if (!codeLengths.build(codeLengthLengths, 7, codeLengthPayload,
                               DecodeTable::Completeness::required)) {
            return ChunkInflater::Status::damaged;
        }
        std::array<std::uint8_t, 286 + 30> lengths{};
        const unsigned total = literalCount + distanceCount;
        for (unsigned i = 0; i < total;) {
            reader_.refill();
            const std::uint32_t e = codeLengths.lookup(reader_.bits(), reader_.count());
            if (entryKind(e) != kLiteral)
                return ChunkInflater::Status::damaged;
            const unsigned symbol = entryValue(e);
            if (symbol < 16) {
                lengths[i++] = static_cast<std::uint8_t>(symbol);
                continue;
            }
            std::uint8_t repeated = 0;
            unsigned times = 0;
            if (symbol == 16) {
                if (i == 0)
                    return ChunkInflater::Status::damaged;
                repeated = lengths[i - 1];
                times = 3 + reader_.take(2);
            } else if (symbol == 17) {
                times = 3 + reader_.take(3);
            } else {
                times = 11 + reader_.take(7);
            }
            if (i + times > total)
                return ChunkInflater::Status::damaged;
            std::fill_n(lengths.begin() + i, times, repeated);
            i += times;
        }
        if (reader_.consumedPastEnd() || lengths[256] == 0)
            return ChunkInflater::Status::damaged;
        if (!literalLength_.build(std::span(lengths).first(literalCount), 11, literalLengthPayload,
                                  DecodeTable::Completeness::singleCodeAllowed) ||
            !distance_.build(std::span(lengths).subspan(literalCount, distanceCount), 8,
                             distancePayload, DecodeTable::Completeness::singleCodeAllowed)) {
            return ChunkInflater::Status::damaged;
        }
        return huffmanBlock(literalLength_, distance_);
    }

    std::size_t used() const { return used_; }

private:
    ChunkInflater::Status fail(std::size_t at) {
        used_ = at;
        return ChunkInflater::Status::damaged;
    }

    // Room for need more symbols after at, plus the copies' overshoot; the buffer never grows
    // beyond the output limit and one turn past it. False when need would pass that.
    bool makeRoom(std::size_t at, std::size_t need) {
        if (at + need + kOvershoot <= buffer_.size())
            return true;
        const std::size_t ceiling =
            ChunkInflater::kWindowSize + maxOutput_ + kMaxMatch + 1 + kOvershoot;
        if (at + need + kOvershoot > ceiling)
            return false;
        buffer_.resize(std::min(std::max(buffer_.size() * 2, at + need + kOvershoot), ceiling));
        return true;
    }

    static void copyMatch(std::uint16_t* to, std::size_t dist, std::size_t length) {
        const std::uint16_t* from = to - dist;
        if (dist >= 8) {
            // Blocks of 8 never overlap their source; the last may run past the end.
            for (std::size_t i = 0; i < length; i += 8)
                std::memcpy(to + i, from + i, 8 * sizeof(std::uint16_t));
        } else if (dist == 1) {
            std::fill_n(to, length, from[0]);
        } else {
            for (std::size_t i = 0; i < length; ++i)
                to[i] = from[i];
        }
    }

    std::vector<std::uint16_t>& buffer_;
    std::size_t maxOutput_;
    BitReader& reader_;
    std::size_t used_ = ChunkInflater::kWindowSize;
    DecodeTable literalLength_;
    DecodeTable distance_;
};

}  // namespace

ChunkInflater::ChunkInflater() {
    buffer_.resize(kWindowSize + (std::size_t{1} << 16));
    for (std::size_t i = 0; i < kWindowSize; ++i)
        buffer_[i] = static_cast<std::uint16_t>(kWindowReference + i);
}

ChunkInflater::Run ChunkInflater::inflate(std::span<const std::byte> input, std::size_t start,
                                          std::size_t stopAt, std::size_t maxOutput) {
    produced_ = 0;
    Run run;
    if (start > input.size())
        return run;
    BitReader reader(input, start);
    RunDecoder decoder(buffer_, maxOutput, reader);
    for (;;) {
        reader.refill();
        const bool final = reader.take(1) != 0;
        const unsigned type = reader.take(2);
        bool empty = false;
        Status status = Status::damaged;
        if (type == 0) {
            status = decoder.storedBlock(empty);
        } else if (type == 1) {
            status = decoder.huffmanBlock(fixedTables().literalLength, fixedTables().distance);
        } else if (type == 2) {
            status = decoder.dynamicBlock();
        }
        produced_ = std::min(decoder.used() - kWindowSize, maxOutput);
        if (status != Status::ended) {
            run.status = status;
            return run;
        }
        if (final || (empty && reader.bitPosition() / 8 >= stopAt)) {
            run.status = Status::ended;
            run.end = (reader.bitPosition() + 7) / 8;
            run.final = final;
            return run;
        }
    }
}

}  // namespace velvik::fileio
