/*
 * Makes inputs for the image tests and brings results into a form that can be compared.
 * makeTestContext supplies a GPU context in which kernels can be stubbed; encodeWithQt, makePng
 * and encodeHeic turn pictures or raw rows into file bytes, and withPngChunk extends a finished
 * PNG. uploadAsRgb8 and makeComposite put pixels into textures, while imageBytes and maxDifference
 * reduce results to plain bytes and their largest error. The Qt and HEIC encoders and uploadAsRgb8
 * answer failure with an empty result, makeComposite with null.
 */
#include "FileioTestUtil.h"
#include "FormatFiles.h"

#include <libheif/heif.h>
#include <zlib.h>

#include <QBuffer>
#include <QFile>
#include <QImageWriter>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "fileio/ImageUpload.h"
#include "gpu/CommandQueue.h"
#include "gpu/Device.h"
#include "gpu/Library.h"

namespace velvik::fileio::testing {
namespace {

// The two halves of a stub kernel: refuse turns down whatever arguments it is given, and doNothing
// leaves every texture as it was.
void doNothing(const gpu::KernelArgs&, const gpu::GridRange&) {}
bool refuse(const gpu::KernelArgs&) {
    return false;
}

// PNG stores its integers high byte first: 64 becomes 00 00 00 40 in hex.
void appendBigEndian(QByteArray& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(static_cast<char>((value >> shift) & 0xFF));
}

}  // namespace

std::unique_ptr<gpu::GpuContext> makeTestContext(bool failingConversion) {
    // 256 << 20 is 268435456 bytes, or 256 MiB.
    auto device = std::make_shared<gpu::Device>(std::size_t{256} << 20);
    const std::shared_ptr<gpu::Library> defaults = gpu::Library::makeDefault();
    std::vector<gpu::KernelEntry> kernels;
    // Each pipeline name gets an entry: the real kernel where the default library has one, the
    // stub where the lookup gives null.
    for (std::string_view name : gpu::GpuContext::kPipelineKernelNames) {
        const gpu::KernelEntry* real = defaults->kernel(name);
        // Replaces the conversion even where a real one exists, so a test can follow the failure
        // path on any build.
        if (failingConversion && name == "convertTexture")
            kernels.push_back({name, doNothing, refuse});
        else
            kernels.push_back(real ? *real : gpu::KernelEntry{name, doNothing, refuse});
    }
    auto library =
        std::make_shared<gpu::Library>(kernels, gpu::vertexFunctions(), gpu::fragmentFunctions());
    return gpu::GpuContext::create(device, device->makeCommandQueue(), library);
}

bool hasConversionKernel() {
    // Asks the default library rather than a test context, so the answer does not depend on
    // failingConversion.
    return gpu::Library::makeDefault()->kernel("convertTexture") != nullptr;
}

QString writeFixture(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    // The path is returned even if the file could not be opened. On success the data is flushed
    // when file goes out of scope, before the caller can use the path.
    return path;
}

QByteArray encodeWithQt(const QImage& image, const char* format, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    if (!writer.write(image))
        return {};
    return bytes;
}

// Each row must already hold its packed samples, and there must be height of them; neither is
// checked. A 64 x 48 picture of 16-bit RGB needs 48 rows of 384 bytes, which with the filter bytes
// makes 18480 bytes before compression.
QByteArray makePng(std::uint32_t width, std::uint32_t height, int colourType, int bitDepth,
                   const std::vector<std::vector<std::uint8_t>>& rows) {
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    appendBigEndian(header, width);
    appendBigEndian(header, height);
    header.append(static_cast<char>(bitDepth));
    header.append(static_cast<char>(colourType));
    header.append(QByteArray(3, '\0'));  // deflate, adaptive filtering, no interlace
    png += pngChunk("IHDR", header);
    QByteArray raw;
    for (const std::vector<std::uint8_t>& row : rows) {
        raw.append('\0');  // filter type none
        raw.append(reinterpret_cast<const char*>(row.data()), static_cast<qsizetype>(row.size()));
    }
    // compressBound gives the worst case for the buffer; compress then overwrites packedSize with
    // the real length, and the resize cuts off the unused tail before it can enter the chunk.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    QByteArray packed(static_cast<qsizetype>(packedSize), '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
             reinterpret_cast<const Bytef*>(raw.constData()), static_cast<uLong>(raw.size()));
    packed.resize(static_cast<qsizetype>(packedSize));
    png += pngChunk("IDAT", packed);
    png += pngChunk("IEND", {});
    return png;
}

