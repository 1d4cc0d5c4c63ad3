// jpeglib.h needs the declarations of stdio.h first.
#include <jpeglib.h>
#include <cstdio>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ColourFixtures.h"
#include "fileio/JpegDecoder.h"
#include "fileio/SourceTraits.h"

// A namespace of its own: the test files are compiled together.
namespace velvik::fileio::jpeg_decoder_test {
namespace {

using namespace fileio::testing;

// How a test JPEG is written.
struct Coding {
    int components = 3;  // 1 (grey), 3 (YCbCr) or 4 (CMYK, inverted, with Adobe's marker)
    bool ycck = false;   // 4 components stored as YCCK
    // Applied to component 0 alone, and only when there are 3 or 4 components. 2 x 2 halves chroma
    // both ways, so a 61 x 45 picture carries 31 x 23 chroma samples.
    int hSampling = 2;   // of luma; chroma is 1 x 1
    int vSampling = 2;
    bool progressive = false;
    bool arithmetic = false;
    // A row here spans the luma sampling too: at 2 x 2 it covers 16 picture lines, so 3 puts a
    // restart marker after every 48 lines.
    int restartRows = 0;  // restart interval in rows of blocks; 0 for none
    // One sequential scan per component instead of one interleaved scan.
    bool scanPerComponent = false;
    // A progressive script with each component's DC coefficients in a scan of its own, then
    // the AC coefficients of all components in one scan each.
    bool dcScanPerComponent = false;
};

// A photo-like picture: smooth gradients with fine detail.
QImage photo(int width, int height) {
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            // Unsigned arithmetic wraps without undefined behaviour, and the shift keeps the top
            // five bits, so the noise runs from 0 to 31 and is the same on every run.
            const unsigned noise =
                (static_cast<unsigned>(x) * 2654435761u ^ static_cast<unsigned>(y) * 40503u) >> 27;
            // The sum can pass 255 and wraps: at x = 60 of 61 the ramp gives 250, and noise of 31
            // turns that into 25. Such jumps add hard edges to the gradient.
            row[x * 3 + 0] = static_cast<std::uint8_t>((x * 255 / width + noise) & 0xFF);
            row[x * 3 + 1] = static_cast<std::uint8_t>((y * 255 / height) ^ (x & 16 ? 40 : 0));
            row[x * 3 + 2] = static_cast<std::uint8_t>(((x + y) * 3 + noise * 2) & 0xFF);
        }
    }
    return image;
}

// The picture's colours as inverted CMYK samples, black the darkest of the three.
QImage asCmyk(const QImage& rgb) {
    // RGB32 serves only as a container of four bytes per pixel. The bytes are C, M, Y, K in memory
    // order, so the image must be read through its scan lines and never converted or shown as
    // colours.
    QImage cmyk(rgb.width(), rgb.height(), QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        const std::uint8_t* in = rgb.constScanLine(y);
        std::uint8_t* out = cmyk.scanLine(y);
        for (int x = 0; x < rgb.width(); ++x, in += 3, out += 4) {
            std::copy(in, in + 3, out);
            // Samples are inverted, so 255 means no ink and the largest value is the least ink.
            // RGB 200, 100, 50 becomes 200, 100, 50, 200.
            out[3] = std::max({in[0], in[1], in[2]});
        }
    }
    return cmyk;
}

