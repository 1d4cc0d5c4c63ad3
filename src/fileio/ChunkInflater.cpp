#include "fileio/ChunkInflater.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace velvik::fileio {
namespace {

constexpr unsigned kMaxCodeLength = 15;
constexpr std::size_t kMaxMatch = 258;
// Room kept after the output for copies that run past their end (see copyMatch), in symbols.
constexpr std::size_t kOvershoot = 16;

// A decode table entry, 32 bits:
//   bits 0-5   bits the entry consumes: the code and the extra bits after it (or the primary
//              bits, for a link)
//   bits 6-9   the code's length (before the table's entries are built: the extra bits)
//   bits 10-12 kind
//   bits 13-15 a link's subtable bits (at most 15 - 8)
//   bits 16-31 value: the literal, the base length or distance, or the subtable's start
// The consumed bits come first and alone in the low six bits, so that a shift by the whole
// entry consumes them (x86 shifts take their count modulo 64), and a length or distance takes
// its extra bits in the same shift: fewer steps in the chain from one code to the next.
enum Kind : std::uint32_t { kLiteral = 0, kBase = 1, kEndOfBlock = 2, kLink = 3, kInvalid = 4 };

constexpr std::uint32_t entry(Kind kind, std::uint32_t value, std::uint32_t extra = 0) {
    return value << 16 | static_cast<std::uint32_t>(kind) << 10 | extra << 6;
}
constexpr std::uint32_t entryBits(std::uint32_t e) {
    return e & 63;
}
constexpr std::uint32_t entryCodeLength(std::uint32_t e) {
    return (e >> 6) & 15;
}
// The entry for a code of length bits, from its payload (which holds the extra bits where the
// entry holds the code's length).
constexpr std::uint32_t finishEntry(std::uint32_t payload, std::uint32_t length) {
    const std::uint32_t extra = (payload >> 6) & 15;
    return (payload & ~std::uint32_t{0x3FF}) | length << 6 | (length + extra);
}
constexpr Kind entryKind(std::uint32_t e) {
    return static_cast<Kind>((e >> 10) & 7);
}
constexpr std::uint32_t entrySubtableBits(std::uint32_t e) {
    return (e >> 13) & 7;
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

// What each symbol of an alphabet decodes to; lambdas, each of a type of its own, so that
// DecodeTable::build calls them inline.
constexpr auto literalLengthPayload = [](unsigned symbol) {
    if (symbol < 256)
        return entry(kLiteral, symbol);
    if (symbol == 256)
        return entry(kEndOfBlock, 0);
    if (symbol - 257 < kLengthBase.size())
        return entry(kBase, kLengthBase[symbol - 257], kLengthExtra[symbol - 257]);
    return entry(kInvalid, 0);
};
constexpr auto distancePayload = [](unsigned symbol) {
    if (symbol < kDistanceBase.size())
        return entry(kBase, kDistanceBase[symbol], kDistanceExtra[symbol]);
    return entry(kInvalid, 0);
};
constexpr auto codeLengthPayload = [](unsigned symbol) { return entry(kLiteral, symbol); };

// The entry for the next code in bits of a table (see DecodeTable), after following a link
// (whose primary bits it consumes).
inline std::uint32_t findEntry(const std::uint32_t* entries, std::uint64_t mask,
                               unsigned primaryBits, std::uint64_t& bits, unsigned& count) {
    std::uint32_t e = entries[bits & mask];
    if (entryKind(e) == kLink) {
        bits >>= primaryBits;
        count -= primaryBits;
        e = entries[entryValue(e) + (bits & ((std::uint64_t{1} << entrySubtableBits(e)) - 1))];
    }
    return e;
}

// Consumes an entry's code and extra bits; returns the extra bits' value.
inline std::uint32_t consumeEntry(std::uint32_t e, std::uint64_t& bits, unsigned& count) {
    const std::uint64_t saved = bits;
    bits >>= entryBits(e);
    count -= entryBits(e);
    return static_cast<std::uint32_t>((saved & ((std::uint64_t{1} << entryBits(e)) - 1)) >>
                                      entryCodeLength(e));
}

// A canonical Huffman code as a table indexed by the next primaryBits of input, with
// subtables for longer codes.
class DecodeTable {
public:
    enum class Completeness { required, singleCodeAllowed };

    // False when the lengths do not form a code zlib would accept: over-subscribed, or
    // incomplete beyond what completeness allows (no code at all, or a single code of one
    // bit, as a distance code may be).
    template <class Payload>
    bool build(std::span<const std::uint8_t> lengths, unsigned primaryBits, Payload payload,
               Completeness completeness) {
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
                    entries_[i] = finishEntry(value, length);
                continue;
            }
            const unsigned low = reversed & ((1u << primaryBits) - 1);
            std::uint32_t& link = entries_[low];
            if (entryKind(link) != kLink) {
                const auto start = static_cast<std::uint32_t>(entries_.size());
                link = entry(kLink, start) | subBits << 13 | primaryBits;
                entries_.resize(entries_.size() + (std::size_t{1} << subBits),
                                entry(kInvalid, 0) | subBits);
            }
            const std::size_t start = entryValue(entries_[low]);
            for (std::size_t i = reversed >> primaryBits; i < (std::size_t{1} << subBits);
                 i += std::size_t{1} << (length - primaryBits)) {
                entries_[start + i] = finishEntry(value, length - primaryBits);
            }
        }
        return true;
    }