QByteArray withPngChunk(const QByteArray& png, const char* type, const QByteArray& data) {
    // 12 is a chunk's length, type and checksum at four bytes each, and 13 the IHDR data, so the
    // new chunk goes in at byte 33, ahead of IDAT. Of two chunks added in turn, the later one
    // comes first.
    constexpr qsizetype kAfterHeader = 8 + 12 + 13;  // signature, IHDR chunk
    return png.left(kAfterHeader) + pngChunk(type, data) + png.mid(kAfterHeader);
}

QByteArray encodeHeic(const QImage& source) {
    if (!heif_have_encoder_for_format(heif_compression_HEVC))
        return {};
    // Drops any alpha and gives three bytes a pixel, the layout of the interleaved plane filled
    // below.
    const QImage rgb = source.convertToFormat(QImage::Format_RGB888);
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_image* image = nullptr;
    QByteArray bytes;
    // Each step needs the one before, so the chain stops at the first failure. The pointers start
    // as null so that the clean-up releases only what was created.
    if (heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code ==
            heif_error_Ok &&
        heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB,
                          heif_chroma_interleaved_RGB, &image)
                .code == heif_error_Ok &&
        heif_image_add_plane(image, heif_channel_interleaved, rgb.width(), rgb.height(), 8).code ==
            heif_error_Ok) {
        int stride = 0;
        std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        // Rows are copied one by one because the strides can differ: QImage pads a row of 5 pixels
        // from 15 to 16 bytes, while libheif chooses its own stride.
        for (int y = 0; y < rgb.height(); ++y)
            std::memcpy(plane + y * stride, rgb.constScanLine(y),
                        static_cast<std::size_t>(rgb.width()) * 3);
        heif_encoder_set_lossy_quality(encoder, 95);
        // libheif passes the finished file to this callback, which appends it to the QByteArray
        // given as user data.
        heif_writer writer{1, [](heif_context*, const void* data, size_t size, void* userdata) {
                               static_cast<QByteArray*>(userdata)->append(
                                   static_cast<const char*>(data), static_cast<qsizetype>(size));
                               return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
                           }};
        if (heif_context_encode_image(context, image, encoder, nullptr, nullptr).code ==
            heif_error_Ok) {
            heif_context_write(context, &writer, &bytes);
        }
    }
    if (image)
        heif_image_release(image);
    if (encoder)
        heif_encoder_release(encoder);
    heif_context_free(context);
    return bytes;
}

std::vector<std::uint8_t> uploadAsRgb8(const DecodedImage& image, const gpu::GpuContext& context) {
    // The layer is RGBA, so the returned bytes include alpha, four to a pixel.
    gpu::TexturePtr layer = context.device->makeTexture(
        {gpu::PixelFormat::RGBA8Unorm, image.width, image.height, gpu::StorageMode::Private,
         gpu::TextureUsageShaderRead | gpu::TextureUsageShaderWrite});
    if (!layer || !uploadImage(image, *layer, ColorMode::rgb8, context))
        return {};
    return {reinterpret_cast<const std::uint8_t*>(layer->deviceData()),
            reinterpret_cast<const std::uint8_t*>(layer->deviceData()) + layer->byteSize()};
}

gpu::TexturePtr makeComposite(gpu::Device& device, gpu::PixelFormat format, std::int64_t width,
                              std::int64_t height, const std::vector<std::uint8_t>& bytes) {
    gpu::TexturePtr texture =
        device.makeTexture({format, width, height, gpu::StorageMode::Private,
                            gpu::TextureUsageShaderRead | gpu::TextureUsageShaderWrite |
                                gpu::TextureUsageRenderTarget});
    // The sizes must match exactly, as the copy below takes its length from bytes and would
    // otherwise overrun the texture or leave part of it unset.
    if (!texture || bytes.size() != texture->byteSize())
        return nullptr;
    std::memcpy(texture->deviceData(), bytes.data(), bytes.size());
    return texture;
}

int maxDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    // 256 is more than two bytes can differ by, so a size mismatch exceeds any tolerance up to
    // 255. Two empty vectors give 0, so a test should also check that it has data.
    if (a.size() != b.size())
        return 256;
    int worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::abs(int{a[i]} - int{b[i]}));
    return worst;
}

std::vector<std::uint8_t> imageBytes(const QImage& image, QImage::Format format) {
    const QImage converted = image.convertToFormat(format);
    std::vector<std::uint8_t> bytes;
    // Counts only the pixels and leaves out the padding at the end of a scan line. The format
    // needs whole bytes per pixel: with a depth of 1 the division gives 0 and nothing is copied.
    const auto rowBytes = static_cast<std::size_t>(converted.width()) *
                          static_cast<std::size_t>(converted.depth() / 8);
    for (int y = 0; y < converted.height(); ++y)
        bytes.insert(bytes.end(), converted.constScanLine(y),
                     converted.constScanLine(y) + rowBytes);
    return bytes;
}

}  // namespace velvik::fileio::testing
