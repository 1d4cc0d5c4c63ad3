// Runs the built pictlet on generated documents, as a file manager would.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <functional>

#include "thumbnailer/PictletRun.h"
#include "thumbnailer/TestArchives.h"

namespace velvik::thumbnailer::testing {
namespace {

namespace fs = std::filesystem;

// Half transparent on purpose: a background painted behind it would raise alpha to 255 and shift
// the colours. Over white, for instance, green would go from 40 to about 147.
const QColor kPreviewColor(200, 40, 60, 128);

// Exit statuses (see src/thumbnailer/ExitCode.h), spelled out so that a change shows here.
constexpr int kUsage = 2;
constexpr int kUnreadableArchive = 3;
constexpr int kNoPreview = 4;
constexpr int kInvalidImage = 5;
constexpr int kOutputFailed = 6;

// Sorted because directory iteration has no defined order, and the tests compare whole lists.
std::vector<std::string> filesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(dir)) {
        names.push_back(item.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// One line, naming the program, with nothing on standard output.
void expectOneLineError(const PictletRun& run) {
    EXPECT_TRUE(run.stdOut.empty()) << run.stdOut;
    // Ends the checks here when there is no message, since back() below needs a non-empty string.
    ASSERT_FALSE(run.stdErr.empty());
    EXPECT_EQ(run.stdErr.rfind("pictlet: ", 0), 0u) << run.stdErr;
    // Together with the next check this means exactly one line, properly ended: a single newline,
    // and it is the last character.
    EXPECT_EQ(std::count(run.stdErr.begin(), run.stdErr.end(), '\n'), 1) << run.stdErr;
    EXPECT_EQ(run.stdErr.back(), '\n') << run.stdErr;
}

// One run of pictlet: a preview of the given size, the number passed to -s, and the thumbnail size
// that must come out.
struct FitCase {
    const char* name;
    QSize preview;
    int size;
    QSize expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of FitCase.
// Without it a failure would print the raw bytes of the struct.
void PrintTo(const FitCase& c, std::ostream* os) {
    *os << c.name;
}

class PictletFitTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(PictletFitTest, WritesThePreviewFittedInTheSquare) {
    const FitCase& c = GetParam();
    // Declared before everything that uses the directory, which disappears with this object even
    // when an ASSERT leaves the test early.
    const TempDir dir;
    const fs::path input = dir / "doc.quelm";
    const fs::path output = dir / "thumb.png";
    writeArchive(input, documentEntries(encodeImage(
                            solidImage(c.preview.width(), c.preview.height(), kPreviewColor))));

    const PictletRun run = runPictlet({"-s", std::to_string(c.size), input, output}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.stdErr;
    EXPECT_TRUE(run.stdErr.empty()) << run.stdErr;
    EXPECT_TRUE(run.stdOut.empty()) << run.stdOut;
    // The exact list also catches leftovers, such as a temporary output file. The files runPictlet
    // captures the streams in must be gone by now too.
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"doc.quelm", "thumb.png"}));

    QImage thumbnail;
    ASSERT_TRUE(thumbnail.load(QString::fromStdString(output.string()), "png"));
    EXPECT_EQ(thumbnail.size(), c.expected);
    // Drawn as it is: no background behind the translucent preview.
    const QColor centre = thumbnail.pixelColor(c.expected.width() / 2, c.expected.height() / 2);
    // The tolerances allow for rounding. With alpha 128, one step of a premultiplied channel is
    // worth about 2 once alpha is divided out again (255 / 128), hence 2 for the colours and 1 for
    // alpha itself.
    EXPECT_NEAR(centre.alpha(), kPreviewColor.alpha(), 1);
    EXPECT_NEAR(centre.red(), kPreviewColor.red(), 2);
    EXPECT_NEAR(centre.green(), kPreviewColor.green(), 2);
    EXPECT_NEAR(centre.blue(), kPreviewColor.blue(), 2);
}

// The longer side is brought down to the requested size and the other follows in proportion. 512 x
// 341 at 256 halves to 256 x 170.5, giving 171 rows; 5 x 17 at 10 is scaled by 10/17 to 2.94 x 10,
// giving 3 columns. 4096 x 1 at 16 would leave 1/256 of a row, yet one row must remain. A preview
// that already fits keeps its size.
INSTANTIATE_TEST_SUITE_P(Sizes, PictletFitTest,
                         ::testing::Values(FitCase{"Halved", {512, 300}, 256, {256, 150}},
                                           FitCase{"NeverEnlarged", {512, 300}, 1024, {512, 300}},
                                           FitCase{"Square", {400, 400}, 300, {300, 300}},
                                           FitCase{"FractionRounded", {512, 341}, 256, {256, 171}},
                                           FitCase{"Tall", {5, 17}, 10, {3, 10}},
                                           FitCase{"TinyKeptAsIs", {4, 3}, 128, {4, 3}},
                                           FitCase{"ThinAtTheSideLimit", {4096, 1}, 16, {16, 1}}),
                         [](const ::testing::TestParamInfo<FitCase>& info) {
                             // Becomes part of the test's name, so it must be unique in the suite
                             // and made of letters, digits or underscores.
                             return info.param.name;
                         });

// Each case makes INPUT inside the directory it is given.
struct FailureCase {
    const char* name;
    // May leave something other than a regular file: nothing at all, a directory or a FIFO.
    // Opening a FIFO for reading normally blocks until a writer comes, so a pictlet that did so
    // would run into the time limit of runPictlet.
    std::function<void(const fs::path& input)> make;
    int exitCode;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

void document(const fs::path& input, const QByteArray& preview) {
    writeArchive(input, documentEntries(preview));
}

// Encoded once, on first use, so that the check inside encodeImage runs within a test and not
// during static initialisation.
const QByteArray& smallPng() {
    static const QByteArray png = encodeImage(solidImage(4, 3, kPreviewColor));
    return png;
}

class PictletFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(PictletFailureTest, ExitsWithItsCodeAndOneLineAndWritesNothing) {
    const FailureCase& c = GetParam();
    const TempDir dir;
    const fs::path input = dir / "doc.quelm";
    c.make(input);
    // Taken after make, because what the directory holds at that point differs from case to case.
    const std::vector<std::string> before = filesIn(dir.path());

    const PictletRun run = runPictlet({"-s", "256", input, dir / "thumb.png"}, dir.path());
    EXPECT_EQ(run.exitCode, c.exitCode) << run.stdErr;
    expectOneLineError(run);
    // Neither thumb.png nor a partial file may have appeared.
    EXPECT_EQ(filesIn(dir.path()), before);
}

// The code tells how far pictlet got. kUnreadableArchive: the input could not be read as a ZIP, or
// the entry's data fails its check. kNoPreview: the archive is sound but has no entry called
// exactly preview.png. kInvalidImage: the entry exists, but its content is too large or not an
// acceptable PNG. The 100000 x 100000 image would need 40 GB at four bytes a pixel, so it has to
// be refused on its header.
INSTANTIATE_TEST_SUITE_P(
    Inputs, PictletFailureTest,
    ::testing::Values(
        FailureCase{"NoPreview", [](const fs::path& in) { document(in, QByteArray()); },
                    kNoPreview},
        FailureCase{"PreviewOnlyInASubfolder",
                    [](const fs::path& in) {
                        // The image itself is good, so the folder in the entry's name is all that
                        // can cause the refusal.
                        writeArchive(in, {{"thumbs/preview.png", smallPng(), true}});
                    },
                    kNoPreview},
        FailureCase{"PreviewNameInOtherCase",
                    [](const fs::path& in) {
                        // Likewise a good image; the name is matched with regard to case.
                        writeArchive(in, {{"Preview.png", smallPng(), true}});
                    },
                    kNoPreview},
        FailureCase{"GarbagePreview",
                    [](const fs::path& in) { document(in, QByteArray(3000, '\x9c')); },
                    kInvalidImage},
        FailureCase{"EmptyPreview", [](const fs::path& in) { document(in, QByteArray("")); },
                    kInvalidImage},
        FailureCase{"BmpPreview",
                    [](const fs::path& in) {
                        // An intact image in a format Qt can decode, which shows that the preview
                        // must be a PNG and not merely readable.
                        document(in, encodeImage(solidImage(4, 3, Qt::blue), "bmp"));
                    },
                    kInvalidImage},
        FailureCase{"TruncatedPng",
                    [](const fs::path& in) {
                        const QByteArray png = encodeImage(solidImage(64, 64, Qt::green));
                        // Cut before it goes into the archive, so the ZIP and its checksum are in
                        // order and the fault lies in the image alone.
                        document(in, png.left(png.size() / 2));
                    },
                    kInvalidImage},
        FailureCase{"PngDeclaringAHugeImage",
                    [](const fs::path& in) { document(in, pngDeclaring(100000, 100000)); },
                    kInvalidImage},
        FailureCase{
            "PngOneBeyondTheSideLimit",
            [](const fs::path& in) { document(in, encodeImage(solidImage(4097, 1, Qt::red))); },
            kInvalidImage},
        FailureCase{
            "OversizedEntry",
            [](const fs::path& in) {
                // One byte more than 16 MiB. Zeros deflate to a tiny fraction of that, so the file
                // is small and the size shows only in the entry.
                writeArchive(in, {{"preview.png", QByteArray(16 * 1024 * 1024 + 1, '\0'), false}});
            },
            kInvalidImage},
        FailureCase{"NotAZipFile", [](const fs::path& in) { writeFile(in, "just some text\n"); },
                    kUnreadableArchive},
        FailureCase{"EmptyFile", [](const fs::path& in) { writeFile(in, ""); }, kUnreadableArchive},
        FailureCase{"TruncatedArchive",
                    [](const fs::path& in) {
                        document(in, smallPng());
                        const QByteArray bytes = readFile(in);
                        // A ZIP is read from the directory at its end, which this cut removes,
                        // although the first entries may still be whole.
                        writeFile(in, bytes.left(bytes.size() / 2));
                    },
                    kUnreadableArchive},
        FailureCase{"DamagedPreviewData",
                    [](const fs::path& in) {
                        const QByteArray png = encodeImage(solidImage(64, 64, Qt::green));
                        document(in, png);
                        QByteArray bytes = readFile(in);
                        // Works because documentEntries stores the preview without compression, so
                        // the PNG's bytes appear unchanged in the archive. Searching for a piece
                        // from its middle keeps the edit clear of the ZIP headers.
                        const qsizetype at = bytes.indexOf(png.mid(png.size() / 2, 16));
                        ASSERT_GE(at, 0);
                        // Flipping one bit leaves lengths and headers intact, so the entry's CRC
                        // is what gives the damage away. That is why the archive is blamed here
                        // and not the image.
                        bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
                        writeFile(in, bytes);
                    },
                    kUnreadableArchive},
        FailureCase{"MissingFile", [](const fs::path&) {}, kUnreadableArchive},
        FailureCase{"Directory", [](const fs::path& in) { fs::create_directory(in); },
                    kUnreadableArchive},
        FailureCase{"FifoWithoutWriter",
                    [](const fs::path& in) { ASSERT_EQ(::mkfifo(in.c_str(), 0600), 0); },
                    kUnreadableArchive}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// The parameter is a whole argument list, in which IN and OUT stand for paths that are unknown
// until the test has its directory.
class PictletUsageTest : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(PictletUsageTest, RefusesArgumentsThatDoNotFit) {
    const TempDir dir;
    // The input is a good document, so a refusal can come only from the arguments.
    document(dir / "in.quelm", smallPng());
    std::vector<std::string> arguments = GetParam();
    // Replaces only arguments that match a placeholder exactly; all others reach pictlet as
    // listed.
    for (std::string& argument : arguments) {
        if (argument == "IN") {
            argument = dir / "in.quelm";
        } else if (argument == "OUT") {
            argument = dir / "out.png";
        }
    }
    const PictletRun run = runPictlet(arguments, dir.path());
    EXPECT_EQ(run.exitCode, kUsage) << run.stdErr;
    expectOneLineError(run);
    EXPECT_FALSE(fs::exists(dir / "out.png"));
}

// The accepted form is -s, a size, the input and the output, in that order and with nothing more.
// A size must be plain digits above zero: a sign or a unit is refused, and so is
// 99999999999999999999, which exceeds the largest 64-bit value, 18446744073709551615. Tests are
// named by position here, so inserting a list renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Arguments, PictletUsageTest,
    ::testing::Values(std::vector<std::string>{}, std::vector<std::string>{"-s", "256", "IN"},
                      std::vector<std::string>{"-s", "256", "IN", "OUT", "extra"},
                      std::vector<std::string>{"--size", "256", "IN", "OUT"},
                      std::vector<std::string>{"IN", "-s", "256", "OUT"},
                      std::vector<std::string>{"-s", "0", "IN", "OUT"},
                      std::vector<std::string>{"-s", "-4", "IN", "OUT"},
                      std::vector<std::string>{"-s", "+4", "IN", "OUT"},
                      std::vector<std::string>{"-s", "12px", "IN", "OUT"},
                      std::vector<std::string>{"-s", "", "IN", "OUT"},
                      std::vector<std::string>{"-s", "99999999999999999999", "IN", "OUT"},
                      std::vector<std::string>{"-s", "256", "", "OUT"},
                      std::vector<std::string>{"-s", "256", "IN", ""}));

// A preview whose text chunk claims 2 GiB in a file of a few hundred bytes is damage, refused
// before the PNG library allocates (and clears) the length it claims.
TEST(PictletPreview, AChunkClaimingMoreThanTheEntryHoldsIsRefusedAtOnce) {
    const TempDir dir;
    const fs::path input = dir / "doc.quelm";
    const QByteArray png = smallPng();
    // The end of IHDR, 33 bytes in: the signature (8), the chunk's length, type and CRC (12) and
    // its data (13). The claim put there announces 0x7ffffff0, or 2147483632, bytes. Its shortened
    // form keeps length, type and three data bytes, one fewer than a CRC takes.
    constexpr qsizetype kAfterHeader = 8 + 12 + 13;
    // A tEXt chunk's length and type, then only a few of its bytes.
    const QByteArray claim("\x7f\xff\xff\xf0tEXtComment", 15);
    // The claim inside the image, and at the very end, where fewer bytes follow it than a
    // chunk's check value.
    for (const QByteArray& preview : {png.left(kAfterHeader) + claim + png.mid(kAfterHeader),
                                      png.left(kAfterHeader) + claim.left(11)}) {
        document(input, preview);
        const PictletRun run = runPictlet({"-s", "256", input, dir / "thumb.png"}, dir.path());
        EXPECT_EQ(run.exitCode, kInvalidImage) << run.stdErr;
        // The exit code alone would not prove much, since a decoder giving up later could end with
        // the same one. The wording shows that the chunk lengths were checked.
        EXPECT_NE(run.stdErr.find("a chunk runs past its end"), std::string::npos) << run.stdErr;
        expectOneLineError(run);
    }
}

TEST(PictletOutput, AFailedRunLeavesAnEarlierOutputAsItWas) {
    const TempDir dir;
    // A null preview makes the run fail for want of an entry. For the old file to survive, the
    // output must not be opened for truncation before the preview has been found.
    document(dir / "doc.quelm", QByteArray());
    writeFile(dir / "thumb.png", "earlier");
    const PictletRun run =
        runPictlet({"-s", "64", dir / "doc.quelm", dir / "thumb.png"}, dir.path());
    EXPECT_EQ(run.exitCode, kNoPreview);
    EXPECT_EQ(readFile(dir / "thumb.png"), QByteArray("earlier"));
}

TEST(PictletOutput, ReplacesAnEarlierOutput) {
    const TempDir dir;
    document(dir / "doc.quelm", smallPng());
    writeFile(dir / "thumb.png", "earlier");
    const PictletRun run =
        runPictlet({"-s", "64", dir / "doc.quelm", dir / "thumb.png"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.stdErr;
    QImage thumbnail;
    // Loading as PNG proves the replacement, because the earlier text is no image.
    ASSERT_TRUE(thumbnail.load(QString::fromStdString((dir / "thumb.png").string()), "png"));
    EXPECT_EQ(thumbnail.size(), QSize(4, 3));
    // No temporary or backup file may stay beside the result.
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"doc.quelm", "thumb.png"}));
}

TEST(PictletOutput, AnUnwritableOutputHasItsOwnCode) {
    const TempDir dir;
    document(dir / "doc.quelm", smallPng());
    // The parent directory of the output does not exist and the document is good, so writing is
    // the only step that can fail.
    const PictletRun run =
        runPictlet({"-s", "64", dir / "doc.quelm", dir / "missing" / "thumb.png"}, dir.path());
    EXPECT_EQ(run.exitCode, kOutputFailed);
    expectOneLineError(run);
}

// A downloaded file may be named anything; a newline in its name must not split the message.
TEST(PictletOutput, AControlCharacterInTheNameKeepsTheMessageOnOneLine) {
    const TempDir dir;
    // A newline is legal in a POSIX file name. Were the name printed as it is, the message would
    // hold two newlines and fail the count in expectOneLineError.
    const fs::path input = dir / "two\nlines.quelm";
    writeFile(input, "not an archive");
    const PictletRun run = runPictlet({"-s", "64", input, dir / "thumb.png"}, dir.path());
    EXPECT_EQ(run.exitCode, kUnreadableArchive);
    expectOneLineError(run);
}

}  // namespace
}  // namespace velvik::thumbnailer::testing
