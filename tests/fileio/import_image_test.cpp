/*
 * Imports image files written to a temporary folder and checks the document that comes out, down
 * to the pixels of its single layer. Parameter tables supply most files: formatCases for images
 * that must arrive, the name cases for what the file name decides, failureCases for imports that
 * must fail. To compare pixels, layerPixels copies the Private layer texture into a shared one and
 * widens it to RGBA8, so that different colour modes can be held against a QImage; one test
 * compares the stored bytes with those of uploadImage instead. Post counters and device faults
 * have to be set up before importImage runs.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QObject>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <ostream>

#include "FileioTestUtil.h"
#include "ImagePatterns.h"
#include "engine/Layer.h"
#include "engine/NotificationCenter.h"
#include "engine/Notifications.h"
#include "fileio/GifWriter.h"
#include "fileio/ImageUpload.h"
#include "fileio/ImportImage.h"
#include "gpu/Half.h"

namespace velvik::fileio {
namespace {

using namespace testing;

// Counts the "activeLayerChanged" posts made while it exists.
class ActiveLayerPosts {
public:
    ActiveLayerPosts() {
        // The lambda keeps this, so the counter must stay at its address while observing; the
        // QObject member makes the class non-copyable, which ensures that.
        NotificationCenter::defaultCenter().addObserver(notifications::activeLayerChanged,
                                                        &receiver_, [this](Document*) { ++n_; });
    }
    int count() const { return n_; }

private:
    QObject receiver_;
    int n_ = 0;
};

// The layer texture's pixels, read back through a blit into a shared texture as the device
// requires, widened to premultiplied 8-bit RGBA (grey g becomes g, g, g) for comparison.
std::vector<std::uint8_t> layerPixels(gpu::Texture& layer, ColorMode mode,
                                      const gpu::GpuContext& context) {
    const gpu::TexturePtr shared =
        context.device->makeTexture({layer.pixelFormat(), layer.width(), layer.height(),
                                     gpu::StorageMode::Shared, gpu::TextureUsageShaderRead});
    const gpu::CommandBufferPtr commandBuffer = context.commandQueue->makeCommandBuffer();
    // An empty result stands for a failed readback, which then cannot equal real pixels.
    if (!shared || !commandBuffer)
        return {};
    gpu::BlitCommandEncoder* blit = commandBuffer->makeBlitCommandEncoder();
    blit->copyTexture(&layer, shared.get());
    blit->endEncoding();
    // The copy has to be complete before getBytes reads the shared texture.
    commandBuffer->commit();
    commandBuffer->waitUntilCompleted();
    std::vector<std::uint8_t> stored(shared->byteSize());
    if (!shared->getBytes(stored.data(), shared->bytesPerRow(),
                          {{0, 0}, {layer.width(), layer.height()}}))
        return {};

    // From here on pixels are addressed by number alone, which holds as long as the shared
    // texture's rows have no padding.
    const auto pixels = static_cast<std::size_t>(layer.width() * layer.height());
    std::vector<std::uint8_t> rgba(pixels * 4);
    const auto u16 = [&](std::size_t index) {
        std::uint16_t value;
        std::memcpy(&value, stored.data() + 2 * index, 2);
        return value;
    };
    const auto to8 = [](float unit) {
        // Clamped before scaling, since a half can lie outside 0 to 1 and a byte could not hold
        // the result; 0.5 gives 127.5 and rounds to 128.
        return static_cast<std::uint8_t>(std::lround(std::clamp(unit, 0.0f, 1.0f) * 255.0f));
    };
    for (std::size_t p = 0; p < pixels; ++p) {
        std::uint8_t* out = rgba.data() + 4 * p;
        switch (mode) {
            case ColorMode::rgb8:
                std::memcpy(out, stored.data() + 4 * p, 4);
                break;
            case ColorMode::rgb16:
                for (std::size_t c = 0; c < 4; ++c)
                    out[c] = to8(gpu::halfToFloat(u16(4 * p + c)));
                break;
            case ColorMode::grayscale8:
                // Two bytes a pixel, grey then alpha; the grey is already premultiplied and stays
                // so.
                out[0] = out[1] = out[2] = stored[2 * p];
                out[3] = stored[2 * p + 1];
                break;
            case ColorMode::grayscale16:
                // Two 16-bit integers a pixel here, not halves: 20560 / 65535 * 255 = 80.
                out[0] = out[1] = out[2] = to8(u16(2 * p) / 65535.0f);
                out[3] = to8(u16(2 * p + 1) / 65535.0f);
                break;
        }
    }
    return rgba;
}

// One file to import and the document it must give. The file and the expected image are functions,
// so nothing is encoded until the case runs. The document's name and sourceFormat go with
// fileName, while colorMode follows from the file's content.
struct FormatCase {
    const char* name;
    QString fileName;
    std::function<QByteArray()> file;  // empty when the codec cannot write it here
    ColorMode colorMode;
    std::optional<ImageFileFormat> sourceFormat;
    std::function<QImage()> expected;  // the image as it should arrive
    int tolerance;                     // per 8-bit component
};

// GoogleTest finds this by argument-dependent lookup and prints the name in its messages instead
// of the struct's raw bytes.
void PrintTo(const FormatCase& c, std::ostream* out) {
    *out << c.name;
}

const std::vector<FormatCase>& formatCases() {
    // Tolerance 0 asks for the exact 8-bit pixels and 1 leaves room for rounding; the JPEG, WebP
    // and HEIC cases allow more for lossy coding. WebP and HEIC can be opened but give no
    // ImageFileFormat, so their documents have no source format.
    static const std::vector<FormatCase> cases = {
        {"png8_rgba", "a.png", [] { return encodeWithQt(colourPattern(true), "png"); },
         ColorMode::rgb8, ImageFileFormat::png, [] { return colourPattern(true); }, 0},
        {"png16_rgba", "a.png",
         [] {
             // RGBA64 makes Qt write 16 bits a sample, and that depth is what makes the document
             // rgb16.
             return encodeWithQt(colourPattern(true).convertToFormat(QImage::Format_RGBA64), "png");
         },
         ColorMode::rgb16, ImageFileFormat::png, [] { return colourPattern(true); }, 1},
        {"png8_grey", "a.png",
         [] { return encodeWithQt(greyPattern(QImage::Format_Grayscale8), "png"); },
         ColorMode::grayscale8, ImageFileFormat::png,
         [] { return greyPattern(QImage::Format_Grayscale8); }, 1},
        {"png16_grey", "a.png",
         [] { return encodeWithQt(greyPattern(QImage::Format_Grayscale16), "png"); },
         ColorMode::grayscale16, ImageFileFormat::png,
         [] { return greyPattern(QImage::Format_Grayscale8); }, 1},
        {"png8_grey_alpha", "a.png", [] { return greyAlphaPng(8); }, ColorMode::grayscale8,
         ImageFileFormat::png, greyAlphaExpected, 1},
        {"png16_grey_alpha", "a.png", [] { return greyAlphaPng(16); }, ColorMode::grayscale16,
         ImageFileFormat::png, greyAlphaExpected, 1},
        {"png_palette_grey", "a.png", [] { return encodeWithQt(paletteImage(true), "png"); },
         ColorMode::grayscale8, ImageFileFormat::png, [] { return paletteImage(true); }, 1},
        {"png_palette_colour", "a.png", [] { return encodeWithQt(paletteImage(false), "png"); },
         ColorMode::rgb8, ImageFileFormat::png, [] { return paletteImage(false); }, 0},
        {"jpeg", "Holiday.JPEG", [] { return encodeWithQt(solid(qRgb(200, 90, 30)), "jpeg", 100); },
         ColorMode::rgb8, ImageFileFormat::jpeg, [] { return solid(qRgb(200, 90, 30)); }, 4},
        {"tiff", "scan.tif", [] { return encodeWithQt(colourPattern(true), "tiff"); },
         ColorMode::rgb8, ImageFileFormat::tiff, [] { return colourPattern(true); }, 1},
        {"gif_colour", "anim.gif", [] { return *writeGif(colourPattern(false), false); },
         ColorMode::rgb8, ImageFileFormat::gif, [] { return colourPattern(false); }, 0},
        {"gif_grey", "a.gif",
         [] { return *writeGif(greyPattern(QImage::Format_Grayscale8), false); },
         ColorMode::grayscale8, ImageFileFormat::gif,
         [] { return greyPattern(QImage::Format_Grayscale8); }, 1},
        {"bmp", "old.bmp", [] { return encodeWithQt(colourPattern(false), "bmp"); },
         ColorMode::rgb8, ImageFileFormat::bmp, [] { return colourPattern(false); }, 0},
        {"webp", "web.webp", [] { return encodeWithQt(colourPattern(false), "webp", 100); },
         ColorMode::rgb8, std::nullopt, [] { return colourPattern(false); }, 2},
        {"heic", "photo.heic", [] { return encodeHeic(solid(qRgb(40, 160, 90))); }, ColorMode::rgb8,
         std::nullopt, [] { return solid(qRgb(40, 160, 90)); }, 6},
    };
    return cases;
}

class ImportImageFormatTest : public ::testing::TestWithParam<FormatCase> {
protected:
    QTemporaryDir dir_;
    std::unique_ptr<gpu::GpuContext> context_ = makeTestContext();
};

TEST_P(ImportImageFormatTest, MakesAOneLayerDocumentOfTheImage) {
    const FormatCase& c = GetParam();
    const QByteArray file = c.file();
    if (file.isEmpty())
        GTEST_SKIP() << "no encoder for this format here";
    const QString path = writeFixture(dir_, c.fileName, file);
    const QImage expected = c.expected();

    // Has to exist before the import, which posts the change while it runs.
    ActiveLayerPosts posts;
    IOResult<std::shared_ptr<Document>> result = importImage(path, *context_);
    ASSERT_TRUE(result.ok());
    const Document& document = **result;
    EXPECT_EQ(posts.count(), 1);

    EXPECT_EQ(document.colorMode(), c.colorMode);
    EXPECT_EQ(document.sourceFileFormat(), c.sourceFormat);
    EXPECT_EQ(document.sourceFileURL(), QUrl::fromLocalFile(path));
    // completeBaseName drops only the last extension. It would be empty for a name such as .png,
    // which ImportImageNameTest covers instead.
    EXPECT_EQ(document.name(), QFileInfo(c.fileName).completeBaseName());
    EXPECT_EQ(document.canvasWidth(), expected.width());
    EXPECT_EQ(document.canvasHeight(), expected.height());
    // A new import has nothing to save, though its composite is still to be rendered.
    EXPECT_FALSE(document.isDirty());
    EXPECT_TRUE(document.needsCompositing());

    ASSERT_EQ(document.rootNodes().size(), 1u);
    ASSERT_TRUE(document.rootNodes()[0].isLayer());
    const LayerPtr& layer = document.rootNodes()[0].layer();
    EXPECT_EQ(document.selectedNodeID(), layer->id());
    EXPECT_EQ(layer->name(), document.name());
    EXPECT_EQ(layer->opacity(), 1.0f);
    EXPECT_TRUE(layer->isVisible());
    EXPECT_EQ(layer->mask(), nullptr);

    ASSERT_NE(layer->texture(), nullptr);
    gpu::Texture& texture = *layer->texture();
    EXPECT_EQ(texture.pixelFormat(), layerPixelFormat(c.colorMode));
    EXPECT_EQ(texture.width(), expected.width());
    EXPECT_EQ(texture.height(), expected.height());
    EXPECT_EQ(texture.storageMode(), gpu::StorageMode::Private);
    // Both sides are premultiplied RGBA8 here, whatever the layer's own format.
    EXPECT_LE(maxDifference(layerPixels(texture, c.colorMode, *context_),
                            imageBytes(expected, QImage::Format_RGBA8888_Premultiplied)),
              c.tolerance);
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Formats, ImportImageFormatTest, ::testing::ValuesIn(formatCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The common PNG files are decoded straight into the layer texture; a layer must hold exactly
// the bytes the drawing's upload (staging texture, then blit or conversion) gives, for every
// kind of sample and size, premultiplication and 16-bit rounding included.
TEST(ImportImageTest, APngDecodedIntoTheLayerHoldsTheUploadsBytes) {
    // A PNG sample layout. colourType is the number in the PNG header: 0 grey, 2 RGB, 4 grey with
    // alpha, 6 RGBA. channels has to agree with it, as the row length is computed from channels.
    struct Kind {
        const char* name;
        int colourType;
        int bitDepth;
        int channels;
    };
    const Kind kinds[] = {{"grey8", 0, 8, 1},        {"grey16", 0, 16, 1}, {"greyAlpha8", 4, 8, 2},
                          {"greyAlpha16", 4, 16, 2}, {"rgb8", 2, 8, 3},    {"rgb16", 2, 16, 3},
                          {"rgba8", 6, 8, 4},        {"rgba16", 6, 16, 4}};
    // The widths are odd, so the byte length of a grey8 row is no multiple of four.
    const struct { std::uint32_t width, height; } sizes[] = {{1, 1}, {7, 5}, {33, 3}};
    QTemporaryDir dir;
    const auto context = makeTestContext();
    for (const Kind& kind : kinds) {
        for (const auto& size : sizes) {
            SCOPED_TRACE(::testing::Message()
                         << kind.name << ' ' << size.width << 'x' << size.height);
            // Samples of every value, alpha among them: hashed from the position.
            std::vector<std::vector<std::uint8_t>> rows(size.height);
            // Sample bytes alone, without PNG's filter byte: rgb16 at width 7 takes 7 * (3 * 16 /
            // 8) = 42.
            const std::size_t rowBytes =
                std::size_t{size.width} *
                static_cast<std::size_t>(kind.channels * kind.bitDepth / 8);
            for (std::uint32_t y = 0; y < size.height; ++y) {
                rows[y].resize(rowBytes);
                for (std::size_t i = 0; i < rowBytes; ++i)
                    rows[y][i] = static_cast<std::uint8_t>((i * 167 + y * 91 + (i * y) % 13) * 73);
            }
            // The sizes differ in width, so kind and width are enough to give each file its own
            // name.
            const QString path = writeFixture(
                dir, QStringLiteral("%1_%2.png").arg(kind.name).arg(size.width),
                makePng(size.width, size.height, kind.colourType, kind.bitDepth, rows));

            const IOResult<DecodedImage> decoded = decodeImageFile(path);
            ASSERT_TRUE(decoded.ok());
            // rgb8 is uploaded by a plain copy; the other modes need the kernel. GTEST_SKIP ends
            // the whole test here, not just this kind.
            if (decoded->colorMode != ColorMode::rgb8 && !hasConversionKernel())
                GTEST_SKIP() << "no conversion kernel here";
            // The reference: the same file decoded to a drawing and then uploaded, into a texture
            // made for the decoded size and mode.
            const gpu::TexturePtr uploaded =
                makeLayerTexture(decoded->width, decoded->height, decoded->colorMode, *context);
            ASSERT_NE(uploaded, nullptr);
            ASSERT_TRUE(uploadImage(*decoded, *uploaded, decoded->colorMode, *context).ok());

            const IOResult<std::shared_ptr<Document>> imported = importImage(path, *context);
            ASSERT_TRUE(imported.ok());
            EXPECT_EQ((*imported)->colorMode(), decoded->colorMode);
            const gpu::Texture& layer = *(*imported)->rootNodes()[0].layer()->texture();
            // Format and size are asserted first; the memcmp below would otherwise compare unlike
            // layouts or read past the smaller texture.
            ASSERT_EQ(layer.pixelFormat(), uploaded->pixelFormat());
            ASSERT_EQ(layer.byteSize(), uploaded->byteSize());
            EXPECT_EQ(std::memcmp(layer.deviceData(), uploaded->deviceData(), layer.byteSize()), 0);
        }
    }
}

// More image data than the header's rows: the common decoder, having joined the data in the
// file's memory, leaves the file to the general reader, which must still get the file as it is
// on disk (and reads the rows the header declares).
TEST(ImportImageTest, APngTheCommonDecoderLeavesIsReadFromTheFileAgain) {
    QTemporaryDir dir;
    const auto context = makeTestContext();
    std::vector<std::vector<std::uint8_t>> rows;
    // Each row is 3 RGB pixels. Its first and seventh bytes depend on y, so a row that is missing
    // or out of place shows.
    for (std::uint8_t y = 0; y < 4; ++y)
        rows.push_back({y, 10, 20, 30, 40, 50, static_cast<std::uint8_t>(60 + y), 70, 80});
    // The header says 3 x 3, so the fourth row is surplus.
    const QByteArray file = makePng(3, 3, 2, 8, rows);
    const QString path = writeFixture(dir, "long.png", file);
    const IOResult<std::shared_ptr<Document>> imported = importImage(path, *context);
    ASSERT_TRUE(imported.ok());
    // Qt's PNG reader sets the reference, and the assertion makes sure that it accepts the surplus
    // data.
    const QImage expected = QImage::fromData(file, "PNG");
    ASSERT_FALSE(expected.isNull());
    EXPECT_EQ(
        layerPixels(*(*imported)->rootNodes()[0].layer()->texture(), ColorMode::rgb8, *context),
        imageBytes(expected, QImage::Format_RGBA8888_Premultiplied));
}

TEST(ImportImageTest, TheDocumentIsReadyToShow) {
    QTemporaryDir dir;
    const auto context = makeTestContext();
    const QString path = writeFixture(dir, "a.png", encodeWithQt(colourPattern(true), "png"));
    IOResult<std::shared_ptr<Document>> result = importImage(path, *context);
    ASSERT_TRUE(result.ok());
    const Document& document = **result;

    // Both display textures must already exist at canvas size when the import returns, in the
    // display format of the colour mode.
    for (const gpu::TexturePtr& display :
         {document.compositedTexture(), document.checkerboardTexture()}) {
        ASSERT_NE(display, nullptr);
        EXPECT_EQ(display->width(), 5);
        EXPECT_EQ(display->height(), 4);
        EXPECT_EQ(display->pixelFormat(), displayPixelFormat(ColorMode::rgb8));
    }
    const LayerPtr& layer = document.rootNodes()[0].layer();
    // The thumbnail is already made, and the import itself leaves nothing to undo.
    EXPECT_TRUE(layer->thumbnailImage().has_value());
    EXPECT_FALSE(layer->thumbnailDirty());
    EXPECT_FALSE(layer->channelThumbnailsDirty());
    EXPECT_TRUE(document.undoStack().operations().empty());
}

TEST(ImportImageTest, HalfTransparentRedIsStoredPremultiplied) {
    QImage image(1, 1, QImage::Format_ARGB32);
    // Straight alpha here and in the PNG; the layer gets 255 * 128 / 255 = 128 for red.
    image.setPixel(0, 0, qRgba(255, 0, 0, 128));
    QTemporaryDir dir;
    const auto context = makeTestContext();
    IOResult<std::shared_ptr<Document>> result =
        importImage(writeFixture(dir, "red.png", encodeWithQt(image, "png")), *context);
    ASSERT_TRUE(result.ok());
    const Document& document = **result;
    ASSERT_EQ(document.colorMode(), ColorMode::rgb8);
    EXPECT_EQ(layerPixels(*document.rootNodes()[0].layer()->texture(), ColorMode::rgb8, *context),
              (std::vector<std::uint8_t>{128, 0, 0, 128}));
}

// fileName is what lies on disk; documentName is expected for both the document and its layer.
struct NameCase {
    const char* name;
    QString fileName;
    QString documentName;
    std::optional<ImageFileFormat> sourceFormat;
};

void PrintTo(const NameCase& c, std::ostream* out) {
    *out << c.name;
}

class ImportImageNameTest : public ::testing::TestWithParam<NameCase> {};

// Whatever the name says, the content is a PNG: the name gives only the document's name and
// the format written back to.
TEST_P(ImportImageNameTest, NamesTheDocumentAfterTheFile) {
    const NameCase& c = GetParam();
    QTemporaryDir dir;
    const auto context = makeTestContext();
    const QString path =
        writeFixture(dir, c.fileName, encodeWithQt(greyPattern(QImage::Format_Grayscale8), "png"));
    IOResult<std::shared_ptr<Document>> result = importImage(path, *context);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ((*result)->name(), c.documentName);
    EXPECT_EQ((*result)->rootNodes()[0].layer()->name(), c.documentName);
    EXPECT_EQ((*result)->sourceFileFormat(), c.sourceFormat);
}

// Only the last extension is cut off. A name that is nothing but an extension stays whole, yet its
// format is still recognised: .png gives the name .png and the format png.
INSTANTIATE_TEST_SUITE_P(
    Names, ImportImageNameTest,
    ::testing::Values(
        NameCase{"last_extension_only", "photo.final.png", "photo.final", ImageFileFormat::png},
        NameCase{"upper_case_extension", "Holiday.JPEG", "Holiday", ImageFileFormat::jpeg},
        NameCase{"short_extension", "scan.tif", "scan", ImageFileFormat::tiff},
        NameCase{"unknown_extension", "export.data", "export", std::nullopt},
        NameCase{"no_extension", "untitled", "untitled", std::nullopt},
        NameCase{"only_an_extension", ".png", ".png", ImageFileFormat::png}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImportImageTest, ARelativePathGivesAnAbsoluteFileURL) {
    QTemporaryDir dir;
    const auto context = makeTestContext();
    const QString path = writeFixture(dir, "rel.png", encodeWithQt(colourPattern(false), "png"));
    // Relative to the current directory, against which the import has to resolve it to get the
    // full path for the URL.
    const QString relative = QDir::current().relativeFilePath(path);
    IOResult<std::shared_ptr<Document>> result = importImage(relative, *context);
    ASSERT_TRUE(result.ok());
    ASSERT_TRUE((*result)->sourceFileURL().has_value());
    EXPECT_EQ(*(*result)->sourceFileURL(), QUrl::fromLocalFile(path));
}

// A 4 x 3 grey PNG: a grayscale8 document needs two RGBA8 display textures (4 bytes a pixel
// each), an RG8 layer texture (2) and, while uploading, an RGBA8 staging texture (4).
QByteArray smallGreyPng() {
    return encodeWithQt(greyPattern(QImage::Format_Grayscale8), "png");
}
// Must match the size of greyPattern: the memory limits below are counted from it.
constexpr std::size_t kSmallGreyPixels = 4 * 3;
// The same pixels as a BMP, which goes through the general reader and the upload's staging
// texture and conversion (the common PNG files are decoded straight into the layer).
QByteArray smallGreyBmp() {
    return encodeWithQt(greyPattern(QImage::Format_Grayscale8), "bmp");
}

// One way for an import to fail. failingConversion goes to makeTestContext; prepare works on the
// device after the file is written and just before the import, and null means there is nothing to
// prepare.
struct FailureCase {
    const char* name;
    QString fileName;
    std::function<QByteArray()> file;  // null: no file is written
    bool failingConversion;
    std::function<void(gpu::Device&)> prepare;
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

const std::vector<FailureCase>& failureCases() {
    // The memory cases count on the order in which an import allocates: display textures, then
    // layer, then staging. If that order changed, a case could fail at another step than its name
    // says.
    static const std::vector<FailureCase> cases = {
        {"missing_file", "absent.png", nullptr, false, nullptr},
        {"text_named_png", "notes.png", [] { return QByteArray("just some words\n"); }, false,
         nullptr},
        // The header claims 16385 x 1; the decoder refuses it before decoding.
        {"oversized_header", "wide.png",
         [] { return makePng(16385, 1, 0, 8, {std::vector<std::uint8_t>(16385, 0)}); }, false,
         nullptr},
        {"display_texture", "a.png", smallGreyPng, false,
         [](gpu::Device& device) { device.failNextTextureCreation(); }},
        // Room for the display textures but not for the layer's.
        {"layer_texture", "a.png", smallGreyPng, false,
         [](gpu::Device& device) {
             // 12 pixels * 10 bytes - 1 = 119 bytes on top of what is allocated: the display
             // textures take 96 and leave 23, one short of the layer's 24.
             device.setWorkingSetLimit(device.allocatedSize() + kSmallGreyPixels * (2 * 4 + 2) - 1);
         }},
        // Room for the layer but not for the upload's staging texture.
        {"staging_texture", "a.bmp", smallGreyBmp, false,
         [](gpu::Device& device) {
             // 12 * 14 - 1 = 167 bytes: after 96 for display and 24 for the layer, 47 are left of
             // the 48 the staging texture needs.
             device.setWorkingSetLimit(device.allocatedSize() + kSmallGreyPixels * (2 * 4 + 2 + 4) -
                                       1);
         }},
        // The conversion into the grey layer never completes: the layer's pixels would be
        // left unfilled.
        {"conversion", "a.bmp", smallGreyBmp, true, nullptr},
        // Cut short: the general reader refuses what the common decoder left to it.
        {"truncated_png", "cut.png", [] { return smallGreyPng().chopped(20); }, false, nullptr},
        // Whole chunks, but image data for two rows of three: the common decoder has made the
        // layer texture before it finds that out.
        {"short_image_data", "short.png",
         [] {
             // One row of four nines, then 1 to 4: two full grey rows under a header that says
             // three.
             return makePng(4, 3, 0, 8, {std::vector<std::uint8_t>(4, 9), {1, 2, 3, 4}});
         },
         false, nullptr},
    };
    return cases;
}

class ImportImageFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ImportImageFailureTest, FailsWithLoadFailedAndKeepsNothing) {
    const FailureCase& c = GetParam();
    QTemporaryDir dir;
    const auto context = makeTestContext(c.failingConversion);
    // Without a file function the path is built but nothing is written there, so the import meets
    // a missing file.
    const QString path =
        c.file ? writeFixture(dir, c.fileName, c.file()) : dir.filePath(c.fileName);
    // The baseline a failed import has to return to. Whatever the context holds by itself is
    // already counted in it.
    const std::size_t allocatedBefore = context->device->allocatedSize();
    // prepare may base its limit on allocatedSize, so it runs with nothing allocated between it
    // and the import.
    if (c.prepare)
        c.prepare(*context->device);

    ActiveLayerPosts posts;
    const IOResult<std::shared_ptr<Document>> result = importImage(path, *context);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), DocumentIOError::loadFailed);
    EXPECT_EQ(posts.count(), 0) << "a document that was never returned announced its layer";
    // result still exists here but holds only an error, so any extra bytes would belong to
    // something the import did not release.
    EXPECT_EQ(context->device->allocatedSize(), allocatedBefore)
        << "the half-built document kept textures";
}

INSTANTIATE_TEST_SUITE_P(Failures, ImportImageFailureTest, ::testing::ValuesIn(failureCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velvik::fileio
