// The ZIP writer (with its parallel deflate) and the bounded reader.

#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <array>
#include <cstring>
#include <stdexcept>
#include <string>

#include "DocumentTestUtil.h"
#include "fileio/ParallelDeflate.h"
#include "fileio/ZipArchiveReader.h"
#include "fileio/ZipArchiveWriter.h"

namespace velvik::fileio {
namespace {

// The bytes are the same on every run: blocks of 50, one of noise followed by two of a ramp that
// wraps at 251. Bytes 0 to 49 are noise, 50 to 149 hold their own index, and 150 starts noise
// again.
std::vector<std::byte> sampleBytes(std::size_t size) {
    std::vector<std::byte> bytes(size);
    std::uint32_t state = 7;
    for (std::size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        // Runs and noise, so matches cross chunk boundaries.
        bytes[i] = static_cast<std::byte>((i / 50) % 3 == 0 ? (state >> 24) : (i % 251));
    }
    return bytes;
}

// Gives the decompressed bytes, or an empty vector when the stream breaks, is cut short or has
// bytes behind its end. The spare output byte keeps a stream that holds more than size bytes from
// passing as a match, and gives inflate the non-null output pointer it demands even for size 0.
std::vector<std::byte> inflateRaw(const std::vector<std::byte>& compressed, std::size_t size) {
    std::vector<std::byte> out(size + 1);
    z_stream stream{};
    // Negative window bits mean raw deflate, without zlib's header and checksum: inflate verifies
    // no sum here, so the test compares the CRC itself.
    inflateInit2(&stream, -15);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&stream, Z_FINISH);
    // Unread input counts as failure: inflate stops at the first block marked final, so a chunk
    // that closed the stream too early would leave the following chunks in avail_in.
    out.resize(status == Z_STREAM_END && stream.avail_in == 0 ? stream.total_out : 0);
    inflateEnd(&stream);
    return out;
}

// Sizes around the chunk size (1000 here), split into parts at awkward places.
struct DeflateCase {
    std::size_t size;
    std::vector<std::size_t> cuts;  // part boundaries
};

class ParallelDeflateTest : public ::testing::TestWithParam<DeflateCase> {};

TEST_P(ParallelDeflateTest, ChunksJoinIntoOneStreamWithTheWholeCrc) {
    const std::vector<std::byte> input = sampleBytes(GetParam().size);
    std::vector<std::span<const std::byte>> parts;
    std::size_t from = 0;
    // The cuts must not descend, as cut - from is unsigned; a repeated cut gives an empty part.
    // For 25000 bytes cut at 24, 24, 7000 and 24999 the parts hold 24, 0, 6976, 17999 and, after
    // the loop, 1 byte.
    for (std::size_t cut : GetParam().cuts) {
        parts.push_back(std::span(input).subspan(from, cut - from));
        from = cut;
    }
    parts.push_back(std::span(input).subspan(from));

    std::vector<std::byte> compressed;
    DeflateResult result;
    ASSERT_TRUE(deflateParallel(
        parts,
        [&](std::span<const std::byte> bytes) {
            compressed.insert(compressed.end(), bytes.begin(), bytes.end());
            return true;
        },
        result, 1000));
    EXPECT_EQ(result.compressedSize, compressed.size());
    EXPECT_LE(compressed.size(), deflateParallelBound(input.size(), 1000));
    EXPECT_EQ(inflateRaw(compressed, input.size()), input);
    EXPECT_EQ(result.crc32, crc32_z(0, reinterpret_cast<const Bytef*>(input.data()), input.size()));
}

INSTANTIATE_TEST_SUITE_P(Sizes, ParallelDeflateTest,
                         ::testing::Values(DeflateCase{0, {}}, DeflateCase{1, {}},
                                           DeflateCase{999, {24}}, DeflateCase{1000, {}},
                                           DeflateCase{1001, {1000}},
                                           DeflateCase{25000, {24, 24, 7000, 24999}}),
                         // Names from the values: printed as bytes, the cuts' heap address
                         // would make each run's names differ from the discovered ones.
                         [](const ::testing::TestParamInfo<DeflateCase>& info) {
                             // The last case becomes size25000_parts5. Names must be unique within
                             // the suite, so a new case needs another size or another number of
                             // cuts.
                             return "size" + std::to_string(info.param.size) + "_parts" +
                                    std::to_string(info.param.cuts.size() + 1);
                         });

TEST(ParallelDeflateTest, StopsWhenTheSinkRefuses) {
    const std::vector<std::byte> input = sampleBytes(50000);
    const std::array<std::span<const std::byte>, 1> parts{input};
    int calls = 0;
    DeflateResult result;
    // 50000 bytes make 50 chunks. The sink takes two pieces and refuses the third; a count of 3
    // shows that nothing is handed over after a refusal. The plain int relies on sink calls not
    // overlapping.
    EXPECT_FALSE(deflateParallel(
        parts, [&](std::span<const std::byte>) { return ++calls < 3; }, result, 1000));
    EXPECT_EQ(calls, 3);
}

TEST(ParallelDeflateTest, AnyFailureInAStageGivesFalseNotAnException) {
    // A sink can fail by throwing (a write that runs out of memory, a stream error); the
    // save must see a failed entry, not an exception through the thread pool.
    const std::vector<std::byte> input = sampleBytes(50000);
    const std::array<std::span<const std::byte>, 1> parts{input};
    DeflateResult result;
    // Starts as true so that only a false returned by the call can pass the check: an escaping
    // exception would leave it unchanged.
    bool ok = true;
    EXPECT_NO_THROW(
        ok = deflateParallel(
            parts,
            [](std::span<const std::byte>) -> bool { throw std::runtime_error("device full"); },
            result, 1000));
    EXPECT_FALSE(ok);
}

// Collects in memory what fill adds. finish() comes last because a ZIP's central directory, which
// lists the entries, stands behind them. The results of addEntry are not checked here, so a lost
// entry shows when the archive is read back.
QByteArray writeArchive(const std::function<void(ZipArchiveWriter&)>& fill) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    ZipArchiveWriter writer(buffer);
    fill(writer);
    EXPECT_TRUE(writer.finish());
    return bytes;
}

