// Inflating one deflate stream in pieces on several cores: the same bytes as one sequential
// inflate, for streams written with flush points (ours) and for others (stored blocks holding
// the flush pattern by chance, fixed codes, a preset dictionary, a final block made to hide an
// imitation of a flush point), and no success on damage.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <span>
#include <vector>

#include "fileio/ChunkInflater.h"
#include "fileio/ParallelDeflate.h"
#include "fileio/ParallelInflate.h"

namespace velvik::fileio {
namespace {

// Above the size from which streams are inflated in pieces.
constexpr std::size_t kSize = (std::size_t{5} << 20) / 2 + 12345;

// Runs of repeated values (long matches, also across cuts), noise (literals), a gradient and
// the flush pattern itself, as picture data has them.
std::vector<std::byte> pictureBytes(std::size_t size) {
    std::vector<std::byte> bytes(size);
    std::uint32_t state = 11;
    for (std::size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        const std::size_t region = (i / 70001) % 4;
        std::uint8_t value = 0;
        if (region == 0)
            value = static_cast<std::uint8_t>(state >> 24);
        else if (region == 1)
            value = static_cast<std::uint8_t>((i / 8) % 251 + (state >> 30));
        else if (region == 2)  // "00 00 FF FF" in noise
            value = i % 509 < 4 ? (i % 509 < 2 ? 0 : 0xFF) : static_cast<std::uint8_t>(state >> 24);
        bytes[i] = static_cast<std::byte>(value);
    }
    return bytes;
}

std::uint32_t crcOf(const std::vector<std::byte>& bytes) {
    return static_cast<std::uint32_t>(
        crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

std::vector<std::byte> deflateOurs(const std::vector<std::byte>& data, std::size_t chunkBytes) {
    std::vector<std::byte> out;
    const std::span<const std::byte> parts[] = {data};
    DeflateResult result;
    EXPECT_TRUE(deflateParallel(
        parts,
        [&](std::span<const std::byte> bytes) {
            out.insert(out.end(), bytes.begin(), bytes.end());
            return true;
        },
        result, chunkBytes));
    return out;
}

// zlib on one core with the given level and strategy, a flush of the given kind every
// flushEvery bytes (none for 0), primed with dictionary when one is given.
std::vector<std::byte> deflateZlib(const std::vector<std::byte>& data, int level, int strategy,
                                   std::size_t flushEvery,
                                   const std::vector<std::byte>& dictionary = {},
                                   int flush = Z_SYNC_FLUSH) {
    z_stream stream{};
    deflateInit2(&stream, level, Z_DEFLATED, -15, 8, strategy);
    if (!dictionary.empty()) {
        deflateSetDictionary(&stream, reinterpret_cast<const Bytef*>(dictionary.data()),
                             static_cast<uInt>(dictionary.size()));
    }
    std::vector<std::byte> out(deflateBound(&stream, data.size()) + data.size() / 1000 + 4096);
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const std::size_t step = flushEvery == 0 ? data.size() : flushEvery;
    for (std::size_t at = 0; at < data.size(); at += step) {
        const std::size_t count = std::min(step, data.size() - at);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(data.data() + at));
        stream.avail_in = static_cast<uInt>(count);
        deflate(&stream, at + count == data.size() ? Z_FINISH : flush);
    }
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

struct InflateCase {
    const char* name;
    std::function<std::vector<std::byte>(const std::vector<std::byte>&)> compress;
    ParallelInflateOutcome expected;
    // Also fine: a stream without flush points may still be inflated whole, as one piece.
    bool orDone = false;
};

class ParallelInflateTest : public ::testing::TestWithParam<InflateCase> {};

TEST_P(ParallelInflateTest, GivesTheSequentialBytesOrSaysWhyNot) {
    const std::vector<std::byte> data = pictureBytes(kSize);
    const std::vector<std::byte> compressed = GetParam().compress(data);
    // A header of its own, then the rest, as a layer entry goes into a texture.
    std::vector<std::byte> head(24);
    std::vector<std::byte> body(data.size() - head.size());
    const std::span<std::byte> parts[] = {head, body};
    const ParallelInflateOutcome outcome = inflateParallel(compressed, parts, crcOf(data));
    if (!(GetParam().orDone && outcome == ParallelInflateOutcome::done)) {
        EXPECT_EQ(outcome, GetParam().expected);
    }
    if (outcome == ParallelInflateOutcome::done) {
        head.insert(head.end(), body.begin(), body.end());
        EXPECT_TRUE(head == data);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, ParallelInflateTest,
    ::testing::Values(
        InflateCase{"OursSmallChunks", [](const auto& d) { return deflateOurs(d, 40000); },
                    ParallelInflateOutcome::done},
        InflateCase{"OursMiBChunks", [](const auto& d) { return deflateOurs(d, 1 << 20); },
                    ParallelInflateOutcome::done},
        // Matches reaching back across every flush point: no piece stands alone.
        InflateCase{"SyncFlushes",
                    [](const auto& d) { return deflateZlib(d, 1, Z_DEFAULT_STRATEGY, 300000); },
                    ParallelInflateOutcome::done},
        // Full flushes forget the window: every piece stands alone.
        InflateCase{"FullFlushes",
                    [](const auto& d) {
                        return deflateZlib(d, 1, Z_DEFAULT_STRATEGY, 300000, {}, Z_FULL_FLUSH);
                    },
                    ParallelInflateOutcome::done},
        // Level 0 stores the data, flush pattern and all: many cuts fall inside blocks.
        InflateCase{"StoredWithPatternInside",
                    [](const auto& d) { return deflateZlib(d, 0, Z_DEFAULT_STRATEGY, 50000); },
                    ParallelInflateOutcome::done},
        InflateCase{"FixedCodes", [](const auto& d) { return deflateZlib(d, 6, Z_FIXED, 65536); },
                    ParallelInflateOutcome::done},
        InflateCase{"BestCompression",
                    [](const auto& d) { return deflateZlib(d, 9, Z_DEFAULT_STRATEGY, 300000); },
                    ParallelInflateOutcome::done},
        InflateCase{"NoFlushPoints",
                    [](const auto& d) { return deflateZlib(d, 1, Z_DEFAULT_STRATEGY, 0); },
                    ParallelInflateOutcome::unsuitable, true},
        // Copies reaching before the stream's start: no valid stream on its own.
        InflateCase{"PresetDictionary",
                    [](const auto& d) {
                        return deflateZlib(d, 1, Z_DEFAULT_STRATEGY, 65536,
                                           std::vector<std::byte>(d.begin(), d.begin() + 5000));
                    },
                    ParallelInflateOutcome::damaged}),
    [](const auto& info) { return std::string(info.param.name); });

// Our own documents keep to the fast way: every piece inflated on its own, straight to bytes.
TEST(ParallelInflater, InflatesEachPieceOfOurStreamsAlone) {
    const std::vector<std::byte> data = pictureBytes(kSize);
    const std::vector<std::byte> compressed = deflateOurs(data, std::size_t{1} << 20);
    std::vector<std::byte> out(data.size());
    const std::span<std::byte> parts[] = {out};
    ParallelInflater inflater;
    ASSERT_EQ(inflater.inflate(compressed, parts, crcOf(data)), ParallelInflateOutcome::done);
    EXPECT_TRUE(out == data);
    EXPECT_EQ(inflater.lastPieceCounts().taken, 3u);
    EXPECT_EQ(inflater.lastPieceCounts().alone, 3u);
}

// Damage anywhere: never success, and never a read or write out of bounds (the sanitizers
// watch); for pieces that stand alone (ours) and pieces that refer to their window.
class DamagedStreamTest
    : public ::testing::TestWithParam<
          std::pair<const char*, std::vector<std::byte> (*)(const std::vector<std::byte>&)>> {};

TEST_P(DamagedStreamTest, NeverSucceeds) {
    const std::vector<std::byte> data = pictureBytes(kSize);
    const std::vector<std::byte> stream = GetParam().second(data);
    std::vector<std::byte> out(data.size());
    const std::span<std::byte> parts[] = {out};
    const auto outcome = [&](const std::vector<std::byte>& compressed, std::uint32_t crc) {
        return inflateParallel(compressed, parts, crc);
    };
    EXPECT_EQ(outcome(stream, crcOf(data) ^ 1), ParallelInflateOutcome::damaged);
    EXPECT_EQ(outcome(std::vector(stream.begin(), stream.end() - stream.size() / 3), crcOf(data)),
              ParallelInflateOutcome::damaged);
    for (const std::size_t at :
         {std::size_t{3}, stream.size() / 7, stream.size() / 2, stream.size() - 2}) {
        for (const std::uint8_t flip : {0x01, 0x40, 0xFF}) {
            std::vector<std::byte> damaged = stream;
            damaged[at] ^= static_cast<std::byte>(flip);
            EXPECT_NE(outcome(damaged, crcOf(data)), ParallelInflateOutcome::done)
                << "byte " << at << " flipped by " << int{flip};
        }
    }
    // More data than room, and less.
    std::vector<std::byte> shorter(data.size() - 1);
    const std::span<std::byte> shorterParts[] = {shorter};
    EXPECT_EQ(inflateParallel(stream, shorterParts, crcOf(data)), ParallelInflateOutcome::damaged);
    std::vector<std::byte> longer(data.size() + 1);
    const std::span<std::byte> longerParts[] = {longer};
    EXPECT_EQ(inflateParallel(stream, longerParts, crcOf(data)), ParallelInflateOutcome::damaged);
}

INSTANTIATE_TEST_SUITE_P(Streams, DamagedStreamTest,
                         ::testing::Values(std::pair{"Ours",
                                                     +[](const std::vector<std::byte>& d) {
                                                         return deflateOurs(d, 65536);
                                                     }},
                                           std::pair{"SyncFlushes",
                                                     +[](const std::vector<std::byte>& d) {
                                                         return deflateZlib(
                                                             d, 1, Z_DEFAULT_STRATEGY, 65536);
                                                     }}),
                         [](const auto& info) { return std::string(info.param.first); });

// Deflate's bits: values LSB first, Huffman codes MSB first.
class BitWriter {
public:
    void put(std::uint32_t value, unsigned count) {
        for (unsigned i = 0; i < count; ++i)
            push((value >> i) & 1);
    }
    void code(std::pair<std::uint32_t, unsigned> code) {
        for (unsigned i = code.second; i-- > 0;)
            push((code.first >> i) & 1);
    }
    std::size_t position() const { return count_; }
    const std::vector<std::byte>& bytes() const { return bytes_; }

private:
    void push(std::uint32_t bit) {
        if (count_ % 8 == 0)
            bytes_.push_back(std::byte{0});
        bytes_.back() |= static_cast<std::byte>(bit << (count_ % 8));
        ++count_;
    }
    std::vector<std::byte> bytes_;
    std::size_t count_ = 0;
};

// The canonical code (value, length) of each symbol with a length.
std::map<unsigned, std::pair<std::uint32_t, unsigned>> canonicalCodes(
    const std::map<unsigned, unsigned>& lengths) {
    std::map<unsigned, std::pair<std::uint32_t, unsigned>> codes;
    std::uint32_t code = 0;
    for (unsigned length = 1; length <= 15; ++length) {
        for (const auto& [symbol, symbolLength] : lengths) {
            if (symbolLength == length)
                codes[symbol] = {code++, length};
        }
        code <<= 1;
    }
    return codes;
}

// Raw inflate with zlib, which must end exactly at the input's end.
std::vector<std::byte> inflateZlib(std::span<const std::byte> compressed) {
    z_stream stream{};
    inflateInit2(&stream, -15);
    std::vector<std::byte> out;
    std::array<Bytef, 65536> chunk;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = chunk.data();
        stream.avail_out = chunk.size();
        status = inflate(&stream, Z_NO_FLUSH);
        const auto* produced = reinterpret_cast<const std::byte*>(chunk.data());
        out.insert(out.end(), produced, produced + (chunk.size() - stream.avail_out));
    }
    EXPECT_EQ(status, Z_STREAM_END);
    EXPECT_EQ(stream.avail_in, 0u);
    inflateEnd(&stream);
    return out;
}

// A stream whose final block (dynamic codes) holds "00 00 FF FF" in its data, crafted so that a
// reader taking those bytes for a flush point finds nothing wrong but the CRC: the piece up to
// them, ended with an empty final block of the reader's own, inflates without error, and so
// does the rest as a stream of its own, to as many bytes as the stream truly holds, but other
// ones.
struct ImitatedFlushStream {
    std::vector<std::byte> stream;
    std::size_t finalBlock = 0;  // where the final block starts: a true flush point's end
    std::size_t cut = 0;         // just past the imitation
    std::vector<std::byte> sequential;
    std::vector<std::byte> imitation;  // what a reader trusting the imitation gets
};

ImitatedFlushStream imitatedFlushStream() {
    ImitatedFlushStream made;
    // Before the final block: a gradient with some noise, with real flush points (and no chance
    // patterns), each piece standing alone, the last of them ending the data.
    std::vector<std::byte> data(kSize);
    std::uint32_t state = 7;
    for (std::size_t i = 0; i < data.size(); ++i) {
        state = state * 1103515245u + 12345u;
        data[i] = static_cast<std::byte>((i / 8) % 251 + (state >> 30));
    }
    made.stream = [&] {
        z_stream stream{};
        deflateInit2(&stream, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        std::vector<std::byte> out(deflateBound(&stream, data.size()) + 4096);
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        for (std::size_t at = 0; at < data.size(); at += std::size_t{1} << 20) {
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(data.data() + at));
            stream.avail_in = static_cast<uInt>(std::min(std::size_t{1} << 20, data.size() - at));
            deflate(&stream, Z_FULL_FLUSH);
        }
        out.resize(stream.total_out);
        deflateEnd(&stream);
        return out;
    }();
    made.finalBlock = made.stream.size();

    // The final block's codes: literal 0 and lengths 284 and 285 in two bits, literals 1...6 in
    // three to eight, literal 255 and the end of the block in nine (the end's code all ones);
    // distances 28 and 29 in one bit.
    const std::map<unsigned, unsigned> literalLengths = {{0, 2}, {284, 2}, {285, 2}, {1, 3},
                                                         {2, 4}, {3, 5},   {4, 6},   {5, 7},
                                                         {6, 8}, {255, 9}, {256, 9}};
    const auto literal = canonicalCodes(literalLengths);
    const auto distance = canonicalCodes({{28, 1}, {29, 1}});
    BitWriter block;
    block.put(1, 1);  // final
    block.put(2, 2);  // dynamic codes
    block.put(286 - 257, 5);
    block.put(30 - 1, 5);
    // The code lengths' own code: lengths 0...5 in three bits, 6...9 in four.
    const std::map<unsigned, unsigned> codeLengthLengths = {{0, 3}, {1, 3}, {2, 3}, {3, 3}, {4, 3},
                                                            {5, 3}, {6, 4}, {7, 4}, {8, 4}, {9, 4}};
    constexpr std::array<unsigned, 19> kOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                 11, 4,  12, 3, 13, 2, 14, 1, 15};
    block.put(18 - 4, 4);
    for (std::size_t i = 0; i < 18; ++i) {
        const auto found = codeLengthLengths.find(kOrder[i]);
        block.put(found == codeLengthLengths.end() ? 0 : found->second, 3);
    }
    const auto codeLength = canonicalCodes(codeLengthLengths);
    for (unsigned symbol = 0; symbol < 286; ++symbol) {
        const auto found = literalLengths.find(symbol);
        block.code(codeLength.at(found == literalLengths.end() ? 0 : found->second));
    }
    for (unsigned symbol = 0; symbol < 30; ++symbol)
        block.code(codeLength.at(symbol >= 28 ? 1 : 0));
    // More than 32 KiB of zeros, for the copies below to refer to.
    for (int i = 0; i < 33000; ++i)
        block.code(literal.at(0));
    // "00 00 FF FF" from a byte boundary: the last bit of a literal 1, seven literals 0, then a
    // copy whose length 284 (code 01) takes the extra bits 11111 and whose distance 29 (code 1)
    // takes nine of its thirteen extra bits from the pattern (all ones); the other four come
    // after the cut.
    while (block.position() % 8 != 6)
        block.code(literal.at(1));
    block.code(literal.at(1));
    for (int i = 0; i < 7; ++i)
        block.code(literal.at(0));
    block.code(literal.at(284));
    block.put(31, 5);
    block.code(distance.at(29));
    block.put(0x1FF, 9);
    EXPECT_EQ(block.position() % 8, 0u);
    made.cut = made.finalBlock + block.position() / 8;
    made.stream.insert(made.stream.end(), block.bytes().begin(), block.bytes().end());
    // After the cut, bytes that read two ways. From the cut, a final stored block of 4096 bytes
    // (its header 1, 00 and padding 0011). In the final block: the copy's last extra bits
    // (1, 0, 0, 0, the same as in the empty final block the imitating reader appends), then
    // codes to the end of the block in the last byte. The stored bytes are 246 runs of eight
    // 9-bit literals (9 bytes each), 1880 8-bit literals and the end of the block (FF 01): both
    // readings then give as many bytes.
    constexpr unsigned kStored = 4096;
    const std::uint8_t rest[] = {0x31, kStored & 0xFF, kStored >> 8, ~kStored & 0xFF,
                                 (~kStored >> 8) & 0xFF};
    for (const std::uint8_t byte : rest)
        made.stream.push_back(static_cast<std::byte>(byte));
    BitWriter nine;
    for (int i = 0; i < 8; ++i)
        nine.code(literal.at(255));
    for (int i = 0; i < 246; ++i)
        made.stream.insert(made.stream.end(), nine.bytes().begin(), nine.bytes().end());
    made.stream.insert(made.stream.end(), 1880, std::byte{0x7F});
    made.stream.push_back(std::byte{0xFF});
    made.stream.push_back(std::byte{0x01});

    made.sequential = inflateZlib(made.stream);
    std::vector<std::byte> ended(made.stream.begin() + made.finalBlock,
                                 made.stream.begin() + made.cut);
    for (const std::uint8_t byte : {0x01, 0x00, 0x00, 0xFF, 0xFF})
        ended.push_back(static_cast<std::byte>(byte));
    made.imitation = data;
    for (const std::vector<std::byte>& piece :
         {inflateZlib(ended), inflateZlib(std::span(made.stream).subspan(made.cut))})
        made.imitation.insert(made.imitation.end(), piece.begin(), piece.end());
    return made;
}

// The bytes before a piece's cut may only look like a flush point: a piece ends where its own
// decoding finished an empty stored block, and nowhere else. A load then gives the sequential
// bytes or fails, whatever the CRC-32 says.
TEST(ParallelInflate, TakesNoImitatedFlushPointForOne) {
    const ImitatedFlushStream made = imitatedFlushStream();
    ASSERT_EQ(made.imitation.size(), made.sequential.size());
    ASSERT_NE(made.imitation, made.sequential);
    ASSERT_EQ(std::memcmp(made.stream.data() + made.cut - 4, "\0\0\xFF\xFF", 4), 0);

    std::vector<std::byte> out(made.sequential.size());
    const std::span<std::byte> parts[] = {out};
    // The CRC-32 of the imitation, as a file made to give both readings the same one has.
    const ParallelInflateOutcome outcome =
        inflateParallel(made.stream, parts, crcOf(made.imitation));
    EXPECT_TRUE(outcome != ParallelInflateOutcome::done || out == made.sequential);
    EXPECT_FALSE(outcome == ParallelInflateOutcome::done && out == made.imitation);
    EXPECT_EQ(inflateParallel(made.stream, parts, crcOf(made.sequential)),
              ParallelInflateOutcome::done);
    EXPECT_TRUE(out == made.sequential);
}

// A piece of our writer's stream stands alone: inflated straight to bytes, it ends where its
// decoding finished the empty stored block at or past where it was asked to stop; a piece that
// refers to its window, that does not fit or that is cut short is refused.
TEST(ChunkInflater, InflatesPiecesThatStandAloneToBytes) {
    std::vector<std::byte> data(100000);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::byte>((i * 7) % 253);
    const std::vector<std::byte> ours = deflateOurs(data, 40000);
    const auto flushPoints = [](const std::vector<std::byte>& stream) {
        std::vector<std::size_t> ends;
        for (std::size_t i = 0; i + 4 <= stream.size(); ++i) {
            const auto* b = reinterpret_cast<const std::uint8_t*>(stream.data()) + i;
            if (b[0] == 0 && b[1] == 0 && b[2] == 0xFF && b[3] == 0xFF)
                ends.push_back(i + 4);
        }
        return ends;
    };
    const std::vector<std::size_t> cuts = flushPoints(ours);
    ASSERT_EQ(cuts.size(), 2u);
    ChunkInflater inflater;
    const ChunkInflater::Run second = inflater.inflateBytes(ours, cuts[0], cuts[1], 1 << 20);
    ASSERT_EQ(second.status, ChunkInflater::Status::ended);
    EXPECT_EQ(second.end, cuts[1]);
    EXPECT_FALSE(second.final);
    ASSERT_EQ(inflater.bytes().size(), 40000u);
    EXPECT_EQ(std::memcmp(inflater.bytes().data(), data.data() + 40000, 40000), 0);
    // Asked to stop inside a block: on to the flush point after it.
    EXPECT_EQ(inflater.inflateBytes(ours, cuts[0], cuts[1] - 9, 1 << 20).end, cuts[1]);
    // The last piece runs to the final block.
    const ChunkInflater::Run last = inflater.inflateBytes(ours, cuts[1], ours.size(), 1 << 20);
    ASSERT_EQ(last.status, ChunkInflater::Status::ended);
    EXPECT_TRUE(last.final);
    EXPECT_EQ(last.end, ours.size());
    ASSERT_EQ(inflater.bytes().size(), 20000u);
    EXPECT_EQ(std::memcmp(inflater.bytes().data(), data.data() + 80000, 20000), 0);

    EXPECT_EQ(inflater.inflateBytes(ours, cuts[0], cuts[1], 40000).status,
              ChunkInflater::Status::ended);  // just fits
    EXPECT_EQ(inflater.inflateBytes(ours, cuts[0], cuts[1], 39999).status,
              ChunkInflater::Status::tooLarge);
    EXPECT_EQ(
        inflater.inflateBytes(std::span(ours).first(cuts[1] - 9), cuts[0], ours.size(), 1 << 20)
            .status,
        ChunkInflater::Status::damaged);  // cut short
    const std::vector<std::byte> windowed = deflateZlib(data, 1, Z_DEFAULT_STRATEGY, 40000);
    const std::vector<std::size_t> windowedCuts = flushPoints(windowed);
    ASSERT_EQ(windowedCuts.size(), 2u);
    EXPECT_EQ(inflater.inflateBytes(windowed, windowedCuts[0], windowedCuts[1], 1 << 20).status,
              ChunkInflater::Status::refersToWindow);
}

// Data whose matches reach every way a copy can go: runs of one byte, short periods, far
// repeats, and noise between them.
std::vector<std::byte> variedBytes(std::uint32_t seed, std::size_t size) {
    std::vector<std::byte> bytes;
    std::uint32_t state = seed * 2654435761u + 1;
    const auto next = [&] {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    };
    while (bytes.size() < size) {
        const std::size_t length = 1 + next() % 600;
        const std::uint32_t kind = next() % 4;
        const std::size_t period = 1 + next() % 12;
        const std::size_t back = 1 + next() % 40000;
        for (std::size_t i = 0; i < length && bytes.size() < size; ++i) {
            std::byte value = static_cast<std::byte>(next());
            if (kind == 1 && bytes.size() >= period)
                value = bytes[bytes.size() - period];
            else if (kind == 2 && bytes.size() >= back)
                value = bytes[bytes.size() - back];
            else if (kind == 3)
                value = static_cast<std::byte>(next() % 4);
            bytes.push_back(value);
        }
    }
    return bytes;
}

// Whole streams of every level and strategy, some of them damaged: whatever zlib makes of
// them, both ways of decoding make the same, or refuse where zlib fails.
TEST(ChunkInflater, DecodesEveryStreamAsZlibDoes) {
    constexpr int kStrategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
    ChunkInflater inflater;
    for (std::uint32_t seed = 0; seed < 300; ++seed) {
        const std::vector<std::byte> data = variedBytes(seed, 1 + (seed * 7919) % 70000);
        std::vector<std::byte> stream =
            deflateZlib(data, static_cast<int>(seed % 10), kStrategies[seed % 5], 0);
        if (seed % 3 == 0)
            stream[(seed * 104729) % stream.size()] ^= static_cast<std::byte>(1 + seed % 255);
        z_stream zlib{};
        inflateInit2(&zlib, -15);
        std::vector<std::byte> expected(data.size() + 65536);
        zlib.next_in = reinterpret_cast<Bytef*>(stream.data());
        zlib.avail_in = static_cast<uInt>(stream.size());
        zlib.next_out = reinterpret_cast<Bytef*>(expected.data());
        zlib.avail_out = static_cast<uInt>(expected.size());
        const bool ok = inflate(&zlib, Z_FINISH) == Z_STREAM_END;
        expected.resize(zlib.total_out);
        const std::size_t end = zlib.total_in;
        inflateEnd(&zlib);

        const ChunkInflater::Run bytes =
            inflater.inflateBytes(stream, 0, stream.size(), expected.size() + 65536);
        if (ok) {
            ASSERT_EQ(bytes.status, ChunkInflater::Status::ended) << "seed " << seed;
            EXPECT_TRUE(bytes.final);
            EXPECT_EQ(bytes.end, end) << "seed " << seed;
            ASSERT_TRUE(std::equal(
                inflater.bytes().begin(), inflater.bytes().end(),
                reinterpret_cast<const std::uint8_t*>(expected.data()),
                reinterpret_cast<const std::uint8_t*>(expected.data()) + expected.size()))
                << "seed " << seed;
        } else {
            EXPECT_NE(bytes.status, ChunkInflater::Status::ended) << "seed " << seed;
        }
        const ChunkInflater::Run symbols =
            inflater.inflate(stream, 0, stream.size(), expected.size() + 65536);
        const bool refers = std::any_of(
            inflater.output().begin(), inflater.output().end(),
            [](std::uint16_t symbol) { return symbol >= ChunkInflater::kWindowReference; });
        if (ok) {
            ASSERT_EQ(symbols.status, ChunkInflater::Status::ended) << "seed " << seed;
            EXPECT_EQ(symbols.end, end);
            ASSERT_TRUE(std::equal(
                inflater.output().begin(), inflater.output().end(),
                reinterpret_cast<const std::uint8_t*>(expected.data()),
                reinterpret_cast<const std::uint8_t*>(expected.data()) + expected.size()))
                << "seed " << seed;
        } else {
            // zlib refuses copies from before the stream; symbols keep them as references.
            EXPECT_TRUE(symbols.status != ChunkInflater::Status::ended || refers)
                << "seed " << seed;
        }
    }
}

// A run asked to stop at an imitated flush point inside the final block decodes that block to
// its end, to bytes or to symbols: the imitation never ends a piece.
TEST(ChunkInflater, RunsOnPastAnImitatedFlushPoint) {
    const ImitatedFlushStream made = imitatedFlushStream();
    const std::span<const std::byte> expected = std::span(made.sequential).subspan(kSize);
    ChunkInflater inflater;
    for (const bool bytes : {true, false}) {
        const ChunkInflater::Run run =
            bytes ? inflater.inflateBytes(made.stream, made.finalBlock, made.cut, 1 << 20)
                  : inflater.inflate(made.stream, made.finalBlock, made.cut, 1 << 20);
        ASSERT_EQ(run.status, ChunkInflater::Status::ended) << bytes;
        EXPECT_TRUE(run.final);
        EXPECT_EQ(run.end, made.stream.size());
        std::vector<std::byte> output;
        if (bytes) {
            for (const std::uint8_t byte : inflater.bytes())
                output.push_back(static_cast<std::byte>(byte));
        } else {
            for (const std::uint16_t symbol : inflater.output()) {
                ASSERT_LT(symbol, ChunkInflater::kWindowReference);
                output.push_back(static_cast<std::byte>(symbol));
            }
        }
        EXPECT_TRUE(std::equal(output.begin(), output.end(), expected.begin(), expected.end()))
            << bytes;
    }
}

// A piece decoded without its window, filled in afterwards, equals the sequential bytes.
TEST(ChunkInflater, RefersToTheUnknownWindowAndStopsAtTheFlushPoint) {
    std::vector<std::byte> data(100000);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::byte>((i * 7) % 253);
    // One stream with flush points, whose matches reach back across them.
    const std::vector<std::byte> stream = deflateZlib(data, 1, Z_DEFAULT_STRATEGY, 40000);
    // The second chunk begins just past the first flush point's "00 00 FF FF".
    std::size_t cut = 0;
    for (std::size_t i = 0; i + 4 <= stream.size() && cut == 0; ++i) {
        const std::uint8_t* b = reinterpret_cast<const std::uint8_t*>(stream.data()) + i;
        if (b[0] == 0 && b[1] == 0 && b[2] == 0xFF && b[3] == 0xFF)
            cut = i + 4;
    }
    ASSERT_NE(cut, 0u);
    ChunkInflater inflater;
    const ChunkInflater::Run run = inflater.inflate(stream, cut, cut + 1, 1 << 20);
    ASSERT_EQ(run.status, ChunkInflater::Status::ended);
    EXPECT_FALSE(run.final);
    ASSERT_EQ(inflater.output().size(), 40000u);
    bool referred = false;
    for (std::size_t i = 0; i < 40000; ++i) {
        const std::uint16_t symbol = inflater.output()[i];
        std::byte value{};
        if (symbol >= ChunkInflater::kWindowReference) {
            referred = true;
            value = data[40000 - ChunkInflater::kWindowSize +
                         (symbol - ChunkInflater::kWindowReference)];
        } else {
            value = static_cast<std::byte>(symbol);
        }
        ASSERT_EQ(value, data[40000 + i]) << "at " << i;
    }
    EXPECT_TRUE(referred);
    // Too little room: said so, not overrun.
    EXPECT_EQ(inflater.inflate(stream, cut, cut + 1, 1000).status, ChunkInflater::Status::tooLarge);
    // Cut short: damaged.
    EXPECT_EQ(inflater.inflate(std::span(stream).first(cut + 100), cut, cut + 1, 1 << 20).status,
              ChunkInflater::Status::damaged);
}

}  // namespace
}  // namespace velvik::fileio