// Writes the picture as a JPEG in memory with libjpeg. The order of the set-up calls matters,
// because the later ones refine what the earlier ones fill in.
QByteArray encode(const QImage& picture, const Coding& coding) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    const QImage source = coding.components == 1
                              ? picture.convertToFormat(QImage::Format_Grayscale8)
                          : coding.components == 4 ? asCmyk(rgb)
                                                   : rgb;
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // The error manager has to be in place before jpeg_create_compress, which can already report
    // errors. The standard one exits the process on a fatal error, so a coding that libjpeg
    // rejects ends the whole test program.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    // A null buffer of size 0 makes jpeg_mem_dest allocate and grow its own. The pointer and size
    // are final only after jpeg_finish_compress.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(source.width());
    info.image_height = static_cast<JDIMENSION>(source.height());
    info.input_components = coding.components;
    info.in_color_space = coding.components == 1   ? JCS_GRAYSCALE
                          : coding.components == 4 ? JCS_CMYK
                                                   : JCS_RGB;
    // Reads in_color_space to choose the file's colour space, so that must be set by now. It also
    // resets the sampling factors and coding options, so everything below has to follow it.
    jpeg_set_defaults(&info);
    if (coding.components == 4)
        jpeg_set_colorspace(&info, coding.ycck ? JCS_YCCK : JCS_CMYK);
    jpeg_set_quality(&info, 90, TRUE);
    if (coding.components >= 3) {
        // Must come after the colour space is set, which rewrites the factors of each component.
        // In a YCCK file the black component keeps libjpeg's own 2 x 2.
        info.comp_info[0].h_samp_factor = coding.hSampling;
        info.comp_info[0].v_samp_factor = coding.vSampling;
    }
    info.arith_code = coding.arithmetic ? TRUE : FALSE;
    info.restart_in_rows = coding.restartRows;
    // The standard script depends on the number of components and the colour space, so both are
    // settled first. A script built below replaces it.
    if (coding.progressive)
        jpeg_simple_progression(&info);
    // libjpeg keeps a pointer to these entries instead of copying them, so the vector must stay
    // alive and unchanged until compression has finished.
    std::vector<jpeg_scan_info> script;
    if (coding.scanPerComponent) {
        // Each entry names one component and coefficients 0 to 63, which is all of a block, with
        // no successive approximation. The file therefore stays sequential.
        for (int c = 0; c < coding.components; ++c)
            script.push_back({1, {c, 0, 0, 0}, 0, 63, 0, 0});
    } else if (coding.dcScanPerComponent) {
        // Coefficient 0 alone is the DC value. These scans come first because a component's AC
        // coefficients may only follow its DC scan; with three components, scans 0 to 2 are DC and
        // 3 to 5 are AC.
        for (int c = 0; c < coding.components; ++c)
            script.push_back({1, {c, 0, 0, 0}, 0, 0, 0, 0});
        for (int c = 0; c < coding.components; ++c)
            script.push_back({1, {c, 0, 0, 0}, 1, 63, 0, 0});
    }
    if (!script.empty()) {
        info.scan_info = script.data();
        info.num_scans = static_cast<int>(script.size());
    }
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // libjpeg's interface takes rows that are not const but only reads them. next_scanline is
        // advanced by jpeg_write_scanlines, which is what ends the loop.
        auto* line =
            const_cast<JSAMPROW>(source.constScanLine(static_cast<int>(info.next_scanline)));
        jpeg_write_scanlines(&info, &line, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // The constructor copies the bytes, so the buffer can be released afterwards.
    // jpeg_destroy_compress does not free it: memory from jpeg_mem_dest belongs to the caller.
    QByteArray bytes(reinterpret_cast<const char*>(buffer), static_cast<qsizetype>(size));
    std::free(buffer);
    return bytes;
}

// The reference decoder for the comparisons. It returns a null image if Qt cannot read the bytes
// or has no JPEG plugin.
QImage readWithQt(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    return reader.read();
}

IOResult<QImage> decode(const QByteArray& bytes, const DecodeLimits& limits = {}) {
    return decodeJpeg(bytes, sniffSourceTraits(bytes), limits);
}

// Whether the two images have the same format, size, colour space and pixel bytes.
::testing::AssertionResult sameImage(const QImage& got, const QImage& want) {
    if (got.format() != want.format() || got.size() != want.size())
        return ::testing::AssertionFailure() << "format or size differs";
    if (got.colorSpace() != want.colorSpace())
        return ::testing::AssertionFailure() << "colour space differs";
    // Compares only the bytes that hold pixels. Scan lines are padded to a multiple of four bytes,
    // so a grey row of 61 pixels takes 64, and the last 3 have no defined value. The format and
    // size checks above make this length right for both images.
    const auto rowBytes = static_cast<std::size_t>(got.width() * got.depth() / 8);
    for (int y = 0; y < got.height(); ++y) {
        if (std::memcmp(got.constScanLine(y), want.constScanLine(y), rowBytes) != 0)
            return ::testing::AssertionFailure() << "row " << y << " differs";
    }
    return ::testing::AssertionSuccess();
}

// Where each scan's entropy-coded data begins and ends (the offset of the marker after it).
struct ScanData {
    qsizetype begin;
    qsizetype end;
};