// A view, not a copy: the array must outlive it. A literal passed in makes a temporary QByteArray
// that lasts to the end of the full expression, long enough for an addEntry call but not for a
// stored span.
std::span<const std::byte> asBytes(const QByteArray& bytes) {
    return std::as_bytes(std::span(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

TEST(ZipArchiveWriterTest, WritesPlainUtf8FilesThatLibzipReads) {
    const QByteArray big = QByteArray(3 << 20, 'a') + "tail";
    const QByteArray archive = writeArchive([&](ZipArchiveWriter& writer) {
        writer.addEntry("first.txt", ZipArchiveWriter::Method::deflated, asBytes("hello"));
        writer.addEntry("dir/größe.bin", ZipArchiveWriter::Method::stored, asBytes("\x01\x02"));
        writer.addEntry("big", ZipArchiveWriter::Method::deflated, asBytes(big));
        writer.addEntry("empty", ZipArchiveWriter::Method::deflated, asBytes({}));
    });
    const std::vector<testing::ArchiveEntry> entries = testing::readArchive(archive);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].name, "first.txt");
    EXPECT_EQ(entries[0].data, "hello");
    EXPECT_EQ(entries[1].name, "dir/größe.bin");
    EXPECT_EQ(entries[1].method, 0);
    EXPECT_EQ(entries[2].data, big);
    EXPECT_EQ(entries[2].method, 8);
    EXPECT_TRUE(entries[3].data.isEmpty());
    EXPECT_LT(archive.size(), 100000);

    // Local header: UTF-8 names (flag bit 11), no data descriptor (bit 3).
    EXPECT_EQ(archive.left(4), QByteArray("PK\x03\x04"));
    // The flags are a little-endian 16-bit field at offset 6: 0x00 then 0x08 reads as 0x0800,
    // which is bit 11 alone.
    EXPECT_EQ(static_cast<std::uint8_t>(archive[6]), 0x00);
    EXPECT_EQ(static_cast<std::uint8_t>(archive[7]), 0x08);

    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer, so archive must outlive zip. ZIP_CHECKCONS adds
    // stricter consistency checks on opening, and an archive that fails them gives null.
    zip_t* zip = zip_open_from_source(
        zip_source_buffer_create(archive.constData(), static_cast<zip_uint64_t>(archive.size()), 0,
                                 &error),
        ZIP_RDONLY | ZIP_CHECKCONS, &error);
    ASSERT_TRUE(zip);
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    ASSERT_EQ(zip_file_get_external_attributes(zip, 1, 0, &system, &attributes), 0);
    EXPECT_EQ(system, ZIP_OPSYS_UNIX);
    // The upper 16 bits carry the Unix mode: a regular file, readable by all and writable by its
    // owner.
    EXPECT_EQ(attributes >> 16, 0100644u);
    zip_stat_t stat;
    zip_stat_index(zip, 0, 0, &stat);
    // ZIP's DOS times step by two seconds, so an exact match cannot be asked for; the margin also
    // covers the time the test takes.
    EXPECT_LE(std::abs(stat.mtime - std::time(nullptr)), 5);
    zip_discard(zip);
    zip_error_fini(&error);
}

TEST(ZipArchiveWriterTest, ManyEntriesGetZip64EndRecords) {
    const QByteArray archive = writeArchive([](ZipArchiveWriter& writer) {
        // More than the 65535 entries that the plain end record's 16-bit count can hold; cut to 16
        // bits, 70000 would read as 4464.
        for (int i = 0; i < 70000; ++i)
            writer.addEntry(QString::number(i), ZipArchiveWriter::Method::stored, asBytes({}));
    });
    EXPECT_TRUE(archive.contains("PK\x06\x06"));
    const auto reader = ZipArchiveReader::openBytes(std::make_shared<const QByteArray>(archive));
    ASSERT_TRUE(reader);
    EXPECT_TRUE(reader->find("69999"));
}

TEST(ZipArchiveWriterTest, AFailingDeviceFailsEveryLaterCall) {
    QBuffer readOnly;
    readOnly.open(QIODevice::ReadOnly);
    ZipArchiveWriter writer(readOnly);
    EXPECT_FALSE(writer.addEntry("a", ZipArchiveWriter::Method::deflated, asBytes("data")));
    EXPECT_FALSE(writer.addEntry("b", ZipArchiveWriter::Method::stored, asBytes("data")));
    EXPECT_FALSE(writer.finish());
}

TEST(ZipArchiveReaderTest, ReadsOnlyWithinTheDeclaredSizeAndCap) {
    const QByteArray archive = writeArchive([](ZipArchiveWriter& writer) {
        writer.addEntry("x", ZipArchiveWriter::Method::deflated, asBytes("older"));
        writer.addEntry("y", ZipArchiveWriter::Method::deflated, asBytes("0123456789"));
        writer.addEntry("x", ZipArchiveWriter::Method::stored, asBytes("newer"));
    });
    const auto reader = ZipArchiveReader::openBytes(std::make_shared<const QByteArray>(archive));
    ASSERT_TRUE(reader);
    const auto x = reader->find("x");
    ASSERT_TRUE(x);
    // Two entries are named x: the later one wins.
    EXPECT_EQ(reader->readAll(*x, 100), "newer");
    const auto y = reader->find("y");
    EXPECT_EQ(y->size, 10u);
    EXPECT_EQ(reader->readAll(*y, 10), "0123456789");
    // The cap is inclusive: 10 admits the 10-byte entry, while 9 refuses it outright and no
    // shortened text comes back.
    EXPECT_FALSE(reader->readAll(*y, 9));
    EXPECT_FALSE(reader->find("z"));

    // A stream must end where the directory says, and match its CRC.
    auto stream = reader->open(*y);
    std::array<std::byte, 4> head;
    ASSERT_TRUE(stream->read(head));
    // Four of the ten bytes were read, so finish() must refuse with six left over.
    EXPECT_FALSE(stream->finish());

    const auto again = reader->reopen();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->readAll(*again->find("y"), 10), "0123456789");
}

