/*
 * Checks readPreviewEntry directly, without starting pictlet: given an archive and a limit in
 * bytes, it must return the whole preview.png or a status saying why not. Each test writes an
 * archive with the TestArchives helpers, in some cases falsifies or damages the file, then reads
 * it back. The limits are chosen close to the entry's real or declared size, so that the status
 * shows which check took effect.
 */
#include "thumbnailer/PreviewArchive.h"

#include <gtest/gtest.h>

#include "thumbnailer/TestArchives.h"

namespace velvik::thumbnailer {
namespace {

using testing::ArchiveEntry;
using testing::TempDir;

// Bytes that deflate poorly, so stored and deflated entries both span several chunks.
QByteArray noise(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    // A fixed seed gives the same bytes on every run, and a shorter result is a prefix of a longer
    // one.
    std::uint32_t state = 0x9E3779B9u;
    for (char& b : bytes) {
        state = state * 1664525u + 1013904223u;
        // Takes the top byte because the low bits of such a generator repeat quickly; the lowest
        // merely alternates.
        b = static_cast<char>(state >> 24);
    }
    return bytes;
}

class PreviewArchiveTest : public ::testing::TestWithParam<std::tuple<qsizetype, bool>> {};

// Sizes on either side of the 16384-byte read chunk, stored and deflated.
TEST_P(PreviewArchiveTest, ReadsTheWholeEntryAcrossChunks) {
    const auto [size, stored] = GetParam();
    const TempDir dir;
    const QByteArray bytes = noise(size);
    // The preview sits between two other entries, so it has to be found by name and not by
    // position.
    testing::writeArchive(dir / "doc.quelm", {{"manifest.json", "{}", false},
                                              {"preview.png", bytes, stored},
                                              {"layers/a.layerdata", noise(100), false}});
    // The limit equals the entry's size, which must still be accepted, even when both are 0.
    const PreviewEntry entry = readPreviewEntry(dir / "doc.quelm", size);
    ASSERT_EQ(entry.status, PreviewEntry::Status::ok) << entry.message;
    EXPECT_EQ(entry.bytes, bytes);
    EXPECT_TRUE(entry.message.empty());
}

// 16384 fills one chunk exactly, 16385 puts a single byte in a second, and 40000 takes two full
// chunks and 7232 bytes of a third. Each size runs stored and deflated.
INSTANTIATE_TEST_SUITE_P(Sizes, PreviewArchiveTest,
                         ::testing::Combine(::testing::Values(0, 1, 16384, 16385, 40000),
                                            ::testing::Bool()));

TEST(PreviewArchiveLimit, RefusesAnEntryOneByteOverTheLimit) {
    const TempDir dir;
    testing::writeArchive(dir / "doc.quelm", {{"preview.png", noise(20000), false}});
    // The limit is inclusive: 20000 bytes pass at 20000 and are refused at 19999.
    EXPECT_EQ(readPreviewEntry(dir / "doc.quelm", 20000).status, PreviewEntry::Status::ok);
    const PreviewEntry over = readPreviewEntry(dir / "doc.quelm", 19999);
    EXPECT_EQ(over.status, PreviewEntry::Status::tooLarge);
    EXPECT_TRUE(over.bytes.isEmpty());
}

// A hostile archive that declares a small entry but inflates to far more must not get past
// the limit by lying in its headers.
TEST(PreviewArchiveLimit, AnUnderstatedSizeDoesNotLetMoreBytesThrough) {
    const TempDir dir;
    testing::writeArchive(dir / "doc.quelm", {{"preview.png", QByteArray(1 << 20, 'a'), false}});
    // The headers now say 100, well under the limit of 1000, while the data inflates to 1048576
    // bytes. Only counting what really comes out can refuse it.
    testing::patchDeclaredSizes(dir / "doc.quelm", 100);
    const PreviewEntry entry = readPreviewEntry(dir / "doc.quelm", 1000);
    EXPECT_EQ(entry.status, PreviewEntry::Status::tooLarge);
    EXPECT_LE(entry.bytes.size(), 1000);
}

TEST(PreviewArchiveLimit, ADamagedEntryIsReportedByItsChecksum) {
    const TempDir dir;
    const QByteArray bytes = noise(5000);
    testing::writeArchive(dir / "doc.quelm", {{"preview.png", bytes, true}});
    QByteArray file = testing::readFile(dir / "doc.quelm");
    // Stored entries appear verbatim in the file, so the noise can be searched for. Changing one
    // byte of it keeps every length right and leaves the checksum to notice.
    const qsizetype at = file.indexOf(bytes.mid(2000, 32));
    ASSERT_GE(at, 0);
    file[at] = static_cast<char>(file[at] ^ 0x5a);
    testing::writeFile(dir / "doc.quelm", file);
    const PreviewEntry entry = readPreviewEntry(dir / "doc.quelm", 1 << 20);
    EXPECT_EQ(entry.status, PreviewEntry::Status::unreadableArchive);
    EXPECT_FALSE(entry.message.empty());
}

}  // namespace
}  // namespace velvik::thumbnailer