    // The table as plain values, for loops that keep them in registers.
    struct View {
        const std::uint32_t* entries;
        std::uint64_t mask;
        unsigned primaryBits;

        // The entry for the next code in bits, its bits consumed; extra receives the value
        // of the extra bits after it.
        std::uint32_t lookup(std::uint64_t& bits, unsigned& count, std::uint32_t& extra) const {
            const std::uint32_t e = findEntry(entries, mask, primaryBits, bits, count);
            extra = consumeEntry(e, bits, count);
            return e;
        }
    };

    View view() const {
        return {entries_.data(), (std::uint64_t{1} << primaryBits_) - 1, primaryBits_};
    }

    std::uint32_t lookup(std::uint64_t& bits, unsigned& count, std::uint32_t& extra) const {
        return view().lookup(bits, count, extra);
    }

private:
    // The code's bits in the order the stream holds them (codes are stored from their top bit).
    static unsigned reverse(unsigned code, unsigned length) {
        static constexpr std::array<std::uint8_t, 256> kReversedBytes = [] {
            std::array<std::uint8_t, 256> reversed{};
            for (unsigned byte = 0; byte < 256; ++byte) {
                for (unsigned bit = 0; bit < 8; ++bit)
                    reversed[byte] |= static_cast<std::uint8_t>(((byte >> bit) & 1) << (7 - bit));
            }
            return reversed;
        }();
        const unsigned reversed16 = kReversedBytes[code & 0xFF] << 8 | kReversedBytes[code >> 8];
        return reversed16 >> (16 - length);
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
    // The state a loop keeps in registers while at least kFastInput bytes are left: no read
    // then passes the end.
    struct Registers {
        const std::uint8_t* next;
        std::uint64_t bits;
        unsigned count;
    };
    Registers registers() const { return {next_, bits_, count_}; }
    void setRegisters(const Registers& registers) {
        next_ = registers.next;
        bits_ = registers.bits;
        count_ = registers.count;
    }
    const std::uint8_t* end() const { return end_; }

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

// One run's decoding state, writing Symbol: window references and bytes (std::uint16_t), or
// bytes only (std::uint8_t), for a run that must refer to nothing before it.
template <class Symbol>
class RunDecoder {
public:
    static constexpr bool kBytes = sizeof(Symbol) == 1;

    RunDecoder(std::vector<Symbol>& buffer, std::size_t maxOutput, BitReader& reader)
        : buffer_(buffer), maxOutput_(maxOutput), reader_(reader) {}

    ChunkInflater::Status huffmanBlock(const DecodeTable& literalLength,
                                       const DecodeTable& distance) {
        for (;;) {
            if (const std::optional<ChunkInflater::Status> status =
                    fastTurns(literalLength.view(), distance.view())) {
                return *status;
            }
            if (const std::optional<ChunkInflater::Status> status =
                    carefulTurn(literalLength, distance)) {
                return *status;
            }
        }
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
            std::uint32_t extra = 0;
            const std::uint32_t e = codeLengths.lookup(reader_.bits(), reader_.count(), extra);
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
    // One turn writes at most three literals, or a match.
    static constexpr std::size_t kTurn = kMaxMatch + 3;
    // Input a fast turn may read: two refills of 8 bytes, the first advancing at most 7.
    static constexpr std::size_t kFastInput = 16;

    // One code of the block (a literal, a match or its end), making room as needed and reading
    // with every check: for the input's last bytes and the buffer's growth. None when the block
    // goes on.
    std::optional<ChunkInflater::Status> carefulTurn(const DecodeTable& literalLength,
                                                     const DecodeTable& distance) {
        BitReader& reader = reader_;
        std::uint64_t& bits = reader.bits();
        unsigned& count = reader.count();
        std::size_t at = used_;
        if (at > limit() || !makeRoom(at, kTurn))
            return ChunkInflater::Status::tooLarge;
        Symbol* const out = buffer_.data();
        reader.refill();
        if (reader.overran())
            return fail(at);
        // A length and a distance with their extra bits take at most 48 of the 56 bits.
        std::uint32_t extra = 0;
        const std::uint32_t e = literalLength.lookup(bits, count, extra);
        if (entryKind(e) == kLiteral) {
            out[at++] = static_cast<Symbol>(entryValue(e));
            used_ = at;
            return std::nullopt;
        }
        if (entryKind(e) == kBase) {
            const std::size_t length = entryValue(e) + extra;
            const std::uint32_t d = distance.lookup(bits, count, extra);
            if (entryKind(d) != kBase)
                return fail(at);
            const std::size_t dist = entryValue(d) + extra;
            if (reachesBeforeRun(at, dist))
                return refersToWindow(at);
            copyMatch(out + at, dist, length);
            used_ = at + length;
            return std::nullopt;
        }
        if (entryKind(e) == kEndOfBlock) {
            used_ = at;
            if (reader.consumedPastEnd())
                return ChunkInflater::Status::damaged;
            return at > limit() ? ChunkInflater::Status::tooLarge : ChunkInflater::Status::ended;
        }
        return fail(at);
    }

    // The block's loop while every turn has room and kFastInput bytes of input ahead: the
    // state stays in registers and reads go unchecked. None when the block goes on (in a
    // careful turn).
    std::optional<ChunkInflater::Status> fastTurns(const DecodeTable::View literalLength,
                                                   const DecodeTable::View distance) {
        // Everything in locals that no store can alias: bytes written through a Symbol* could
        // otherwise alias any member read in the loop.
        const std::uint32_t* const llEntries = literalLength.entries;
        const std::uint64_t llMask = literalLength.mask;
        const unsigned llBits = literalLength.primaryBits;
        const std::uint32_t* const dEntries = distance.entries;
        const std::uint64_t dMask = distance.mask;
        const unsigned dBits = distance.primaryBits;
        const BitReader::Registers registers = reader_.registers();
        const std::uint8_t* next = registers.next;
        std::uint64_t bits = registers.bits;
        unsigned count = registers.count;
        const std::uint8_t* const end = reader_.end();
        Symbol* const out = buffer_.data();
        std::size_t at = used_;
        const std::size_t limit = this->limit();
        const std::size_t room = std::min(buffer_.size() - kOvershoot, limit + kTurn);
        std::optional<ChunkInflater::Status> status;
        const auto refill = [&] {
            std::uint64_t word;
            std::memcpy(&word, next, 8);
            bits |= word << count;
            next += (63 - count) >> 3;
            count |= 56;
        };
        // Literals are told from their table entry before any link is followed: a code longer
        // than the table's bits is rare, the test before each literal is not.
        const auto primary = [&] { return llEntries[bits & llMask]; };
        const auto consume = [&](std::uint32_t e) {
            bits >>= entryBits(e);
            count -= entryBits(e);
        };
        const auto fast = [&] {
            return at + kTurn <= room && end - next >= static_cast<std::ptrdiff_t>(kFastInput);
        };
        if (!fast()) {
            reader_.setRegisters({next, bits, count});
            return std::nullopt;
        }
        // The next code's entry is looked up as soon as its bits are known, before the refill
        // or the copy that comes first: neither then waits for the other. A refill only adds
        // bits above those left, so an entry looked up from at least 11 valid bits stays valid.
        refill();
        std::uint32_t e = primary();
        do {
            refill();
            if (entryKind(e) == kLiteral) {
                // Three literals take at most 45 of the 56 bits, leaving 11 for the next entry.
                consume(e);
                out[at++] = static_cast<Symbol>(entryValue(e));
                e = primary();
                if (entryKind(e) == kLiteral) {
                    consume(e);
                    out[at++] = static_cast<Symbol>(entryValue(e));
                    e = primary();
                    if (entryKind(e) == kLiteral) {
                        consume(e);
                        out[at++] = static_cast<Symbol>(entryValue(e));
                        e = primary();
                        continue;
                    }
                }
            }
            // At least 26 bits left: enough for a link and a length with its extra bits.
            if (entryKind(e) == kLink) {
                bits >>= llBits;
                count -= llBits;
                e = llEntries[entryValue(e) +
                              (bits & ((std::uint64_t{1} << entrySubtableBits(e)) - 1))];
                if (entryKind(e) == kLiteral) {
                    consume(e);
                    out[at++] = static_cast<Symbol>(entryValue(e));
                    e = primary();
                    continue;
                }
            }
            const std::size_t length = entryValue(e) + consumeEntry(e, bits, count);
            if (entryKind(e) != kBase) {
                if (entryKind(e) == kEndOfBlock) {
                    status =
                        at > limit ? ChunkInflater::Status::tooLarge : ChunkInflater::Status::ended;
                } else {
                    status = ChunkInflater::Status::damaged;
                }
                break;
            }
            // A distance with its extra bits and the next entry need 28 + 11.
            if (count < 39)
                refill();
            const std::uint32_t d = findEntry(dEntries, dMask, dBits, bits, count);
            const std::size_t dist = entryValue(d) + consumeEntry(d, bits, count);
            if (entryKind(d) != kBase) {
                status = fail(at);
                break;
            }
            if (reachesBeforeRun(at, dist)) {
                status = refersToWindow(at);
                break;
            }
            e = primary();
            copyMatch(out + at, dist, length);
            at += length;
        } while (fast());
        used_ = at;
        reader_.setRegisters({next, bits, count});
        return status;
    }

    // Copies from before the run refer to the window, which bytes alone cannot hold; the
    // buffer of symbols starts with the whole window, so dist (at most 32768) never reaches
    // before it.
    static bool reachesBeforeRun(std::size_t at, std::size_t dist) {
        return kBytes && dist > at - ChunkInflater::kWindowSize;
    }

    ChunkInflater::Status refersToWindow(std::size_t at) {
        used_ = at;
        return ChunkInflater::Status::refersToWindow;
    }

    std::size_t limit() const { return ChunkInflater::kWindowSize + maxOutput_; }

    ChunkInflater::Status fail(std::size_t at) {
        used_ = at;
        return ChunkInflater::Status::damaged;
    }

    // Room for need more symbols after at, plus the copies' overshoot; the buffer never grows
    // beyond the output limit and one turn past it. False when need would pass that.
    bool makeRoom(std::size_t at, std::size_t need) {
        if (at + need + kOvershoot <= buffer_.size())
            return true;
        const std::size_t ceiling = ChunkInflater::kWindowSize + maxOutput_ + kTurn + kOvershoot;
        if (at + need + kOvershoot > ceiling)
            return false;
        buffer_.resize(std::min(std::max(buffer_.size() * 2, at + need + kOvershoot), ceiling));
        return true;
    }

    // Copies move 8 (or, for symbols, 16) bytes at a time and may run up to 7 symbols past their
    // end. Most matches are short: one block, whose load reaches no further into the symbols
    // just stored than needed (a load spanning several recent stores waits for them all).
    static void copyMatch(Symbol* to, std::size_t dist, std::size_t length) {
        const Symbol* from = to - dist;
        Symbol* const end = to + length;
        const std::size_t distBytes = dist * sizeof(Symbol);
        const auto copy = [&](std::size_t bytes) {
            std::memcpy(to, from, bytes);
            to += bytes / sizeof(Symbol);
            from += bytes / sizeof(Symbol);
        };
        // Blocks that never overlap their source.
        if (!kBytes && distBytes >= 16) {
            do {
                copy(16);
            } while (to < end);
        } else if (distBytes >= 8) {
            do {
                copy(8);
            } while (to < end);
        } else if (dist == 1) {
            std::uint64_t word = from[0];
            word *= kBytes ? 0x0101010101010101u : 0x0001000100010001u;
            for (; to < end; to += 8 / sizeof(Symbol))
                std::memcpy(to, &word, 8);
        } else {
            // Each 8 bytes written from dist back hold dist correct symbols (the rest is
            // overwritten by the next): the pattern repeats every dist symbols.
            do {
                std::memcpy(to, from, 8);
                to += dist;
                from += dist;
            } while (to < end);
        }
    }

    std::vector<Symbol>& buffer_;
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

namespace {

template <class Symbol>
ChunkInflater::Run inflateRun(std::vector<Symbol>& buffer, std::span<const std::byte> input,
                              std::size_t start, std::size_t stopAt, std::size_t maxOutput,
                              std::size_t& produced) {
    using Status = ChunkInflater::Status;
    produced = 0;
    ChunkInflater::Run run;
    if (start > input.size())
        return run;
    BitReader reader(input, start);
    RunDecoder<Symbol> decoder(buffer, maxOutput, reader);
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
        produced = std::min(decoder.used() - ChunkInflater::kWindowSize, maxOutput);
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

}  // namespace

ChunkInflater::Run ChunkInflater::inflate(std::span<const std::byte> input, std::size_t start,
                                          std::size_t stopAt, std::size_t maxOutput) {
    return inflateRun(buffer_, input, start, stopAt, maxOutput, produced_);
}

ChunkInflater::Run ChunkInflater::inflateBytes(std::span<const std::byte> input, std::size_t start,
                                               std::size_t stopAt, std::size_t maxOutput) {
    if (bytes_.empty())
        bytes_.resize(kWindowSize + (std::size_t{1} << 16));
    return inflateRun(bytes_, input, start, stopAt, maxOutput, producedBytes_);
}

}  // namespace velvik::fileio