TEST(ZipArchiveReaderTest, ReadIntoTakesWholeEntriesAndChecksThem) {
    // Several deflate chunks joined by sync flushes, as the document writer makes them.
    const std::vector<std::byte> big = sampleBytes(3 << 20);
    const QByteArray archive = writeArchive([&](ZipArchiveWriter& writer) {
        writer.addEntry("big", ZipArchiveWriter::Method::deflated, big);
        writer.addEntry("stored", ZipArchiveWriter::Method::stored, asBytes("plain"));
        writer.addEntry("empty", ZipArchiveWriter::Method::deflated, asBytes({}));
    });
    const auto reader = ZipArchiveReader::openBytes(std::make_shared<const QByteArray>(archive));
    ASSERT_TRUE(reader);
    std::vector<std::byte> out(big.size());
    ASSERT_TRUE(reader->readInto(*reader->find("big"), out));
    EXPECT_EQ(out, big);
    std::array<std::byte, 5> plain;
    ASSERT_TRUE(reader->readInto(*reader->find("stored"), plain));
    EXPECT_EQ(std::memcmp(plain.data(), "plain", 5), 0);
    EXPECT_TRUE(reader->readInto(*reader->find("empty"), std::span<std::byte>()));
    EXPECT_FALSE(reader->readInto(*reader->find("big"), std::span(out).first(100)));

    // A changed byte in the compressed data: the stream breaks or the CRC-32 does not match.
    for (qsizetype at : {qsizetype{200}, archive.size() / 4}) {
        QByteArray damaged = archive;
        // Both offsets lie in big's compressed data: its local header, 30 bytes and the name, ends
        // well before 200, and the entries behind it are tiny. The directory stays whole, so the
        // archive still opens and the damage shows only on reading.
        damaged[at] = static_cast<char>(damaged[at] ^ 0x10);
        const auto broken =
            ZipArchiveReader::openBytes(std::make_shared<const QByteArray>(damaged));
        ASSERT_TRUE(broken);
        EXPECT_FALSE(broken->readInto(*broken->find("big"), out)) << "byte " << at;
    }
}