// Walks the marker segments from just after the two-byte start marker. It expects a well-formed
// file such as encode writes, where another marker follows each scan's data.
std::vector<ScanData> scans(const QByteArray& jpeg) {
    std::vector<ScanData> found;
    const auto byte = [&](qsizetype at) { return static_cast<std::uint8_t>(jpeg[at]); };
    for (qsizetype at = 2; at + 4 <= jpeg.size();) {
        const std::uint8_t marker = byte(at + 1);
        const qsizetype length = byte(at + 2) << 8 | byte(at + 3);
        if (marker == 0xD9)
            break;
        // The length counts its own two bytes but not the marker's. The scan header of three
        // components has length 12, so this moves 14 bytes on, to the first byte of entropy-coded
        // data.
        at += 2 + length;
        if (marker != 0xDA)
            continue;
        qsizetype end = at;
        // Within the data, 0xFF followed by 0 is an escaped data byte, and 0xD0 to 0xD7 are
        // restart markers, which belong to the scan. Any other byte after 0xFF begins the next
        // segment.
        while (end + 1 < jpeg.size() && !(byte(end) == 0xFF && byte(end + 1) != 0 &&
                                          (byte(end + 1) < 0xD0 || byte(end + 1) > 0xD7))) {
            ++end;
        }
        found.push_back({at, end});
        at = end;
    }
    return found;
}

const QByteArray kEndMarker("\xFF\xD9", 2);

// The name becomes part of the test's name, so it must be unique in its suite and use only
// letters, digits and underscores.
struct MatchCase {
    const char* name;
    int width;
    int height;
    Coding coding;
};

class JpegMatchesQtTest : public ::testing::TestWithParam<MatchCase> {};

// Valid files decode to exactly the bytes Qt's reader gives.
TEST_P(JpegMatchesQtTest, SameBytesAsQtsReader) {
    const MatchCase& c = GetParam();
    const QByteArray file = encode(photo(c.width, c.height), c.coding);
    const IOResult<QImage> decoded = decode(file);
    ASSERT_TRUE(decoded.ok()) << decoded.failureDescription().toStdString();
    const QImage qt = readWithQt(file);
    // Without this check, a missing Qt plugin would show up as a mere difference between the
    // images.
    ASSERT_FALSE(qt.isNull());
    EXPECT_TRUE(sameImage(*decoded, qt));
}

// 61 x 45 is a multiple of neither 8 nor 16, so the blocks at the right and bottom edges are only
// partly used and their cropping and chroma upsampling are compared too. 64 x 48 is the case with
// whole blocks only.
INSTANTIATE_TEST_SUITE_P(
    Codings, JpegMatchesQtTest,
    ::testing::Values(
        MatchCase{"grey", 61, 45, {.components = 1}},
        MatchCase{"grey_progressive", 61, 45, {.components = 1, .progressive = true}},
        MatchCase{"ycc444", 61, 45, {.hSampling = 1, .vSampling = 1}},
        MatchCase{"ycc422", 61, 45, {.hSampling = 2, .vSampling = 1}},
        MatchCase{"ycc420", 61, 45, {}},
        MatchCase{"ycc440", 61, 45, {.hSampling = 1, .vSampling = 2}},
        MatchCase{"ycc420_progressive", 61, 45, {.progressive = true}},
        MatchCase{
            "ycc444_progressive", 64, 48, {.hSampling = 1, .vSampling = 1, .progressive = true}},
        MatchCase{"ycc420_restarts", 61, 45, {.restartRows = 1}},
        MatchCase{"ycc420_arithmetic", 61, 45, {.arithmetic = true}},
        MatchCase{
            "ycc420_arithmetic_progressive", 61, 45, {.progressive = true, .arithmetic = true}},
        MatchCase{"ycc420_scan_per_component", 61, 45, {.scanPerComponent = true}},
        MatchCase{"ycc420_dc_scan_per_component",
                  61,
                  45,
                  {.progressive = true, .dcScanPerComponent = true}},
        MatchCase{"cmyk", 61, 45, {.components = 4, .hSampling = 1, .vSampling = 1}},
        MatchCase{"ycck", 61, 45, {.components = 4, .ycck = true}}),
    [](const ::testing::TestParamInfo<MatchCase>& info) { return std::string(info.param.name); });

TEST(JpegDecoderTest, GreyFilesDecodeToGreyscale8) {
    const IOResult<QImage> decoded = decode(encode(photo(16, 16), {.components = 1}));
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded->format(), QImage::Format_Grayscale8);
}

TEST(JpegDecoderTest, TakesTheColourSpaceOfAProfileQtReads) {
    const QByteArray file = withJpegProfile(encode(photo(24, 16), {}),
                                            QColorSpace(QColorSpace::DisplayP3).iccProfile());
    const IOResult<QImage> decoded = decode(file);
    ASSERT_TRUE(decoded.ok());
    // Checked against the known profile as well, since the comparison with Qt's image would also
    // pass if both had dropped it.
    EXPECT_EQ(decoded->colorSpace(), QColorSpace(QColorSpace::DisplayP3));
    EXPECT_TRUE(sameImage(*decoded, readWithQt(file)));
}

