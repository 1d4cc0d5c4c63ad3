// Inflating one deflate stream in pieces on several cores: the same bytes as one sequential
// inflate, for streams written with flush points (ours) and for others (stored blocks holding
// the flush pattern by chance, fixed codes, a preset dictionary), and no success on damage.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <vector>

#include "fileio/ChunkInflater.h"
#include "fileio/ParallelDeflate.h"
#include "fileio/ParallelInflate.h"
#include "fileio/StandalonePieceInflater.h"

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

// A piece of our writer's stream stands alone: libdeflate gives its bytes and says where it
// ends; a piece whose cut is no block boundary, that refers to its window, that does not fit
// or that is cut short is refused.
TEST(StandalonePieceInflater, TakesPiecesThatStandAloneAndRefusesTheRest) {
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
    StandalonePieceInflater inflater;
    const auto second = inflater.inflate(ours, cuts[0], cuts[1], 1 << 20);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->end, cuts[1]);
    EXPECT_FALSE(second->final);
    ASSERT_EQ(inflater.output().size(), 40000u);
    EXPECT_EQ(std::memcmp(inflater.output().data(), data.data() + 40000, 40000), 0);
    // The last piece runs to the final block.
    const auto last = inflater.inflate(ours, cuts[1], ours.size(), 1 << 20);
    ASSERT_TRUE(last);
    EXPECT_TRUE(last->final);
    EXPECT_EQ(last->end, ours.size());
    ASSERT_EQ(inflater.output().size(), 20000u);
    EXPECT_EQ(std::memcmp(inflater.output().data(), data.data() + 80000, 20000), 0);

    EXPECT_FALSE(inflater.inflate(ours, cuts[0], cuts[1] - 1, 1 << 20));  // no block boundary
    EXPECT_FALSE(inflater.inflate(ours, cuts[0], cuts[1], 39999));        // too large
    EXPECT_FALSE(inflater.inflate(std::span(ours).first(cuts[1] - 9), cuts[0], ours.size(),
                                  1 << 20));  // cut short
    const std::vector<std::byte> windowed = deflateZlib(data, 1, Z_DEFAULT_STRATEGY, 40000);
    const std::vector<std::size_t> windowedCuts = flushPoints(windowed);
    ASSERT_EQ(windowedCuts.size(), 2u);
    EXPECT_FALSE(inflater.inflate(windowed, windowedCuts[0], windowedCuts[1], 1 << 20));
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
