#pragma once

// Shared helpers of the image import/export tests: a compute context, fixture files made
// with the codecs themselves, and small pixel comparisons.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>
#include <vector>

#include "fileio/ImageDecoder.h"
#include "gpu/GpuContext.h"

namespace velvik::fileio::testing {

// A context on a small device with the kernel library; kernels the library does not have
// yet are stand-ins whose dispatches never complete. With failingConversion, the
// "convertTexture" dispatch never completes either.
std::unique_ptr<gpu::GpuContext> makeTestContext(bool failingConversion = false);

// True when the kernel library has the real "convertTexture" (needed by every colour mode
// but rgb8 on import).
bool hasConversionKernel();

// Writes bytes to dir/name and returns the path.
QString writeFixture(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes);

// The image encoded by Qt's writer for format ("png", "jpeg", "tiff", "bmp", "webp").
QByteArray encodeWithQt(const QImage& image, const char* format, int quality = -1);

// A PNG written sample by sample: colourType and bitDepth as in the IHDR chunk, rows the
// unfiltered samples (big-endian for 16 bits), width and height as declared in the header.
// For headers that Qt's writer cannot produce (grey with alpha, absurd sizes).
QByteArray makePng(std::uint32_t width, std::uint32_t height, int colourType, int bitDepth,
                   const std::vector<std::vector<std::uint8_t>>& rows);

// The PNG with one more chunk (type, data) right after its IHDR chunk.
QByteArray withPngChunk(const QByteArray& png, const char* type, const QByteArray& data);

// A HEIC file of image made by libheif's HEVC encoder, or empty when none is available.
QByteArray encodeHeic(const QImage& image);

// Uploads a decoded image into a private rgb8 layer texture and reads the bytes back.
std::vector<std::uint8_t> uploadAsRgb8(const DecodedImage& image, const gpu::GpuContext& context);

// A composite texture (private, RGBA8Unorm or RGBA16Float) holding bytes.
gpu::TexturePtr makeComposite(gpu::Device& device, gpu::PixelFormat format, std::int64_t width,
                              std::int64_t height, const std::vector<std::uint8_t>& bytes);

// Largest difference between corresponding bytes; the sizes must match.
int maxDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b);

// The image's pixels as tightly packed bytes in format.
std::vector<std::uint8_t> imageBytes(const QImage& image, QImage::Format format);

}  // namespace velvik::fileio::testing