// Print workflows write CMYK with the press's profile; ink mixes on the profile's grid.
const std::vector<Inks> kInkMixes = {
    {0, 0, 0, 0}, {204, 0, 0, 0}, {0, 153, 51, 0}, {51, 102, 0, 102}, {102, 51, 204, 51}};

TEST(JpegDecoderTest, CmykWithoutProfileDecodesAsQtsReaderDoes) {
    const QByteArray file = cmykJpeg(kInkMixes, {});
    const IOResult<QImage> decoded = decode(file);
    ASSERT_TRUE(decoded.ok());
    EXPECT_TRUE(sameImage(*decoded, readWithQt(file)));
}

TEST(JpegDecoderTest, CmykWithProfileIsConvertedThroughIt) {
    const IOResult<QImage> decoded = decode(cmykJpeg(kInkMixes, cmykProfile()));
    ASSERT_TRUE(decoded.ok());
    for (std::size_t i = 0; i < kInkMixes.size(); ++i) {
        // Takes the middle of each mix's 16-pixel patch, away from the edges where JPEG coding
        // blends neighbours: mix 2 is read at x = 40. Each channel may be off by 2.
        const QColor got = decoded->pixelColor(16 * static_cast<int>(i) + 8, 8);
        const QColor want = inkColour(kInkMixes[i]);
        EXPECT_LE(std::max({std::abs(got.red() - want.red()), std::abs(got.green() - want.green()),
                            std::abs(got.blue() - want.blue())}),
                  2)
            << "mix " << i;
    }
}

struct DamageCase {
    const char* name;
    // A function, so that the file is encoded when its test runs and not when the cases are
    // registered.
    std::function<QByteArray()> file;
};

class JpegDamageTest : public ::testing::TestWithParam<DamageCase> {};

// Image data that ends before the image does is refused, whatever follows the cut.
TEST_P(JpegDamageTest, IsRefusedAsTruncated) {
    const IOResult<QImage> decoded = decode(GetParam().file());
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.failureReason(), LoadFailureReason::truncatedImage);
}

// The file up to the given fraction of its scan's data (its first scan by default).
QByteArray cutInScan(const QByteArray& file, double fraction, std::size_t scan = 0) {
    const ScanData data = scans(file).at(scan);
    // Keeps all headers before the scan and part of its data. With data from 600 to 10600, a
    // fraction of 0.5 leaves the first 5600 bytes.
    return file.left(data.begin + static_cast<qsizetype>((data.end - data.begin) * fraction));
}