TEST(ZipArchiveReaderTest, ReadIntoTakesLargeStoredBytesInSlicesFromFilesAndBytes) {
    // Noise: its stored bytes are as many as the data's, enough to be read in slices.
    std::vector<std::byte> noise(std::size_t{10} << 20);
    std::uint64_t state = 5;
    for (std::byte& value : noise) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The top byte is taken because the low bits of such a generator repeat quickly: the
        // lowest byte has a period of 256, which deflate would shrink.
        value = static_cast<std::byte>(state >> 56);
    }
    const QByteArray archive = writeArchive([&](ZipArchiveWriter& writer) {
        writer.addEntry("small", ZipArchiveWriter::Method::deflated, asBytes("first"));
        writer.addEntry("noise", ZipArchiveWriter::Method::deflated, noise);
    });
    QTemporaryDir dir;
    const QString path = dir.filePath("noise.zip");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(archive), archive.size());
    file.close();
    const auto fromBytes = ZipArchiveReader::openBytes(std::make_shared<const QByteArray>(archive));
    const auto fromFile = ZipArchiveReader::openFile(path);
    for (const ZipArchiveReader* reader : {fromBytes.get(), fromFile.get()}) {
        ASSERT_NE(reader, nullptr);
        const auto entry = reader->find("noise");
        ASSERT_TRUE(entry);
        // Holds the test to its premise: with less compressed data it could pass without the
        // sliced reading it is here for.
        ASSERT_GT(entry->compressedSize, std::uint64_t{8} << 20);
        std::vector<std::byte> out(noise.size());
        ASSERT_TRUE(reader->readInto(*entry, out));
        EXPECT_TRUE(out == noise);
    }
    // A changed byte near the end (in a later slice) still fails the entry.
    QByteArray damaged = archive;
    // The directory of two entries and the end record take far less than 4096 bytes, so this byte
    // belongs to noise's data.
    const qsizetype at = archive.size() - 4096;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x01);
    const auto broken = ZipArchiveReader::openBytes(std::make_shared<const QByteArray>(damaged));
    ASSERT_TRUE(broken);
    std::vector<std::byte> out(noise.size());
    EXPECT_FALSE(broken->readInto(*broken->find("noise"), out));
}

}  // namespace
}  // namespace velvik::fileio