INSTANTIATE_TEST_SUITE_P(
    Files, JpegDamageTest,
    ::testing::Values(
        DamageCase{"baseline_cut_at_half_without_end",
                   [] { return cutInScan(encode(photo(256, 256), {}), 0.5); }},
        DamageCase{"baseline_cut_at_half_with_end",
                   [] { return cutInScan(encode(photo(256, 256), {}), 0.5) + kEndMarker; }},
        DamageCase{"grey_1024_with_3_percent_of_blocks",
                   [] {
                       return cutInScan(encode(photo(1024, 1024), {.components = 1}), 0.03) +
                              kEndMarker;
                   }},
        DamageCase{"restarts_cut_in_an_interval",
                   [] {
                       return cutInScan(encode(photo(256, 256), {.restartRows = 2}), 0.5) +
                              kEndMarker;
                   }},
        DamageCase{"arithmetic_cut_at_half",
                   [] { return cutInScan(encode(photo(256, 256), {.arithmetic = true}), 0.5); }},
        DamageCase{"progressive_dc_scan_cut_then_empty_scans",
                   [] {
                       const QByteArray file = encode(photo(256, 256), {.progressive = true});
                       const std::vector<ScanData> data = scans(file);
                       // The second scan's header, over and over, with no data.
                       const qsizetype headerAt = data[0].end;
                       // Also takes in any table segments written between the two scans, so that
                       // each repeat is a complete scan start. The 700 copies must not be mistaken
                       // for progress: the first scan, which holds the DC coefficients, is still
                       // only half there.
                       const QByteArray header = file.mid(headerAt, data[1].begin - headerAt);
                       return cutInScan(file, 0.5) + header.repeated(700) + kEndMarker;
                   }},
        DamageCase{"progressive_without_a_components_dc_scan",
                   [] {
                       const QByteArray file =
                           encode(photo(64, 64), {.progressive = true, .dcScanPerComponent = true});
                       // Scans 0 and 1 are the DC scans of the first two components, so the third
                       // has no data at all although both scans present are whole.
                       return file.left(scans(file).at(1).end) + kEndMarker;
                   }},
        DamageCase{"sequential_without_a_components_scan",
                   [] {
                       const QByteArray file = encode(photo(64, 64), {.scanPerComponent = true});
                       // Here each scan holds one component's full blocks, so the cut after scan 1
                       // leaves out the third component.
                       return file.left(scans(file).at(1).end) + kEndMarker;
                   }}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

// What follows whole image data may be missing or damaged: the pixels are the whole file's.
TEST(JpegDecoderTest, WholeImageDataOpensWhateverFollowsIt) {
    // At 256 lines there are 16 rows of blocks, so an interval of 3 rows leaves a last one of a
    // single row. The end of the data must be recognised there too.
    for (const Coding& coding : {Coding{}, Coding{.restartRows = 3}}) {
        const QByteArray file = encode(photo(256, 256), coding);
        const IOResult<QImage> whole = decode(file);
        ASSERT_TRUE(whole.ok());
        const qsizetype end = scans(file).back().end;
        // The explicit length is needed because the bytes include a zero, at which a plain C
        // string would end.
        const QByteArray junk("\x12\x34\xFF\xC0\x00\x01\xFF\xFF\x99", 9);
        for (const QByteArray& variant :
             {file.left(end), file.left(end) + junk, file.left(end) + kEndMarker + junk}) {
            const IOResult<QImage> decoded = decode(variant);
            ASSERT_TRUE(decoded.ok()) << decoded.failureDescription().toStdString();
            EXPECT_TRUE(sameImage(*decoded, *whole));
        }
    }
}

// A progressive file whose later scans are missing still has every block: it opens.
TEST(JpegDecoderTest, ProgressiveFileWithItsDcScansOpens) {
    const QByteArray file =
        encode(photo(64, 64), {.progressive = true, .dcScanPerComponent = true});
    // Scan 2 is the last of the three DC scans, so only AC scans are dropped. One scan fewer is
    // the damage case that must be refused.
    EXPECT_TRUE(decode(file.left(scans(file).at(2).end) + kEndMarker).ok());
}

struct LimitCase {
    const char* name;
    std::function<QByteArray()> file;
    DecodeLimits limits;
    // Checked along with the refusal, so a file turned down for another cause fails the test.
    LoadFailureReason reason;
};

class JpegLimitTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(JpegLimitTest, IsRefused) {
    const IOResult<QImage> decoded = decode(GetParam().file(), GetParam().limits);
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.failureReason(), GetParam().reason);
}

// The limits sit right at the edge: 65 pixels against 64, and 16383 bytes against the 16384 of a
// 64 x 64 image at four bytes per pixel. In the progressive case the output takes exactly the
// 262144 bytes allowed, while three full-size components at two bytes per coefficient need 393216
// more.
INSTANTIATE_TEST_SUITE_P(
    Files, JpegLimitTest,
    ::testing::Values(
        LimitCase{"side_beyond_the_limit", [] { return encode(photo(65, 8), {}); },
                  DecodeLimits{.maxSide = 64}, LoadFailureReason::tooLarge},
        LimitCase{"output_beyond_the_limit", [] { return encode(photo(64, 64), {}); },
                  DecodeLimits{.maxDecodedBytes = 64 * 64 * 4 - 1}, LoadFailureReason::tooLarge},
        // The output fits, but not libjpeg's coefficients of the whole image on top of it.
        LimitCase{"progressive_coefficients_beyond_the_limit",
                  [] {
                      return encode(photo(256, 256),
                                    {.hSampling = 1, .vSampling = 1, .progressive = true});
                  },
                  DecodeLimits{.maxDecodedBytes = 256 * 256 * 4}, LoadFailureReason::tooLarge},
        LimitCase{"not_a_jpeg", [] { return QByteArray("\xFF\xD8\xFF\xE0 nothing", 13); },
                  DecodeLimits{}, LoadFailureReason::notAnImage},
        LimitCase{"frame_of_no_rows",
                  [] {
                      QByteArray file = encode(photo(8, 8), {.components = 1});
                      // Finds the baseline frame header. Two bytes of marker, two of length and
                      // one of sample precision come before the height, which is why it lies at
                      // offsets 5 and 6, high byte first.
                      const qsizetype frame = file.indexOf("\xFF\xC0");
                      file[frame + 5] = 0;  // the height
                      file[frame + 6] = 0;
                      return file;
                  },
                  DecodeLimits{}, LoadFailureReason::notAnImage}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velvik::fileio::jpeg_decoder_test
